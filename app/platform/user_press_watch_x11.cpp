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
    if (closeIfLost())
        return watch;
    m_watches.emplace_back(watch, m_presses);
    return watch;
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

void X11UserPressWatch::listen(bool on)
{
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) {
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_HierarchyChanged);
    }
    XIEventMask mask{XIAllDevices, int(sizeof bits), bits};
    XISelectEvents(m_dpy, DefaultRootWindow(m_dpy), &mask, 1);
    // The round trip orders the selection against the presses.
    XSync(m_dpy, False);
    m_listening = on;
    m_ownDevices.clear();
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
        if (ev.type != GenericEvent || ev.xcookie.extension != m_xiOpcode || !XGetEventData(m_dpy, &ev.xcookie))
            continue;
        const auto *raw = static_cast<const XIRawEvent *>(ev.xcookie.data);
        // Wheel "buttons" (4 to 7) scroll; they move neither the focus nor the caret.
        const bool wheel = ev.xcookie.evtype == XI_RawButtonPress && raw->detail >= 4 && raw->detail <= 7;
        if (ev.xcookie.evtype == XI_HierarchyChanged)
            m_ownDevices.clear();
        else if (!wheel && !isOwnDevice(raw->sourceid))
            ++m_presses;
        XFreeEventData(m_dpy, &ev.xcookie);
    }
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
