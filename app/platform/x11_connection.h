#pragma once
// Our own connections to the X server. Xlib's default handlers end the process on an X
// error or a lost connection; on our connections an error is logged (a window that
// vanished while we looked at it is not worth a line) and a lost connection only marks the
// connection broken. Errors on other connections go to the handlers that were there before.

#include <atomic>

#include <signal.h>

typedef struct _XDisplay Display;

// A write to a server that is gone raises SIGPIPE, which ends a process that does not ignore
// it. Our X calls run under this guard: SIGPIPE is held off on the calling thread, and one
// raised meanwhile is taken back, so the write only fails and the connection counts as lost.
class X11PipeGuard {
public:
    X11PipeGuard();
    ~X11PipeGuard();
    X11PipeGuard(const X11PipeGuard &) = delete;
    X11PipeGuard &operator=(const X11PipeGuard &) = delete;

private:
    sigset_t m_previous;
    bool m_wasPending = false;
};

// Opens a connection (null: $DISPLAY) with our handlers; `broken` is set once it is lost.
// Null when the display cannot be opened.
Display *openX11Connection(const char *displayName, std::atomic<bool> *broken);
// Closes one of our connections, also one whose server is gone, and sets it to null.
// Xlib keeps a lost connection locked to the thread that met the loss, so that thread
// should close it, at once: closed on another thread, it is abandoned instead (its memory
// and socket stay until the process ends), as waiting for it would never end.
void closeX11Connection(Display *&dpy);
// Errors of the RECORD extension's requests are expected (clients vanish): not logged.
void setQuietX11RequestCode(int majorOpcode);
