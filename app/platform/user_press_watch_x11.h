#pragma once
// The user's own presses on X11: keys and mouse buttons (the wheel aside) of real input
// devices, seen as XInput 2 raw events on the root window, over a connection of its own.
// The XTest devices attached to the core pointer and keyboard carry every XTest typist's
// keys, ours among them: their presses are not the user's. They are found from the device
// list and the devices' properties, whatever our connection asked before.
//
// A watch begins when it is asked for; any press after that marks it as acted. Presses are
// read when `check` is called (the key output does so before each batch of keys, and while
// idle), and only while some watch is alive: the raw events are selected from the first
// watch on and unselected once none is left.
//
// The keyboard focus is followed as well, by the focus events of the focus window, of every
// top-level window and of the root window, which the server orders with the presses: a watch knows whether the
// focus stands where the user's own press or release (or, with the focus following the
// pointer, their pointer motion) left it, or whether it changed after that (a dialog, a
// program that took it). A watch also knows whether another client held the keyboard
// grabbed when it began, and whether a grab began or ended on the focus window since.
//
// Callable from any thread, but never while holding the server (XGrabServer): `begin` and
// `check` make a round trip on their own connection, which waits for the server.

#include "platform/key_output.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

class X11UserPressWatch {
public:
    // Opens its own connection (null: $DISPLAY). Without it, or without XInput 2, watches
    // never see a press.
    explicit X11UserPressWatch(const char *displayName);
    ~X11UserPressWatch();
    X11UserPressWatch(const X11UserPressWatch &) = delete;
    X11UserPressWatch &operator=(const X11UserPressWatch &) = delete;

    bool isAvailable() const;

    // A watch begun now: a press after this call marks it.
    std::shared_ptr<UserInputWatch> begin();
    // Reads the presses made up to now; every live watch begun before one is marked.
    // Returns true while some watch is alive (once none is, it stops listening).
    bool check();
    // Marks the watches for the grab changes that reached the connection so far, without a
    // round trip (the caller may hold the server). False when another thread is using the
    // connection: the changes are not known then.
    bool readGrabChanges();

private:
    void readPresses(); // with m_mutex held
    void handle(XEvent &ev); // with m_mutex held
    bool follow(); // with m_mutex held; true when the focus is not the one followed before
    void watchTopLevel(unsigned long window); // with m_mutex held
    void selectRaw(); // with m_mutex held
    bool grabbedByAnother(); // with m_mutex held
    template <typename F> void forEachWatch(F f); // with m_mutex held
    void listen(bool on); // with m_mutex held
    bool isOwnDevice(int id); // with m_mutex held
    bool isXTestDevice(int id); // with m_mutex held
    bool closeIfLost(); // with m_mutex held; true when the connection was lost

    mutable std::mutex m_mutex;
    Display *m_dpy = nullptr;
    std::atomic<bool> m_broken{false};
    int m_xiOpcode = -1;
    unsigned long m_xtestProperty = 0; // the atom "XTEST Device"; 0: none
    bool m_listening = false;
    unsigned long m_followed = 0; // the focus (a window, PointerRoot or None) whose events we read
    bool m_motion = false;        // raw motion selected (the focus follows the pointer)
    unsigned long m_probe = 0;    // an unmapped window of ours, for the grab check
    std::unordered_set<unsigned long> m_topLevels; // whose focus events we read while listening
    unsigned long long m_presses = 0;
    std::unordered_map<int, bool> m_ownDevices; // device id -> carries synthetic keys
    // Each live watch with the number of presses seen when it began.
    std::vector<std::pair<std::weak_ptr<UserInputWatch>, unsigned long long>> m_watches;
};
