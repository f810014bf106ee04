// SBC decoder. Side information and samples are unpacked with a byte-refilled bit reader, samples are
// dequantised with precomputed per-subband factors, and the polyphase synthesis runs in single
// precision on short vectors (GCC/Clang vector extensions: SSE on x86-64, plain code elsewhere).
// Single precision keeps every output within 1 LSB of a double-precision evaluation of the same
// filter bank, at about twice the speed.
#include "codec/sbc_decoder.h"

#include <cstdlib>
#include <cstring>
#include <cmath>

namespace {

using Real = float;
constexpr int kLanes = 16 / sizeof(Real);
typedef Real VReal __attribute__((vector_size(16)));
typedef int32_t VInt __attribute__((vector_size(16)));
static_assert(sizeof(VInt) / sizeof(int32_t) == kLanes, "lane counts of the float and int vectors differ");

constexpr int kMaxSubbands = 8;
constexpr int kMaxBlocks = 16;

// Loudness offsets by sampling frequency and subband.
const int kLoudnessOffset4[4][4] = {
    {-1, 0, 0, 0}, {-2, 0, 0, 1}, {-2, 0, 0, 1}, {-2, 0, 0, 1}};
const int kLoudnessOffset8[4][8] = {
    {-2, 0, 0, 0, 0, 0, 0, 1},
    {-3, 0, 0, 0, 0, 0, 1, 2},
    {-4, 0, 0, 0, 0, 0, 1, 2},
    {-4, 0, 0, 0, 0, 0, 1, 2}};

// Prototype windows of the analysis filter bank (alternating sign per 2M taps, as the codec defines
// them); the synthesis window is the same prototype scaled by the subband count.
const double kProto4[40] = {
    0.00000000E+00, 5.36548976E-04, 1.49188357E-03, 2.73370904E-03,
    3.83720193E-03, 3.89205149E-03, 1.86581691E-03, -3.06012286E-03,
    1.09137620E-02, 2.04385087E-02, 2.88757392E-02, 3.21939290E-02,
    2.58767811E-02, 6.13245186E-03, -2.88217274E-02, -7.76463494E-02,
    1.35593274E-01, 1.94987841E-01, 2.46636662E-01, 2.81828203E-01,
    2.94315332E-01, 2.81828203E-01, 2.46636662E-01, 1.94987841E-01,
    -1.35593274E-01, -7.76463494E-02, -2.88217274E-02, 6.13245186E-03,
    2.58767811E-02, 3.21939290E-02, 2.88757392E-02, 2.04385087E-02,
    -1.09137620E-02, -3.06012286E-03, 1.86581691E-03, 3.89205149E-03,
    3.83720193E-03, 2.73370904E-03, 1.49188357E-03, 5.36548976E-04};

const double kProto8[80] = {
    0.00000000E+00, 1.56575398E-04, 3.43256425E-04, 5.54620202E-04,
    8.23919506E-04, 1.13992507E-03, 1.47640169E-03, 1.78371725E-03,
    2.01182542E-03, 2.10371989E-03, 1.99454554E-03, 1.61656283E-03,
    9.02154502E-04, -1.78805361E-04, -1.64973098E-03, -3.49717454E-03,
    5.65949473E-03, 8.02941163E-03, 1.04584443E-02, 1.27472335E-02,
    1.46525263E-02, 1.59045603E-02, 1.62208471E-02, 1.53184106E-02,
    1.29371806E-02, 8.85757540E-03, 2.92408442E-03, -4.91578024E-03,
    -1.46404076E-02, -2.61098752E-02, -3.90751381E-02, -5.31873032E-02,
    6.79989431E-02, 8.29847578E-02, 9.75753918E-02, 1.11196689E-01,
    1.23264548E-01, 1.33264415E-01, 1.40753505E-01, 1.45389847E-01,
    1.46955068E-01, 1.45389847E-01, 1.40753505E-01, 1.33264415E-01,
    1.23264548E-01, 1.11196689E-01, 9.75753918E-02, 8.29847578E-02,
    -6.79989431E-02, -5.31873032E-02, -3.90751381E-02, -2.61098752E-02,
    -1.46404076E-02, -4.91578024E-03, 2.92408442E-03, 8.85757540E-03,
    1.29371806E-02, 1.53184106E-02, 1.62208471E-02, 1.59045603E-02,
    1.46525263E-02, 1.27472335E-02, 1.04584443E-02, 8.02941163E-03,
    -5.65949473E-03, -3.49717454E-03, -1.64973098E-03, -1.78805361E-04,
    9.02154502E-04, 1.61656283E-03, 1.99454554E-03, 2.10371989E-03,
    2.01182542E-03, 1.78371725E-03, 1.47640169E-03, 1.13992507E-03,
    8.23919506E-04, 5.54620202E-04, 3.43256425E-04, 1.56575398E-04};

// Synthesis constants for M subbands: the matrixing columns (V = sum over i of S[i] * column i, 2M rows)
// and the window, both laid out as vectors.
template <int M>
struct Synthesis {
    // Row k of a column sits in vector k / kLanes, lane k % kLanes, so synthesize can add whole
    // vectors without shuffling.
    VReal column[M][2 * M / kLanes];
    VReal window[10][M / kLanes];

    Synthesis()
    {
        const double pi = 3.14159265358979323846;
        for (int i = 0; i < M; ++i)
            for (int k = 0; k < 2 * M; ++k)
                column[i][k / kLanes][k % kLanes] =
                    Real(std::cos((i + 0.5) * (k + M / 2) * pi / M));
        const double* proto = M == 8 ? kProto8 : kProto4;
        // n is the age of a history block and j the output position. For M = 8, window[5][0] comes
        // from tap 40: -8 * 0.146955068 = -1.175640544.
        for (int n = 0; n < 10; ++n)
            for (int j = 0; j < M; ++j)
                window[n][j / kLanes][j % kLanes] = Real(-M * proto[n * M + j]);
    }
};

// Both are filled by a constructor that calls std::cos, which is not a constant expression, so a
// static initialiser in another source file could run before they are ready.
const Synthesis<4> kSynthesis4;
const Synthesis<8> kSynthesis8;

// Entry i is the remainder of byte i for an 8-bit CRC with polynomial 0x1D, highest bit first. For
// i = 1 seven shifts give 0x80 and the eighth folds in the polynomial, so t[1] = 0x1D.
struct CrcTable {
    uint8_t t[256];
    constexpr CrcTable() : t()
    {
        for (int i = 0; i < 256; ++i) {
            int c = i;
            for (int b = 0; b < 8; ++b)
                c = (c & 0x80) ? ((c << 1) ^ 0x1D) & 0xFF : (c << 1) & 0xFF;
            t[i] = uint8_t(c);
        }
    }
};
constexpr CrcTable kCrc;

// 1 / (2^b - 1) for the sample widths b = 1..16.
struct InverseLevels {
    // Index 0 stays 0; subbands without bits are handled separately in unpackSamples.
    double v[17];
    constexpr InverseLevels() : v()
    {
        for (int b = 1; b <= 16; ++b)
            v[b] = 1.0 / double((1 << b) - 1);
    }
};
constexpr InverseLevels kInverseLevels;

// Only history and pos carry over from one frame to the next; the other members describe the frame
// being decoded.
struct DecoderState {
    // Synthesis history per channel: ten blocks of 2M values, each block stored twice (at pos and
    // pos + 10) so that the ten newest blocks are always contiguous from pos.
    VReal history[2][20][2 * kMaxSubbands / kLanes];
    // Index 0..9 of the newest block in the first copy.
    int pos[2];
    // Current frame.
    SbcHeader header;
    int blocks, subbands, channels;
    // Written for joint stereo frames and read only for them, so in other modes it may hold the
    // flags of an earlier frame.
    uint8_t join[kMaxSubbands];
    uint8_t scale[2][kMaxSubbands];
    // Sample width in bits, 0..16; 0 means the subband takes no space in the frame.
    int bits[2][kMaxSubbands];
    alignas(16) Real sample[kMaxBlocks][2][kMaxSubbands];
};

// Used by SbcDecodeFrame and sbcDecode. Each thread has its own copy, so a stream fed frame by
// frame has to stay on one thread to keep its history.
thread_local DecoderState state;

class BitReader {
public:
    BitReader(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}
    // Next n bits (n <= 16), most significant first; zeros past the end.
    uint32_t get(int n)
    {
        // At most 15 unread bits are left when another byte is fetched, so have_ does not pass 23
        // and the 64-bit accumulator has ample room.
        while (have_ < n) {
            acc_ = (acc_ << 8) | (p_ < end_ ? *p_++ : 0u);
            have_ += 8;
        }
        have_ -= n;
        // Bits already handed out remain above the unread ones in acc_; the mask removes them.
        return uint32_t(acc_ >> have_) & ((1u << n) - 1u);
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
    uint64_t acc_ = 0;
    int have_ = 0;
};

uint8_t frameCrc(const uint8_t* frame, int sideBits)
{
    // The checksum starts from 0x0F and covers bytes 1 and 2 and the side information from byte 4
    // on. Byte 3 is skipped because it holds the checksum itself.
    uint8_t crc = 0x0F;
    crc = kCrc.t[crc ^ frame[1]];
    crc = kCrc.t[crc ^ frame[2]];
    const uint8_t* side = frame + 4;
    int whole = sideBits / 8;
    for (int i = 0; i < whole; ++i)
        crc = kCrc.t[crc ^ side[i]];
    // A rest occurs for joint stereo with 4 subbands: 4 join flags and 32 scale factor bits make
    // 36, so 4 bits follow the 4 whole bytes. The table works on whole bytes, hence the bitwise
    // steps.
    int rest = sideBits % 8;
    for (int b = 0; b < rest; ++b) {
        int bit = (side[whole] >> (7 - b)) & 1;
        int top = crc >> 7;
        crc = uint8_t(crc << 1);
        if (top ^ bit)
            crc ^= 0x1D;
    }
    return crc;
}

// Bit need per subband of one channel.
void bitNeed(const DecoderState& s, int ch, int* need)
{
    const int M = s.subbands;
    // Method 1 takes the scale factors themselves as the need; the other one corrects them by the
    // loudness offsets.
    if (s.header.allocationMethod == 1) {
        for (int sb = 0; sb < M; ++sb)
            need[sb] = s.scale[ch][sb];
        return;
    }
    const int* offset = M == 4 ? kLoudnessOffset4[s.header.samplingFrequency]
                               : kLoudnessOffset8[s.header.samplingFrequency];
    for (int sb = 0; sb < M; ++sb) {
        if (s.scale[ch][sb] == 0) {
            // Lower than the need of any subband with a nonzero scale factor, which is at least 1
            // - 2 = -1, so these subbands are the last to be reached by the slices.
            need[sb] = -5;
        } else {
            int loudness = s.scale[ch][sb] - offset[sb];
            // Only positive values are halved: scale factor 9 with offset -2 gives 11 and then 5,
            // while scale factor 1 with offset 2 stays at -1.
            need[sb] = loudness > 0 ? loudness / 2 : loudness;
        }
    }
}

// Distributes bitpool bits over the given channels (one for mono and each dual channel, both for
// stereo and joint stereo), bitslice by bitslice, then the two final passes.
void allocate(DecoderState& s, int firstCh, int nch)
{
    const int M = s.subbands;
    const int bitpool = s.header.bitpool;
    int need[2][kMaxSubbands];
    // Starting at 0 keeps the first slice at 0 or above even when all needs are negative.
    int maxNeed = 0;
    for (int c = 0; c < nch; ++c) {
        bitNeed(s, firstCh + c, need[c]);
        for (int sb = 0; sb < M; ++sb)
            if (need[c][sb] > maxNeed)
                maxNeed = need[c][sb];
    }
    int bitcount = 0, slicecount = 0, bitslice = maxNeed + 1;
    // Lowers the slice until the next one no longer fits below the bitpool. A subband costs 2 bits
    // when the slice first reaches it, then 1 per slice until it has 16. On exit bitcount is the
    // cost without the last slice and slicecount the cost of that slice.
    do {
        --bitslice;
        bitcount += slicecount;
        slicecount = 0;
        for (int c = 0; c < nch; ++c)
            for (int sb = 0; sb < M; ++sb) {
                int n = need[c][sb];
                if (n > bitslice + 1 && n < bitslice + 16)
                    ++slicecount;
                else if (n == bitslice + 1)
                    slicecount += 2;
            }
    } while (bitcount + slicecount < bitpool);
    // An exact fit takes the last slice too. Needs 5, 3, 0, 0 with a bitpool of 6 leave the loop
    // at slice 2 with 3 + 3 bits; the slice drops to 1 and the widths become 4, 2, 0, 0.
    if (bitcount + slicecount == bitpool) {
        bitcount += slicecount;
        --bitslice;
    }
    for (int c = 0; c < nch; ++c)
        for (int sb = 0; sb < M; ++sb) {
            int n = need[c][sb];
            // A single bit is not given out at this stage: a need just one above the slice gets 0
            // and waits for the pass below.
            int b = n < bitslice + 2 ? 0 : n - bitslice;
            s.bits[firstCh + c][sb] = b > 16 ? 16 : b;
        }
    // Passes interleave the channels subband by subband.
    for (int sb = 0, c = 0; bitcount < bitpool && sb < M;) {
        int& b = s.bits[firstCh + c][sb];
        // First pass: subbands that already have bits get one more, and one just short of the
        // slice gets its first two if at least two are left. In the example above, a bitpool of 7
        // leaves one spare bit, which widens subband 0 from 4 to 5.
        if (b >= 2 && b < 16) {
            ++b;
            ++bitcount;
        } else if (need[c][sb] == bitslice + 1 && bitpool > bitcount + 1) {
            b = 2;
            bitcount += 2;
        }
        if (++c == nch) {
            c = 0;
            ++sb;
        }
    }
    for (int sb = 0, c = 0; bitcount < bitpool && sb < M;) {
        int& b = s.bits[firstCh + c][sb];
        // Second pass: what is still left goes out one bit at a time from the lowest subband up,
        // even to subbands that have none.
        if (b < 16) {
            ++b;
            ++bitcount;
        }
        if (++c == nch) {
            c = 0;
            ++sb;
        }
    }
}

inline VReal broadcast(Real x)
{
    VReal v;
    for (int l = 0; l < kLanes; ++l)
        v[l] = x;
    return v;
}

// Rounds half up and saturates to 16 bits (what adding 2^14 to a Q15 sum and shifting right by 15
// does in fixed point).
inline VInt roundSaturate(VReal x)
{
    // -2.5 becomes -2.0 and stays -2; -2.7 becomes -2.2, truncates to -2 and is corrected to -3 at
    // the end.
    x += broadcast(Real(0.5));
    // The limits come before the conversion, because a float outside the int32 range has no
    // defined result there; they also let the later cast to int16_t keep the value.
    x = x < broadcast(Real(-32768)) ? broadcast(Real(-32768)) : x;
    x = x > broadcast(Real(32767)) ? broadcast(Real(32767)) : x;
    VInt t = __builtin_convertvector(x, VInt);           // toward zero
    VReal back = __builtin_convertvector(t, VReal);
    return t + (VInt)(back > x);                         // -1 where truncation went up
}

// For each block and channel, the subband samples are turned into 2M values by the cosine columns,
// stored as the newest history block, and ten blocks are then windowed and summed into M output
// samples. Subband and channel counts are template parameters so that the loops have fixed bounds.
template <int M, int nch>
void synthesize(DecoderState& s, const Synthesis<M>& syn, int16_t* out)
{
    constexpr int VN = 2 * M / kLanes;  // vectors per history block
    constexpr int XN = M / kLanes;      // vectors per output block
    for (int blk = 0; blk < s.blocks; ++blk) {
        for (int ch = 0; ch < nch; ++ch) {
            const Real* in = s.sample[blk][ch];
            // Fully unrolled so that the accumulators stay in registers.
            VReal v[VN] = {};
#pragma GCC unroll 8
            for (int i = 0; i < M; ++i) {
                VReal si = broadcast(in[i]);
#pragma GCC unroll 4
                for (int q = 0; q < VN; ++q)
                    v[q] += si * syn.column[i][q];
            }
            // The ring runs backwards, from 0 to 9, so hist[pos + n] is the block n steps old.
            int pos = s.pos[ch] == 0 ? 9 : s.pos[ch] - 1;
            s.pos[ch] = pos;
            VReal(*hist)[2 * kMaxSubbands / kLanes] = s.history[ch];
            for (int q = 0; q < VN; ++q) {
                // With pos at 9 the window reads up to index 18; the second copy spares it a wrap
                // in the middle.
                hist[pos][q] = v[q];
                hist[pos + 10][q] = v[q];
            }
            VReal x[XN] = {};
#pragma GCC unroll 10
            for (int n = 0; n < 10; ++n) {
                // Even ages use the first M values of their block, odd ages the second M.
                const VReal* h = hist[pos + n] + (n & 1) * XN;
#pragma GCC unroll 2
                for (int q = 0; q < XN; ++q)
                    x[q] += h[q] * syn.window[n][q];
            }
            // Channels are interleaved: with M = 8 and two channels, block 2 of channel 1 starts
            // at sample 33 and continues in steps of 2.
            int16_t* o = out + blk * M * nch + ch;
            for (int q = 0; q < XN; ++q) {
                VInt r = roundSaturate(x[q]);
                for (int l = 0; l < kLanes; ++l)
                    o[(q * kLanes + l) * nch] = int16_t(r[l]);
            }
        }
    }
}

void unpackSamples(DecoderState& s, BitReader& br)
{
    const int M = s.subbands;
    const int nch = s.channels;
    // sample = scale * ((2q + 1) / levels - 1) = q * a + c
    Real a[2][kMaxSubbands], c[2][kMaxSubbands];
    // Widths and scale factors hold for the whole frame, so the two factors are worked out once
    // and each sample costs one multiplication and one addition.
    for (int ch = 0; ch < nch; ++ch)
        for (int sb = 0; sb < M; ++sb) {
            int b = s.bits[ch][sb];
            if (b == 0) {
                a[ch][sb] = 0;
                c[ch][sb] = 0;
                continue;
            }
            // Scale factor 3 gives 16. With 2 bits there are 3 levels, so a is 10.67 and c is
            // -10.67: codes 0, 1 and 2 decode to -10.67, 0 and 10.67.
            const double scale = double(1 << (s.scale[ch][sb] + 1));
            a[ch][sb] = Real(2.0 * scale * kInverseLevels.v[b]);
            c[ch][sb] = Real(scale * kInverseLevels.v[b] - scale);
        }
    // Samples lie in the frame by block, then channel, then subband; since they are read in
    // sequence, this nesting must not change.
    for (int blk = 0; blk < s.blocks; ++blk)
        for (int ch = 0; ch < nch; ++ch) {
            Real* out = s.sample[blk][ch];
            for (int sb = 0; sb < M; ++sb) {
                int b = s.bits[ch][sb];
                out[sb] = b ? Real(br.get(b)) * a[ch][sb] + c[ch][sb] : Real(0);
            }
        }
    if (s.header.channelMode == SbcJointStereo) {
        for (int sb = 0; sb < M; ++sb) {
            if (!s.join[sb])
                continue;
            for (int blk = 0; blk < s.blocks; ++blk) {
                // Joined subbands carry half the sum and half the difference: 100 and 20 become
                // 120 and 80. Both are read before either is overwritten.
                Real m = s.sample[blk][0][sb];
                Real d = s.sample[blk][1][sb];
                s.sample[blk][0][sb] = m + d;
                s.sample[blk][1][sb] = m - d;
            }
        }
    }
}

// Decodes a frame whose length and output room have been checked: the frame length, or kSbcBadCrc or
// kSbcBadBitpool.
int decodeFrame(DecoderState& s, const SbcHeader& h, const uint8_t* frame, int16_t* out)
{
    s.header = h;
    s.blocks = sbcBlockCount(h);
    s.subbands = sbcSubbandCount(h);
    s.channels = sbcChannelCount(h);
    const int M = s.subbands;
    const int frameLength = SbcFrameLength(h);
    const int joint = h.channelMode == SbcJointStereo;

    const int sideBits = (joint ? M : 0) + 4 * M * s.channels;
    // Checked before anything is unpacked, so a refused frame leaves the synthesis history as it
    // was.
    if (frameCrc(frame, sideBits) != frame[3]) {
        return kSbcBadCrc;
    }
    // Above these limits the bitslice search of the allocation would never reach the bitpool.
    const int maxBitpool = (h.channelMode == SbcMono || h.channelMode == SbcDualChannel) ? 16 * M : 32 * M;
    if (h.bitpool > maxBitpool) {
        return kSbcBadBitpool;
    }

    // One reader serves the side information and the samples, which follow each other without
    // padding.
    BitReader br(frame + 4, frame + frameLength);
    if (joint) {
        for (int sb = 0; sb < M; ++sb)
            s.join[sb] = uint8_t(br.get(1));
        // The top subband is not joined. Its flag is still read, to keep the bit position right,
        // and then ignored.
        s.join[M - 1] = 0;
    }
    for (int ch = 0; ch < s.channels; ++ch)
        for (int sb = 0; sb < M; ++sb)
            s.scale[ch][sb] = uint8_t(br.get(4));

    if (h.channelMode == SbcMono) {
        allocate(s, 0, 1);
    } else if (h.channelMode == SbcDualChannel) {
        // Each dual channel gets the full bitpool to itself, while the stereo modes share one
        // between both channels.
        allocate(s, 0, 1);
        allocate(s, 1, 1);
    } else {
        allocate(s, 0, 2);
    }
    unpackSamples(s, br);
    if (M == 8 && s.channels == 1)
        synthesize<8, 1>(s, kSynthesis8, out);
    else if (M == 8)
        synthesize<8, 2>(s, kSynthesis8, out);
    else if (s.channels == 1)
        synthesize<4, 1>(s, kSynthesis4, out);
    else
        synthesize<4, 2>(s, kSynthesis4, out);
    return frameLength;
}

}  // namespace

int SbcParseHeader(const uint8_t* p, int len, SbcHeader* h)
{
    if (len < 3)
        return -1;
    if (p[0] != kSbcSyncByte)
        return -3;
    // These are the raw header codes, not counts or frequencies. A second byte of 0xBD gives
    // sampling frequency 2, blocks 3, channel mode 3, allocation method 0 and subbands 1.
    h->samplingFrequency = (p[1] >> 6) & 3;
    h->blocks = (p[1] >> 4) & 3;
    h->channelMode = (p[1] >> 2) & 3;
    h->allocationMethod = (p[1] >> 1) & 1;
    h->subbands = p[1] & 1;
    h->bitpool = p[2];
    return 0;
}

int SbcFrameLength(const SbcHeader& h)
{
    // Four bytes of header, half a byte per scale factor, then the sample bits rounded up to whole
    // bytes. Joint stereo adds its M join flags to those bits: M = 8, B = 16 and bitpool 53 give 4
    // + 8 + 863 / 8 = 119.
    const int M = sbcSubbandCount(h);
    const int B = sbcBlockCount(h);
    const int bp = h.bitpool;
    switch (h.channelMode) {
    case SbcMono:
        return 4 + M / 2 + (B * bp + 7) / 8;
    case SbcDualChannel:
        return 4 + M + (B * bp * 2 + 7) / 8;
    case SbcStereo:
        return 4 + M + (B * bp + 7) / 8;
    default:
        return 4 + M + (M + B * bp + 7) / 8;
    }
}

void SbcReset()
{
    // Clears the history of the calling thread only.
    state = DecoderState();
}

namespace {

// *outLen comes in as the room in bytes. Once a frame was handed to decodeFrame, it goes out as
// the bytes written, or 0 if the frame was refused; short input leaves it untouched.
int decodeOneFrame(DecoderState& s, const uint8_t* frame, int len, int16_t* out, int* outLen)
{
    if (!outLen)
        return kSbcNoRoom;
    if (!frame || len < 1)
        return kSbcShortInput;
    if (frame[0] != kSbcSyncByte) {
        *outLen = 0;
        return kSbcNoSync;
    }
    SbcHeader h;
    // The sync byte was checked above, so a failure here can only mean fewer than three bytes.
    if (SbcParseHeader(frame, len, &h) != 0)
        return kSbcShortInput;
    const int frameLength = SbcFrameLength(h);
    if (len < frameLength)
        return kSbcShortInput;
    const int pcmBytes = sbcPcmBytesPerFrame(h);
    if (!out || *outLen < pcmBytes) {
        *outLen = pcmBytes / 2;
        return kSbcNoRoom;
    }

    const int result = decodeFrame(s, h, frame, out);
    *outLen = result > 0 ? pcmBytes : 0;
    return result;
}

// A run of frames on the given history (see sbcDecode); `fresh` clears it first.
int decodeRun(DecoderState& s, bool fresh, const uint8_t* in, int inLen, char* out, int outCapacity,
              int* outLen)
{
    if (inLen <= 0)
        return -1;
    if (!in || !outLen)
        return -2;
    SbcHeader h;
    int r = SbcParseHeader(in, inLen, &h);
    // The parser reports a short length before it looks at the sync byte, so for one or two bytes
    // the sync is checked here.
    if (r == -3 || (r != 0 && in[0] != kSbcSyncByte))
        return -3;
    if (r != 0) {  // fewer than three bytes: nothing to decode
        *outLen = 0;
        return 0;
    }
    // The first header sets the frame size for the whole run.
    const int frameLength = SbcFrameLength(h);
    const int pcmBytes = sbcPcmBytesPerFrame(h);
    // Frames are decoded here and then copied, so the caller's char buffer needs no alignment for
    // 16-bit samples.
    void* scratch = std::malloc(size_t(pcmBytes) + 10);
    if (!scratch)
        return -3;
    // Without an output buffer the loop does not run, and the call returns 0 with *outLen at 0.
    if (!out || outCapacity < 0)
        outCapacity = 0;

    // Cleared after the argument checks, so a refused call leaves the earlier history in place.
    if (fresh)
        s = DecoderState();
    int written = 0;
    // Only whole frames that also fit the output are decoded: 300 bytes of 119-byte frames give
    // two, and the last 62 bytes are left.
    for (int offset = 0; inLen - offset >= frameLength && outCapacity - written >= pcmBytes;
         offset += frameLength) {
        int got = pcmBytes;
        int used = decodeOneFrame(s, in + offset, frameLength, static_cast<int16_t*>(scratch), &got);
        // A frame of another length, or one with a wrong sync byte, checksum or bitpool, ends the
        // run. The frames before it are kept and the call still returns 0.
        if (used != frameLength)
            break;
        std::memcpy(out + written, scratch, size_t(got));
        written += got;
    }
    std::free(scratch);
    *outLen = written;
    return 0;
}

}  // namespace

int SbcDecodeFrame(const uint8_t* frame, int len, int16_t* out, int* outLen)
{
    // Continues the thread's history from the previous call. An sbcDecode on the same thread that
    // gets past its checks clears that history, so mixing the two interrupts a stream.
    return decodeOneFrame(state, frame, len, out, outLen);
}

int sbcDecode(const uint8_t* in, int inLen, char* out, int outCapacity, int* outLen)
{
    return decodeRun(state, true, in, inLen, out, outCapacity, outLen);
}

// Wraps the internal state in a type that can be named outside the unnamed namespace, so the class
// can hold it through a pointer.
struct SbcDecoderState {
    DecoderState history;
};

SbcStreamDecoder::SbcStreamDecoder() : state_(std::make_unique<SbcDecoderState>()) {}

// Defined here because deleting the state needs the complete type.
SbcStreamDecoder::~SbcStreamDecoder() = default;

void SbcStreamDecoder::reset()
{
    state_->history = DecoderState();
}

int SbcStreamDecoder::decode(const uint8_t* in, int inLen, char* out, int outCapacity, int* outLen)
{
    // Continues this object's own history, so a stream may be split between frames over several
    // calls. Bytes of an unfinished frame are not stored; the caller has to pass them again with
    // the rest.
    return decodeRun(state_->history, false, in, inLen, out, outCapacity, outLen);
}
