/*
 * Binds the shared one-shot recognition to the USB constants and a callable that fetches the USB
 * client.
 */
#include "recognize/sbc_trans_ai_recognizer.h"

#include "asr/xf_recognizer.h"

SbcTransAIRecognizer::SbcTransAIRecognizer()
    : TransAIRecognizer(usbLinkProfile().oneShot, [] { return static_cast<XFRecognizer *>(usbOneShotDictationClient()); })
{
}
