#include "recognize/usb_recognize_thread.h"

#include "recognize/sbc_recognizer.h"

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
    if (queueRequest(code) && code == 4)
        m_live->prepareUtterance();
}

void UsbRecognizeThread::OnSendUsbAudioDataSlot(int code, QByteArray pcm)
{
    if (code == 8)
        m_live->setStopFlag(true);
    else if (code == 4)
        m_live->WriteAudioData(4, pcm);
}

void UsbRecognizeThread::runDictation() { m_live->DoSbcRecorde(true); }

void UsbRecognizeThread::handleRequest(int code, const QByteArray &data) { DoAIRecognize(code, data); }

void UsbRecognizeThread::DoAIRecognize(int code, const QByteArray &data)
{
    qDebug() << "DoAIRecognize+++++, " << code;
    switch (code) {
    case 9: recognizeOnce(9, data, 9); break;
    case 11: recognizeOnce(0, data, 11); break;
    case 12: voiceSearch(12, data, QT_TRANSLATE_NOOP("UsbRecognizeThread", "No voice recognition was detected")); break;
    default: break;
    }
}

const char *UsbRecognizeThread::folderNotFoundText() const
{
    return QT_TRANSLATE_NOOP("UsbRecognizeThread", "The specified folder was not found");
}
