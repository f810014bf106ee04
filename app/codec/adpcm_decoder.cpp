/*
 * Turns each four-bit code into a change of a running predictor, sized by a table step whose index
 * follows the codes already seen.
 */
#include "codec/adpcm_decoder.h"

namespace {

const int16_t kStepSize[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

const int8_t kIndexAdjust[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

inline int clampIndex(int i) { return i < 0 ? 0 : (i > 88 ? 88 : i); }

}  // namespace

int decodeImaAdpcmBlock(const uint8_t* block, int16_t* out, int count)
{
    // The cast through int16_t restores the sign: bytes 0x00, 0x80 give -32768.
    int predictor = int16_t(uint16_t(block[0] | (block[1] << 8)));
    int index = clampIndex(block[2]);
    if (count > kAdpcmSamplesPerBlock)
        count = kAdpcmSamplesPerBlock;
    const uint8_t* data = block + 4;
    for (int n = 0; n < count; ++n) {
        const int code = (n & 1) ? data[n >> 1] >> 4 : data[n >> 1] & 0x0F;
        const int step = kStepSize[index];
        // Step 16 with code 5 gives 2 + 16 + 4 = 22. Each shift truncates separately, so one
        // multiplication is no substitute: step 7 with code 3 gives 0 + 3 + 1 = 4, while 7 * 7 / 8
        // is 6.
        int diff = step >> 3;
        if (code & 4)
            diff += step;
        if (code & 2)
            diff += step >> 1;
        if (code & 1)
            diff += step >> 2;
        predictor += (code & 8) ? -diff : diff;
        // Limited before the next code is applied, since the clamped value is what the following
        // sample builds on.
        predictor = predictor < -32768 ? -32768 : (predictor > 32767 ? 32767 : predictor);
        out[n] = int16_t(predictor);
        index = clampIndex(index + kIndexAdjust[code]);
    }
    return predictor;
}
