#pragma once
// The user's own devices: a second master keyboard and pointer made with XInput 2, whose
// XTest devices stand for a real keyboard and mouse (they are not the core XTest pair).
// Removed again with its devices when it goes.

#include <QByteArray>

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

class SecondMaster {
public:
    SecondMaster() : m_dpy(XOpenDisplay(nullptr))
    {
        XIAddMasterInfo add{};
        add.type = XIAddMaster;
        add.name = const_cast<char *>("user");
        add.send_core = True;
        add.enable = True;
        XIChangeHierarchy(m_dpy, reinterpret_cast<XIAnyHierarchyChangeInfo *>(&add), 1);
        XSync(m_dpy, False);
        int count = 0;
        XIDeviceInfo *devices = XIQueryDevice(m_dpy, XIAllDevices, &count);
        for (int i = 0; i < count; ++i) {
            const QByteArray name = devices[i].name;
            if (name == "user pointer")
                m_master = devices[i].deviceid;
            else if (name == "user XTEST pointer")
                m_pointer = XOpenDevice(m_dpy, XID(devices[i].deviceid));
            else if (name == "user XTEST keyboard")
                m_keyboard = XOpenDevice(m_dpy, XID(devices[i].deviceid));
        }
        XIFreeDeviceInfo(devices);
    }
    ~SecondMaster()
    {
        if (m_pointer)
            XCloseDevice(m_dpy, m_pointer);
        if (m_keyboard)
            XCloseDevice(m_dpy, m_keyboard);
        if (m_master) {
            XIRemoveMasterInfo remove{};
            remove.type = XIRemoveMaster;
            remove.deviceid = m_master;
            remove.return_mode = XIFloating;
            XIChangeHierarchy(m_dpy, reinterpret_cast<XIAnyHierarchyChangeInfo *>(&remove), 1);
        }
        XCloseDisplay(m_dpy);
    }
    bool ready() const { return m_master && m_pointer && m_keyboard; }
    void click()
    {
        pressButton();
        releaseButton();
    }
    // A click in two halves, for what happens while the button is down (a window manager
    // gives the clicked window the focus then).
    void pressButton()
    {
        XTestFakeDeviceButtonEvent(m_dpy, m_pointer, 1, True, nullptr, 0, 0);
        XSync(m_dpy, False);
    }
    void releaseButton()
    {
        XTestFakeDeviceButtonEvent(m_dpy, m_pointer, 1, False, nullptr, 0, 0);
        XSync(m_dpy, False);
    }

    void pressShift()
    {
        const KeyCode shift = XKeysymToKeycode(m_dpy, XK_Shift_L);
        XTestFakeDeviceKeyEvent(m_dpy, m_keyboard, shift, True, nullptr, 0, 0);
        XTestFakeDeviceKeyEvent(m_dpy, m_keyboard, shift, False, nullptr, 0, 0);
        XSync(m_dpy, False);
    }
    // What any XTest typist does (our own keys go the same way): not the user's.
    void coreXTestClick()
    {
        XTestFakeButtonEvent(m_dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_dpy, 1, False, CurrentTime);
        XSync(m_dpy, False);
    }

private:
    Display *m_dpy;
    int m_master = 0;
    XDevice *m_pointer = nullptr;
    XDevice *m_keyboard = nullptr;
};

// The core pointer's own mouse (Xvfb's), a real device: motion made on it is the user's.
class CoreMouse {
public:
    CoreMouse() : m_dpy(XOpenDisplay(nullptr))
    {
        const Atom xtest = XInternAtom(m_dpy, "XTEST Device", True);
        int count = 0;
        XIDeviceInfo *devices = XIQueryDevice(m_dpy, XIAllDevices, &count);
        for (int i = 0; i < count && !m_mouse; ++i) {
            if (devices[i].use != XISlavePointer)
                continue;
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char *data = nullptr;
            const bool isXTest = xtest != None
                                 && XIGetProperty(m_dpy, devices[i].deviceid, xtest, 0, 1, False, AnyPropertyType, &type,
                                                  &format, &items, &after, &data) == Success
                                 && items == 1 && data && data[0];
            if (data)
                XFree(data);
            if (!isXTest)
                m_mouse = XOpenDevice(m_dpy, XID(devices[i].deviceid));
        }
        XIFreeDeviceInfo(devices);
    }
    ~CoreMouse()
    {
        if (m_mouse)
            XCloseDevice(m_dpy, m_mouse);
        XCloseDisplay(m_dpy);
    }
    bool ready() const { return m_mouse; }
    void moveTo(int x, int y)
    {
        int axes[2] = {x, y};
        XTestFakeDeviceMotionEvent(m_dpy, m_mouse, False, 0, axes, 2, 0);
        XSync(m_dpy, False);
    }

private:
    Display *m_dpy;
    XDevice *m_mouse = nullptr;
};
