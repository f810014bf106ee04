#include "recognize/ble_recognize_thread.h"

#include "recognize/ble_recognizer.h"

BleRecognizeThread::BleRecognizeThread(QObject *parent)
    : RecognizeThread(bleLinkProfile(), std::make_unique<BleRecognizer>(), parent)
{
}
