#pragma once
// One-shot recognition on the USB receiver: usbLinkProfile().oneShot with the USB one-shot
// dictation client.

#include "recognize/trans_ai_recognizer.h"

class SbcTransAIRecognizer : public TransAIRecognizer {
public:
    SbcTransAIRecognizer();
};
