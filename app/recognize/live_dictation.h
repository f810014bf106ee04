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
// utterance that is still draining stops taking audio that belongs to the new one.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QReadWriteLock>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class XFRecognizer;

// Leading UTF-16 units equal in both; 0 when either is empty.
int CommonPrefixLength(const QString &a, const QString &b);
// The same over code points: the unit that one Backspace removes.
size_t CommonPrefixLength(const std::u32string &a, const std::u32string &b);
// Types each character (wchar_t is a code point here) with typeUnicodeChar. Stops at the
// first character the output does not take; returns how many were typed.
size_t TypeWideString(const std::wstring &text);

// The typed text of one utterance. After every reply the text typed for the utterance
// equals its joined text: the results not replaced, in sequence order, each as the
// service's reply text (fullwidth commas already turned into ", "). Only keystrokes that
// the output took are counted as typed, so a later correction never erases anything else.
class LiveTyping {
public:
    // The recognition callback. (0, "", {}, true) is the client's end-of-utterance marker.
    void onResult(int sn, const std::string &text, const std::vector<int> &range, bool final);
    // Forgets the utterance: its text stays in the window and is never corrected again.
    void endUtterance();
    // What this utterance has typed and not erased (for tests and diagnostics).
    std::u32string typedText();

private:
    QMutex m_lock;
    std::map<int, std::u32string> m_results; // sequence number -> text, not replaced
    std::u32string m_typed;
};

class LiveDictationLink {
public:
    struct Constants {
        unsigned long openPollMs; // between checks while the connection opens (100 checks)
        unsigned long settleMs;   // before the last frame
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
    uint64_t beginUtterance();
    bool superseded(uint64_t generation);

    const Constants m_constants;
    const std::function<XFRecognizer *()> m_client;

    QMutex m_queueLock; // guards the queue and the generations
    QList<QByteArray> m_queue;
    uint64_t m_generation = 0; // the utterance the queued audio belongs to
    uint64_t m_lastRun = 0;    // the generation the latest runUtterance took

    QReadWriteLock m_endLock;
    bool m_endFlag = false;

    LiveTyping m_typing;
};
