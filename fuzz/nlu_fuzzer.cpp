// libFuzzer target: the NLU chunk reader over a memory byte source, then ParseIntentions of the
// list it collected and of the raw input. The reader must never read past the input, the list
// must stay within its cap, and every parsed value must lie within the list it came from.
#include "nlu/nlu_chunks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Every byte of the values plus their 3-byte headers fits in the list.
void checkWithin(const NLU_INTENTIONS_ &record, size_t listSize)
{
    size_t total = record.sentence.size();
    for (const auto &slot : record.intentSlots) {
        if (slot.key > 255)
            abort();
        total += slot.value.size() + 3;
    }
    if (total > listSize)
        abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t offset = 0;
    const NluReader read = [&](uint8_t *buffer, int count) -> int {
        if (count <= 0 || size - offset < size_t(count)) {
            offset = size;
            return 0; // the peer closed
        }
        std::memcpy(buffer, data + offset, size_t(count));
        offset += size_t(count);
        return count;
    };
    std::string list;
    NluReadIntentionChunks(read, &list);
    if (list.size() > NluChunk::MaxIntentionListBytes || offset > size)
        abort();

    NLU_INTENTIONS_ fromChunks;
    ParseIntentions(list, &fromChunks);
    checkWithin(fromChunks, list.size());

    const std::string raw(reinterpret_cast<const char *>(data), size);
    NLU_INTENTIONS_ fromRaw;
    const bool ok = ParseIntentions(raw, &fromRaw);
    checkWithin(fromRaw, raw.size());
    NLU_INTENTIONS_ again;
    if (ParseIntentions(raw, &again) != ok || again.sentence != fromRaw.sentence
        || again.intentSlots.size() != fromRaw.intentSlots.size())
        abort();
    return 0;
}
