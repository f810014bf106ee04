#pragma once
// One-shot recognition on the Bluetooth LE link: dictation mode 5, slices of 5120 bytes
// (160 ms of audio), 30 ms before the last frame.

#include "recognize/trans_ai_recognizer.h"

class BleTransAIRecognizer : public TransAIRecognizer {
public:
    BleTransAIRecognizer();
};
