#include "recognize/ble_recognize_thread.h"

#include "recognize/ble_recognizer.h"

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
    if (queueRequest(code) && code == 4)
        m_live->prepareUtterance();
}

void BleRecognizeThread::OnSendBleAudioDataSlot(int code, QByteArray pcm)
{
    if (code == 8)
        m_live->setStopFlag(true);
    else
        m_live->WriteAudioData(code, pcm);
}

void BleRecognizeThread::runDictation() { m_live->DoBleRecorde(true, nullptr); }

void BleRecognizeThread::handleRequest(int code, const QByteArray &data) { DoRecognize(code, data); }

void BleRecognizeThread::DoRecognize(int code, const QByteArray &data)
{
    switch (code) {
    case 6: recognizeOnce(6, data, 11); break;
    case 5: recognizeOnce(5, data, 9); break;
    case 12: voiceSearch(5, data, QT_TRANSLATE_NOOP("BleRecognizeThread", "No voice recognition was detected.")); break;
    default: qDebug() << "BleRecognizeThread::DoRecognize: Bug occurred, invalid event code."; break;
    }
}

const char *BleRecognizeThread::folderNotFoundText() const
{
    return QT_TRANSLATE_NOOP("BleRecognizeThread", "The specified folder was not found.");
}
