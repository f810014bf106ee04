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
// prepareUtterance() opens a new utterance: it clears the end flag and drops audio left
// from an earlier one, so a release that arrives before the worker starts is kept, and an
// utterance that is still finishing stops taking audio that belongs to the new one.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include "platform/key_output.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

// The typed text of one utterance. After every reply the text typed for the utterance
// equals its joined text: the results not replaced, in sequence order, each as the
// service's reply text (fullwidth commas already turned into ", ") as far as it can be
// typed. Each reply becomes one edit ("erase n, then type this") for the window the
// utterance first typed into. Only keys that reached that window are counted as typed, so
// a later correction never erases anything else; keys meant for it while another window
// has the focus are dropped. The end of the utterance waits for its keys up to a deadline
// and drops the rest, and one utterance types at most a bounded number of characters.
class LiveTyping {
public:
    struct Limits {
        // How long a reply (or the end) waits for the keys of the one before; what is left
        // then is dropped.
        std::chrono::milliseconds keysDeadline{3000};
        size_t maxCharacters = 10000; // typed per utterance; the rest is dropped
    };

    // The recognition callback. (0, "", {}, true) is the client's end-of-utterance marker.
    void onResult(int sn, const std::string &text, const std::vector<int> &range, bool final);
    // Ends the utterance: waits for its keys (up to the deadline) and drops the rest. Its
    // text stays in the window and is never corrected again.
    void endUtterance();
    // What this utterance has typed and not erased, once its keys are delivered.
    std::u32string typedText();

    void setLimits(const Limits &limits);

private:
    void settle(); // with m_lock held
    void forget(); // with m_lock held

    QMutex m_lock;
    Limits m_limits;
    std::map<int, std::u32string> m_results; // sequence number -> typable text, not replaced
    std::u32string m_typed;                  // what the utterance's keys left in its window
    KeyTarget m_target = 0;                  // the window the utterance types into
    std::shared_ptr<KeyJob> m_pending;       // the latest edit, not yet counted in m_typed
    size_t m_handedOut = 0;                  // characters given to the output this utterance
    bool m_capped = false;                   // the limit has been reached (and logged)
    bool m_lost = false;                     // the window's text is no longer known: type nothing
};

class LiveDictationLink {
public:
    struct Constants {
        unsigned long openPollMs; // the longest wait between checks while the connection opens (100 checks)
        const char *restartLine;  // debug line when the service ends while audio still comes
    };

    LiveDictationLink(const Constants &constants, std::function<XFRecognizer *()> client);

    void prepareUtterance();
    void writeAudio(const QByteArray &pcm);
    void setStopFlag(bool value);
    // Runs one utterance and returns its whole text in UTF-8 (empty when nothing was
    // recognised). Blocks until the utterance is over.
    std::string runUtterance();

    LiveTyping &typing() { return m_typing; }

private:
    enum class Next { Chunk, End, Superseded };

    uint64_t beginUtterance();
    bool superseded(uint64_t generation);
    // Blocks until there is a chunk to send, the audio is complete, or a new utterance
    // has been requested.
    Next waitForAudio(uint64_t generation, QByteArray *chunk);

    const Constants m_constants;
    const std::function<XFRecognizer *()> m_client;

    // One lock for the queue, the end flag and the generations, and one wait condition
    // that every change wakes: the feeder sleeps until there is something to do.
    QMutex m_lock;
    QWaitCondition m_wake;
    QList<QByteArray> m_queue;
    uint64_t m_generation = 0; // the utterance the queued audio belongs to
    uint64_t m_lastRun = 0;    // the generation the latest runUtterance took
    bool m_endFlag = false;

    LiveTyping m_typing;
};
