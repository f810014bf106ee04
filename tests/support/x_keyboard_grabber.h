#pragma once
// Another X client that holds the keyboard grabbed on a window of its own (a password prompt
// or a screen locker as it opens, another program's menu), and counts the keys it receives.

#include <X11/Xlib.h>

class XKeyboardGrabber {
public:
    XKeyboardGrabber() : m_dpy(XOpenDisplay(nullptr))
    {
        m_win = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 500, 500, 100, 100, 0, 0, 0);
        XSelectInput(m_dpy, m_win, KeyPressMask | StructureNotifyMask);
        XMapWindow(m_dpy, m_win);
        XEvent ev;
        do
            XNextEvent(m_dpy, &ev);
        while (ev.type != MapNotify);
        m_grabbed = XGrabKeyboard(m_dpy, m_win, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    }
    ~XKeyboardGrabber()
    {
        XUngrabKeyboard(m_dpy, CurrentTime);
        XDestroyWindow(m_dpy, m_win);
        XCloseDisplay(m_dpy);
    }
    XKeyboardGrabber(const XKeyboardGrabber &) = delete;
    XKeyboardGrabber &operator=(const XKeyboardGrabber &) = delete;

    bool grabbed() const { return m_grabbed; }
    // Every key the server sent it so far.
    int keysReceived()
    {
        XSync(m_dpy, False);
        XEvent ev;
        while (XCheckTypedWindowEvent(m_dpy, m_win, KeyPress, &ev))
            ++m_keys;
        return m_keys;
    }

private:
    Display *m_dpy;
    Window m_win;
    bool m_grabbed = false;
    int m_keys = 0;
};
