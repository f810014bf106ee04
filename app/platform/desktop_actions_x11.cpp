/*
 * Keeps the process-wide choice of backend and implements the X11 one, which reads the
 * show-desktop state from the root window and requests the opposite. Each request opens and closes
 * its own display connection, so calls share no X state.
 */
#include "platform/desktop_actions.h"

#include "platform/installed_instance.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {
InstalledInstance<DesktopActions> g_actions;
}

DesktopActions *desktopActions()
{
    static X11DesktopActions x11;
    return g_actions.getOr(&x11);
}

void setDesktopActions(DesktopActions *instance) { g_actions.set(instance); }

bool X11DesktopActions::showDesktop()
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    const Window root = DefaultRootWindow(dpy);
    const Atom showing = XInternAtom(dpy, "_NET_SHOWING_DESKTOP", False);

    // The window manager keeps the current state on the root window; toggle it.
    long shown = 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, root, showing, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success) {
        // Xlib returns format 32 data as C longs, even where a long has 64 bits. When the property
        // is missing, shown stays 0 and the desktop is requested.
        if (data && format == 32 && count == 1)
            shown = *reinterpret_cast<long *>(data);
        if (data)
            XFree(data);
    }

    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = root;
    ev.xclient.message_type = showing;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = shown ? 0 : 1;
    const Status sent = XSendEvent(dpy, root, False,
                                   SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XCloseDisplay(dpy); // flushes
    // Success means the event was sent, not that the window manager acted on it.
    return sent != 0;
}
