#include "recognize/usb_recognize_thread.h"

#include "recognize/sbc_recognizer.h"

#include "core/recognize_codes.h"

#include <QDebug>

UsbRecognizeThread::UsbRecognizeThread(QObject *parent)
    : RecognizeThread(parent), m_live(std::make_unique<SbcRecognizer>())
{
}

UsbRecognizeThread::~UsbRecognizeThread()
{
    // The loop may be inside an utterance that uses the recognizer: end it first.
    requestStop();
    wait();
}

void UsbRecognizeThread::requestStop()
{
    RecognizeThread::requestStop();
    m_live->setStopFlag(true);
}

void UsbRecognizeThread::OnStartUsbRecognizeSlot(int code)
{
    if (queueRequest(code) && code == RecognizeRequestCode::LiveDictation)
        m_live->prepareUtterance();
}

void UsbRecognizeThread::OnSendUsbAudioDataSlot(int code, QByteArray pcm)
{
    if (code == RecognizeRequestCode::EndOfAudio)
        m_live->setStopFlag(true);
    else if (code == RecognizeRequestCode::LiveDictation)
        m_live->WriteAudioData(code, pcm);
}

void UsbRecognizeThread::runDictation() { m_live->DoSbcRecorde(true); }

void UsbRecognizeThread::handleRequest(int code, const QByteArray &data) { DoAIRecognize(code, data); }

void UsbRecognizeThread::DoAIRecognize(int code, const QByteArray &data)
{
    qDebug() << "DoAIRecognize+++++, " << code;
    switch (code) {
    case RecognizeRequestCode::UsbAi: recognizeOnce(RecognizeRequestCode::UsbAi, data, RecognizeResultCode::Ai); break;
    case RecognizeRequestCode::UsbTranslation: recognizeOnce(0, data, RecognizeResultCode::Translation); break;
    case RecognizeRequestCode::VoiceSearch: voiceSearch(RecognizeRequestCode::VoiceSearch, data, QT_TRANSLATE_NOOP("UsbRecognizeThread", "No voice recognition was detected")); break;
    default: break;
    }
}

const char *UsbRecognizeThread::folderNotFoundText() const
{
    return QT_TRANSLATE_NOOP("UsbRecognizeThread", "The specified folder was not found");
}
