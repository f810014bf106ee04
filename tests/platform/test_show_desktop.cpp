// Show desktop: the X11 backend toggles the window manager's _NET_SHOWING_DESKTOP; the installed instance; no display.
#include "platform/desktop_actions.h"
#include "platform/fake/recording_desktop_actions.h"

#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

// Plays the window manager on the private X server: takes SubstructureRedirect on the
// root window, as a window manager does, and reads the message the desktop backend sends.
class TestShowDesktop : public QObject {
    Q_OBJECT
    Display *m_dpy = nullptr;
    // Stays None until initTestCase interns the name; after that it serves both to set the root
    // window's property and to recognise the message.
    Atom m_showing = None;

    // The next _NET_SHOWING_DESKTOP message's value, or -1 when none arrives.
    long nextShowingMessage()
    {
        // At most 200 rounds of up to 100 ms each. The queue is drained before poll, because Xlib
        // may already have read events off the socket and poll would not report those.
        for (int waited = 0; waited < 20000;) {
            while (XPending(m_dpy)) {
                XEvent ev;
                XNextEvent(m_dpy, &ev);
                if (ev.type == ClientMessage && ev.xclient.message_type == m_showing
                    && ev.xclient.window == DefaultRootWindow(m_dpy) && ev.xclient.format == 32)
                    return ev.xclient.data.l[0];
            }
            pollfd p{ConnectionNumber(m_dpy), POLLIN, 0};
            poll(&p, 1, 100);
            waited += 100;
        }
        return -1;
    }

private slots:
    void initTestCase()
    {
        m_dpy = XOpenDisplay(nullptr);
        QVERIFY(m_dpy);
        m_showing = XInternAtom(m_dpy, "_NET_SHOWING_DESKTOP", False);
        // The X server grants SubstructureRedirect on a window to one client at a time, so a real
        // window manager on this display would make the request fail.
        XSelectInput(m_dpy, DefaultRootWindow(m_dpy),
                     SubstructureRedirectMask | SubstructureNotifyMask);
        // Waits until the server has handled the selection, so no test can send its message before
        // this client is listening.
        XSync(m_dpy, False);
    }
    void cleanupTestCase()
    {
        if (m_dpy)
            XCloseDisplay(m_dpy);
    }

    void togglesTheWindowManagersState_data()
    {
        QTest::addColumn<int>("state"); // -1: property absent
        QTest::addColumn<long>("asked");
        // A missing property counts as windows shown: both -1 and 0 lead to a request for 1, and a
        // state of 1 leads to a request for 0.
        QTest::newRow("no state yet") << -1 << 1L;
        QTest::newRow("windows shown") << 0 << 1L;
        QTest::newRow("desktop shown") << 1 << 0L;
    }
    void togglesTheWindowManagersState()
    {
        QFETCH(int, state);
        QFETCH(long, asked);
        const Window root = DefaultRootWindow(m_dpy);
        if (state < 0) {
            XDeleteProperty(m_dpy, root, m_showing);
        } else {
            // Xlib reads format 32 data as an array of long, even where long has 64 bits, so the
            // address of the int must not be passed.
            const long value = state;
            XChangeProperty(m_dpy, root, m_showing, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(&value), 1);
        }
        // Without this the property change could still sit in this connection's output buffer when
        // showDesktop() looks at the state.
        XSync(m_dpy, False);

        X11DesktopActions actions;
        QVERIFY(actions.showDesktop());
        QCOMPARE(nextShowingMessage(), asked);
    }

    void processWideInstance()
    {
        QVERIFY(dynamic_cast<X11DesktopActions *>(desktopActions()));
        {
            // Calls through desktopActions() reach the recorder while it lives; the end of the
            // block must bring the X11 instance back.
            ScopedRecordingDesktopActions rec;
            QVERIFY(desktopActions()->showDesktop());
            QVERIFY(desktopActions()->showDesktop());
            QCOMPARE(rec.showDesktopCount(), 2);
        }
        QVERIFY(dynamic_cast<X11DesktopActions *>(desktopActions()));
    }

    void noDisplay()
    {
        // Kept so that the variable can be put back; m_dpy is already open and does not depend on
        // it.
        const QByteArray saved = qgetenv("DISPLAY");
        qputenv("DISPLAY", ":9999");
        X11DesktopActions actions;
        QVERIFY(!actions.showDesktop());
        qputenv("DISPLAY", saved);
    }
};

QTEST_GUILESS_MAIN(TestShowDesktop)
#include "test_show_desktop.moc"
