#include "platform/x11_connection.h"

#include <QtGlobal>

#include <algorithm>
#include <mutex>
#include <vector>

#include <X11/Xlib.h>

namespace {

std::mutex g_displaysMutex;
std::vector<Display *> g_ourDisplays;
XErrorHandler g_previousErrorHandler = nullptr;
XIOErrorHandler g_previousIOErrorHandler = nullptr;
std::atomic<int> g_quietRequest{-1};

bool isOurs(Display *dpy)
{
    std::lock_guard<std::mutex> lock(g_displaysMutex);
    return std::find(g_ourDisplays.begin(), g_ourDisplays.end(), dpy) != g_ourDisplays.end();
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
// connection broken.
int ioErrorHandler(Display *dpy)
{
    if (isOurs(dpy)) {
        qWarning("X11: the connection to the X server is lost");
        return 0;
    }
    return g_previousIOErrorHandler ? g_previousIOErrorHandler(dpy) : 0;
}

} // namespace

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
        std::lock_guard<std::mutex> lock(g_displaysMutex);
        g_ourDisplays.push_back(dpy);
    }
    XSetIOErrorExitHandler(
        dpy, [](Display *, void *flag) { static_cast<std::atomic<bool> *>(flag)->store(true); }, broken);
    return dpy;
}

// After an I/O error Xlib keeps the connection locked to the thread that met it (closing it
// on another thread hangs). It stays ours while it closes: closing may be what meets the
// loss, and the default handler would end the program.
void closeX11Connection(Display *&dpy)
{
    if (!dpy)
        return;
    Display *closing = dpy;
    dpy = nullptr;
    XCloseDisplay(closing);
    std::lock_guard<std::mutex> lock(g_displaysMutex);
    g_ourDisplays.erase(std::remove(g_ourDisplays.begin(), g_ourDisplays.end(), closing), g_ourDisplays.end());
}

void setQuietX11RequestCode(int majorOpcode) { g_quietRequest = majorOpcode; }
