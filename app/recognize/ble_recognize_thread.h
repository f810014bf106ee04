#pragma once
// The recognize thread of the Bluetooth LE link: live dictation while the key is held, and
// the one-shot requests (AI 5, translation 6, voice search 12) of whole recordings; its
// rows are bleLinkProfile().

#include "recognize/recognize_thread.h"

class BleRecognizeThread : public RecognizeThread {
    Q_OBJECT
public:
    explicit BleRecognizeThread(QObject *parent = nullptr);

public slots:
    // Queues a start of dictation (4); see UsbRecognizeThread.
    void OnStartBleRecognizeSlot(int code) { startRequest(code); }
    // 8: end of audio; every other code: a PCM chunk for the running utterance.
    void OnSendBleAudioDataSlot(int code, QByteArray pcm) { liveAudio(code, pcm); }
};
