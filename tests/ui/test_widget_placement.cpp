// The toast and the result popup sit in the bottom-right corner of a work area that does not
// start at the screen's origin, stay visible at a low DPI, and keep a long text on the area.
#include "ui/show_rec_result_widget.h"
#include "ui/track_cursor_widget.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <memory>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// A panel on the top and on the left, as a window manager would announce it.
const QRect kWorkArea(100, 50, 1000, 800);

struct DisplayCloser {
    void operator()(Display *display) const { XCloseDisplay(display); }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

// Returns the connection that announced it, to be kept open while the test runs: when its
// last client leaves, the X server resets and forgets the properties.
DisplayConnection announceWorkArea()
{
    DisplayConnection connection(XOpenDisplay(nullptr));
    Display *display = connection.get();
    if (!display)
        return nullptr;
    const Window root = DefaultRootWindow(display);
    const Atom workArea = XInternAtom(display, "_NET_WORKAREA", False);
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    const long area[4] = {kWorkArea.x(), kWorkArea.y(), kWorkArea.width(), kWorkArea.height()};
    XChangeProperty(display, root, workArea, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(area), 4);
    XChangeProperty(display, root, supported, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&workArea), 1);
    XSync(display, False);
    return connection;
}

} // namespace

class TestWidgetPlacement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), kWorkArea);
        QVERIFY(QApplication::primaryScreen()->logicalDotsPerInchY() < 96);
    }

    void toastInTheCorner()
    {
        TrackCursorWidget *toast = TrackCursorWidget::instance();
        toast->ShowStatus(QStringLiteral("ok"), false, TrackCursorOnline);
        QCOMPARE(toast->size(), QSize(200, 40));
        QCOMPARE(toast->pos(), QPoint(kWorkArea.right() + 1 - 200, kWorkArea.bottom() + 1 - 40));
    }

    void popupInTheCornerAtLowDpi()
    {
        ShowRecResultWidget *popup = ShowRecResultWidget::instance();
        QCOMPARE(popup->scale(), 1.0);
        popup->slot_showText(QStringLiteral("hello"));
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->size(), QSize(200, 48));
        QCOMPARE(popup->pos(), QPoint(kWorkArea.right() + 1 - 200, kWorkArea.bottom() + 1 - 2 * 48));
    }

    // 300 characters are far wider than the area: the popup fills it and shows the end.
    void longTextStaysOnTheWorkArea()
    {
        ShowRecResultWidget *popup = ShowRecResultWidget::instance();
        QString text;
        for (int i = 0; i < 30; ++i)
            text += QStringLiteral("word%1 ").arg(i, 3, 10, QLatin1Char('0'));
        text += QStringLiteral("THE-END");
        QVERIFY(text.size() >= 240);
        popup->slot_showText(text);
        QVERIFY(popup->x() >= kWorkArea.x());
        QCOMPARE(popup->x() + popup->width(), kWorkArea.right() + 1);
        QVERIFY(popup->text().endsWith(QLatin1String("THE-END")));
        QLabel *label = popup->findChild<QLabel *>(QStringLiteral("label"));
        QVERIFY(label->x() + label->width() <= popup->width());
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_FONT_DPI", "72");
    const DisplayConnection announcer = announceWorkArea();
    if (!announcer) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    QApplication app(argc, argv);
    TestWidgetPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_widget_placement.moc"
