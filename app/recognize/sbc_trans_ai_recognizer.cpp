#include "recognize/sbc_trans_ai_recognizer.h"

#include "asr/xf_recognizer.h"

SbcTransAIRecognizer::SbcTransAIRecognizer()
    : TransAIRecognizer({9, 4096, 20, 16, 64, nullptr,
                         [] { return static_cast<XFRecognizer *>(usbOneShotDictationClient()); }})
{
}
