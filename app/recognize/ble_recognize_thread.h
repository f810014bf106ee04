#pragma once
// The recognize thread of the Bluetooth LE link: live dictation while the key is held, and
// the one-shot requests (AI 5, translation 6, voice search 12) of whole recordings.

#include "recognize/recognize_thread.h"

#include <memory>

class BleRecognizer;

class BleRecognizeThread : public RecognizeThread {
    Q_OBJECT
public:
    explicit BleRecognizeThread(QObject *parent = nullptr);
    ~BleRecognizeThread() override;

    void requestStop() override;

public slots:
    // Queues a start of dictation (4); see UsbRecognizeThread.
    void OnStartBleRecognizeSlot(int code);
    // 8: end of audio; every other code: a PCM chunk for the running utterance.
    void OnSendBleAudioDataSlot(int code, QByteArray pcm);

protected:
    void runDictation() override;
    void handleRequest(int code, const QByteArray &data) override;
    const char *folderNotFoundText() const override;

private:
    void DoRecognize(int code, const QByteArray &data);

    std::unique_ptr<BleRecognizer> m_live;
};
