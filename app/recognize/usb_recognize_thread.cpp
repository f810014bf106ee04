/*
 * Supplies the shared recognize thread with the USB link's profile, live recognizer and one-shot
 * recognizer.
 */
#include "recognize/usb_recognize_thread.h"

#include "recognize/sbc_recognizer.h"
#include "recognize/sbc_trans_ai_recognizer.h"

UsbRecognizeThread::UsbRecognizeThread(QObject *parent)
    : RecognizeThread(usbLinkProfile(), std::make_unique<SbcRecognizer>(), std::make_unique<SbcTransAIRecognizer>(),
                      parent)
{
}
