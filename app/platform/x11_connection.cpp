#include "platform/x11_connection.h"

#include <QtGlobal>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <time.h>

#include <X11/Xlib.h>

namespace {

struct OurDisplay {
    Display *dpy;
    bool lost; // an I/O error was met on it, on the thread `lostOn`
    std::thread::id lostOn;
};
// Never destroyed: a typing thread may still meet a lost connection while the program
// runs its exit handlers, and a connection left open (below) stays known until the end.
std::mutex &displaysMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}
std::vector<OurDisplay> &ourDisplays()
{
    static auto *displays = new std::vector<OurDisplay>;
    return *displays;
}
XErrorHandler g_previousErrorHandler = nullptr;
XIOErrorHandler g_previousIOErrorHandler = nullptr;
std::atomic<int> g_quietRequest{-1};

// With displaysMutex() held.
OurDisplay *findOurs(Display *dpy)
{
    std::vector<OurDisplay> &displays = ourDisplays();
    const auto it = std::find_if(displays.begin(), displays.end(), [dpy](const OurDisplay &d) { return d.dpy == dpy; });
    return it == displays.end() ? nullptr : &*it;
}

bool isOurs(Display *dpy)
{
    std::lock_guard<std::mutex> lock(displaysMutex());
    return findOurs(dpy) != nullptr;
}

int errorHandler(Display *dpy, XErrorEvent *ev)
{
    if (isOurs(dpy)) {
        // Windows and clients vanish while we look at the focus; anything else is worth a line.
        if (ev->error_code != BadWindow && ev->request_code != g_quietRequest)
            qWarning("X11: X error %d on request %d.%d", int(ev->error_code), int(ev->request_code),
                     int(ev->minor_code));
        return 0;
    }
    return g_previousErrorHandler ? g_previousErrorHandler(dpy, ev) : 0;
}

// For our connections the handler returns, and the per-connection exit handler marks the
// connection broken. It runs on the thread that met the loss, which Xlib keeps the
// connection locked to from now on.
int ioErrorHandler(Display *dpy)
{
    bool ours = false;
    {
        std::lock_guard<std::mutex> lock(displaysMutex());
        if (OurDisplay *d = findOurs(dpy)) {
            ours = true;
            if (!d->lost) {
                d->lost = true;
                d->lostOn = std::this_thread::get_id();
            }
        }
    }
    if (ours) {
        qWarning("X11: the connection to the X server is lost");
        return 0;
    }
    return g_previousIOErrorHandler ? g_previousIOErrorHandler(dpy) : 0;
}

} // namespace

X11PipeGuard::X11PipeGuard()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &m_previous);
    sigset_t pending;
    sigpending(&pending);
    m_wasPending = sigismember(&pending, SIGPIPE) == 1;
}

X11PipeGuard::~X11PipeGuard()
{
    // Held off already before (an outer guard): that one takes it back.
    if (sigismember(&m_previous, SIGPIPE) != 1) {
        sigset_t pending;
        sigpending(&pending);
        if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec now{0, 0};
            sigtimedwait(&pipe, nullptr, &now);
        }
    }
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

Display *openX11Connection(const char *displayName, std::atomic<bool> *broken)
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_previousErrorHandler = XSetErrorHandler(errorHandler);
        g_previousIOErrorHandler = XSetIOErrorHandler(ioErrorHandler);
    });
    Display *dpy = XOpenDisplay(displayName);
    if (!dpy)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(displaysMutex());
        ourDisplays().push_back(OurDisplay{dpy, false, {}});
    }
    XSetIOErrorExitHandler(
        dpy, [](Display *, void *flag) { static_cast<std::atomic<bool> *>(flag)->store(true); }, broken);
    return dpy;
}

// After an I/O error Xlib keeps the connection locked to the thread that met it: closing it
// on another thread would wait for that lock for ever, and a program that hangs on its way
// out keeps its single-instance hold. It stays ours while it closes: closing may be what
// meets the loss, and the default handler would end the program.
void closeX11Connection(Display *&dpy)
{
    if (!dpy)
        return;
    Display *closing = dpy;
    dpy = nullptr;
    bool lockedElsewhere = false;
    {
        std::lock_guard<std::mutex> lock(displaysMutex());
        if (const OurDisplay *d = findOurs(closing))
            lockedElsewhere = d->lost && d->lostOn != std::this_thread::get_id();
    }
    if (lockedElsewhere) {
        // Still ours: whatever that thread does with it next must not end the program.
        qWarning("X11: a lost connection is left open: another thread met the loss");
        return;
    }
    {
        X11PipeGuard quiet;
        XCloseDisplay(closing);
    }
    std::lock_guard<std::mutex> lock(displaysMutex());
    std::vector<OurDisplay> &displays = ourDisplays();
    displays.erase(std::remove_if(displays.begin(), displays.end(),
                                  [closing](const OurDisplay &d) { return d.dpy == closing; }),
                   displays.end());
}

void setQuietX11RequestCode(int majorOpcode) { g_quietRequest = majorOpcode; }
