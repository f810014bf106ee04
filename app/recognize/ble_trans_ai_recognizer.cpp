#include "recognize/ble_trans_ai_recognizer.h"

#include "asr/xf_recognizer.h"

BleTransAIRecognizer::BleTransAIRecognizer()
    : TransAIRecognizer({5, 5120, 20, 16, 30, "++++ BleRecognizer::TransAIDoRecorde k=",
                         [] { return static_cast<XFRecognizer *>(bleOneShotDictationClient()); }})
{
}
