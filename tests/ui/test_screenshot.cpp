// The screenshot overlay on a real X server: drags in every direction select the right pixels of a known screen, the toolbar goes where it fits and its actions copy, save, translate and leave as they should.
#include "controller/ai_window_port.h"
#include "platform/fake/scripted_ocr_translation.h"
#include "platform/fake/scripted_user_dialogs.h"
#include "ui/screen_label.h"
#include "ui/screen_toolbar.h"
#include "web/aimain.h"

#include <QApplication>
#include <QClipboard>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Every pixel of the screen tells where it is.
QImage pattern(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    // Red and green hold x and y modulo 256, blue the number of whole 256s in each. Pixel (300,
    // 520) gives red 44, green 8 and blue 1 * 16 + 2 = 18. Positions stay distinct up to 4096
    // pixels each way.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 16 + y / 256));
    return image;
}

// Puts the pattern on the screen unscaled from the top left corner, so a screen position and an
// image position name the same pixel.
class PatternWindow : public QWidget {
public:
    explicit PatternWindow(const QImage &image) : m_image(image)
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(QRect(QPoint(0, 0), image.size()));
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, m_image); }

private:
    QImage m_image;
};

void clickButton(ScreenLabel &overlay, const char *name)
{
    QPushButton *button = overlay.toolBar()->button(QLatin1String(name));
    // QVERIFY returns from this helper only: the failure is recorded, but the caller goes on.
    QVERIFY(button);
    button->click();
}

} // namespace

// Each test drags on the overlay above a known pattern and compares what comes out, on the
// clipboard or in a file, with the same rectangle cut from `screen`. The pattern window and the AI
// window with its overlay are made once and shared; init() starts a new capture for each row and
// cleanup() closes it. The toolbar runs a nested event loop inside the mouse release, so whatever
// a test does with it goes through the action given to drag().
class TestScreenshot : public QObject {
    Q_OBJECT

    QImage screen;
    std::unique_ptr<PatternWindow> patternWindow;
    std::unique_ptr<AIMain> window; // without a browser; its overlay is composed as in the program
    // Becomes null when the AI window deletes the overlay, which cleanup() relies on after the
    // last test.
    QPointer<ScreenLabel> overlay;
    // Records the dialogs asked for and gives the answers set by the save test.
    ScopedScriptedUserDialogs dialogs;
    QTemporaryDir folder;

    // A drag from p to c; while the toolbar is up (a nested loop) `action` runs. Returns
    // whether the toolbar came up.
    bool drag(QPoint p, QPoint c, const std::function<void()> &action = {}, bool moved = true)
    {
        QTest::mousePress(overlay, Qt::LeftButton, Qt::NoModifier, p);
        if (moved) {
            // The move names no changed button but the left one as held, as in a real drag.
            // sendEvent delivers it before the release below.
            QMouseEvent move(QEvent::MouseMove, c, overlay->mapToGlobal(c), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(overlay, &move);
        }
        bool toolbarUp = false;
        // Has to be queued before the release: when the toolbar comes up, mouseRelease does not
        // return until it closes, and this timer is what runs meanwhile.
        QTimer::singleShot(0, this, [&] {
            toolbarUp = overlay->toolBar()->isVisible();
            if (toolbarUp) {
                if (action)
                    action();
                // An action may leave the toolbar up, as a cancelled save does. Closing it here
                // ends the nested loop, or the release would never return.
                if (overlay->toolBar()->isVisible())
                    clickButton(*overlay, "exit");
            }
        });
        QTest::mouseRelease(overlay, Qt::LeftButton, Qt::NoModifier, moved ? c : p);
        // The timer must have fired before this function returns, as its lambda refers to locals.
        QCoreApplication::processEvents(); // the timer, when no toolbar ran it
        return toolbarUp;
    }

    // The screen as the pattern shows it: after the overlay closes, the window beneath repaints.
    bool screenShowsThePattern() const
    {
        // QImage's == also compares the format, hence the conversion to the format of the pattern.
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) == screen;
    }

    void start()
    {
        // The capture has to see the bare pattern, since its output is compared with `screen`. An
        // overlay closed a moment ago may still be on the screen.
        QTRY_VERIFY_WITH_TIMEOUT(screenShowsThePattern(), 30000);
        overlay->StartCapture();
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
    }

    static QImage clipboardImage() { return QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32); }

private slots:
    void initTestCase()
    {
        // Comes before the window and its overlay are made; the last check of this function makes
        // sure that a scripted translator exists by then.
        installScriptedOcrTranslation();
        // As large as the primary screen, so a selection rectangle cuts the same pixels out of
        // this image.
        screen = pattern(QGuiApplication::primaryScreen()->geometry().size());
        patternWindow = std::make_unique<PatternWindow>(screen);
        patternWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(patternWindow.get()));
        AIMain::Options options;
        options.withBrowser = false;
        window.reset(new AIMain(options));
        attachScreenshotOverlay(window.get());
        // attachScreenshotOverlay() is not asked for the overlay here, so it is looked up among
        // the top-level widgets.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *label = qobject_cast<ScreenLabel *>(w))
                overlay = label;
        QVERIFY(overlay);
        QVERIFY(ScriptedOcrTranslation::last());
    }

    void init()
    {
        dialogs.clear();
        // A mark that tests expecting no output look for: any copy would replace it.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        start();
    }

    void cleanup()
    {
        // Also closes an overlay that a failed test left up, which would otherwise keep start()
        // from seeing the pattern.
        if (overlay)
            overlay->close();
    }

    void dragsSelectAndOkCopies_data()
    {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("current");
        QTest::addColumn<QRect>("selection");
        QTest::addColumn<QString>("sizeText");
        // Down-right and up-left take in both end pixels: x 300 to 350 is 51 wide, while the size
        // text gives the distance, 50.
        QTest::newRow("down-right") << QPoint(300, 300) << QPoint(350, 330) << QRect(300, 300, 51, 31) << "50x30";
        QTest::newRow("up-left") << QPoint(300, 300) << QPoint(250, 270) << QRect(250, 270, 51, 31) << "50x30";
        // The mixed directions are a pixel smaller each way: from (300, 300) to (250, 330) the
        // selection covers x 250 to 299 and y 300 to 329.
        QTest::newRow("down-left") << QPoint(300, 300) << QPoint(250, 330) << QRect(250, 300, 50, 30) << "50x30";
        QTest::newRow("up-right") << QPoint(300, 300) << QPoint(350, 270) << QRect(300, 270, 50, 30) << "50x30";
        // With no width there is no selection, though the size text still tells the distance.
        QTest::newRow("flat: no selection") << QPoint(300, 300) << QPoint(300, 340) << QRect() << "0x40";
    }
    void dragsSelectAndOkCopies()
    {
        QFETCH(QPoint, press);
        QFETCH(QPoint, current);
        QFETCH(QRect, selection);
        QFETCH(QString, sizeText);
        QPoint toolbarAt;
        const bool up = drag(press, current, [&] {
            // Read inside the action, while the toolbar is up.
            toolbarAt = overlay->toolBar()->pos();
            clickButton(*overlay, "ok");
        });
        QCOMPARE(overlay->selection(), selection);
        QCOMPARE(overlay->sizeText(), sizeText);
        QCOMPARE(up, !selection.isEmpty());
        // No toolbar came up, so the action never ran: the overlay stays and the clipboard keeps
        // its mark.
        if (selection.isEmpty()) {
            QVERIFY(overlay->isVisible());
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
            return;
        }
        QVERIFY(!overlay->isVisible());
        // Checks that the toolbar is really put where toolbarPosition() says; toolbarPlacement()
        // checks that function's numbers.
        QCOMPARE(toolbarAt, ScreenLabel::toolbarPosition(selection, QSize(192, 30), screen.height()));
        QCOMPARE(clipboardImage(), screen.copy(selection));
    }

    // A click without a drag, even after an earlier selection, brings no toolbar up.
    void clickWithoutDragAfterAnEarlierSelection()
    {
        QVERIFY(drag(QPoint(100, 100), QPoint(200, 200), [&] { clickButton(*overlay, "exit"); }));
        // "exit" closed the overlay, so a new capture is needed. After "cancel" below the overlay
        // stays up and the next click goes to the same one.
        start();
        // With `moved` false there is a press and a release at one point and no move between them.
        QVERIFY(!drag(QPoint(150, 150), QPoint(150, 150), {}, false));
        QVERIFY(overlay->selection().isEmpty());
        QVERIFY(drag(QPoint(100, 100), QPoint(200, 200), [&] { clickButton(*overlay, "cancel"); }));
        QVERIFY(overlay->isVisible());
        QVERIFY(!drag(QPoint(150, 150), QPoint(150, 150), {}, false));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    void toolbarPlacement_data()
    {
        QTest::addColumn<QRect>("selection");
        QTest::addColumn<int>("bound");
        QTest::addColumn<QPoint>("position");
        // Left is 300 + 400 - 192 + 1 = 509, and top is 100 + 200 + 4 = 304, a gap of 4 under the
        // selection.
        QTest::newRow("below, right edges aligned") << QRect(300, 100, 400, 200) << 1024 << QPoint(509, 304);
        // Aligned right it would start at 0 + 100 - 192 + 1 = -91, so it moves to x + 1 = 1.
        QTest::newRow("below, left clamped to x+1") << QRect(0, 100, 100, 50) << 1024 << QPoint(1, 154);
        // Below it would end at 1004 + 30 = 1034, past 1024, so it goes above: 900 - 30 - 4 = 866.
        QTest::newRow("above") << QRect(300, 900, 400, 100) << 1024 << QPoint(509, 866);
        // The left comes to 10 + 50 - 192 + 1 = -131. Above the selection the limit is 0, not x +
        // 1.
        QTest::newRow("above, negative left to 0") << QRect(10, 900, 50, 100) << 1024 << QPoint(0, 866);
        // Neither below nor above has room, so it goes inside: top 0 + 1020 - 30 - 4 = 986, left
        // 700 - 192 = 508, one less than outside.
        QTest::newRow("inside, at the bottom") << QRect(300, 0, 400, 1020) << 1024 << QPoint(508, 986);
        // The left would be 120 - 192 = -72, so it becomes 20 + 1 = 21.
        QTest::newRow("inside, left to x+1") << QRect(20, 10, 100, 1000) << 1024 << QPoint(21, 976);
    }
    void toolbarPlacement()
    {
        QFETCH(QRect, selection);
        QFETCH(int, bound);
        QFETCH(QPoint, position);
        // The bound is passed in, so the rows hold on a screen of any height.
        QCOMPARE(ScreenLabel::toolbarPosition(selection, QSize(192, 30), bound), position);
    }

    void keysLeaveWithoutOutput_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("onToolbar");
        QTest::addColumn<bool>("closes"); // the overlay (or, on the toolbar, the toolbar) closes
        QTest::newRow("Escape") << int(Qt::Key_Escape) << false << true;
        QTest::newRow("Return") << int(Qt::Key_Return) << false << true;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << false << true;
        QTest::newRow("a letter") << int(Qt::Key_A) << false << false;
        QTest::newRow("Escape on the toolbar") << int(Qt::Key_Escape) << true << true;
        QTest::newRow("Return on the toolbar") << int(Qt::Key_Return) << true << false;
    }
    void keysLeaveWithoutOutput()
    {
        QFETCH(int, key);
        QFETCH(bool, onToolbar);
        QFETCH(bool, closes);
        if (onToolbar) {
            // Both states are taken right after the key, because drag() closes a toolbar that is
            // still up once the action ends.
            bool toolbarStayed = false, overlayStayed = false;
            QVERIFY(drag(QPoint(100, 100), QPoint(200, 200), [&] {
                QTest::keyClick(overlay->toolBar(), Qt::Key(key));
                toolbarStayed = overlay->toolBar()->isVisible();
                overlayStayed = overlay->isVisible();
            }));
            QCOMPARE(toolbarStayed, !closes);
            // Escape on the toolbar takes the overlay down with it.
            QCOMPARE(overlayStayed, !closes);
        } else {
            QTest::keyClick(overlay, Qt::Key(key));
            QCOMPARE(overlay->isVisible(), !closes);
        }
        // Holds for every row: Return and Enter on the overlay leave without copying.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    void save_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("written"); // empty: the write fails
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("png") << "a.png" << "PNG (*.png)" << "a.png" << QByteArray("png");
        // A suffix that names a format wins over the chosen filter.
        QTest::newRow("jpg") << "b.jpg" << "PNG (*.png)" << "b.jpg" << QByteArray("jpeg");
        QTest::newRow("bmp") << "c.bmp" << "PNG (*.png)" << "c.bmp" << QByteArray("bmp");
        // With neither a suffix nor a filter the image is saved as PNG.
        QTest::newRow("no suffix: png") << "d" << "" << "d.png" << QByteArray("png");
        QTest::newRow("no suffix, BMP chosen") << "e" << "BMP (*.bmp)" << "e.bmp" << QByteArray("bmp");
        // "v2" is no image format, so it stays part of the name and the filter's suffix is added:
        // f.v2.jpg.
        QTest::newRow("a dot that is no format") << "f.v2" << "JPEG (*.jpg;*.jpeg)" << "f.v2.jpg" << QByteArray("jpeg");
        QTest::newRow("unwritable folder") << "file/g.png" << "PNG (*.png)" << "" << QByteArray();
    }
    void save()
    {
        QFETCH(QString, answer);
        QFETCH(QString, filter);
        QFETCH(QString, written);
        QFETCH(QByteArray, format);
        // A plain file named "file" makes the path file/g.png impossible to write, whatever rights
        // the user has.
        QFile plainFile(folder.filePath("file"));
        QVERIFY(plainFile.open(QIODevice::WriteOnly));
        plainFile.close();
        dialogs.answerSave(folder.filePath(answer), filter);
        bool toolbarStayed = false;
        // Its corners are (400, 200) and (480, 260). A drag down-right takes in both, so it
        // selects exactly this rectangle.
        const QRect selection(400, 200, 81, 61);
        drag(selection.topLeft(), selection.bottomRight(), [&] {
            clickButton(*overlay, "save");
            toolbarStayed = overlay->toolBar()->isVisible();
        });
        const QList<ScriptedUserDialogs::Shown> shown = dialogs.shown();
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown.first().kind, QStringLiteral("save"));
        QCOMPARE(shown.first().caption, QStringLiteral("Save the image"));
        QCOMPARE(shown.first().filters, QStringLiteral("PNG (*.png);;BMP (*.bmp);;JPEG (*.jpg;*.jpeg)"));
        QVERIFY(shown.first().text.contains(QRegularExpression("/\\d{17}$")));
        // A failed write brings a second dialog with a message and leaves the toolbar up, so
        // another save is possible.
        if (written.isEmpty()) {
            QCOMPARE(shown.size(), 2);
            QCOMPARE(shown.at(1).kind, QStringLiteral("information"));
            QVERIFY(toolbarStayed);
            return;
        }
        QCOMPARE(shown.size(), 1);
        QVERIFY(!toolbarStayed);
        QVERIFY(!overlay->isVisible());
        QImageReader reader(folder.filePath(written));
        // The format is the one the content could be read as, so the file's name alone does not
        // satisfy this.
        QCOMPARE(reader.format(), format);
        const QImage image = reader.read();
        QCOMPARE(image.size(), selection.size());
        // JPEG loses detail, so for it only the size and the format are compared.
        if (format != "jpeg")
            QCOMPARE(image.convertToFormat(QImage::Format_RGB32), screen.copy(selection));
    }

    void cancelledSaveKeepsTheToolbar()
    {
        // init() cleared the script and no answer is set here, which stands for a cancelled
        // dialog.
        bool toolbarStayed = false;
        drag(QPoint(10, 10), QPoint(60, 60), [&] {
            clickButton(*overlay, "save");
            toolbarStayed = overlay->toolBar()->isVisible();
        });
        QVERIFY(toolbarStayed);
    }

    // Answers for the selection on screen paint over it (the last to arrive wins); an answer
    // for an earlier selection is dropped.
    void translation()
    {
        ScriptedOcrTranslation *ocr = ScriptedOcrTranslation::last();
        QImage red(50, 50, QImage::Format_RGB32), blue(50, 50, QImage::Format_RGB32);
        red.fill(Qt::red);
        blue.fill(Qt::blue);
        // Requests are answered by their index in the list, which also holds those of earlier
        // tests; the two made here are `before` and `before + 1`.
        const int before = ocr->requests().size();
        drag(QPoint(500, 500), QPoint(550, 550), [&] {
            clickButton(*overlay, "trans");
            clickButton(*overlay, "trans");
            // A failed check leaves only the lambda; drag() then closes the toolbar, so the test
            // does not hang.
            QCOMPARE(ocr->requests().size(), before + 2);
            // These three bytes open a JPEG file.
            QVERIFY(ocr->requests().last().jpeg.startsWith("\xFF\xD8\xFF"));
            // Answered in reverse order: red belongs to the first request but arrives last, so red
            // has to be the one copied.
            ocr->answer(before + 1, blue);
            ocr->answer(before, red);
            QVERIFY(overlay->toolBar()->isVisible());
            clickButton(*overlay, "ok");
        });
        // The copy has the answer's own size, 50x50, although the selection is 51x51.
        QCOMPARE(clipboardImage(), red.scaled(red.size()));

        start();
        drag(QPoint(500, 500), QPoint(550, 550), [&] {
            clickButton(*overlay, "trans");
            // "cancel" keeps the overlay up with its request unanswered, so the next drag makes a
            // new selection on the same capture.
            clickButton(*overlay, "cancel");
        });
        drag(QPoint(600, 500), QPoint(650, 550), [&] {
            ocr->answer(ocr->requests().size() - 1, red); // made for the cancelled selection
            QVERIFY(overlay->translatedImage().isNull());
            clickButton(*overlay, "ok");
        });
        // The late answer left no trace: the copy is the plain screen under the new selection.
        QCOMPARE(clipboardImage(), screen.copy(QRect(600, 500, 51, 51)));
    }

    // The AI window starts its overlay only when it is hidden (the shortcut's road starts it
    // anyway), re-translates its toolbar, hands its OCR image on and deletes it.
    void theWindowsOverlay()
    {
        // init() has already started the overlay; it must be down for startScreenshot() to start
        // it.
        overlay->close();
        QTRY_VERIFY_WITH_TIMEOUT(screenShowsThePattern(), 30000);
        window->startScreenshot();
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        QVERIFY(drag(QPoint(10, 10), QPoint(30, 20), [&] {
            // A restart here would take down the toolbar of the selection in progress.
            window->startScreenshot(); // up already: nothing
            QVERIFY(overlay->toolBar()->isVisible());
            window->retranslate();
            QCOMPARE(overlay->toolBar()->button("ok")->toolTip(), QStringLiteral("Complete screenshot"));
            QCOMPARE(overlay->toolBar()->button("save")->toolTip(), QStringLiteral("Save Ctrl+S"));
            clickButton(*overlay, "ocr");
        }));
        QVERIFY(!overlay->isVisible());
        QVERIFY(window->isVisible()); // brought forward for the page's OCR
        QPointer<ScreenLabel> gone(overlay);
        // Ends the shared window and overlay, so this has to stay the last test: Qt Test runs them
        // in the order they are declared.
        window.reset();
        QVERIFY(gone.isNull());
    }
};

QTEST_MAIN(TestScreenshot)
#include "test_screenshot.moc"
