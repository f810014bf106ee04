// The status toast: looks per kind, width and place, auto-hide, plain text, no focus, and an
// animation that runs only while it is seen.
#include "ui/track_cursor_widget.h"
#include "visibility_log.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QX11Info>

#include <X11/Xlib.h>

class TestToast : public QObject {
    Q_OBJECT
    TrackCursorWidget *toast() { return TrackCursorWidget::instance(); }
    QString style(const char *name) { return toast()->findChild<QWidget *>(name)->styleSheet(); }
    QLabel *icon() { return toast()->findChild<QLabel *>("label_icon"); }

    static QFont messageFont()
    {
        QFont f("Microsoft YaHei");
        f.setPointSize(11);
        f.setWeight(50);
        f.setStyleStrategy(QFont::PreferAntialias);
        return f;
    }

private slots:
    void init() { toast()->ShowStatus(QString(), false, 0); }

    void resourcesAreThere()
    {
        for (const char *png : {":/res/track/online.png", ":/res/track/offline.png",
                                ":/res/track/networkDisconnection.png", ":/res/track/lowBattery.png"})
            QVERIFY2(!QPixmap(png).isNull(), png);
        QVERIFY(toast()->recordingAnimation()->isValid());
        QVERIFY(toast()->recordingAnimation()->frameCount() > 1);
        QVERIFY(!QPixmap(":/res/logo/general/plogo.ico").isNull());
        QVERIFY(!QPixmap(":/res/logo/general/plogo_dark.ico").isNull());
    }

    // The interface defaults to Chinese: the machine must have a font that draws it.
    void chineseHasAFont()
    {
        QVERIFY(!QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty());
        QVERIFY(QFontMetrics(messageFont()).inFontUcs4(0x8BBE)); // 设
    }

    void kinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("accent");
        QTest::addColumn<QString>("icon"); // "" none, "movie" the animation
        QTest::newRow("online") << 1 << "#E8FBED" << "#4EC676" << ":/res/track/online.png";
        QTest::newRow("offline") << 2 << "#EDF1FF" << "#7793FF" << ":/res/track/offline.png";
        QTest::newRow("network lost") << 3 << "#fff4e8" << "#FF8800" << ":/res/track/networkDisconnection.png";
        QTest::newRow("low battery") << 4 << "#FEF2F2" << "#FF5847" << ":/res/track/lowBattery.png";
        QTest::newRow("recording") << 5 << "#E8FBED" << "#4EC676" << "movie";
        QTest::newRow("plain 0") << 0 << "#E8FBED" << "#4EC676" << "";
        QTest::newRow("plain 9") << 9 << "#E8FBED" << "#4EC676" << "";
        QTest::newRow("plain -1") << -1 << "#E8FBED" << "#4EC676" << "";
    }
    void kinds()
    {
        QFETCH(int, kind);
        QFETCH(QString, background);
        QFETCH(QString, accent);
        QFETCH(QString, icon);
        toast()->ShowStatus("first", false, 5); // an earlier look must not linger
        toast()->ShowStatus("message", false, kind);
        QVERIFY(toast()->isVisible());
        QCOMPARE(toast()->text(), QString("message"));
        QCOMPARE(style("widget_bg"), "background-color:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, stop:0 " +
                                         background + ",stop:1 #ffffff);border-radius:10px");
        QCOMPARE(style("label_flag"), "background-color:" + accent + ";border-radius:2px");
        if (icon == "movie") {
            QCOMPARE(this->icon()->movie(), toast()->recordingAnimation());
            QCOMPARE(this->icon()->styleSheet(), QString());
        } else {
            QCOMPARE(this->icon()->movie(), nullptr);
            QCOMPARE(this->icon()->styleSheet(), icon.isEmpty() ? QString() : "image: url(" + icon + ");");
        }
    }

    void widthRuleAndPlace()
    {
        toast()->ShowStatus("ok", false, 1);
        QCOMPARE(toast()->size(), QSize(200, 40));
        const QString longText = QString("网络连接已经断开，请检查").repeated(3);
        const int advance = QFontMetrics(messageFont()).horizontalAdvance(longText);
        QVERIFY(advance > 125);
        toast()->ShowStatus(longText, false, 1);
        // Widened by the text's excess over 125 pixels; the form's margins, accent bar and
        // icon may ask a few pixels more so the whole text stays visible.
        QCOMPARE(toast()->height(), 40);
        QVERIFY2(toast()->width() >= advance + 75 && toast()->width() <= advance + 85,
                 qPrintable(QString::number(toast()->width())));
        QVERIFY(toast()->findChild<QLabel *>("label")->width() >= advance);
        // Bottom-right corner of the work area, measured from the area's own origin.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(toast()->pos(), QPoint(area.x() + area.width() - toast()->width(),
                                        area.y() + area.height() - 40));
        toast()->ShowStatus("ok", false, 1);
        QCOMPARE(toast()->width(), 200);
    }

    // The whole toast is on the screen, its rounded lower corners included: where the X
    // server really put its window, and the panel filling that window.
    void theWholeToastIsOnTheScreen_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::newRow("short") << QStringLiteral("ok") << int(TrackCursorOnline);
        QTest::newRow("long") << QString("网络连接已经断开，请检查").repeated(3) << int(TrackCursorNetworkDisconnection);
        QTest::newRow("recording") << QStringLiteral("录音中") << int(TrackCursorRecording);
    }
    void theWholeToastIsOnTheScreen()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        toast()->ShowStatus(text, false, kind);
        QVERIFY(QTest::qWaitForWindowExposed(toast()));
        Display *dpy = QX11Info::display();
        QVERIFY(dpy);
        const Window window = Window(toast()->winId());
        int x = 0, y = 0;
        Window child = 0;
        QVERIFY(XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child));
        XWindowAttributes attributes{};
        QVERIFY(XGetWindowAttributes(dpy, window, &attributes));
        const QRect placed(x, y, attributes.width, attributes.height);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(area.contains(placed), qPrintable(QString("%1,%2 %3x%4").arg(x).arg(y).arg(placed.width()).arg(placed.height())));
        QCOMPARE(placed.bottomRight(), area.bottomRight());
        QCOMPARE(placed.size(), toast()->size());
        // The panel, which draws the rounded corners, is the window: nothing of it lies beyond.
        QCOMPARE(toast()->findChild<QWidget *>("widget_bg")->geometry(), toast()->rect());
    }

    // The icon follows its text at the row's spacing, whatever room the toast has beyond it.
    void theIconSitsNextToItsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short Chinese") << QStringLiteral("已连接");
        QTest::newRow("short") << QStringLiteral("ok");
        QTest::newRow("long") << QString("网络连接已经断开，请检查").repeated(3);
    }
    void theIconSitsNextToItsText()
    {
        QFETCH(QString, text);
        toast()->ShowStatus(text, false, TrackCursorOnline);
        QLabel *label = toast()->findChild<QLabel *>("label");
        const QRect textBox = label->geometry();
        QCOMPARE(textBox.width(), label->sizeHint().width());
        QCOMPARE(icon()->geometry().left() - textBox.right() - 1, 5);
        QCOMPARE(textBox.left() - toast()->findChild<QLabel *>("label_flag")->geometry().right() - 1, 5);
    }

    // Texts from the services are shown as they are, never as markup.
    void markupIsShownAsText()
    {
        const QString text = QStringLiteral("<b>bold</b> <img src=x>");
        toast()->ShowStatus(text, false, 1);
        QLabel *label = toast()->findChild<QLabel *>("label");
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), text);
    }

    // The recording animation runs only while the toast shows it.
    void animationOnlyWhileShown()
    {
        QMovie *movie = toast()->recordingAnimation();
        QCOMPARE(movie->state(), QMovie::NotRunning); // hidden since init
        toast()->ShowStatus("recording", true, TrackCursorRecording);
        QCOMPARE(movie->state(), QMovie::Running);
        toast()->HideTimerEvent();
        QCOMPARE(movie->state(), QMovie::NotRunning);
        toast()->ShowStatus("recording", false, TrackCursorRecording);
        QCOMPARE(movie->state(), QMovie::Running);
        toast()->ShowStatus("online", false, TrackCursorOnline);
        QCOMPARE(movie->state(), QMovie::NotRunning);
        toast()->ShowStatus("recording", false, TrackCursorRecording);
        toast()->ShowStatus(QString(), false, 0);
        QCOMPARE(movie->state(), QMovie::NotRunning);
    }

    void emptyTextHidesAndCancelsThePendingHide()
    {
        toast()->ShowStatus("shown", true, 1);
        QVERIFY(toast()->isVisible());
        QVERIFY(toast()->isHidePending());
        toast()->ShowStatus("", true, 1);
        QVERIFY(!toast()->isVisible());
        QVERIFY(!toast()->isHidePending());
    }

    void autoHideCountsFromTheLastCall()
    {
        const int wait = TrackCursorWidget::AUTO_HIDE_MS;
        VisibilityLog log(toast());
        toast()->ShowStatus("one", true, 1);
        const qint64 first = log.now();
        QTest::qWait(2000); // the second call comes while the first one is shown
        toast()->ShowStatus("two", true, 1);
        const qint64 last = log.now();
        QTRY_VERIFY_WITH_TIMEOUT(!log.hidesSince(last).isEmpty(), 30000);
        // A timer may end up to 5 % early; a busy machine only makes it late.
        QVERIFY2(log.hidesSince(last).first() - last >= wait * 95 / 100,
                 qPrintable(QString::number(log.hidesSince(last).first() - last)));
        if (last - first < wait * 95 / 100) // else the first call's time was already up: nothing to tell
            QCOMPARE(log.hidesSince(first).size(), 1);
    }

    void withoutAutoHideItStays()
    {
        toast()->ShowStatus("one", true, 1);
        toast()->ShowStatus("stays", false, 2);
        QVERIFY(!toast()->isHidePending());
        QTest::qWait(3500);
        QVERIFY(toast()->isVisible());
        QCOMPARE(toast()->text(), QString("stays"));
    }

    void neverTakesTheFocus()
    {
        QLineEdit edit;
        edit.show();
        edit.activateWindow();
        edit.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&edit));
        toast()->ShowStatus("status", false, 1);
        QVERIFY(QTest::qWaitForWindowExposed(toast()));
        QTest::qWait(300);
        QCOMPARE(QApplication::activeWindow(), &edit);
        QCOMPARE(QApplication::focusWidget(), &edit);
        QTest::keyClicks(&edit, "typed");
        QCOMPARE(edit.text(), QString("typed"));
    }

    void instanceCanBeReset()
    {
        TrackCursorWidget *first = toast();
        QCOMPARE(TrackCursorWidget::instance(), first);
        TrackCursorWidget::resetInstance();
        QVERIFY(toast() != nullptr);
        QVERIFY(!toast()->isVisible());
    }
};

QTEST_MAIN(TestToast)
#include "test_toast.moc"
