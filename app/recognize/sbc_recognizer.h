#pragma once
// Live dictation over the USB receiver: the mouse's speech is streamed to the dictation
// service while the key is held and typed into the focused window as it is recognised.

#include "recognize/live_recognizer.h"

class SbcRecognizer : public LinkLiveRecognizer<SbcXFRecognizer, usbLinkProfile> {
public:
    // One utterance (runUtterance); the argument has no effect.
    std::string DoSbcRecorde(bool) { return runUtterance(); }
};

// The USB live dictation client.
inline SbcXFRecognizer *usbLiveDictationClient() { return SbcRecognizer::client(); }
