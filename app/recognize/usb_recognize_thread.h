#pragma once
// The recognize thread of the USB receiver: live dictation while the key is held, and the
// one-shot requests (AI 9, translation 11, voice search 12) of whole recordings.

#include "recognize/recognize_thread.h"

#include <memory>

class SbcRecognizer;

class UsbRecognizeThread : public RecognizeThread {
    Q_OBJECT
public:
    explicit UsbRecognizeThread(QObject *parent = nullptr);
    ~UsbRecognizeThread() override;

    void requestStop() override;

public slots:
    // Queues a start of dictation (4); a start that is accepted opens the utterance at once,
    // so a release that arrives before the worker takes it up is kept.
    void OnStartUsbRecognizeSlot(int code);
    // 4: a PCM chunk for the running utterance; 8: end of audio; other codes: nothing.
    void OnSendUsbAudioDataSlot(int code, QByteArray pcm);

protected:
    void runDictation() override;
    void handleRequest(int code, const QByteArray &data) override;
    const char *folderNotFoundText() const override;

private:
    void DoAIRecognize(int code, const QByteArray &data);

    std::unique_ptr<SbcRecognizer> m_live;
};
