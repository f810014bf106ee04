#pragma once
// SBC (Bluetooth A2DP subband codec) decoder: 16-bit PCM out, every configuration the codec allows.
// The mouse sends 16 kHz mono, 16 blocks, 8 subbands, bitpool 12 (header 9C 31 0C, 32-byte frames,
// 256 PCM bytes each).
//
// The free functions keep their synthesis history in per-thread storage: sbcDecode clears it on entry
// and keeps it across the frames of one call; SbcReset/SbcDecodeFrame work on the same history.
// SbcStreamDecoder keeps a history of its own across calls, for a stream that arrives in pieces.

#include <cstdint>
#include <memory>

// Parsed frame header; the fields are the codes as they stand in the frame.
struct SbcHeader {
    int samplingFrequency = 0;  // 0 = 16 kHz, 1 = 32 kHz, 2 = 44.1 kHz, 3 = 48 kHz
    int blocks = 0;             // 0..3 = 4, 8, 12, 16 blocks
    int channelMode = 0;        // see SbcChannelMode
    int allocationMethod = 0;   // 0 loudness, 1 SNR
    int subbands = 0;           // 0 = 4, 1 = 8 subbands
    int bitpool = 0;
};

enum SbcChannelMode { SbcMono = 0, SbcDualChannel = 1, SbcStereo = 2, SbcJointStereo = 3 };

constexpr uint8_t kSbcSyncByte = 0x9C;

// SbcDecodeFrame results (a positive value is the number of bytes consumed).
constexpr int kSbcShortInput = -1;     // fewer bytes than the frame needs
constexpr int kSbcNoRoom = -2;         // output capacity below the frame's PCM
constexpr int kSbcNoSync = -3;         // first byte is not kSbcSyncByte
constexpr int kSbcBadCrc = -4;         // CRC-8 mismatch
constexpr int kSbcBadBitpool = -5;     // bitpool above the codec's limit for this mode

inline int sbcBlockCount(const SbcHeader& h) { return 4 * (h.blocks + 1); }
inline int sbcSubbandCount(const SbcHeader& h) { return h.subbands ? 8 : 4; }
inline int sbcChannelCount(const SbcHeader& h) { return h.channelMode == SbcMono ? 1 : 2; }
inline int sbcSampleRate(const SbcHeader& h)
{
    static const int rates[4] = {16000, 32000, 44100, 48000};
    return rates[h.samplingFrequency & 3];
}
// PCM bytes one frame decodes to (16-bit samples, channels interleaved).
inline int sbcPcmBytesPerFrame(const SbcHeader& h)
{
    return sbcBlockCount(h) * sbcSubbandCount(h) * sbcChannelCount(h) * 2;
}

// -1 when len < 3, -3 when p[0] is not the sync byte, else fills *h and returns 0.
int SbcParseHeader(const uint8_t* p, int len, SbcHeader* h);

// Frame length in bytes (header, CRC, side information and samples).
int SbcFrameLength(const SbcHeader& h);

// Clears the synthesis history of both channels.
void SbcReset();

// Decodes one frame into out (16-bit native-endian, channels interleaved, left first).
// *outLen holds the capacity of out in bytes on entry and the PCM bytes written on success.
// Returns the frame length, or: kSbcNoSync (*outLen = 0), kSbcShortInput, kSbcNoRoom
// (*outLen = the frame's sample count), kSbcBadCrc (*outLen = 0), kSbcBadBitpool (*outLen = 0).
int SbcDecodeFrame(const uint8_t* frame, int len, int16_t* out, int* outLen);

// Decodes a run of frames laid end to end, all as long as the first, into out, writing at most
// outCapacity bytes; a frame that does not fit, a bad frame or a short tail ends the run.
// Returns 0 and stores the PCM bytes written through outLen. Errors (*outLen untouched; the
// decoder prints nothing, the caller reports): -1 inLen <= 0, -2 in or outLen null, -3 no sync
// byte at in[0] or no scratch memory.
int sbcDecode(const uint8_t* in, int inLen, char* out, int outCapacity, int* outLen);

struct SbcDecoderState;

// One stream decoded piece by piece as it arrives (a recording sent in chunks). The synthesis
// history runs on from one call to the next, so the pieces decode to exactly what the whole stream
// decodes to with sbcDecode; starting each piece afresh would garble its first samples (as many as
// the synthesis filter is long).
class SbcStreamDecoder {
public:
    SbcStreamDecoder();
    ~SbcStreamDecoder();
    SbcStreamDecoder(const SbcStreamDecoder&) = delete;
    SbcStreamDecoder& operator=(const SbcStreamDecoder&) = delete;

    // The start of a new stream: the history is cleared.
    void reset();
    // As sbcDecode, but the history is the one left by the previous call (or reset). Each piece must
    // hold whole frames: a tail shorter than a frame is not decoded.
    int decode(const uint8_t* in, int inLen, char* out, int outCapacity, int* outLen);

private:
    std::unique_ptr<SbcDecoderState> state_;
};
