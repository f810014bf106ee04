#pragma once
// One-shot recognition on the Bluetooth LE link: bleLinkProfile().oneShot with the
// Bluetooth one-shot dictation client.

#include "recognize/trans_ai_recognizer.h"

class BleTransAIRecognizer : public TransAIRecognizer {
public:
    BleTransAIRecognizer();
};
