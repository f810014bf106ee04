#pragma once
// Live dictation over the Bluetooth LE link: the twin of SbcRecognizer with the link's own
// state, client and timing (live_dictation.h explains how an utterance is driven).

#include <QByteArray>

#include <string>
#include <vector>

class LiveDictationLink;
class BleXFRecognizer;
struct NLU_INTENTIONS_;

class BleRecognizer {
public:
    // Runs one utterance on the recognize thread and returns its text in UTF-8. The
    // arguments have no effect.
    std::string DoBleRecorde(bool unused, NLU_INTENTIONS_ *intentions);
    // GUI thread: a start request for an utterance has been accepted.
    void prepareUtterance();
    // GUI thread: one chunk of 16 kHz 16-bit mono PCM; the code has no effect.
    void WriteAudioData(int code, QByteArray pcm);
    // GUI thread: the key has been released (true).
    void setStopFlag(bool value);

    // The BLE live client's recognition callback: types the result with corrections.
    static void TypeCorrectedResult(int sn, std::string text, std::vector<int> range, bool final);

    static LiveDictationLink &link();
};

// The BLE live dictation client, built on first use and never freed.
BleXFRecognizer *bleLiveDictationClient();
