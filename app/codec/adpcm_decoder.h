#pragma once
// IMA (DVI) ADPCM decoder for the mouse's 128-byte blocks:
//   bytes 0..1  initial predictor, signed 16-bit little-endian (a starting value, not an output sample)
//   byte  2     initial step index (clamped to 0..88)
//   byte  3     reserved
//   bytes 4..   four-bit codes, low nibble first
// Each block is decoded on its own; nothing carries over between blocks.

#include <cstdint>

constexpr int kAdpcmBlockBytes = 128;
constexpr int kAdpcmSamplesPerBlock = 2 * (kAdpcmBlockBytes - 4);  // 248

// Decodes the first count codes of block into out and returns the last sample produced (the header
// predictor when count <= 0). count is capped at kAdpcmSamplesPerBlock, so at most kAdpcmBlockBytes
// bytes are read.
int decodeImaAdpcmBlock(const uint8_t* block, int16_t* out, int count);
