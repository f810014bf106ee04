#pragma once
// Desktop-wide actions the mouse's keys can ask for.

class DesktopActions {
public:
    virtual ~DesktopActions() = default;
    // Shows the desktop, or brings the windows back when it is already shown (as the
    // Windows key + D does). False when no window manager can be asked.
    virtual bool showDesktop() = 0;
};

// The process-wide instance: the installed one, or the X11 backend when none is.
DesktopActions *desktopActions();
// Installs an instance (not owned); null goes back to the X11 backend.
void setDesktopActions(DesktopActions *instance);

// Asks the window manager through the EWMH _NET_SHOWING_DESKTOP message to the root
// window, on a connection of its own (callable from any thread).
class X11DesktopActions : public DesktopActions {
public:
    bool showDesktop() override;
};
