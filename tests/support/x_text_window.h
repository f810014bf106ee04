#pragma once
// A bare Xlib window on the test's X server that keeps the text its keys make, the way an
// Xlib client reads keys (BackSpace removes a character; modifier keys are not text). It
// takes the keyboard focus when made. It says it answers _NET_WM_PING and never does (a
// busy application), or answers each ping in turn with its other events, or says nothing
// of pings. A thread of its own reads its events; `hold` stops it reading them.

#include <QString>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class XTextWindow {
public:
    enum class Pings { NotAdvertised, Advertised, Answered };
    explicit XTextWindow(Pings pings = Pings::NotAdvertised) : m_dpy(XOpenDisplay(nullptr)), m_pings(pings)
    {
        m_settleAtom = XInternAtom(m_dpy, "VELOR_TEST_SETTLE", False);
        m_protocolsAtom = XInternAtom(m_dpy, "WM_PROTOCOLS", False);
        m_pingAtom = XInternAtom(m_dpy, "_NET_WM_PING", False);
        m_win = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0, 300, 100, 0, 0, 0);
        if (pings != Pings::NotAdvertised)
            XSetWMProtocols(m_dpy, m_win, &m_pingAtom, 1);
        XSelectInput(m_dpy, m_win, KeyPressMask | StructureNotifyMask);
        XMapWindow(m_dpy, m_win);
        XEvent ev;
        do
            XNextEvent(m_dpy, &ev);
        while (ev.type != MapNotify);
        focus();
        m_reader = std::thread([this] { read(); });
    }
    ~XTextWindow()
    {
        m_stop = true;
        m_reader.join();
        XDestroyWindow(m_dpy, m_win);
        XCloseDisplay(m_dpy);
    }
    XTextWindow(const XTextWindow &) = delete;
    XTextWindow &operator=(const XTextWindow &) = delete;

    Window id() const { return m_win; }
    // Gives it the keyboard focus (done once the server has it).
    void focus()
    {
        Display *dpy = XOpenDisplay(nullptr); // the reader thread owns m_dpy's events
        XSetInputFocus(dpy, m_win, RevertToParent, CurrentTime);
        XSync(dpy, False);
        XCloseDisplay(dpy);
    }
    // Grabs the keyboard on the window itself, as a program in grab mode does (a virtual
    // machine's console, xterm's secure keyboard), or lets it go; true when done.
    bool grabKeyboard(bool grab = true, int timeoutMs = 30000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const long request = ++m_grabRequests;
        m_grabWanted = grab;
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_grabsDone >= request; })
               && m_grabbed == grab;
    }
    // Stops reading its events, as a busy program does, or reads them again; returns once
    // the reader thread has taken it in (false when it did not in time).
    bool hold(bool held, int timeoutMs = 30000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const long request = ++m_holdRequests;
        m_holdWanted = held;
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_holdsDone >= request; });
    }
    // Pings answered so far.
    int pingsAnswered() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pingsAnswered;
    }
    QString text() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }
    int backspaces() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_backspaces;
    }
    // Returns once the window has read every key the server sent it before this call (a
    // marker message sent now arrives behind them); false when it did not come in time.
    bool settle(int timeoutMs = 30000)
    {
        Display *dpy = XOpenDisplay(nullptr);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = m_win;
        ev.xclient.message_type = m_settleAtom;
        ev.xclient.format = 32;
        int marker;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            marker = ++m_markersSent;
        }
        ev.xclient.data.l[0] = marker;
        XSendEvent(dpy, m_win, False, NoEventMask, &ev);
        XSync(dpy, False);
        XCloseDisplay(dpy);
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_markersSeen >= marker; });
    }
    // Waits until the text satisfies `done` (checked at every change).
    bool waitFor(const std::function<bool(const QString &)> &done, int timeoutMs = 30000) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done(m_text); });
    }

private:
    void read()
    {
        while (!m_stop) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_grabsDone < m_grabRequests) {
                    if (m_grabWanted)
                        m_grabbed = XGrabKeyboard(m_dpy, m_win, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
                    else
                        XUngrabKeyboard(m_dpy, CurrentTime);
                    m_grabbed = m_grabWanted && m_grabbed;
                    XSync(m_dpy, False);
                    m_grabsDone = m_grabRequests;
                    m_changed.notify_all();
                }
                if (m_holdsDone < m_holdRequests) {
                    m_held = m_holdWanted;
                    m_holdsDone = m_holdRequests;
                    m_changed.notify_all();
                }
            }
            while (!m_held && XPending(m_dpy)) {
                XEvent ev;
                XNextEvent(m_dpy, &ev);
                if (ev.type == MappingNotify)
                    XRefreshKeyboardMapping(&ev.xmapping);
                if (ev.type == ClientMessage && ev.xclient.message_type == m_protocolsAtom
                    && Atom(ev.xclient.data.l[0]) == m_pingAtom && m_pings == Pings::Answered) {
                    // As a toolkit answers: back to the root window, for the window manager.
                    XEvent answer = ev;
                    answer.xclient.window = DefaultRootWindow(m_dpy);
                    XSendEvent(m_dpy, answer.xclient.window, False, SubstructureNotifyMask | SubstructureRedirectMask,
                               &answer);
                    XSync(m_dpy, False); // the server has it before the window reads on
                    std::lock_guard<std::mutex> lock(m_mutex);
                    ++m_pingsAnswered;
                    m_changed.notify_all();
                }
                if (ev.type == ClientMessage && ev.xclient.message_type == m_settleAtom) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_markersSeen = std::max<long>(m_markersSeen, ev.xclient.data.l[0]);
                    m_changed.notify_all();
                }
                if (ev.type != KeyPress)
                    continue;
                KeySym ks = NoSymbol;
                char buf[16];
                XLookupString(&ev.xkey, buf, sizeof buf, &ks, nullptr);
                if (IsModifierKey(ks)) // a level's modifier key, not text
                    continue;
                std::lock_guard<std::mutex> lock(m_mutex);
                if (ks == XK_BackSpace) {
                    ++m_backspaces;
                    m_text.chop(1);
                } else {
                    const uint cp = ks < 0x100                              ? uint(ks)
                                    : (ks & 0xFF000000) == 0x01000000 ? uint(ks & 0xFFFFFF)
                                                                            : 0xFFFD;
                    m_text += QString::fromUcs4(&cp, 1);
                }
                m_changed.notify_all();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    Display *m_dpy;
    const Pings m_pings;
    Atom m_settleAtom;
    Atom m_protocolsAtom;
    Atom m_pingAtom;
    Window m_win;
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QString m_text;
    int m_backspaces = 0;
    long m_grabRequests = 0;
    long m_grabsDone = 0;
    bool m_grabWanted = false;
    bool m_grabbed = false;
    long m_holdRequests = 0;
    long m_holdsDone = 0;
    bool m_holdWanted = false;
    bool m_held = false; // reader thread only
    int m_pingsAnswered = 0;
    long m_markersSent = 0;
    long m_markersSeen = 0;
};
