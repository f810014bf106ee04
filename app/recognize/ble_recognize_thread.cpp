#include "recognize/ble_recognize_thread.h"

#include "recognize/ble_recognizer.h"

#include "core/recognize_codes.h"

#include <QDebug>

BleRecognizeThread::BleRecognizeThread(QObject *parent)
    : RecognizeThread(parent), m_live(std::make_unique<BleRecognizer>())
{
}

BleRecognizeThread::~BleRecognizeThread()
{
    requestStop();
    wait();
}

void BleRecognizeThread::requestStop()
{
    RecognizeThread::requestStop();
    m_live->setStopFlag(true);
}

void BleRecognizeThread::OnStartBleRecognizeSlot(int code)
{
    if (queueRequest(code) && code == RecognizeRequestCode::LiveDictation)
        m_live->prepareUtterance();
}

void BleRecognizeThread::OnSendBleAudioDataSlot(int code, QByteArray pcm)
{
    if (code == RecognizeRequestCode::EndOfAudio)
        m_live->setStopFlag(true);
    else
        m_live->WriteAudioData(code, pcm);
}

void BleRecognizeThread::runDictation() { m_live->DoBleRecorde(true, nullptr); }

void BleRecognizeThread::handleRequest(int code, const QByteArray &data) { DoRecognize(code, data); }

void BleRecognizeThread::DoRecognize(int code, const QByteArray &data)
{
    switch (code) {
    case RecognizeRequestCode::BleTranslation: recognizeOnce(RecognizeRequestCode::BleTranslation, data, RecognizeResultCode::Translation); break;
    case RecognizeRequestCode::BleAi: recognizeOnce(RecognizeRequestCode::BleAi, data, RecognizeResultCode::Ai); break;
    case RecognizeRequestCode::VoiceSearch: voiceSearch(RecognizeRequestCode::BleAi, data, QT_TRANSLATE_NOOP("BleRecognizeThread", "No voice recognition was detected.")); break;
    default: qDebug() << "BleRecognizeThread::DoRecognize: Bug occurred, invalid event code."; break;
    }
}

const char *BleRecognizeThread::folderNotFoundText() const
{
    return QT_TRANSLATE_NOOP("BleRecognizeThread", "The specified folder was not found.");
}
