#pragma once
// One-shot recognition of a whole recording on one mouse link, run on the link's recognize
// thread and blocking it until done:
//   DoRecorde: the recording goes to the dictation service through the link's one-shot
//     streaming dictation client; the text in the dictation language (the link's dictation
//     mode) or the translation language (any other mode).
//   RecognizeRunIntelligence: one NLU session; the server's sentence, with the intention
//     record filled for the voice command.
// SbcTransAIRecognizer (USB) and BleTransAIRecognizer (Bluetooth LE) are this class with
// their link's constants (link_profile.h) and one-shot dictation client. Nothing survives a call.

#include "nlu/nlu_client.h"
#include "recognize/link_profile.h"
#include "recognize/recognize_thread.h"

#include <atomic>
#include <functional>

class XFRecognizer;

class TransAIRecognizer : public OneShotRecognizer {
public:
    // The open wait gives up after this many polls, as live dictation does.
    static constexpr int kOpenChecks = 100;

    TransAIRecognizer(const OneShotConstants &constants, std::function<XFRecognizer *()> client);

    std::string DoRecorde(int mode, const QByteArray &pcm) override;
    std::string RecognizeRunIntelligence(int mode, const QByteArray &pcm, NLU_INTENTIONS_ *intentions) override;
    // Any thread: a running call ends soon (an NLU wait within a fraction of a second) and
    // every later call returns at once with an empty text.
    void requestStop() override;

    // The NLU session's time limits (tests shorten them).
    void setNluLimits(const NluLimits &limits) { m_nluLimits = limits; }

private:
    const OneShotConstants m_constants;
    const std::function<XFRecognizer *()> m_client;
    NluLimits m_nluLimits;
    std::atomic<bool> m_stop{false};
};
