#pragma once
// Live dictation over the Bluetooth LE link: SbcRecognizer's twin with the link's own
// state, client and timing.

#include "recognize/live_recognizer.h"

struct NLU_INTENTIONS_;

class BleRecognizer : public LinkLiveRecognizer<BleXFRecognizer, bleLinkProfile> {
public:
    // One utterance (runUtterance); the arguments have no effect.
    std::string DoBleRecorde(bool, NLU_INTENTIONS_ *) { return runUtterance(); }
};

// The BLE live dictation client.
inline BleXFRecognizer *bleLiveDictationClient() { return BleRecognizer::client(); }
