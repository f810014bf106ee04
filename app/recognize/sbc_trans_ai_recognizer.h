#pragma once
// One-shot recognition on the USB receiver: dictation mode 9, slices of 4096 bytes (128 ms
// of audio), 64 ms before the last frame.

#include "recognize/trans_ai_recognizer.h"

class SbcTransAIRecognizer : public TransAIRecognizer {
public:
    SbcTransAIRecognizer();
};
