#pragma once
// Live dictation over the USB receiver: the mouse's speech is streamed to the dictation
// service while the key is held and typed into the focused window as it is recognised.
// All state belongs to the USB link (live_dictation.h explains how an utterance is driven);
// the object itself holds nothing.

#include <QByteArray>

#include <string>
#include <vector>

class LiveDictationLink;
class SbcXFRecognizer;

class SbcRecognizer {
public:
    // Runs one utterance on the recognize thread and returns its text in UTF-8 (the user
    // gets the text by typing). The argument has no effect.
    std::string DoSbcRecorde(bool unused);
    // GUI thread: a start request for an utterance has been accepted.
    void prepareUtterance();
    // GUI thread: one chunk of 16 kHz 16-bit mono PCM; the code has no effect.
    void WriteAudioData(int code, QByteArray pcm);
    // GUI thread: the key has been released (true).
    void setStopFlag(bool value);

    // The USB live client's recognition callback: types the result with corrections.
    static void TypeCorrectedResult(int sn, std::string text, std::vector<int> range, bool final);

    static LiveDictationLink &link();
};

// The USB live dictation client, built on first use and never freed.
SbcXFRecognizer *usbLiveDictationClient();
