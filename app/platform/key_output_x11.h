#pragma once
// Keystroke output on X11 through the XTEST extension, over a connection of its own.
//
// A character that the keyboard layout has (in any group, on any level) is typed on its own
// keycode, with that group and the modifiers of that level locked just for it; the layout
// is read from the server's XKB map, again whenever anyone changes it. Only characters the
// layout lacks use spare keycodes (those the layout leaves empty), each a two-level key
// holding two keysyms (the second typed with Shift; one level where Shift cannot be
// pressed), so one mapping change carries twice as many characters. So the result is the same keysym whatever the layout, and
// typing what the layout has changes no keyboard mapping: every mapping change is
// announced to every client on the desktop, and toolkits reload their keymap for each.
// Before each batch of keys, held modifier keys are released and locked or latched
// modifiers (Caps Lock) and a latched group cleared; all of them are put back after it. The
// keys are looked up in the group in effect then. Keys that another client has a passive
// grab on end the edit before they go out; the keyboard's accessibility filters are met
// (bounce keys: no key pressed again right after its release; sticky keys: modifiers
// latched, not pressed; slow keys: nothing typed).
//
// The spare keycodes form a cache of recently typed characters. A client reads a changed
// mapping only when it handles the mapping notification, and it interprets a key event with
// whatever mapping it holds then; so a keycode is remapped (or emptied) only once the client
// that received its last key has handled that key. After each batch of keys the focused
// window gets a _NET_WM_PING, which a client answers in turn with its other events (the
// answer goes to the window manager; we see the client send it through the RECORD
// extension). Clients that do not answer pings (or have never answered one), or servers
// without RECORD, get a fixed delay instead. A client that has answered before and now
// does not has not read its keys yet (it is busy): their keycodes keep their characters
// until it answers (or its window is gone, or `unreadKeys` has passed), and an edit left
// with no other keycode ends (the user is told) rather than change the character of a key
// it has not read. Remapping waits until every other spare keycode may be remapped, then maps all the
// characters ahead that fit in one mapping change. All spare keycodes are emptied again,
// in one change, after `idleRestore` without typing (those a busy client holds once it
// has read its keys) and when the output is destroyed.
//
// Callable from any thread. The calls queue their keys and return at once; one worker
// thread owns the connection and types the queue in order, each edit's keys together, so
// a character's press and release are never split by another thread's keys. Edits queued
// for the same window one behind the other are typed as one run: their keys share batches,
// so text queued a character at a time costs no more focus checks, mapping changes and
// pings than the same text queued whole. (A thread
// that waited for its keys could not answer for its own windows, see above.) Every edit
// goes only to the window it was queued for: before each batch of keys the server is held
// and the focus checked, and once another window has the focus the rest of the edit being
// typed is dropped (the next edit checks again), and so is the rest of an edit at a
// character that no keycode is left for: the edit ends there, and the edits chained behind
// it do not go out. While a chain of edits carries a watch on the user's input
// (user_press_watch_x11.h), the user's presses are read at each of these checks; one after
// the watch began ends the chain. Another client's keyboard grab drops the rest of the edit
// (and says so on the edit), unless the chain's watch holds the grab kept from the user's
// press: one held then, unchanged since, is where the user's keys go.

#include "platform/key_output.h"

#include <chrono>
#include <memory>
#include <vector>

class X11KeyOutput : public KeyOutput {
public:
    struct Timing {
        // Focused clients that answer pings (_NET_WM_PING) say when they have read our keys;
        // a keycode whose last key went to a client that does not is reused after
        // `reuseAfter`, and to one that has never answered after `unansweredPing`. One
        // that has answered before is waited for `unansweredPing` by an edit that needs
        // the keycode (then the edit ends), and its keycode is taken back after
        // `unreadKeys` without an answer all the same (the window may be gone).
        std::chrono::milliseconds reuseAfter{150};
        std::chrono::milliseconds unansweredPing{2000};
        std::chrono::milliseconds idleRestore{2500}; // raised to the larger of the two if smaller
        std::chrono::milliseconds unreadKeys{60000};
    };

    // Opens the display (null: $DISPLAY). Without a display or XTEST the output is
    // unavailable and every call returns 0. Destroying it types what is still queued,
    // then empties the spare keycodes.
    explicit X11KeyOutput(const char *displayName = nullptr);
    X11KeyOutput(const char *displayName, Timing timing);
    ~X11KeyOutput() override;
    X11KeyOutput(const X11KeyOutput &) = delete;
    X11KeyOutput &operator=(const X11KeyOutput &) = delete;

    bool isAvailable() const;

    KeyTarget focusTarget() override;
    std::shared_ptr<UserInputWatch> watchUser() override;
    void readUserInput() override;

    // Returns once everything queued so far has been sent.
    void flush();

    // The keycodes this output may remap (empty in the layout when it started).
    std::vector<int> spareKeycodes() const;
    // Empties every spare keycode now, once no client may still read its mapping.
    void restoreSpareKeycodes();

protected:
    void queue(const std::shared_ptr<KeyJob> &job) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Makes an X11KeyOutput on $DISPLAY the process-wide output (setKeyOutput). Returns false,
// and installs nothing, without a display or XTEST. Calling it again is harmless.
bool installX11KeyOutput(const X11KeyOutput::Timing &timing = {});
// Uninstalls it and empties its spare keycodes; also done at exit.
void uninstallX11KeyOutput();
