#pragma once
// Live dictation on one mouse link: the audio queue fed by the GUI thread, the end of
// audio, one utterance on the link's streaming dictation client, and the typing of every
// result into the focused window with corrections. SbcRecognizer (USB) and BleRecognizer
// (Bluetooth LE) each own one LiveDictationLink; the two never share state.
//
// One utterance, as the recognize thread drives it:
//   GUI thread, when the start request is accepted:  prepareUtterance()
//   GUI thread, for every decoded PCM chunk:          writeAudio(chunk)
//   GUI thread, on key release:                       setStopFlag(true)
//   recognize thread, for the start request:          runUtterance()
// prepareUtterance() opens a new utterance, which keeps its own audio and release: a
// release that arrives before the worker starts is kept, and a press while the one before
// is still finishing neither takes nor drops that one's audio. Utterances run one after
// the other on the link's client, so each one's text is typed before the next one's.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include "platform/key_output.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class XFRecognizer;

// Leading UTF-16 units equal in both; 0 when either is empty.
int CommonPrefixLength(const QString &a, const QString &b);
// The same over code points: the unit that one Backspace removes.
size_t CommonPrefixLength(const std::u32string &a, const std::u32string &b);
// Types the text in one call into the focused window, without waiting; characters that
// cannot be typed are left out. Returns how many were handed to the output.
size_t TypeWideString(const std::wstring &text);

// Where the user was when they pressed an utterance's key: the window focused then, and a
// watch on the user's own presses (and on the keyboard grab held then) from then on.
struct PressPlace {
    KeyTarget focus = 0;
    std::shared_ptr<UserInputWatch> watch;
    // Taken now (none without a key output).
    static std::optional<PressPlace> now();
};

// The window an utterance types into, and the watch on the user's presses that runs from the
// moment it was decided (when the utterance's first text is typed or when its key is
// released, whichever comes first): the window focused at the press, or the window focused
// now when the user's own input put the focus there while holding the key (a press or
// release of theirs after which the focus did not change; with the focus following the
// pointer, their pointer motion). A focus that moved otherwise (a dialog or another program
// took it, also after a click of the user's) gives no window: nothing of the utterance is
// typed. Keys go through a keyboard grab only when it is the one held at the press and the
// window is the press's. Decided once; none of its keys go elsewhere.
struct TypingWindow {
    KeyTarget window = 0;
    std::shared_ptr<UserInputWatch> watch;
    // Decided now for a press at `press`; without one, the window focused now.
    static TypingWindow decide(const std::optional<PressPlace> &press);
};

// Told once for an utterance when its window does not end up holding its text: with the
// number of its characters missing there, or when none is, of other characters the window
// holds instead, and whether keys were dropped because another program held the keyboard.
// Called on whichever thread finished its last keys.
struct WordsNotTyped {
    size_t missing = 0;
    bool keyboardTaken = false;
    operator size_t() const { return missing; } // for a notice that needs only the count
};
using WordsNotTypedNotice = std::function<void(const WordsNotTyped &)>;

// The typed text of one utterance. After every reply the text typed for the utterance
// equals its joined text: the results not replaced, in sequence order, each as the
// service's reply text (fullwidth commas already turned into ", ") as far as it can be
// typed. Each reply becomes one edit ("erase n, then type this") for the utterance's window
// (see TypingWindow), queued at once: nothing here waits for keys. The edits of an
// utterance are chained, each computed from what the ones before should leave and typed
// only if they did; what each delivered is counted once it is known, so a later correction
// never erases anything else. Keys meant for the window while another window has the focus
// are dropped, and once the user presses a key or a mouse button (on a real device) after
// the window was decided, the utterance types nothing more. All keys of an utterance end,
// typed or dropped, within a deadline after its release; one utterance types at most a
// bounded number of characters, and an edit that erases is not begun unless what it types
// fits that bound. Once an utterance has ended and its keys are through, a window that does
// not hold its text as it should stand (words missing, or words kept that the service
// withdrew) is logged by sizes and told through the notice.
class LiveTyping {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        // After the release, how long the utterance's keys may take; what is left then is dropped.
        std::chrono::milliseconds keysDeadline{3000};
        size_t maxCharacters = 10000; // typed per utterance; the rest is dropped
    };

    LiveTyping();

    // The recognition callback. (0, "", {}, true) is the client's end-of-utterance marker.
    void onResult(int sn, const std::string &text, const std::vector<int> &range, bool final);
    // A new utterance begins; `released`: when its key was released, if that is known
    // already, with the window decided then; `press`: where its key was pressed.
    void beginUtterance(std::optional<Clock::time_point> released = std::nullopt,
                        std::optional<TypingWindow> window = std::nullopt,
                        std::optional<PressPlace> press = std::nullopt);
    // The utterance's key was released (`byKey`; false: a next press says it went up): its
    // window is decided now unless its first text did, and its keys must end by the
    // deadline after `when`.
    void released(Clock::time_point when, bool byKey = true);
    // Ends the utterance without waiting: its keys still queued end by the deadline after
    // its release (or after now, when the release never came). Its text stays in the
    // window and is never corrected again.
    void endUtterance();
    // What this utterance has typed and not erased, once its keys are delivered (waits up
    // to the deadline; tests).
    std::u32string typedText();

    void setLimits(const Limits &limits);
    // The notice for utterances whose words were not all typed; `owner` clears only its own.
    void setWordsNotTypedNotice(const void *owner, WordsNotTypedNotice notice);
    void clearWordsNotTypedNotice(const void *owner);

    class Outcome;
    struct NoticeBoard;

private:
    void collect(); // with m_lock held: counts the edits whose outcome is known
    void forget();  // with m_lock held
    void decideWindow(); // with m_lock held

    QMutex m_lock;
    Limits m_limits;
    std::map<int, std::u32string> m_results; // sequence number -> typable text, not replaced
    std::u32string m_typed;                  // what the utterance's delivered keys left in its window
    std::u32string m_planned;                // what it holds once the queued edits are through
    std::optional<TypingWindow> m_window;    // where the utterance types, once decided
    std::optional<PressPlace> m_press;       // where its key was pressed, when known
    std::deque<std::shared_ptr<KeyJob>> m_pending; // queued edits, oldest first, not yet counted
    std::optional<Clock::time_point> m_deadline; // for its keys, once released
    size_t m_handedOut = 0;                  // characters given to the output this utterance
    bool m_capped = false;                   // the limit has been reached (and logged)
    bool m_stopped = false;                  // the user acted: type nothing more
    const std::shared_ptr<NoticeBoard> m_notices;
    std::shared_ptr<Outcome> m_outcome;      // every edit of the utterance, for its verdict
};

class LiveDictationLink {
public:
    struct Constants {
        unsigned long openPollMs; // the longest wait between checks while the connection opens (100 checks)
        const char *restartLine;  // debug line when the service ends while audio still comes
    };

    LiveDictationLink(const Constants &constants, std::function<XFRecognizer *()> client);

    void prepareUtterance();
    // GUI thread: a press whose start request was refused. Its audio is kept apart and
    // never sent; it goes with the next accepted press.
    void refusePress();
    void writeAudio(const QByteArray &pcm);
    void setStopFlag(bool value);
    // Runs one utterance and returns its whole text in UTF-8 (empty when nothing was
    // recognised). Blocks until the utterance is over. `audioLost`: set when the
    // utterance had audio that never reached the service (no connection opened).
    std::string runUtterance(bool *audioLost = nullptr);

    LiveTyping &typing() { return m_typing; }
    // The checks a connection gets to open, each waiting at most openPollMs; 0: the link's
    // own number. More only where that bound is not what matters (a test on a slow build).
    void setOpenChecks(int checks) { m_openChecks = checks; }
    void setWordsNotTypedNotice(const void *owner, WordsNotTypedNotice notice)
    {
        m_typing.setWordsNotTypedNotice(owner, std::move(notice));
    }
    void clearWordsNotTypedNotice(const void *owner) { m_typing.clearWordsNotTypedNotice(owner); }

private:
    enum class Next { Chunk, End };
    // The audio of one press, from its start to its release.
    struct Utterance {
        uint64_t id = 0;
        bool prepared = false; // its start request was accepted
        bool released = false;
        LiveTyping::Clock::time_point releasedAt;
        std::optional<PressPlace> press;     // taken when its start was accepted
        std::optional<TypingWindow> window; // decided at the release, if it came
        bool hadAudio = false;
        QList<QByteArray> audio;
    };

    uint64_t beginUtterance();
    Utterance *find(uint64_t id); // with m_lock held
    // With m_lock held: every utterance still open is released now. `byKey`: the key was
    // released, so their windows are decided (a next press only means the key went up).
    void releaseOpen(bool byKey);
    void finishUtterance(uint64_t id);
    // Blocks until there is a chunk to send or the audio is complete.
    Next waitForAudio(uint64_t id, QByteArray *chunk);

    const Constants m_constants;
    const std::function<XFRecognizer *()> m_client;

    // One lock for the utterances' audio and releases, and one wait condition that every
    // change wakes: the feeder sleeps until there is something to do.
    QMutex m_lock;
    QWaitCondition m_wake;
    std::deque<Utterance> m_utterances; // oldest first; the running one, if any, is the first
    uint64_t m_nextId = 1;
    uint64_t m_running = 0;
    std::atomic<int> m_openChecks{0};

    LiveTyping m_typing;
};
