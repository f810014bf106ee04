// The status toast: looks per kind, width and place, auto-hide, plain text, no focus, and an
// animation that runs only while it is seen. It runs with the program's own application
// set-up (high-DPI scaling with fractional factors, resources, catalog); the whole toast is
// checked where X really put it, on this display and on X servers of other sizes.
#include "own_xvfb.h"
#include "controller/application_setup.h"
#include "ui/track_cursor_widget.h"
#include "visibility_log.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QX11Info>

#include <algorithm>
#include <memory>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

namespace {

struct DisplayCloser {
    void operator()(Display *display) const { XCloseDisplay(display); }
};

// The work area in the X server's own pixels: the window manager's announcement, else the
// whole screen.
QRect nativeWorkArea(Display *dpy)
{
    const Window root = DefaultRootWindow(dpy);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    QRect area(0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy)));
    if (XGetWindowProperty(dpy, root, XInternAtom(dpy, "_NET_WORKAREA", False), 0, 4, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success && data) {
        if (format == 32 && count >= 4) {
            const long *v = reinterpret_cast<const long *>(data);
            area = QRect(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
        }
        XFree(data);
    }
    return area;
}

// Waits, within a bound, for the window's MapNotify on a connection that selected it.
bool waitForMap(Display *dpy, Window window, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        while (XPending(dpy)) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == MapNotify && event.xmap.window == window)
                return true;
        }
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        ::poll(&fd, 1, int(std::max<qint64>(1, timeoutMs - clock.elapsed())));
    }
    return false;
}

} // namespace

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
        // Bottom-right corner of the work area, measured from the area's own origin (a
        // fractional scale factor may move it by one for the rounding of its pixels).
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(area.contains(toast()->geometry()));
        QVERIFY(area.right() - toast()->geometry().right() <= 1 && area.bottom() - toast()->geometry().bottom() <= 1);
        toast()->ShowStatus("ok", false, 1);
        QCOMPARE(toast()->width(), 200);
    }

    // The whole toast is on the screen, its rounded lower corners included: where the X
    // server really put its window once it is mapped, in the X server's pixels (the program
    // scales by the screen's DPI, a fractional factor here), and the panel filling that
    // window. A long text is wrapped to the work area, all of it shown.
    void theWholeToastIsOnTheScreen_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::newRow("short") << QStringLiteral("ok") << int(TrackCursorOnline);
        QTest::newRow("long") << QString("网络连接已经断开，请检查").repeated(3) << int(TrackCursorNetworkDisconnection);
        QTest::newRow("recording") << QStringLiteral("录音中") << int(TrackCursorRecording);
        QTest::newRow("64 Chinese characters") << QString("打开浏览器搜索今天北京的天气预报").repeated(4) << int(TrackCursorPlain);
        QTest::newRow("spoken sentence")
            << QStringLiteral("search for the opening hours of the public library near the central station and "
                              "tell me whether it is open on sunday afternoon before the holidays begin next week")
            << int(TrackCursorPlain);
        QTest::newRow("one long word") << QString("https://example.com/").append(QString("a").repeated(280))
                                        << int(TrackCursorPlain);
    }
    void theWholeToastIsOnTheScreen()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        Display *dpy = QX11Info::display();
        QVERIFY(dpy);
        const QByteArray expectedScreen = qgetenv("VELOR_TOAST_SCREEN");
        if (!expectedScreen.isEmpty())
            QCOMPARE(QString("%1x%2").arg(DisplayWidth(dpy, 0)).arg(DisplayHeight(dpy, 0)).toUtf8(), expectedScreen);
        const std::unique_ptr<Display, DisplayCloser> watcher(XOpenDisplay(nullptr));
        QVERIFY(watcher);
        const Window window = Window(toast()->winId());
        XSelectInput(watcher.get(), window, StructureNotifyMask);
        XSync(watcher.get(), False);

        toast()->ShowStatus(text, false, kind);
        QVERIFY(waitForMap(watcher.get(), window, 20000));
        // Whatever Qt still has to do for the shown toast (a layout, a resize) is done, and
        // its requests reach the server before the questions below on the same connection.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        int x = 0, y = 0;
        Window child = 0;
        QVERIFY(XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child));
        XWindowAttributes attributes{};
        QVERIFY(XGetWindowAttributes(dpy, window, &attributes));
        const QRect placed(x, y, attributes.width, attributes.height);
        const QRect area = nativeWorkArea(dpy);
        const QString where = QString("%1,%2 %3x%4 on %5x%6").arg(x).arg(y).arg(placed.width()).arg(placed.height())
                                  .arg(area.width()).arg(area.height());
        QVERIFY2(area.contains(placed), qPrintable(where));
        // In the corner: a fractional factor may leave a gap of the rounding.
        QVERIFY2(area.right() - placed.right() <= 2 && area.bottom() - placed.bottom() <= 2, qPrintable(where));
        // The panel, which draws the rounded corners, is the window: nothing of it lies beyond.
        QCOMPARE(toast()->findChild<QWidget *>("widget_bg")->geometry(), toast()->rect());
        // All of the text is shown, in lines that fit beside the accent and the icon.
        QLabel *label = toast()->findChild<QLabel *>("label");
        QCOMPARE(toast()->text(), text);
        QCOMPARE(label->text().remove('\n').remove(' '), QString(text).remove(' '));
        QVERIFY(label->width() >= label->sizeHint().width());
        QVERIFY(label->height() >= label->sizeHint().height());
        QVERIFY(toast()->rect().contains(label->mapTo(toast(), QPoint(label->width() - 1, label->height() - 1))));
        QVERIFY(toast()->rect().contains(icon()->mapTo(toast(), QPoint(icon()->width() - 1, icon()->height() - 1))));
    }

    // The same on X servers of other sizes, each with a program of its own (one display per
    // application): a small screen, this one's size, and a large one.
    void theWholeToastIsOnEveryScreen_data()
    {
        QTest::addColumn<QString>("size");
        QTest::newRow("800x600") << "800x600";
        QTest::newRow("1280x1024") << "1280x1024";
        QTest::newRow("3840x2160") << "3840x2160";
    }
    void theWholeToastIsOnEveryScreen()
    {
        if (qEnvironmentVariableIsSet("VELOR_TOAST_SCREEN"))
            QSKIP("runs on the display of its parent only");
        QFETCH(QString, size);
        OwnXvfb screen({"-screen", "0", size + "x24"}, true); // of the given screen size
        QVERIFY(!screen.display().isEmpty());
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", screen.display());
        environment.insert("VELOR_TOAST_SCREEN", size);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"theWholeToastIsOnTheScreen"});
        QVERIFY(child.waitForStarted(30000));
        const bool ended = child.waitForFinished(120000);
        if (!ended) {
            child.kill();
            child.waitForFinished(20000);
        }
        const QByteArray output = child.readAll();
        QVERIFY2(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.right(4000).constData());
        QVERIFY2(output.contains("PASS   : TestToast::theWholeToastIsOnTheScreen(64 Chinese characters)"),
                 output.right(4000).constData());
    }

    // A text too long for the toast's lines ends elided, never beyond the toast.
    void aVeryLongTextEndsElided()
    {
        const QString text = QString("这是一句很长的话，").repeated(200) + "END";
        toast()->ShowStatus(text, false, TrackCursorPlain);
        QLabel *label = toast()->findChild<QLabel *>("label");
        QCOMPARE(toast()->text(), text);
        QVERIFY(label->text().count('\n') < TrackCursorWidget::MAX_LINES);
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QVERIFY(!label->text().contains("END"));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(area.contains(toast()->geometry()));
        QVERIFY(label->width() >= label->sizeHint().width());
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

int main(int argc, char **argv)
{
    prepareApplication();
    QApplication app(argc, argv);
    const auto translator = setUpApplication();
    TestToast test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_toast.moc"
