// libFuzzer target: sbcDecode, SbcDecodeFrame and SbcStreamDecoder on arbitrary bytes. The first two
// bytes choose the output capacity; the output buffer is exactly that large so that AddressSanitizer
// sees any write past it. Every result must be one the decoder documents, a second call must repeat
// the first, and the stream decoder must take the same bytes in two pieces within the same bounds.
#include "codec/sbc_decoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int capacity = data[0] * 64 + data[1];
    data += 2;
    size -= 2;
    const int inLen = int(size);

    std::vector<char> first(static_cast<size_t>(capacity));
    std::vector<char> second(static_cast<size_t>(capacity));
    int firstLen = -7, secondLen = -7;
    const int r1 = sbcDecode(data, inLen, first.data(), capacity, &firstLen);
    const int r2 = sbcDecode(data, inLen, second.data(), capacity, &secondLen);
    if (r1 != r2 || firstLen != secondLen)
        abort();
    if (r1 == 0) {
        if (firstLen < 0 || firstLen > capacity || firstLen % 2 != 0)
            abort();
        if (firstLen > 0 && std::memcmp(first.data(), second.data(), size_t(firstLen)) != 0)
            abort();
    } else if ((r1 != -1 && r1 != -3) || firstLen != -7) {
        abort();
    }

    std::vector<int16_t> frame(static_cast<size_t>(capacity / 2));
    int outLen = capacity;
    SbcReset();
    const int r = SbcDecodeFrame(data, inLen, frame.data(), &outLen);
    if (r > 0 && (r > inLen || outLen > capacity || outLen <= 0))
        abort();
    if (r == 0 || r < kSbcBadBitpool)
        abort();

    SbcStreamDecoder stream;
    const int split = inLen > 0 ? data[0] % (inLen + 1) : 0;
    for (const auto& [at, len] : {std::pair{0, split}, std::pair{split, inLen - split}}) {
        int streamLen = -7;
        const int rs = stream.decode(data + at, len, first.data(), capacity, &streamLen);
        if (rs == 0 ? (streamLen < 0 || streamLen > capacity || streamLen % 2 != 0)
                    : ((rs != -1 && rs != -3) || streamLen != -7))
            abort();
    }
    return 0;
}
