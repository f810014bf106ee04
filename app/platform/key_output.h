#pragma once
// Keystroke output into a window, as a narrow interface: the X11 backend types through
// XTest, the recording fake applies the keys to text buffers for tests.
//
// An edit is data: "erase n characters, then type this text", queued in one call for one
// window (the one that had the keyboard focus when its caller looked). Keys for a window
// that no longer has the focus are dropped and reported as not delivered, so a caller that
// corrects its own text never erases anything in another window. The caller may wait for
// an edit with a deadline and cancel what is left of it.
//
// Edits of one writer may be chained: an edit queued behind another goes out only if that
// one delivered every key, so an edit computed from what the one before should leave never
// lands on anything else. A chain may carry a watch on the user's own input, begun when the
// writer asks the output for it: once the user presses a key or a mouse button on a real
// input device after that, the rest of the chain is dropped. An edit may also carry a
// deadline after which what is left of it is dropped.
//
// Implementations must be callable from any thread, and a character's press and release
// are never split by another thread's keys.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// The window keys are meant for (an X window); 0: none, so nothing is typed.
using KeyTarget = unsigned long;

// The text as it is typed: characters that cannot be typed (C0 and C1 controls other than
// tab and line breaks, DEL, surrogates, values above U+10FFFF) are left out, and every line
// break (CR LF, CR or LF) becomes one "\n", typed as one Return. One character of the
// result is one key press and one Backspace removes it.
std::u32string typableText(const std::u32string &text);

using KeyClock = std::chrono::steady_clock;

// The user's own input during one writer's chain of edits, from the moment the output
// made the watch (KeyOutput::watchUser): the output says when the user has acted since.
class UserInputWatch {
public:
    bool acted() const;
    // The keyboard focus is where the user's own input left it: they pressed or released a
    // key or a button (or, with the focus following the pointer, moved the pointer) since
    // the watch began, and the focus has not changed after that.
    bool focusIsTheUsers() const;
    // Another client held the keyboard grabbed when the watch began (where the user's keys
    // went then), and no grab has begun or ended on the window focused then since.
    bool grabKept() const;
    // Takes over the grab record of a watch begun earlier (its grab, not its presses).
    void keepGrabOf(const UserInputWatch &earlier);

    // Output side.
    void setActed();
    void userMoved();
    void focusChanged();
    void setGrabAtStart(bool held);
    void grabChanged();

private:
    enum Grab { NoGrab, Held, Changed };
    mutable std::mutex m_mutex;
    bool m_acted = false;
    bool m_focusIsTheUsers = false;
    std::shared_ptr<std::atomic<int>> m_grab = std::make_shared<std::atomic<int>>(NoGrab);
};

// One queued edit. The backend reports what reached the window as it goes and finishes
// every job it accepts (done, also when dropped or cancelled).
class KeyJob {
public:
    // What an edit is tied to: the edit it must follow whole, the watch on the user's input.
    struct Chain {
        std::shared_ptr<KeyJob> after;
        std::shared_ptr<UserInputWatch> watch;
    };

    KeyJob(KeyTarget target, size_t erase, std::u32string text, Chain chain = {});
    KeyJob(const KeyJob &) = delete;
    KeyJob &operator=(const KeyJob &) = delete;

    KeyTarget target() const { return m_target; }
    size_t erase() const { return m_erase; }
    const std::u32string &text() const { return m_text; } // typable (see typableText)

    // True once the job is done; waits at most `timeout`.
    bool waitFor(std::chrono::milliseconds timeout);
    bool done() const;
    // What has not been delivered yet is dropped; the job is done at once when its keys
    // have not begun, else soon after.
    void cancel();
    // Cancelled, past its deadline, behind an edit that did not deliver every key, or the
    // user acted during its chain: what is left of it is dropped.
    bool cancelled() const { return dropReason() != nullptr; }
    // Why what is left of it is dropped (for the log); null while it is not.
    const char *dropReason() const;
    // What is not typed by then is dropped (a later call may only bring it forward).
    void setDeadline(KeyClock::time_point deadline);
    // Done, and every Backspace and character reached the window.
    bool whole() const;
    // Keys of it were dropped because another client held the keyboard.
    bool keyboardTaken() const;
    const std::shared_ptr<UserInputWatch> &watch() const { return m_watch; }

    // Delivered so far (final once done): Backspaces, and the characters typed after them
    // in order. A character the output has no key for ends the edit there.
    size_t erased() const;
    std::u32string typed() const;

    // Called once when the job is done (at once when it is already), on the thread that
    // finishes it, with no lock of the job held.
    void whenDone(std::function<void()> call);

    // Backend side. begin() marks the job as being typed; false when it was cancelled
    // before (it is done then).
    bool begin();
    void delivered(size_t backspaces, const std::u32string &characters);
    void setKeyboardTaken();
    void finish();

private:
    void markDone(std::unique_lock<std::mutex> &lock); // m_done := true, then the call

    const KeyTarget m_target;
    const size_t m_erase;
    const std::u32string m_text;
    const std::shared_ptr<UserInputWatch> m_watch;
    mutable std::mutex m_mutex;
    mutable std::shared_ptr<KeyJob> m_after; // released once it has delivered whole
    KeyClock::time_point m_deadline = KeyClock::time_point::max();
    std::condition_variable m_doneChanged;
    bool m_begun = false;
    bool m_done = false;
    bool m_cancelled = false;
    bool m_keyboardTaken = false;
    mutable const char *m_brokenChain = nullptr; // why the edit before was not typed whole
    size_t m_erased = 0;
    std::u32string m_typed;
    std::function<void()> m_whenDone;
};

class KeyOutput {
public:
    virtual ~KeyOutput() = default;

    // The window that has the keyboard focus now; 0 when keys would reach no window.
    virtual KeyTarget focusTarget() = 0;
    // A watch on the user's own presses from now on, for a chain of edits. An output that
    // cannot see the user's devices gives one that never acts.
    virtual std::shared_ptr<UserInputWatch> watchUser();
    // Marks every watch begun before a press of the user's made up to now (an output that
    // marks them at once has nothing to read).
    virtual void readUserInput() {}
    // Queues the edit for `target` and returns at once. The text is made typable first.
    std::shared_ptr<KeyJob> submit(KeyTarget target, size_t erase, const std::u32string &text,
                                   KeyJob::Chain chain = {});

    // Into the window focused now, without waiting. Each returns the number of key events
    // queued (2 per key; 0 when nothing can be typed).
    unsigned pressBackspace(); // exactly one press: removes one character
    unsigned pressEnter();     // exactly one press
    unsigned typeUnicodeChar(char32_t codePoint);
    unsigned typeCodePoints(const std::u32string &text);

protected:
    // Takes the job over; finishes it at once when nothing can be typed.
    virtual void queue(const std::shared_ptr<KeyJob> &job) = 0;
};

// The process-wide output used by the free functions in keystroke.h. Not owned; null
// until the program (or a test) installs one, in which case nothing is typed.
KeyOutput *keyOutput();
void setKeyOutput(KeyOutput *output);
