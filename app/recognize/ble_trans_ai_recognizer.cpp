/*
 * Gives the base class the link's one-shot settings and a lambda that fetches the client when
 * called.
 */
#include "recognize/ble_trans_ai_recognizer.h"

#include "asr/xf_recognizer.h"

BleTransAIRecognizer::BleTransAIRecognizer()
    : TransAIRecognizer(bleLinkProfile().oneShot, [] { return static_cast<XFRecognizer *>(bleOneShotDictationClient()); })
{
}
