#pragma once
// The recognize thread of the USB receiver: live dictation while the key is held, and the
// one-shot requests (AI 9, translation 11, voice search 12) of whole recordings; its rows
// are usbLinkProfile().

#include "recognize/recognize_thread.h"

class UsbRecognizeThread : public RecognizeThread {
    Q_OBJECT
public:
    explicit UsbRecognizeThread(QObject *parent = nullptr);

public slots:
    // Queues a start of dictation (4), opening the utterance at once when accepted.
    void OnStartUsbRecognizeSlot(int code) { startRequest(code); }
    // 4: a PCM chunk for the running utterance; 8: end of audio; other codes: nothing.
    void OnSendUsbAudioDataSlot(int code, QByteArray pcm) { liveAudio(code, pcm); }
};
