#include "platform/key_output_x11.h"

#include "platform/user_press_watch_x11.h"
#include "platform/x11_connection.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <poll.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xlib-xcb.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace {

using Clock = std::chrono::steady_clock;

// Our pings carry this in their last word, so their answers are told from a window
// manager's.
constexpr long kPingTag = 0x56504B4F;

// At most this many keys are sent while the server is held for one focus check.
constexpr size_t kMaxKeysPerBatch = 64;

// A key pressed again after the bounce delay is waited out may still be dropped when the
// server runs its timer late: this much is added.
constexpr std::chrono::milliseconds kBounceMargin{25};

// The keysym that types a character of a typable text (see typableText).
KeySym keysymFor(char32_t cp)
{
    if (cp == U'\n')
        return XK_Return;
    if (cp == U'\t')
        return XK_Tab;
    if (cp < 0x100)
        return KeySym(cp); // Latin-1 keysyms equal their code points
    return KeySym(0x01000000 | cp);
}

// The window that receives key events now: the focus window, or with the focus following
// the pointer (PointerRoot) the top-level window under it; 0 when that is no client's window.
// A focus on a root window (where it falls when the focused window closes) sends keys to
// whatever window the pointer is over, which is no window they were meant for.
KeyTarget keyTargetOf(Display *dpy)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus == None)
        return 0;
    for (int s = 0; s < ScreenCount(dpy); ++s)
        if (focus == RootWindow(dpy, s))
            return 0;
    if (focus != PointerRoot)
        return KeyTarget(focus);
    Window rootReturn = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &rootReturn, &child, &rx, &ry, &wx, &wy, &mask))
        return 0;
    return KeyTarget(child);
}

} // namespace

struct X11KeyOutput::Impl {
    // One level of a spare keycode: level 0 typed alone, level 1 with Shift (a two-level
    // key, so one mapping change carries two characters per keycode).
    struct Slot {
        int keycode;
        int level = 0;
        KeySym sym = NoSymbol;       // what we mapped it to; NoSymbol when empty
        Clock::time_point lastUse{}; // when its last key event was done
        unsigned long lastPing = 0;  // the ping sent after that key event (0: none)
        Window lastTarget = 0;       // the window that ping went to
        bool inBatch = false;
    };
    struct SavedModifiers {
        std::vector<KeyCode> released; // held modifier keys we let go of
        unsigned lockedCleared = 0;
        unsigned latchedCleared = 0;
        int latchedGroup = 0; // a group latched for the next key, cleared
    };

    Display *dpy = nullptr;
    // Callers ask for the focus on a connection of their own (the worker's is its alone).
    std::mutex queryMutex;
    Display *queryDpy = nullptr;
    Timing timing;
    std::atomic<bool> broken{false};
    int minKeycode = 0;
    int maxKeycode = 0;
    int symsPerKeycode = 0;
    std::vector<KeySym> map; // core map, refreshed at the start of every call
    std::vector<Slot> slots;

    // The layout: where each keysym sits (keycode, group, and the modifiers of its level),
    // read from the server's XKB map and read again once anyone has changed that map.
    struct LayoutKey {
        KeyCode keycode;
        unsigned mods;
    };
    XkbDescPtr xkb = nullptr;
    int xkbEventBase = -1;
    bool layoutStale = true;
    std::unordered_map<KeySym, LayoutKey> layout;
    std::unordered_map<int, XkbSymMapRec> emptyKeys; // spare keycodes as the layout left them
    unsigned numLockMask = 0;
    int layoutGroup = 0;    // the group the layout was read for (the effective one)
    unsigned layoutKeep = 0; // and the Num Lock state
    KeyCode modifierKeys[8] = {}; // a key that sets each modifier; 0: none we may press
    KeyCode otherShiftKey = 0;    // a second Shift key, for when the first bounces
    std::vector<KeyCode> releasable; // every key that sets one of them (read with the layout)
    // The keyboard controls that filter keys, read again once anyone changes them. Slow
    // keys accept a key only once it is held for a while; bounce keys drop a press of the
    // key released last, for a while; sticky keys turn themselves off when a modifier key is
    // pressed together with another key (an option many desktops set).
    bool controlsStale = true;
    bool slowKeys = false;
    bool bounceKeys = false;
    bool stickyKeys = false;
    std::chrono::milliseconds debounce{0};
    KeyCode lastReleased = 0;           // the last key we released
    Clock::time_point lastReleaseAt{}; // when the server had it, at the latest

    // Passive key grabs of other clients: a key of theirs goes to them, whatever the focus.
    // Probed once per key, modifiers and window (core and XInput 2 grabs apart) in each run
    // of edits.
    bool haveXi2 = false;
    std::unordered_map<unsigned long long, bool> grabbedKeys;
    KeyTarget chainFor = 0;
    std::vector<Window> chain; // the windows above the target, the root included

    // An unmapped window of ours: a keyboard grab on it never succeeds, so asking for one
    // tells whether another client holds the keyboard without a focus event to anyone.
    Window grabProbe = 0;

    // Acknowledgements: after each batch of keys the focused client gets a _NET_WM_PING; it
    // answers only once it has handled every event before it, our keys included. The answer
    // goes to the window manager (or nowhere), so we watch the client send it through the
    // RECORD extension, on a second connection.
    Atom wmProtocols = 0;
    Atom wmPing = 0;
    Window root = 0;
    Window focusSeen = 0;    // the focus window target was found for
    Window target = 0;       // the window we ping for it; 0 when it does not answer pings
    std::vector<Window> watched; // windows whose clients the record context watches
    unsigned long pingSerial = 0;
    std::unordered_map<Window, unsigned long> answered; // last ping answered, per window
    Display *recordDpy = nullptr;
    XRecordContext recordContext = 0;
    XRecordRange *recordRange = nullptr;

    Clock::time_point lastActivity{};
    Clock::time_point restoreRetry{}; // keycodes a busy client holds are emptied no sooner

    // The user's own presses, on a connection of its own (callers begin watches).
    X11UserPressWatch presses;
    bool watchingUser = false; // some watch was alive at the last check (worker only)

    // Everything above belongs to the worker thread, which alone uses the connections.
    // Callers queue their keys (or a call) and go on: a thread that types into its own
    // window is free to handle that window's events, and the answers to our pings.
    struct Job {
        std::shared_ptr<KeyJob> keys;
        std::function<void()> call; // instead of keys
    };
    std::mutex mutex; // the queue, `stopping` and `watchBegun`
    bool watchBegun = false; // a caller began a watch since the worker last read the presses
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    std::thread worker;

    Impl(const char *displayName, Timing t);
    ~Impl();

    bool usable() const { return dpy && !broken.load(); }
    KeySym symAt(int keycode, int column) const
    {
        return map[size_t(keycode - minKeycode) * size_t(symsPerKeycode) + size_t(column)];
    }
    bool keycodeEmpty(int keycode) const
    {
        for (int c = 0; c < symsPerKeycode; ++c)
            if (symAt(keycode, c) != NoSymbol)
                return false;
        return true;
    }

    bool readMap();
    void readLayout(const XkbStateRec *state = nullptr);
    void readControls();
    bool bounceBlocks(KeyCode keycode, Clock::time_point now) const
    {
        return bounceKeys && keycode == lastReleased && now < lastReleaseAt + debounce + kBounceMargin;
    }
    KeyCode modifierKey(int m, KeyCode avoid) const;
    void findChain(KeyTarget window);
    void setKeySyms(int keycode);
    void addSlots(int keycode);
    bool typable(const Slot &s) const { return s.level == 0 || modifierKeys[ShiftMapIndex]; }
    void checkSlots();
    Slot *slotHolding(KeySym sym, KeyCode avoid = 0);
    Slot *freeSlot(Clock::time_point now, KeyCode avoid = 0);
    // Free: may be remapped. Pending: may be once its client answers, or at `at`. Held: its
    // client has not read its last key and answers no more for now.
    enum class SlotState { Free, Pending, Held };
    SlotState slotState(const Slot &s, Clock::time_point now, Clock::time_point *at = nullptr) const;
    bool reusable(const Slot &s, Clock::time_point now) const { return slotState(s, now) == SlotState::Free; }
    void forgetWindow(Window w);
    void findTarget();
    bool answersPing(Window w);
    void ping(const std::vector<Slot *> &used);
    void waitForEvents(Clock::time_point until, const KeyJob *job = nullptr);
    void startRecording(const char *displayName);
    void stopRecording();
    bool watch(Window w);
    void unwatchAll();
    void enqueue(const std::shared_ptr<KeyJob> &job);
    KeyTarget focusTarget();
    void runOnWorker(const std::function<void()> &call);
    static void onRecorded(XPointer self, XRecordInterceptData *data);
    void applyMappings(const std::vector<Slot *> &changed);
    SavedModifiers clearModifiers(const XkbStateRec *state);
    void restoreModifiers(const SavedModifiers &saved);
    struct Press {
        KeyCode keycode;
        unsigned mods; // the modifiers of its level
    };
    void sendKeys(const std::vector<Press> &keys);
    size_t firstGrabbed(const std::vector<Press> &keys);
    struct Run;
    struct Batch {
        std::vector<Press> keys;
        std::vector<Slot *> used;
        std::vector<Slot *> changed;
        size_t end = 0; // the keys of the run up to here
    };
    Batch nextBatch(const Run &run, size_t i, size_t count);
    void sendBatch(Batch &batch, const SavedModifiers &saved);
    bool keyboardGrabbedByAnother();
    void checkPresses();
    bool grabKept(const KeyJob &edit);
    void ungrab();
    void type(const std::vector<KeyJob *> &edits);

    Clock::time_point restoreAll(bool evenHeld);
    void closeConnections();
    void rescan();
    void drainEvents();
    void workerLoop();
};

X11KeyOutput::Impl::Impl(const char *displayName, Timing t)
    : timing(t), presses(displayName)
{
    timing.idleRestore = std::max({timing.idleRestore, timing.reuseAfter, timing.unansweredPing});
    dpy = openX11Connection(displayName, &broken);
    if (!dpy) {
        qWarning("X11KeyOutput: cannot open display %s", displayName ? displayName : "(DISPLAY)");
        return;
    }
    int ev, err, major, minor;
    if (!XTestQueryExtension(dpy, &ev, &err, &major, &minor)) {
        qWarning("X11KeyOutput: the display has no XTEST extension");
        closeX11Connection(dpy);
        return;
    }
    XTestGrabControl(dpy, True); // keep typing while another client grabs the server
    wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    wmPing = XInternAtom(dpy, "_NET_WM_PING", False);
    root = DefaultRootWindow(dpy);
    XSetWindowAttributes none{};
    grabProbe = XCreateWindow(dpy, root, -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0, &none);
    startRecording(displayName);
    if (const xcb_query_extension_reply_t *xi = xcb_get_extension_data(XGetXCBConnection(dpy), &xcb_input_id)) {
        xcb_input_xi_query_version_reply_t *version = xcb_input_xi_query_version_reply(
            XGetXCBConnection(dpy), xcb_input_xi_query_version(XGetXCBConnection(dpy), 2, 0), nullptr);
        haveXi2 = xi->present && version && version->major_version >= 2;
        free(version);
    }
    queryDpy = openX11Connection(displayName, &broken);
    XDisplayKeycodes(dpy, &minKeycode, &maxKeycode);
    int xkbOpcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(dpy, &xkbOpcode, &xkbEventBase, &xkbError, &xkbMajor, &xkbMinor))
        XkbSelectEvents(dpy, XkbUseCoreKbd, XkbMapNotifyMask | XkbNewKeyboardNotifyMask | XkbControlsNotifyMask,
                        XkbMapNotifyMask | XkbNewKeyboardNotifyMask | XkbControlsNotifyMask);
    else
        xkbEventBase = -1;
    if (!readMap()) {
        broken = true;
        closeX11Connection(queryDpy);
        closeConnections();
        return;
    }
    std::vector<int> spare;
    for (int kc = minKeycode; kc <= maxKeycode; ++kc)
        if (keycodeEmpty(kc))
            spare.push_back(kc);
    for (int kc : spare)
        emptyKeys[kc] = XkbSymMapRec{};
    readLayout(); // learns which modifier keys may be pressed
    for (int kc : spare)
        addSlots(kc);
    if (!xkb) {
        qWarning("X11KeyOutput: the display has no XKB keyboard map");
        broken = true;
        closeX11Connection(queryDpy);
        closeConnections();
        return;
    }
    for (int kc : spare)
        emptyKeys[kc] = xkb->map->key_sym_map[kc];
    if (slots.empty())
        qWarning("X11KeyOutput: the keyboard map has no empty keycode; only Return, Tab and "
                 "BackSpace can be typed");
    worker = std::thread([this] { workerLoop(); });
}

X11KeyOutput::Impl::~Impl()
{
    if (worker.joinable()) { // types what is queued, then empties the keycodes
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        worker.join(); // the worker closes its own connections on its way out
    }
    {
        std::lock_guard<std::mutex> lock(queryMutex);
        closeX11Connection(queryDpy);
    }
    closeConnections(); // when no worker ran
}

// The worker's connections; on the worker's thread once it has started.
void X11KeyOutput::Impl::closeConnections()
{
    stopRecording();
    if (xkb)
        XkbFreeKeyboard(xkb, 0, True);
    xkb = nullptr;
    closeX11Connection(dpy);
}

KeyTarget X11KeyOutput::Impl::focusTarget()
{
    X11PipeGuard quiet;
    std::lock_guard<std::mutex> lock(queryMutex);
    const KeyTarget target = queryDpy && usable() ? keyTargetOf(queryDpy) : 0;
    if (broken) { // the server is lost: this thread may be the one the connection is locked to
        closeX11Connection(queryDpy);
        return 0;
    }
    return target;
}

bool X11KeyOutput::Impl::readMap()
{
    int width = 0;
    KeySym *syms = XGetKeyboardMapping(dpy, KeyCode(minKeycode), maxKeycode - minKeycode + 1, &width);
    if (!syms || width <= 0 || broken) {
        if (syms)
            XFree(syms);
        return false;
    }
    symsPerKeycode = width;
    map.assign(syms, syms + size_t(maxKeycode - minKeycode + 1) * size_t(width));
    XFree(syms);
    return true;
}

// Another client (a layout switch, another typing tool) may have written one of our
// keycodes; such a keycode is no longer ours to change. One it emptied (a new layout) is
// spare again.
void X11KeyOutput::Impl::checkSlots()
{
    auto ourKeyIsEmpty = [this](int keycode) {
        return std::none_of(slots.begin(), slots.end(),
                            [keycode](const Slot &s) { return s.keycode == keycode && s.sym != NoSymbol; });
    };
    for (Slot &s : slots)
        if (s.sym != NoSymbol && keycodeEmpty(s.keycode))
            s.sym = NoSymbol;
    std::vector<int> lost;
    for (const Slot &s : slots) {
        const bool same = ourKeyIsEmpty(s.keycode) ? keycodeEmpty(s.keycode) : symAt(s.keycode, s.level) == s.sym;
        if (!same && std::find(lost.begin(), lost.end(), s.keycode) == lost.end())
            lost.push_back(s.keycode);
    }
    for (int keycode : lost) {
        qWarning("X11KeyOutput: keycode %d was remapped by another client; not using it any more", keycode);
        emptyKeys.erase(keycode);
        layoutStale = true;
    }
    slots.erase(std::remove_if(slots.begin(), slots.end(),
                               [&lost](const Slot &s) {
                                   return std::find(lost.begin(), lost.end(), s.keycode) != lost.end();
                               }),
                slots.end());
}

namespace {
// The modifiers that select `level` of a key of this type with `keep` (Num Lock, which we
// leave as it is) also in effect; false when there are none.
bool modsForLevel(const XkbKeyTypeRec &type, int level, unsigned keep, unsigned pressable, unsigned *mods)
{
    auto levelOf = [&](unsigned m) {
        m &= type.mods.mask;
        for (int i = 0; i < type.map_count; ++i)
            if (type.map[i].active && type.map[i].mods.mask == m)
                return int(type.map[i].level);
        return 0;
    };
    bool found = false;
    auto consider = [&](unsigned m) {
        if ((m & ~pressable) || levelOf(m | keep) != level)
            return;
        if (!found || __builtin_popcount(m) < __builtin_popcount(*mods)) // fewest modifiers
            *mods = m;
        found = true;
    };
    consider(0);
    for (int i = 0; i < type.map_count; ++i)
        if (type.map[i].active && type.map[i].level == level)
            consider(type.map[i].mods.mask);
    return found;
}
} // namespace

// Where the layout has each keysym, in the group our keys meet (the effective one: locked,
// held with a group-shift key or latched), on the lowest level that its modifier keys reach
// (Lock is never pressed: its key toggles). Our spare keycodes are not part of it.
// `state`: the keyboard's state as our keys will meet it (null: read it now).
void X11KeyOutput::Impl::readLayout(const XkbStateRec *state)
{
    if (xkb && !layoutStale)
        return;
    if (!xkb)
        xkb = XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    else if (XkbGetUpdatedMap(dpy, XkbKeyTypesMask | XkbKeySymsMask, xkb) != Success)
        return;
    layout.clear();
    if (!xkb || !xkb->map)
        return;
    layoutStale = false;
    numLockMask = XkbKeysymToModifiers(dpy, XK_Num_Lock);
    XkbStateRec now{};
    if (!state && XkbGetState(dpy, XkbUseCoreKbd, &now) == Success)
        state = &now;
    int current = 0;
    unsigned keep = 0;
    if (state) {
        current = state->group;
        keep = state->locked_mods & numLockMask;
    }
    layoutGroup = current;
    layoutKeep = keep;
    unsigned pressable = 0;
    std::fill(std::begin(modifierKeys), std::end(modifierKeys), KeyCode(0));
    otherShiftKey = 0;
    releasable.clear();
    if (XModifierKeymap *modmap = XGetModifierMapping(dpy)) {
        for (int m = 0; m < 8; ++m) {
            if (m == LockMapIndex || (numLockMask & (1u << m)))
                continue;
            for (int k = 0; k < modmap->max_keypermod; ++k) {
                const KeyCode kc = modmap->modifiermap[m * modmap->max_keypermod + k];
                if (kc && std::find(releasable.begin(), releasable.end(), kc) == releasable.end())
                    releasable.push_back(kc);
                if (!modifierKeys[m])
                    modifierKeys[m] = kc;
                else if (m == ShiftMapIndex && kc && kc != modifierKeys[m] && !otherShiftKey) {
                    const KeySym sym = kc >= xkb->min_key_code && kc <= xkb->max_key_code
                                               && XkbKeyNumGroups(xkb, kc) > 0 && XkbKeyGroupWidth(xkb, kc, 0) > 0
                                           ? XkbKeySymEntry(xkb, kc, 0, 0)
                                           : NoSymbol;
                    if (sym == XK_Shift_L || sym == XK_Shift_R)
                        otherShiftKey = kc;
                }
            }
            if (modifierKeys[m])
                pressable |= 1u << m;
        }
        XFreeModifiermap(modmap);
    }
    for (int g : {current}) {
        for (int level = 0; level < 8; ++level) {
            for (int kc = std::max(minKeycode, int(xkb->min_key_code));
                 kc <= std::min(maxKeycode, int(xkb->max_key_code)); ++kc) {
                if (emptyKeys.count(kc) || g >= XkbKeyNumGroups(xkb, kc)
                    || level >= XkbKeyGroupWidth(xkb, kc, g))
                    continue;
                const KeySym sym = XkbKeySymEntry(xkb, kc, level, g);
                if (sym == NoSymbol || layout.count(sym))
                    continue;
                unsigned mods = 0;
                if (modsForLevel(*XkbKeyKeyType(xkb, kc, g), level, keep, pressable, &mods))
                    layout.emplace(sym, LayoutKey{KeyCode(kc), mods});
            }
        }
    }
}

void X11KeyOutput::Impl::readControls()
{
    XkbDescPtr desc = XkbAllocKeyboard();
    if (!desc)
        return;
    desc->device_spec = XkbUseCoreKbd;
    if (XkbGetControls(dpy, XkbControlsEnabledMask | XkbBounceKeysMask, desc) == Success && desc->ctrls) {
        controlsStale = false;
        const unsigned enabled = desc->ctrls->enabled_ctrls;
        slowKeys = enabled & XkbSlowKeysMask;
        bounceKeys = enabled & XkbBounceKeysMask;
        stickyKeys = enabled & XkbStickyKeysMask;
        debounce = std::chrono::milliseconds(desc->ctrls->debounce_delay);
    }
    XkbFreeKeyboard(desc, 0, True);
}

// The key to press for modifier m, other than `avoid` where the layout has another one (a
// second Shift key); `avoid` itself when it has none.
KeyCode X11KeyOutput::Impl::modifierKey(int m, KeyCode avoid) const
{
    if (avoid && modifierKeys[m] == avoid && m == ShiftMapIndex && otherShiftKey)
        return otherShiftKey;
    return modifierKeys[m];
}

X11KeyOutput::Impl::Slot *X11KeyOutput::Impl::slotHolding(KeySym sym, KeyCode avoid)
{
    for (Slot &s : slots)
        if (s.sym == sym && typable(s) && s.keycode != avoid)
            return &s;
    return nullptr;
}

// A keycode may be remapped once the client that received its last key has answered the
// ping sent after it; for clients that do not answer pings (or have never answered one),
// once that key is old enough. A client that has answered pings before and does not answer
// this one within `unansweredPing` is busy and has not read the key: remapping it now would
// change the character of that key, so it waits for the answer (`unreadKeys` at most).
X11KeyOutput::Impl::SlotState X11KeyOutput::Impl::slotState(const Slot &s, Clock::time_point now,
                                                            Clock::time_point *at) const
{
    Clock::time_point freeAt = s.lastUse + timing.reuseAfter;
    bool held = false;
    if (s.lastPing) {
        const auto it = answered.find(s.lastTarget);
        if (it != answered.end() && it->second >= s.lastPing)
            return SlotState::Free;
        freeAt = s.lastUse + timing.unansweredPing;
        if (it != answered.end() && now >= freeAt) {
            freeAt = s.lastUse + timing.unreadKeys;
            held = true;
        }
    }
    if (at)
        *at = freeAt;
    if (now >= freeAt)
        return SlotState::Free;
    return held ? SlotState::Held : SlotState::Pending;
}

// A window that is gone reads no more keys: its keycodes are free. (Told by its
// DestroyNotify: a window id can be given to a new window at once.)
void X11KeyOutput::Impl::forgetWindow(Window w)
{
    for (Slot &s : slots) {
        if (s.lastTarget != w)
            continue;
        s.lastPing = 0;
        s.lastTarget = 0;
        s.lastUse = Clock::time_point{};
    }
    answered.erase(w);
}

// An empty keycode first, else the least recently used one that may be remapped.
X11KeyOutput::Impl::Slot *X11KeyOutput::Impl::freeSlot(Clock::time_point now, KeyCode avoid)
{
    Slot *best = nullptr;
    for (Slot &s : slots) {
        if (s.inBatch || !typable(s) || !reusable(s, now) || s.keycode == avoid)
            continue;
        if (s.sym == NoSymbol)
            return &s;
        if (!best || s.lastUse < best->lastUse)
            best = &s;
    }
    return best;
}

// A spare keycode holds the keysyms of its levels on a two-level key (one level when Shift
// cannot be pressed), so that Caps Lock changes nothing; with neither level in use it is
// empty again as the layout left it.
void X11KeyOutput::Impl::setKeySyms(int keycode)
{
    KeySym levels[2] = {NoSymbol, NoSymbol};
    bool twoLevels = false;
    for (const Slot &s : slots) {
        if (s.keycode != keycode)
            continue;
        levels[s.level] = s.sym;
        twoLevels = twoLevels || s.level == 1;
    }
    XkbSymMapRec &entry = xkb->map->key_sym_map[keycode];
    if (levels[0] == NoSymbol && levels[1] == NoSymbol) {
        const XkbSymMapRec &empty = emptyKeys[keycode];
        std::memcpy(entry.kt_index, empty.kt_index, sizeof entry.kt_index);
        entry.group_info = empty.group_info;
        entry.width = empty.width;
        if (XkbKeyNumSyms(xkb, keycode) > 0)
            std::fill_n(XkbKeySymsPtr(xkb, keycode), XkbKeyNumSyms(xkb, keycode), NoSymbol);
        return;
    }
    const int width = twoLevels ? 2 : 1;
    KeySym *syms = XkbResizeKeySyms(xkb, keycode, width);
    if (!syms)
        return;
    std::fill(std::begin(entry.kt_index), std::end(entry.kt_index), twoLevels ? XkbTwoLevelIndex : XkbOneLevelIndex);
    entry.group_info = XkbSetNumGroups(0, 1);
    entry.width = (unsigned char)width;
    for (int level = 0; level < width; ++level)
        XkbKeySymsPtr(xkb, keycode)[level] = levels[level];
}

// The levels of an empty keycode become spare slots: level 1 only where Shift can be
// pressed and the core map shows a second level.
void X11KeyOutput::Impl::addSlots(int keycode)
{
    slots.push_back(Slot{keycode});
    if (modifierKeys[ShiftMapIndex] && symsPerKeycode >= 2) {
        Slot upper{keycode};
        upper.level = 1;
        slots.push_back(upper);
    }
}

// Writes every changed slot in one keyboard-mapping change (each change costs every client
// on the desktop a keymap reload). The change spans the keycodes between the changed ones,
// which are written back as the server has them: the server is held, so nobody else
// changes them meanwhile.
void X11KeyOutput::Impl::applyMappings(const std::vector<Slot *> &changed)
{
    if (changed.empty() || !xkb)
        return;
    int first = maxKeycode, last = minKeycode;
    for (const Slot *s : changed) {
        first = std::min(first, s->keycode);
        last = std::max(last, s->keycode);
    }
    XkbDescPtr fresh = XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!fresh)
        return;
    XkbFreeKeyboard(xkb, 0, True);
    xkb = fresh;
    for (const Slot *s : changed)
        setKeySyms(s->keycode); // twice for both levels of a key: harmless
    XkbMapChangesRec changes;
    std::memset(&changes, 0, sizeof changes);
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = KeyCode(first);
    changes.num_key_syms = (unsigned char)(last - first + 1);
    XkbChangeMap(dpy, xkb, &changes);
}

// `state`: the keyboard's state read while the server is held (null: unknown).
X11KeyOutput::Impl::SavedModifiers X11KeyOutput::Impl::clearModifiers(const XkbStateRec *state)
{
    SavedModifiers saved;
    // Num Lock changes only keypad keys; leave it (and its light) alone.
    if (state) {
        saved.lockedCleared = state->locked_mods & ~numLockMask;
        saved.latchedCleared = state->latched_mods;
        if (saved.lockedCleared)
            XkbLockModifiers(dpy, XkbUseCoreKbd, saved.lockedCleared, 0);
        if (saved.latchedCleared)
            XkbLatchModifiers(dpy, XkbUseCoreKbd, saved.latchedCleared, 0);
        // A latched group would apply to our first key only. A group latch adds to the one
        // latched before: the opposite takes it back.
        saved.latchedGroup = state->latched_group;
        if (saved.latchedGroup)
            XkbLatchGroup(dpy, XkbUseCoreKbd, unsigned(-saved.latchedGroup));
    }
    // Held modifier keys (Ctrl would turn Backspace into "delete word"). Lock keys are left
    // pressed: pressing them again afterwards would toggle their lock. The modifier map is
    // the one read with the layout: a change of it is announced, and read again, before
    // the batch.
    char keys[32];
    XQueryKeymap(dpy, keys);
    for (KeyCode kc : releasable) {
        if (keys[kc / 8] & (1 << (kc % 8))) {
            XTestFakeKeyEvent(dpy, kc, False, CurrentTime);
            saved.released.push_back(kc);
            lastReleased = kc;
        }
    }
    return saved;
}

void X11KeyOutput::Impl::restoreModifiers(const SavedModifiers &saved)
{
    if (!saved.released.empty()) {
        // Press again only keys that our release did let go of (the server ignores a fake
        // release of a key held on a real keyboard) and that nobody pressed since.
        char keys[32];
        XQueryKeymap(dpy, keys);
        for (KeyCode kc : saved.released)
            if (!(keys[kc / 8] & (1 << (kc % 8))))
                XTestFakeKeyEvent(dpy, kc, True, CurrentTime);
    }
    if (saved.lockedCleared)
        XkbLockModifiers(dpy, XkbUseCoreKbd, saved.lockedCleared, saved.lockedCleared);
    if (saved.latchedCleared)
        XkbLatchModifiers(dpy, XkbUseCoreKbd, saved.latchedCleared, saved.latchedCleared);
    if (saved.latchedGroup)
        XkbLatchGroup(dpy, XkbUseCoreKbd, unsigned(saved.latchedGroup));
}

// The window that receives our keys is the focus window; the toplevel that holds it is the
// one that answers pings.
void X11KeyOutput::Impl::findTarget()
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus == focusSeen && focus != 0)
        return;
    focusSeen = focus;
    target = 0;
    if (focus == None || focus == PointerRoot)
        return; // keys go to whatever is under the pointer: no one to ask
    Window w = focus;
    for (int depth = 0; w && w != root && depth < 64; ++depth) {
        if (answersPing(w)) {
            if (watch(w))
                target = w;
            return;
        }
        Window rootReturn = 0, parent = 0;
        Window *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy, w, &rootReturn, &parent, &children, &count))
            return;
        if (children)
            XFree(children);
        w = parent;
    }
}

bool X11KeyOutput::Impl::answersPing(Window w)
{
    Atom *protocols = nullptr;
    int count = 0;
    bool found = false;
    if (XGetWMProtocols(dpy, w, &protocols, &count)) {
        found = std::find(protocols, protocols + count, wmPing) != protocols + count;
        XFree(protocols);
    }
    return found;
}

void X11KeyOutput::Impl::ping(const std::vector<Slot *> &used)
{
    if (!target) { // only time tells when these keys have been read
        for (Slot *s : used) {
            s->lastPing = 0;
            s->lastTarget = 0;
        }
        return;
    }
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = target;
    ev.xclient.message_type = wmProtocols;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(wmPing);
    ev.xclient.data.l[1] = long(++pingSerial);
    ev.xclient.data.l[2] = long(target);
    ev.xclient.data.l[4] = kPingTag;
    XSendEvent(dpy, target, False, NoEventMask, &ev);
    for (Slot *s : used) {
        s->lastPing = pingSerial;
        s->lastTarget = target;
    }
}

// Waits until `until`, until answers arrived or until the job is cancelled.
void X11KeyOutput::Impl::waitForEvents(Clock::time_point until, const KeyJob *job)
{
    XFlush(dpy);
    while (usable() && !(job && job->cancelled())) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd pfd{recordDpy ? ConnectionNumber(recordDpy) : ConnectionNumber(dpy), POLLIN, 0};
        if (poll(&pfd, 1, int(std::min<long long>(left.count(), 100))) > 0)
            break;
    }
    drainEvents();
}

void X11KeyOutput::Impl::startRecording(const char *displayName)
{
    int opcode = 0, firstEvent = 0, firstError = 0, major = 0, minor = 0;
    if (!XQueryExtension(dpy, "RECORD", &opcode, &firstEvent, &firstError)
        || !XRecordQueryVersion(dpy, &major, &minor))
        return; // no RECORD: every client is treated as one that does not answer pings
    setQuietX11RequestCode(opcode);
    recordDpy = openX11Connection(displayName, &broken);
    if (!recordDpy)
        return;
    recordRange = XRecordAllocRange();
    if (recordRange) {
        recordRange->core_requests.first = X_SendEvent;
        recordRange->core_requests.last = X_SendEvent;
        recordContext = XRecordCreateContext(dpy, 0, nullptr, 0, &recordRange, 1);
    }
    XSync(dpy, False);
    if (!recordContext || !XRecordEnableContextAsync(recordDpy, recordContext, onRecorded,
                                                     reinterpret_cast<XPointer>(this))) {
        stopRecording();
        return;
    }
}

void X11KeyOutput::Impl::stopRecording()
{
    if (recordContext && usable()) {
        XRecordDisableContext(dpy, recordContext);
        XRecordFreeContext(dpy, recordContext);
        XSync(dpy, False);
    }
    recordContext = 0;
    if (recordRange)
        XFree(recordRange);
    recordRange = nullptr;
    closeX11Connection(recordDpy);
}

// Adds the client that owns `w` to the record context. Clients typed into earlier stay
// watched until idle, so their answers still free their keycodes after a focus change.
bool X11KeyOutput::Impl::watch(Window w)
{
    if (!recordContext)
        return false;
    if (std::find(watched.begin(), watched.end(), w) != watched.end())
        return true;
    XRecordClientSpec client = w;
    if (!XRecordRegisterClients(dpy, recordContext, 0, &client, 1, &recordRange, 1))
        return false;
    XSelectInput(dpy, w, StructureNotifyMask); // its end (forgetWindow)
    XSync(dpy, False);
    watched.push_back(w);
    return true;
}

// (Unregistering by a window that is gone fails quietly; its client stays registered,
// which costs nothing.)
void X11KeyOutput::Impl::unwatchAll()
{
    for (Window w : watched) {
        XRecordClientSpec client = w;
        XRecordUnregisterClients(dpy, recordContext, &client, 1);
        XSelectInput(dpy, w, NoEventMask);
    }
    watched.clear();
    focusSeen = 0; // look again at the next call
}

// A SendEvent request of the watched client: our ping, sent back.
void X11KeyOutput::Impl::onRecorded(XPointer self, XRecordInterceptData *data)
{
    Impl *d = reinterpret_cast<Impl *>(self);
    if (data->category == XRecordFromClient && data->data_len * 4 >= sizeof(xSendEventReq)) {
        xSendEventReq req;
        std::memcpy(&req, data->data, sizeof req);
        auto card32 = [&](const unsigned char *p) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return data->client_swapped ? __builtin_bswap32(v) : v;
        };
        const auto *ev = reinterpret_cast<const unsigned char *>(&req.event);
        // ClientMessage: type, format, sequence, window, message type, then five 32-bit words.
        if ((ev[0] & 0x7F) == ClientMessage && ev[1] == 32 && card32(ev + 8) == d->wmProtocols
            && card32(ev + 12) == d->wmPing && card32(ev + 28) == uint32_t(kPingTag)) {
            unsigned long &last = d->answered[Window(card32(ev + 20))];
            last = std::max<unsigned long>(last, card32(ev + 16));
        }
    }
    XRecordFreeData(data);
}

// Presses each key with the modifier keys of its level held around it (with the user's
// modifiers cleared, only these are in effect). With sticky keys on, the modifiers are
// latched for the key instead: pressing a modifier key together with another one would
// turn sticky keys off. With bounce keys on, a modifier key released last is not pressed
// again where the layout has another one (nextBatch made sure of the rest).
void X11KeyOutput::Impl::sendKeys(const std::vector<Press> &keys)
{
    unsigned held = 0;
    KeyCode heldKey[8] = {};
    auto hold = [&](unsigned mods) {
        for (int m = 0; m < 8; ++m) {
            const unsigned bit = 1u << m;
            if ((held & bit) && !(mods & bit)) {
                XTestFakeKeyEvent(dpy, heldKey[m], False, CurrentTime);
                lastReleased = heldKey[m];
            }
        }
        for (int m = 0; m < 8; ++m) {
            const unsigned bit = 1u << m;
            if (!(held & bit) && (mods & bit)) {
                heldKey[m] = modifierKey(m, bounceKeys ? lastReleased : 0);
                XTestFakeKeyEvent(dpy, heldKey[m], True, CurrentTime);
            }
        }
        held = mods;
    };
    for (const Press &k : keys) {
        if (stickyKeys) {
            if (k.mods)
                XkbLatchModifiers(dpy, XkbUseCoreKbd, k.mods, k.mods);
        } else {
            hold(k.mods);
        }
        XTestFakeKeyEvent(dpy, k.keycode, True, CurrentTime);
        XTestFakeKeyEvent(dpy, k.keycode, False, CurrentTime);
        lastReleased = k.keycode;
    }
    hold(0);
}

// The windows above `window` up to the root: a passive grab on any of them takes the keys
// meant for it.
void X11KeyOutput::Impl::findChain(KeyTarget window)
{
    if (window == chainFor && !chain.empty())
        return;
    chainFor = window;
    chain.clear();
    Window w = Window(window);
    for (int depth = 0; w && w != root && depth < 64; ++depth) {
        Window rootReturn = 0, parent = 0;
        Window *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy, w, &rootReturn, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        if (parent && parent != root)
            chain.push_back(parent);
        w = parent;
    }
    chain.push_back(root);
}

// The first of these keys that another client has a passive grab on (keys.size(): none).
// Each key, with the modifiers in effect when it is pressed, is tried once on every window
// above the target: a core grab of ours fails there when another client holds one (ours is
// let go at once), and an XInput 2 grab answers which modifiers are taken. All of it goes
// out at once and costs one round trip. The server is held, so only the user's own press
// could meet one of our grabs in between.
size_t X11KeyOutput::Impl::firstGrabbed(const std::vector<Press> &keys)
{
    auto keyOf = [](Window w, KeyCode kc, unsigned mods) {
        return (static_cast<unsigned long long>(w) << 24) | (static_cast<unsigned long long>(kc) << 16) | mods;
    };
    struct Probe {
        unsigned long long key;
        xcb_void_cookie_t core;
        xcb_input_xi_passive_grab_device_cookie_t xi2;
    };
    std::vector<Probe> probes;
    xcb_connection_t *c = XGetXCBConnection(dpy);
    XFlush(dpy); // Xlib's requests go first
    const uint32_t keyPress = XCB_INPUT_XI_EVENT_MASK_KEY_PRESS;
    for (const Press &k : keys) {
        const unsigned mods = k.mods | layoutKeep;
        for (Window w : chain) {
            const unsigned long long key = keyOf(w, k.keycode, mods);
            if (grabbedKeys.count(key))
                continue;
            grabbedKeys[key] = false;
            Probe probe{key, xcb_grab_key_checked(c, 0, xcb_window_t(w), uint16_t(mods), k.keycode,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                        {}};
            xcb_ungrab_key(c, k.keycode, xcb_window_t(w), uint16_t(mods));
            if (haveXi2) {
                probe.xi2 = xcb_input_xi_passive_grab_device(
                    c, XCB_CURRENT_TIME, xcb_window_t(w), XCB_NONE, k.keycode, XCB_INPUT_DEVICE_ALL_MASTER, 1, 1,
                    XCB_INPUT_GRAB_TYPE_KEYCODE, XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC, 0,
                    &keyPress, &mods);
                xcb_input_xi_passive_ungrab_device(c, xcb_window_t(w), k.keycode, XCB_INPUT_DEVICE_ALL_MASTER, 1,
                                                   XCB_INPUT_GRAB_TYPE_KEYCODE, &mods);
            }
            probes.push_back(probe);
        }
    }
    for (const Probe &p : probes) {
        if (xcb_generic_error_t *error = xcb_request_check(c, p.core)) {
            if (error->error_code != XCB_ACCESS)
                qWarning("X11KeyOutput: probing a key grab failed with X error %d", int(error->error_code));
            grabbedKeys[p.key] = true; // taken, or not known to be free
            free(error);
        }
        if (haveXi2) {
            xcb_generic_error_t *error = nullptr;
            xcb_input_xi_passive_grab_device_reply_t *reply = xcb_input_xi_passive_grab_device_reply(c, p.xi2, &error);
            if (!reply || reply->num_modifiers > 0)
                grabbedKeys[p.key] = true;
            free(reply);
            free(error);
        }
    }
    for (size_t n = 0; n < keys.size(); ++n)
        for (Window w : chain)
            if (grabbedKeys[keyOf(w, keys[n].keycode, keys[n].mods | layoutKeep)])
                return n;
    return keys.size();
}

// The keys of a run of edits queued for one window, in order, each edit's Backspaces first;
// what arrived is reported to each edit, and each is finished once its keys are through.
struct X11KeyOutput::Impl::Run {
    struct Key {
        KeySym sym;
        size_t edit;
    };
    const std::vector<KeyJob *> &edits;
    std::vector<Key> keys;
    std::vector<size_t> starts; // each edit's first key, then the end
    size_t finished = 0;        // edits before this one are finished

    explicit Run(const std::vector<KeyJob *> &e) : edits(e)
    {
        for (size_t i = 0; i < edits.size(); ++i) {
            starts.push_back(keys.size());
            keys.insert(keys.end(), edits[i]->erase(), Key{XK_BackSpace, i});
            for (char32_t c : edits[i]->text())
                keys.push_back(Key{keysymFor(c), i});
        }
        starts.push_back(keys.size());
    }
    KeyJob *editOf(size_t k) const { return edits[keys[k].edit]; }
    size_t editEnd(size_t k) const { return starts[keys[k].edit + 1]; }
    // Every edit whose keys end at or before key i is done: finished, whole or not, so that
    // the edits chained behind it see how it went before their own keys.
    void finishUpTo(size_t i)
    {
        for (; finished < edits.size() && (i >= keys.size() || starts[finished + 1] <= i); ++finished)
            edits[finished]->finish();
    }
    // The keys [i, j) arrived.
    void report(size_t i, size_t j)
    {
        while (i < j) {
            const size_t e = keys[i].edit;
            KeyJob &job = *edits[e];
            const size_t to = std::min(j, starts[e + 1]);
            const size_t from = i - starts[e], upto = to - starts[e]; // within the edit
            const size_t backspaces = from < job.erase() ? std::min(upto, job.erase()) - from : 0;
            const size_t first = std::max(from, job.erase()) - job.erase();
            const size_t last = upto > job.erase() ? upto - job.erase() : 0;
            job.delivered(backspaces, last > first ? job.text().substr(first, last - first) : std::u32string());
            i = to;
        }
    }
};

// The keys from i on that fit one batch, on the layout's keys or on spare keycodes (those
// remapped for it are in `changed`). A batch crosses into the next edit only when that edit
// may still go out, and ends before a key that needs a spare keycode while none may be
// remapped, or while none is left. With bounce keys on, a key is never pressed right after
// a release of its own keycode: a doubled character (two Backspaces, "ll") goes on a spare
// keycode holding the same keysym, or the batch ends there until the bounce delay is out.
X11KeyOutput::Impl::Batch X11KeyOutput::Impl::nextBatch(const Run &run, size_t i, size_t count)
{
    const Clock::time_point now = Clock::now();
    // Spare keycodes are remapped only once all of them may be, so that one change maps as
    // many characters as there are spare keycodes; those a busy client holds are left out.
    const bool mayRemap = std::all_of(slots.begin(), slots.end(),
                                      [&](const Slot &s) { return slotState(s, now) != SlotState::Pending; });
    Batch batch;
    batch.end = i;
    KeyCode previous = bounceBlocks(lastReleased, now) ? lastReleased : 0;
    for (; batch.end < count && batch.keys.size() < kMaxKeysPerBatch; ++batch.end) {
        const size_t j = batch.end;
        if (j > i && run.editOf(j) != run.editOf(j - 1) && run.editOf(j)->cancelled())
            break;
        // Within a batch a modifier key is pressed only after another key was released; the
        // first key's modifier keys must not be the key released last.
        auto modifierBounces = [&](unsigned mods) {
            if (!previous || j != i || stickyKeys)
                return false;
            for (int m = 0; m < 8; ++m)
                if ((mods & (1u << m)) && modifierKey(m, previous) == previous)
                    return true;
            return false;
        };
        const KeySym sym = run.keys[j].sym;
        const auto own = layout.find(sym);
        Press press{};
        if (own != layout.end() && own->second.keycode != previous) {
            press = Press{own->second.keycode, own->second.mods};
            if (modifierBounces(press.mods))
                break;
        } else {
            Slot *s = slotHolding(sym, previous);
            const bool fresh = !s;
            if (fresh)
                s = mayRemap ? freeSlot(now, previous) : nullptr;
            if (!s)
                break;
            press = Press{KeyCode(s->keycode), s->level ? unsigned(ShiftMask) : 0u};
            if (modifierBounces(press.mods))
                break;
            if (fresh) {
                s->sym = sym;
                batch.changed.push_back(s);
            }
            if (!s->inBatch) {
                s->inBatch = true;
                batch.used.push_back(s);
            }
        }
        batch.keys.push_back(press);
        if (bounceKeys)
            previous = press.keycode;
    }
    return batch;
}

// Sends a batch while the server is held, with the user's modifiers set aside (`saved`):
// the spare keycodes remapped, the keys, the user's modifiers back, then the ping that tells
// when the client has read them. Releases the server.
void X11KeyOutput::Impl::sendBatch(Batch &batch, const SavedModifiers &saved)
{
    applyMappings(batch.changed);
    sendKeys(batch.keys);
    restoreModifiers(saved);
    ping(batch.used);
    XSync(dpy, False);
    ungrab();
    const Clock::time_point done = Clock::now();
    lastReleaseAt = done;
    for (Slot *s : batch.used) {
        s->lastUse = done;
        s->inBatch = false;
    }
}

// Lets the server go at once: a release left in the buffer would hold the whole desktop until
// the next request that flushes.
void X11KeyOutput::Impl::ungrab()
{
    XUngrabServer(dpy);
    XFlush(dpy);
}

// While another client holds an active keyboard grab (a password prompt or a screen locker
// opening, another program's menu) every key goes to that client, whatever the focus. Our
// probe window is never mapped, so the server answers AlreadyGrabbed when someone else holds
// the keyboard and GrabNotViewable otherwise: no grab is made. A grab that succeeded would
// send the focused window FocusOut and FocusIn, which toolkits take as a focus change
// (GTK resets the input method's preedit and runs focus-out handlers).
bool X11KeyOutput::Impl::keyboardGrabbedByAnother()
{
    const int status = XGrabKeyboard(dpy, grabProbe, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess)
        XUngrabKeyboard(dpy, CurrentTime);
    return status == AlreadyGrabbed || status == GrabFrozen;
}

// Reads the user's presses now; true while a watch is alive.
void X11KeyOutput::Impl::checkPresses() { watchingUser = presses.check(); }

// A grab that was held at the user's press, where their keys went then, and has not
// changed since: with the server held, the changes that reached the watch are read first.
bool X11KeyOutput::Impl::grabKept(const KeyJob &edit)
{
    const auto &watch = edit.watch();
    return watch && watch->grabKept() && presses.readGrabChanges() && watch->grabKept();
}

// Types a run of edits queued for one window, in batches: each batch goes out while the
// server is held after checking the focus, so no other client can move the focus between
// the check and the keys. What is left of an edit is dropped once its window has lost the
// focus or another client holds the keyboard, once it is cancelled (its deadline, the user's
// press, a broken chain) and at a character there is no keycode for; the edit ends there, so
// an edit chained behind it does not go out.
void X11KeyOutput::Impl::type(const std::vector<KeyJob *> &edits)
{
    Run run(edits);
    bool ready = usable();
    if (ready) {
        drainEvents();
        ready = readMap();
    }
    const KeyTarget window = edits.empty() ? 0 : edits.front()->target();
    // Passive grabs are probed afresh for each run of edits.
    grabbedKeys.clear();
    if (ready) {
        checkSlots();
        readLayout();
        findTarget();
        findChain(window);
    }
    const size_t count = ready ? run.keys.size() : 0; // without the map nothing is typed
    size_t i = 0;
    auto dropRestOfEdit = [&](const char *why) {
        qInfo("X11KeyOutput: %zu keys dropped: %s", run.editEnd(i) - i, why);
        i = run.editEnd(i);
    };
    while (i < count && usable()) {
        run.finishUpTo(i);
        // The user's presses are read before the server is held: the watch's own round trip
        // could not be answered while we hold it, and whoever begins a watch meanwhile holds
        // the watch while it waits for the server.
        if (run.editOf(i)->watch())
            checkPresses();
        if (const char *reason = run.editOf(i)->dropReason()) {
            dropRestOfEdit(reason);
            continue;
        }
        XGrabServer(dpy);
        if (keyTargetOf(dpy) != window) {
            ungrab();
            dropRestOfEdit("their window has lost the focus");
            continue;
        }
        if (keyboardGrabbedByAnother() && !grabKept(*run.editOf(i))) {
            ungrab();
            run.editOf(i)->setKeyboardTaken();
            dropRestOfEdit("another client holds the keyboard");
            continue;
        }
        // The focus check was a round trip: a keymap or controls change made before the
        // server was held has been announced by now.
        drainEvents();
        if (controlsStale)
            readControls();
        if (slowKeys) {
            // Each key would have to be held past the slow keys delay, the server let go
            // meanwhile: too slow to be worth it, and the focus could move under a held key.
            ungrab();
            dropRestOfEdit("slow keys are on");
            continue;
        }
        if (layoutStale) {
            if (!readMap()) {
                ungrab();
                break;
            }
            checkSlots();
            readLayout();
        }
        // The user's modifiers are set aside first: letting go of a held key may change the
        // group, and our keys meet the group in effect after that (locked, held with a
        // group-shift key or latched; a latch is cleared, it would apply to our first key
        // only). A switch of the group (or of Num Lock) is not announced: the state tells,
        // and the keys are looked up again in the new group.
        XkbStateRec state{};
        bool haveState = XkbGetState(dpy, XkbUseCoreKbd, &state) == Success;
        const SavedModifiers saved = clearModifiers(haveState ? &state : nullptr);
        if (haveState && (!saved.released.empty() || saved.latchedGroup))
            haveState = XkbGetState(dpy, XkbUseCoreKbd, &state) == Success;
        if (haveState && (state.group != layoutGroup || (state.locked_mods & numLockMask) != layoutKeep)) {
            layoutStale = true;
            readLayout(&state);
        }
        Batch batch = nextBatch(run, i, count);
        // Keys another client has a passive grab on would go to that client.
        const size_t grabbed = firstGrabbed(batch.keys);
        const bool firstKeyGrabbed = !batch.keys.empty() && grabbed == 0;
        if (grabbed < batch.keys.size()) {
            batch.keys.resize(grabbed);
            batch.end = i + grabbed;
        }
        if (batch.keys.empty()) {
            applyMappings(batch.changed); // what was planned for the keys left out
            restoreModifiers(saved);
            if (!saved.released.empty()) {
                XSync(dpy, False);
                lastReleaseAt = Clock::now();
            }
            ungrab();
            for (Slot *s : batch.used)
                s->inBatch = false;
            if (firstKeyGrabbed) {
                dropRestOfEdit("another client has a passive grab on a key of the text");
                continue;
            }
            const Clock::time_point now = Clock::now();
            Clock::time_point until = now;
            if (bounceBlocks(lastReleased, now)) {
                // Its own keycode is free again once the bounce delay is out.
                until = lastReleaseAt + debounce + kBounceMargin;
            } else if (slots.empty()) {
                dropRestOfEdit("a character has no keycode to be typed on");
                continue;
            } else {
                // Wait until every spare keycode may be remapped (or for answers). Once a busy
                // client holds every one, the edit ends: a remap would change what its unread
                // keys type.
                bool allHeld = true;
                for (const Slot &s : slots) {
                    if (!typable(s))
                        continue;
                    Clock::time_point at;
                    const SlotState state = slotState(s, now, &at);
                    allHeld = allHeld && state == SlotState::Held;
                    if (state == SlotState::Pending)
                        until = std::max(until, at);
                }
                if (allHeld) {
                    dropRestOfEdit("the window has not read the keys typed so far");
                    continue;
                }
            }
            waitForEvents(until, run.editOf(i));
            continue;
        }
        sendBatch(batch, saved);
        if (!usable())
            break;
        run.report(i, batch.end);
        i = batch.end;
    }
    lastActivity = Clock::now();
    run.finishUpTo(run.keys.size());
}

// Empties the spare keycodes once their keys have been read. Those a busy client holds are
// left as they are unless `evenHeld` (the output's end, or asked for); returns when to try
// them again (none: nothing is left).
Clock::time_point X11KeyOutput::Impl::restoreAll(bool evenHeld)
{
    if (!usable())
        return {};
    drainEvents();
    if (!readMap())
        return {};
    checkSlots();
    std::vector<Slot *> mapped;
    for (Slot &s : slots)
        if (s.sym != NoSymbol)
            mapped.push_back(&s);
    if (mapped.empty()) {
        rescan();
        return {};
    }
    while (usable()) {
        const Clock::time_point now = Clock::now();
        Clock::time_point ready = now;
        for (const Slot *s : mapped) {
            Clock::time_point at;
            if (slotState(*s, now, &at) == SlotState::Pending)
                ready = std::max(ready, at);
        }
        if (ready == now)
            break;
        waitForEvents(ready);
    }
    if (!usable())
        return {};
    const Clock::time_point now = Clock::now();
    std::vector<Slot *> emptied;
    for (Slot *s : mapped)
        if (evenHeld || reusable(*s, now))
            emptied.push_back(s);
    // The answers come in on the record connection, read at each try.
    const Clock::time_point retry = emptied.size() < mapped.size() ? now + std::chrono::milliseconds(500)
                                                                   : Clock::time_point{};
    if (emptied.empty())
        return retry;
    // No key event follows, so an emptied keycode may be mapped again at once.
    for (Slot *s : emptied)
        s->sym = NoSymbol;
    XGrabServer(dpy);
    applyMappings(emptied);
    XSync(dpy, False);
    ungrab();
    if (retry == Clock::time_point{}) {
        unwatchAll(); // while idle, watch no one
        rescan();
    }
    return retry;
}

// Keycodes that another client had borrowed and has given back, or that a new layout left
// empty, join the pool again.
void X11KeyOutput::Impl::rescan()
{
    if (!readMap())
        return;
    for (int kc = minKeycode; kc <= maxKeycode; ++kc) {
        if (keycodeEmpty(kc)
            && std::none_of(slots.begin(), slots.end(), [kc](const Slot &s) { return s.keycode == kc; })) {
            addSlots(kc);
            if (!emptyKeys.count(kc)) {
                emptyKeys[kc] = XkbSymMapRec{};
                layoutStale = true;
            }
        }
    }
}

// Answers to our pings from the record connection; MappingNotify on ours.
void X11KeyOutput::Impl::drainEvents()
{
    if (recordDpy && usable())
        XRecordProcessReplies(recordDpy);
    while (usable() && XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == MappingNotify) {
            XRefreshKeyboardMapping(&ev.xmapping);
            layoutStale = true;
        } else if (ev.type == DestroyNotify) {
            forgetWindow(ev.xdestroywindow.window);
        } else if (xkbEventBase >= 0 && ev.type == xkbEventBase) {
            if (reinterpret_cast<const XkbAnyEvent &>(ev).xkb_type == XkbControlsNotify)
                controlsStale = true;
            else
                layoutStale = true; // a map change or a new keyboard
        }
    }
    if (answered.size() > 64) { // windows come and go; keep those still pinged
        for (auto it = answered.begin(); it != answered.end();) {
            const bool stillUsed = std::any_of(slots.begin(), slots.end(), [&](const Slot &s) {
                return s.lastTarget == it->first;
            });
            it = stillUsed ? std::next(it) : answered.erase(it);
        }
    }
}

void X11KeyOutput::Impl::workerLoop()
{
    X11PipeGuard quiet; // for the worker's whole life: it alone writes on its connections
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
        if (!jobs.empty()) {
            Job job = std::move(jobs.front());
            jobs.pop_front();
            if (job.call) {
                lock.unlock();
                job.call();
                lock.lock();
                continue;
            }
            // The edits for the same window queued behind this one go out with it: their
            // keys share batches (one focus check, one mapping change, one ping each), so
            // text queued a character at a time types as fast as text queued whole.
            std::vector<std::shared_ptr<KeyJob>> run{job.keys};
            while (!jobs.empty() && !jobs.front().call && jobs.front().keys->target() == job.keys->target()) {
                run.push_back(std::move(jobs.front().keys));
                jobs.pop_front();
            }
            lock.unlock();
            std::vector<KeyJob *> edits;
            for (const auto &edit : run)
                if (edit->begin())
                    edits.push_back(edit.get());
            if (!edits.empty())
                type(edits);
            lock.lock();
            continue;
        }
        if (stopping)
            break;
        if (watchingUser || watchBegun) {
            // Read the user's presses as they come (so they do not pile up); the watch stops
            // listening once no chain needs it.
            watchBegun = false;
            lock.unlock();
            checkPresses();
            lock.lock();
            // A stop asked for meanwhile woke no one: the waits below would miss it.
            if (!jobs.empty() || watchBegun || stopping)
                continue;
        }
        const Clock::time_point readBy = Clock::now() + std::chrono::seconds(1);
        const bool anyMapped = std::any_of(slots.begin(), slots.end(),
                                           [](const Slot &s) { return s.sym != NoSymbol; });
        if (!anyMapped || !usable()) {
            if (watchingUser && usable())
                wake.wait_until(lock, readBy);
            else
                wake.wait(lock);
            continue;
        }
        const Clock::time_point due = std::max(lastActivity + timing.idleRestore, restoreRetry);
        if (Clock::now() < due) {
            wake.wait_until(lock, watchingUser ? std::min(due, readBy) : due);
            continue;
        }
        lock.unlock();
        restoreRetry = restoreAll(false);
        lock.lock();
    }
    lock.unlock();
    restoreAll(true);
    closeConnections();
}

void X11KeyOutput::Impl::enqueue(const std::shared_ptr<KeyJob> &job)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (usable() && worker.joinable() && !stopping) {
            jobs.push_back(Job{job, {}});
            wake.notify_all();
            return;
        }
    }
    job->finish();
}

void X11KeyOutput::Impl::runOnWorker(const std::function<void()> &call)
{
    if (!worker.joinable())
        return;
    std::promise<void> done;
    {
        std::lock_guard<std::mutex> lock(mutex);
        jobs.push_back(Job{{}, [&] {
                               call();
                               done.set_value();
                           }});
    }
    wake.notify_all();
    done.get_future().wait();
}

X11KeyOutput::X11KeyOutput(const char *displayName)
    : X11KeyOutput(displayName, Timing{})
{
}

X11KeyOutput::X11KeyOutput(const char *displayName, Timing timing)
    : d(new Impl(displayName, timing))
{
}

X11KeyOutput::~X11KeyOutput() = default;

bool X11KeyOutput::isAvailable() const { return d->usable(); }

KeyTarget X11KeyOutput::focusTarget() { return d->focusTarget(); }

std::shared_ptr<UserInputWatch> X11KeyOutput::watchUser()
{
    auto watch = d->presses.begin();
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->watchBegun = true;
    }
    d->wake.notify_all();
    return watch;
}

// On the caller's thread: waiting for the worker could take as long as the keys queued before.
void X11KeyOutput::readUserInput() { d->presses.check(); }

void X11KeyOutput::queue(const std::shared_ptr<KeyJob> &job) { d->enqueue(job); }

void X11KeyOutput::flush()
{
    d->runOnWorker([] {});
}

std::vector<int> X11KeyOutput::spareKeycodes() const
{
    std::vector<int> out;
    d->runOnWorker([&] {
        for (const auto &s : d->slots)
            if (s.level == 0)
                out.push_back(s.keycode);
    });
    return out;
}

void X11KeyOutput::restoreSpareKeycodes()
{
    d->runOnWorker([this] { d->restoreAll(true); });
}

namespace {
std::mutex g_installMutex;
// At exit the output is uninstalled before it is destroyed (which empties its keycodes).
struct Installed {
    std::unique_ptr<X11KeyOutput> output;
    ~Installed() { reset(); }
    void reset()
    {
        if (output && keyOutput() == output.get())
            setKeyOutput(nullptr);
        output.reset();
    }
};
// Made at the first install: the exit ends the output before whatever was made before it.
Installed &installed()
{
    static Installed instance;
    return instance;
}
}

bool installX11KeyOutput(const X11KeyOutput::Timing &timing)
{
    std::lock_guard<std::mutex> lock(g_installMutex);
    Installed &current = installed();
    if (current.output)
        return true;
    auto out = std::make_unique<X11KeyOutput>(nullptr, timing);
    if (!out->isAvailable())
        return false;
    current.output = std::move(out);
    setKeyOutput(current.output.get());
    return true;
}

void uninstallX11KeyOutput()
{
    std::lock_guard<std::mutex> lock(g_installMutex);
    installed().reset();
}
