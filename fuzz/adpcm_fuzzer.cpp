// libFuzzer target: decodeImaAdpcmBlock. The first byte chooses the code count (-8 .. 247, or far
// beyond a block for 255); the block and the output are exactly as large as that count needs, so that
// AddressSanitizer sees any access past them.
#include "codec/adpcm_decoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int count = data[0] == 255 ? 100000 : int(data[0]) - 8;
    const int codes = count < 0 ? 0 : (count > kAdpcmSamplesPerBlock ? kAdpcmSamplesPerBlock : count);
    const size_t need = codes > 0 ? size_t(4 + (codes + 1) / 2) : 3;
    if (size - 1 < need)
        return 0;
    std::vector<uint8_t> block(data + 1, data + 1 + need);
    std::vector<int16_t> out(static_cast<size_t>(codes));
    const int last = decodeImaAdpcmBlock(block.data(), out.data(), count);
    const int predictor = int16_t(uint16_t(block[0] | block[1] << 8));
    if (codes == 0 ? last != predictor : last != out.back())
        abort();
    return 0;
}
