#include "platform/user_press_watch_x11.h"

#include "platform/x11_connection.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

X11UserPressWatch::X11UserPressWatch(const char *displayName)
{
    m_dpy = openX11Connection(displayName, &m_broken);
    if (!m_dpy)
        return;
    int xiEvent = 0, xiError = 0, major = 2, minor = 0;
    if (!XQueryExtension(m_dpy, "XInputExtension", &m_xiOpcode, &xiEvent, &xiError)
        || XIQueryVersion(m_dpy, &major, &minor) != Success) {
        qWarning("X11UserPressWatch: the display has no XInput 2; keys the user presses do not stop dictation");
        m_xiOpcode = -1;
        closeX11Connection(m_dpy);
        return;
    }
    // The server names it when it makes its first XTest device; without it there is none.
    m_xtestProperty = XInternAtom(m_dpy, "XTEST Device", True);
    closeIfLost();
}

X11UserPressWatch::~X11UserPressWatch()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    closeX11Connection(m_dpy);
}

bool X11UserPressWatch::isAvailable() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dpy && !m_broken;
}

std::shared_ptr<UserInputWatch> X11UserPressWatch::begin()
{
    auto watch = std::make_shared<UserInputWatch>();
    X11PipeGuard quiet;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_dpy || m_broken)
        return watch;
    if (!m_listening)
        listen(true); // presses before this point are not seen
    else
        readPresses(); // those before it are counted now, not against this watch
    // A grab held now by the client focused is where the user's keys go (a virtual machine's
    // console, a viewer in grab mode, a terminal's secure keyboard). Its changes from here
    // on come as focus events, which the focus window has selected by now.
    const Window root = DefaultRootWindow(m_dpy);
    const bool onWindow = m_followed != None && m_followed != PointerRoot && m_followed != root;
    watch->setGrabAtStart(onWindow && grabbedByAnother());
    if (closeIfLost())
        return watch;
    m_watches.emplace_back(watch, m_presses);
    return watch;
}

// As the key output checks it: our probe window is never mapped, so the server answers
// AlreadyGrabbed when someone else holds the keyboard and GrabNotViewable otherwise, and no
// focus event reaches anyone.
bool X11UserPressWatch::grabbedByAnother()
{
    if (!m_probe) {
        XSetWindowAttributes none{};
        m_probe = XCreateWindow(m_dpy, DefaultRootWindow(m_dpy), -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                                CopyFromParent, 0, &none);
    }
    const int status = XGrabKeyboard(m_dpy, m_probe, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess)
        XUngrabKeyboard(m_dpy, CurrentTime);
    return status == AlreadyGrabbed || status == GrabFrozen;
}

namespace {
Bool isGrabChange(Display *, XEvent *ev, XPointer)
{
    return (ev->type == FocusIn || ev->type == FocusOut)
           && (ev->xfocus.mode == NotifyGrab || ev->xfocus.mode == NotifyUngrab);
}
} // namespace

bool X11UserPressWatch::readGrabChanges()
{
    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    if (!m_dpy || m_broken || !m_listening)
        return true;
    // Reads what the socket holds without waiting; the rest of the events stay queued, in
    // order, for the next check.
    XEvent ev;
    while (XCheckIfEvent(m_dpy, &ev, isGrabChange, nullptr))
        forEachWatch([](UserInputWatch &w) { w.grabChanged(); });
    return !closeIfLost();
}

template <typename F> void X11UserPressWatch::forEachWatch(F f)
{
    for (const auto &entry : m_watches)
        if (const auto watch = entry.first.lock())
            f(*watch);
}

bool X11UserPressWatch::check()
{
    X11PipeGuard quiet;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_dpy || m_broken || !m_listening)
        return false;
    readPresses();
    if (closeIfLost()) {
        m_watches.clear();
        return false;
    }
    m_watches.erase(std::remove_if(m_watches.begin(), m_watches.end(),
                                   [this](const auto &entry) {
                                       const auto watch = entry.first.lock();
                                       if (watch && m_presses > entry.second && !watch->acted()) {
                                           qInfo("X11UserPressWatch: the user pressed a key or a button");
                                           watch->setActed();
                                       }
                                       return !watch;
                                   }),
                    m_watches.end());
    if (m_watches.empty()) {
        listen(false);
        closeIfLost();
    }
    return !m_watches.empty();
}

// The connection is used only with m_mutex held, so a loss is met by the thread that holds
// it now: only this thread can close the connection (see x11_connection.h), and whichever
// thread destroys the watch later must not be the one to try.
bool X11UserPressWatch::closeIfLost()
{
    if (!m_broken)
        return false;
    closeX11Connection(m_dpy);
    m_listening = false;
    return true;
}

void X11UserPressWatch::selectRaw()
{
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    m_motion = m_listening && m_followed == PointerRoot;
    if (m_listening) {
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawKeyRelease);
        XISetMask(bits, XI_RawButtonRelease);
        XISetMask(bits, XI_HierarchyChanged);
        if (m_motion)
            XISetMask(bits, XI_RawMotion);
    }
    XIEventMask mask{XIAllDevices, int(sizeof bits), bits};
    XISelectEvents(m_dpy, DefaultRootWindow(m_dpy), &mask, 1);
}

// Selects the focus events of the focus window (those of the root window tell a focus set
// to PointerRoot, None or the root), again until the focus holds still under the selection.
bool X11UserPressWatch::follow()
{
    const Window root = DefaultRootWindow(m_dpy);
    const Window before = m_followed;
    auto isWindow = [root](Window w) { return w != None && w != PointerRoot && w != root; };
    for (int round = 0; round < 8; ++round) {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(m_dpy, &focus, &revert);
        if (round > 0 && focus == m_followed)
            break;
        if (isWindow(m_followed) && m_followed != focus && !m_topLevels.count(m_followed))
            XSelectInput(m_dpy, m_followed, NoEventMask);
        m_followed = focus;
        if (isWindow(focus))
            XSelectInput(m_dpy, focus, FocusChangeMask);
    }
    if (m_motion != (m_followed == PointerRoot))
        selectRaw();
    return m_followed != before;
}

// Every top-level window's focus events are read too (and those of each new one, from its
// CreateNotify on): a focus that moves on to another top-level window before we follow it
// still leaves an event in its place among the presses.
void X11UserPressWatch::watchTopLevel(unsigned long window)
{
    if (m_topLevels.insert(window).second)
        XSelectInput(m_dpy, window, FocusChangeMask);
}

void X11UserPressWatch::listen(bool on)
{
    m_listening = on;
    m_ownDevices.clear();
    const Window root = DefaultRootWindow(m_dpy);
    XSelectInput(m_dpy, root, on ? FocusChangeMask | SubstructureNotifyMask : NoEventMask);
    if (on) {
        Window rootReturn = None, parent = None;
        Window *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(m_dpy, root, &rootReturn, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i)
                watchTopLevel(children[i]);
            if (children)
                XFree(children);
        }
        m_followed = None;
        follow();
    } else {
        if (m_followed != None && m_followed != PointerRoot && m_followed != root && !m_topLevels.count(m_followed))
            XSelectInput(m_dpy, m_followed, NoEventMask);
        for (unsigned long w : m_topLevels)
            XSelectInput(m_dpy, w, NoEventMask);
        m_topLevels.clear();
    }
    selectRaw();
    // The round trip orders the selection against the presses.
    XSync(m_dpy, False);
    if (!on) {
        // What came before the selection ended is nobody's any more.
        while (XPending(m_dpy)) {
            XEvent ev;
            XNextEvent(m_dpy, &ev);
        }
    }
}

// Every press the server made before this call is read: the round trip puts its event ahead
// of the reply.
void X11UserPressWatch::readPresses()
{
    XSync(m_dpy, False);
    while (XPending(m_dpy)) {
        XEvent ev;
        XNextEvent(m_dpy, &ev);
        handle(ev);
    }
}

// One event, in the server's order: the focus the user's own input left counts until the
// focus changes after it.
void X11UserPressWatch::handle(XEvent &ev)
{
    if (ev.type == CreateNotify) {
        if (ev.xcreatewindow.parent == DefaultRootWindow(m_dpy))
            watchTopLevel(ev.xcreatewindow.window);
        return;
    }
    if (ev.type == DestroyNotify) {
        m_topLevels.erase(ev.xdestroywindow.window);
        return;
    }
    if (ev.type == FocusIn || ev.type == FocusOut) {
        if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab) {
            forEachWatch([](UserInputWatch &w) { w.grabChanged(); });
        } else if (ev.xfocus.detail != NotifyPointer) {
            // The focus moved here (perhaps on again since): what the user did before no
            // longer says where it is.
            follow();
            forEachWatch([](UserInputWatch &w) { w.focusChanged(); });
        }
        return;
    }
    if (ev.type != GenericEvent || ev.xcookie.extension != m_xiOpcode || !XGetEventData(m_dpy, &ev.xcookie))
        return;
    const int type = ev.xcookie.evtype;
    const auto *raw = static_cast<const XIRawEvent *>(ev.xcookie.data);
    // Wheel "buttons" (4 to 7) scroll; they move neither the focus nor the caret.
    const bool wheel = (type == XI_RawButtonPress || type == XI_RawButtonRelease) && raw->detail >= 4 && raw->detail <= 7;
    if (type == XI_HierarchyChanged) {
        m_ownDevices.clear();
    } else if (!wheel && !isOwnDevice(raw->sourceid)) {
        if (type == XI_RawKeyPress || type == XI_RawButtonPress)
            ++m_presses;
        // Motion moves the keys' window only while the focus follows the pointer.
        if (type != XI_RawMotion || m_followed == PointerRoot)
            forEachWatch([](UserInputWatch &w) { w.userMoved(); });
    }
    XFreeEventData(m_dpy, &ev.xcookie);
}

// Our keys, and those of any XTest typist, come from the XTest devices of the core master
// pair: the server picks that pair for a client that chose none, and its pointer is the
// master made first, with the lowest id (it cannot be removed). The pair is found from the
// device list alone, not from our client pointer (which the server sets only once some
// request needs it); XTest devices are told by the property the server gives them, not by
// their names. An XTest device of another master pair (another seat, a test's second
// master) is the user's.
bool X11UserPressWatch::isOwnDevice(int id)
{
    const auto known = m_ownDevices.find(id);
    if (known != m_ownDevices.end())
        return known->second;
    m_ownDevices.clear();
    int count = 0;
    XIDeviceInfo *devices = XIQueryDevice(m_dpy, XIAllDevices, &count);
    int pointer = -1, keyboard = -1;
    for (int k = 0; k < count; ++k) {
        if (devices[k].use == XIMasterPointer && (pointer < 0 || devices[k].deviceid < pointer)) {
            pointer = devices[k].deviceid;
            keyboard = devices[k].attachment;
        }
    }
    for (int k = 0; k < count; ++k) {
        const XIDeviceInfo &dev = devices[k];
        const bool slave = dev.use == XISlaveKeyboard || dev.use == XISlavePointer;
        const bool core = pointer >= 0 && (dev.attachment == pointer || dev.attachment == keyboard);
        m_ownDevices[dev.deviceid] = slave && core && isXTestDevice(dev.deviceid);
    }
    if (devices)
        XIFreeDeviceInfo(devices);
    return m_ownDevices[id]; // a device gone meanwhile counts as the user's
}

bool X11UserPressWatch::isXTestDevice(int id)
{
    if (m_xtestProperty == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    const bool xtest = XIGetProperty(m_dpy, id, m_xtestProperty, 0, 1, False, XA_INTEGER, &type, &format, &items,
                                     &after, &data)
                           == Success
                       && type == XA_INTEGER && format == 8 && items == 1 && data && data[0];
    if (data)
        XFree(data);
    return xtest;
}
