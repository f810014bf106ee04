#pragma once
// Live dictation on one link, as its recognize thread drives it (live_dictation.h explains
// an utterance). LinkLiveRecognizer gives each link its own LiveDictationLink and streaming
// client, both built on first use and never freed; SbcRecognizer (USB) and BleRecognizer
// (Bluetooth LE) are its two instances. The objects themselves hold nothing else.

#include "asr/xf_recognizer.h"
#include "recognize/link_profile.h"
#include "recognize/live_dictation.h"

#include <QByteArray>

#include <string>
#include <vector>

class LiveRecognizer {
public:
    explicit LiveRecognizer(LiveDictationLink &link) : m_link(link) {}
    virtual ~LiveRecognizer() = default;

    // Runs one utterance on the recognize thread and returns its text in UTF-8 (the user
    // gets the text by typing). `audioLost`: its audio never reached the service.
    std::string runUtterance(bool *audioLost = nullptr) { return m_link.runUtterance(audioLost); }
    // GUI thread: a start request for an utterance has been accepted.
    void prepareUtterance() { m_link.prepareUtterance(); }
    // GUI thread: a start request for an utterance was refused (one already waits).
    void refusePress() { m_link.refusePress(); }
    // GUI thread: one chunk of 16 kHz 16-bit mono PCM; the code has no effect.
    void WriteAudioData(int, QByteArray pcm) { m_link.writeAudio(pcm); }
    // GUI thread: the key has been released (true).
    void setStopFlag(bool value) { m_link.setStopFlag(value); }
    // Told when an utterance's words did not all reach its window (on any thread).
    void setWordsNotTypedNotice(const void *owner, WordsNotTypedNotice notice)
    {
        m_link.setWordsNotTypedNotice(owner, std::move(notice));
    }
    void clearWordsNotTypedNotice(const void *owner) { m_link.clearWordsNotTypedNotice(owner); }

private:
    LiveDictationLink &m_link;
};

template <class Client, const RecognizeLinkProfile &(*Profile)()>
class LinkLiveRecognizer : public LiveRecognizer {
public:
    LinkLiveRecognizer() : LiveRecognizer(link()) {}

    static LiveDictationLink &link()
    {
        static LiveDictationLink state(Profile().live, [] { return static_cast<XFRecognizer *>(client()); });
        return state;
    }
    // The link's streaming client; its recognition callback is TypeCorrectedResult.
    static Client *client()
    {
        static Client *const instance = new Client(&TypeCorrectedResult);
        return instance;
    }
    // Types the result with corrections.
    static void TypeCorrectedResult(int sn, std::string text, std::vector<int> range, bool final)
    {
        link().typing().onResult(sn, text, range, final);
    }
};
