// libFuzzer target: the dictation service's replies and the typing of one utterance. The input
// is a run of messages separated by 0x1E; each goes through interpretDictationReply, and each
// accepted reply through the joining and LiveTyping into a recording key output. After every
// reply the window must hold exactly what the utterance counts as typed, within its cap.
#include "asr/xf_protocol.h"
#include "platform/fake/recording_key_output.h"
#include "recognize/live_dictation.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
constexpr size_t kMaxCharacters = 300;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ScopedRecordingKeyOutput *output = new ScopedRecordingKeyOutput;
    output->clear();
    output->setFocus(RecordingKeyOutput::kFirstWindow);

    LiveTyping typing;
    LiveTyping::Limits limits;
    limits.maxCharacters = kMaxCharacters;
    typing.setLimits(limits);
    DictationResults state;

    const std::string input(reinterpret_cast<const char *>(data), size);
    size_t from = 0;
    while (from <= input.size()) {
        size_t end = input.find('\x1e', from);
        if (end == std::string::npos)
            end = input.size();
        const std::optional<DictationReply> reply = interpretDictationReply(input.substr(from, end - from), state);
        if (reply) {
            (void)joinedDictationText(state);
            typing.onResult(reply->sn, reply->text, reply->range, reply->finalReply);
            const std::u32string typed = typing.typedText();
            if (typed != output->text() || typed.size() > kMaxCharacters)
                abort();
        }
        from = end + 1;
    }
    typing.endUtterance();
    return 0;
}
