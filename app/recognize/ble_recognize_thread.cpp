/*
 * Only constructs the base class, handing it the link's profile and ownership of both recognizers.
 */
#include "recognize/ble_recognize_thread.h"

#include "recognize/ble_recognizer.h"
#include "recognize/ble_trans_ai_recognizer.h"

BleRecognizeThread::BleRecognizeThread(QObject *parent)
    : RecognizeThread(bleLinkProfile(), std::make_unique<BleRecognizer>(), std::make_unique<BleTransAIRecognizer>(),
                      parent)
{
}
