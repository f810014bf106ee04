// codec_bench sbc IN OUT     decode a run of SBC frames to raw 16-bit little-endian PCM
// codec_bench adpcm IN OUT   decode 128-byte IMA ADPCM blocks to raw 16-bit little-endian PCM
// codec_bench speed [SECONDS] decode throughput of our SBC decoder and libsbc's on the same frames,
//                            side by side in this process; the last line is "ratio: X" (ours / libsbc)
// for the mouse's format (16 kHz mono, 16 blocks, 8 subbands, loudness, bitpool 12).
#include "codec/adpcm_decoder.h"
#include "codec/sbc_decoder.h"

#include <sbc/sbc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Returns false only when the file cannot be opened. An empty file gives true with data empty, so
// a caller that needs bytes has to test for that itself, as decodeSbcFile does.
bool readFile(const char* path, std::vector<uint8_t>& data)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    data.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

bool writeFile(const char* path, const void* data, size_t size)
{
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose runs first whatever ok holds, so a short write still releases the file. It also
    // flushes the buffer, so an error such as a full disk may show up only here.
    return std::fclose(f) == 0 && ok;
}

int decodeSbcFile(const char* inPath, const char* outPath)
{
    std::vector<uint8_t> in;
    if (!readFile(inPath, in) || in.empty()) {
        std::fprintf(stderr, "cannot read %s\n", inPath);
        return 1;
    }
    SbcHeader h;
    int capacity = 0;
    // Sizes the output from the first header, taking the whole input to share its format. For the
    // mouse's format a frame is 32 bytes and decodes to 256, so 3200 input bytes give 100 * 256 =
    // 25600. If the header does not parse, capacity stays 0 and the return value of sbcDecode
    // decides the outcome.
    if (SbcParseHeader(in.data(), int(in.size()), &h) == 0)
        capacity = int(in.size()) / SbcFrameLength(h) * sbcPcmBytesPerFrame(h);
    // The extra byte keeps the vector non-empty, since data() of an empty one may be null.
    std::vector<char> out(size_t(capacity) + 1);
    int written = 0;
    int r = sbcDecode(in.data(), int(in.size()), out.data(), capacity, &written);
    if (r != 0) {
        std::fprintf(stderr, "sbcDecode failed: %d\n", r);
        return 1;
    }
    if (!writeFile(outPath, out.data(), size_t(written))) {
        std::fprintf(stderr, "cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}

int decodeAdpcmFile(const char* inPath, const char* outPath)
{
    std::vector<uint8_t> in;
    if (!readFile(inPath, in)) {
        std::fprintf(stderr, "cannot read %s\n", inPath);
        return 1;
    }
    // Integer division drops a trailing partial block: 300 bytes make two blocks of 128, and the
    // last 44 are ignored.
    const size_t blocks = in.size() / kAdpcmBlockBytes;
    std::vector<int16_t> pcm(blocks * kAdpcmSamplesPerBlock);
    for (size_t b = 0; b < blocks; ++b)
        decodeImaAdpcmBlock(in.data() + b * kAdpcmBlockBytes, pcm.data() + b * kAdpcmSamplesPerBlock,
                            kAdpcmSamplesPerBlock);
    // Splitting each sample by hand makes the file little-endian on any host. For example, -2 is
    // 0xFFFE and is written as FE FF.
    std::vector<uint8_t> bytes(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        bytes[2 * i] = uint8_t(pcm[i] & 0xFF);
        bytes[2 * i + 1] = uint8_t((uint16_t(pcm[i]) >> 8) & 0xFF);
    }
    if (!writeFile(outPath, bytes.data(), bytes.size())) {
        std::fprintf(stderr, "cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}

// One format to measure. rate drives the test signal, while frequency to allocation hold libsbc's
// SBC_* codes and bitpool is a plain number. rate and frequency must describe the same sampling
// rate.
struct Config {
    const char* name;
    int rate;          // Hz
    uint8_t frequency, blocks, subbands, mode, allocation, bitpool;
};

// Speech-like test signal: a few gliding partials under a syllable envelope, plus some noise.
std::vector<int16_t> makeSignal(int rate, int channels, double seconds)
{
    // The fixed seed repeats the same noise on every call, so runs of the same build measure the
    // same frames.
    std::mt19937 rng(12345);
    std::normal_distribution<double> noise(0.0, 300.0);
    const int n = int(rate * seconds);
    std::vector<int16_t> pcm(size_t(n) * channels);
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < n; ++i) {
        double t = double(i) / rate;
        double envelope = 0.5 + 0.5 * std::sin(2 * pi * 3.1 * t);
        double f0 = 140 + 40 * std::sin(2 * pi * 0.7 * t);
        // Samples are interleaved by channel. The second channel gets a phase shift of 0.3 * k on
        // partial k and its own noise, so a stereo encoder does not see two equal channels.
        for (int ch = 0; ch < channels; ++ch) {
            double v = 0;
            for (int k = 1; k <= 12; ++k)
                v += std::sin(2 * pi * f0 * k * t + ch * 0.3 * k) / k;
            v = v * 6000 * envelope + noise(rng);
            // The clamp comes before the cast because converting a double outside the int16_t
            // range is undefined.
            pcm[size_t(i) * channels + ch] = int16_t(std::max(-32768.0, std::min(32767.0, v)));
        }
    }
    return pcm;
}

std::vector<uint8_t> encodeWithLibsbc(const Config& c, const std::vector<int16_t>& pcm)
{
    sbc_t sbc;
    sbc_init(&sbc, 0);
    // The format has to be set after sbc_init, which fills in defaults, and before the two size
    // queries below, which compute from these fields.
    sbc.frequency = c.frequency;
    sbc.blocks = c.blocks;
    sbc.subbands = c.subbands;
    sbc.mode = c.mode;
    sbc.allocation = c.allocation;
    sbc.bitpool = c.bitpool;
    // The samples are passed as they lie in memory, so this matches a little-endian host.
    sbc.endian = SBC_LE;
    const size_t codesize = sbc_get_codesize(&sbc);
    const size_t frameLength = sbc_get_frame_length(&sbc);
    std::vector<uint8_t> frames;
    std::vector<uint8_t> frame(frameLength + 16);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pcm.data());
    const size_t bytes = pcm.size() * 2;
    // Only whole frames of input are encoded. Eight seconds of 44.1 kHz stereo is 1411200 bytes,
    // or 2756 frames of 512, with the last 128 bytes left out.
    for (size_t off = 0; off + codesize <= bytes; off += codesize) {
        ssize_t written = 0;
        ssize_t used = sbc_encode(&sbc, p + off, codesize, frame.data(), frame.size(), &written);
        if (used <= 0 || written <= 0)
            break;
        frames.insert(frames.end(), frame.begin(), frame.begin() + written);
    }
    sbc_finish(&sbc);
    return frames;
}

// Decodes all frames with libsbc into out; returns PCM bytes.
size_t decodeWithLibsbc(sbc_t* sbc, const std::vector<uint8_t>& frames, std::vector<uint8_t>& out)
{
    // Clears the filter history of the previous pass, so each pass does the same work. It also
    // restores the defaults, so endian is set again afterwards.
    sbc_reinit(sbc, 0);
    sbc->endian = SBC_LE;
    size_t in = 0, total = 0;
    while (in < frames.size()) {
        size_t written = 0;
        ssize_t used = sbc_decode(sbc, frames.data() + in, frames.size() - in, out.data() + total,
                                  out.size() - total, &written);
        // Stops on an error and also when nothing was consumed, which would otherwise loop
        // forever.
        if (used <= 0)
            break;
        in += size_t(used);
        total += written;
    }
    return total;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Returns our throughput divided by libsbc's.
double compare(const Config& c, double budget)
{
    const int channels = c.mode == SBC_MODE_MONO ? 1 : 2;
    const std::vector<int16_t> pcm = makeSignal(c.rate, channels, 8.0);
    const std::vector<uint8_t> frames = encodeWithLibsbc(c, pcm);
    SbcHeader h;
    if (frames.empty() || SbcParseHeader(frames.data(), int(frames.size()), &h) != 0) {
        // The returned 0 shows up as "ratio: 0.00" when this happens for the mouse's format.
        std::printf("%s: libsbc produced no frames\n", c.name);
        return 0;
    }
    const int frameCount = int(frames.size()) / SbcFrameLength(h);
    const int capacity = frameCount * sbcPcmBytesPerFrame(h);
    std::vector<char> ours(static_cast<size_t>(capacity));
    std::vector<uint8_t> theirs(size_t(capacity) + 4096);
    sbc_t sbc;
    sbc_init(&sbc, 0);

    // Agreement on these frames.
    int oursBytes = 0;
    // This pass and the next run before the clock starts, so the timed passes reuse buffers that
    // have already been written.
    sbcDecode(frames.data(), int(frames.size()), ours.data(), capacity, &oursBytes);
    size_t theirBytes = decodeWithLibsbc(&sbc, frames, theirs);
    int maxDiff = 0;
    size_t equal = 0;
    // Only the stretch both decoders produced is compared, at two bytes a sample.
    const size_t samples = std::min(size_t(oursBytes), theirBytes) / 2;
    for (size_t i = 0; i < samples; ++i) {
        int16_t a, b;
        std::memcpy(&a, ours.data() + 2 * i, 2);
        std::memcpy(&b, theirs.data() + 2 * i, 2);
        // The subtraction is done in int, so even 32767 - (-32768) = 65535 does not overflow.
        maxDiff = std::max(maxDiff, std::abs(a - b));
        equal += a == b;
    }

    // Alternate the two decoders so that both see the same machine load; keep each one's best pass.
    double bestOurs = 1e30, bestTheirs = 1e30;
    auto start = std::chrono::steady_clock::now();
    int passes = 0;
    // At least six passes run even when the budget is 0 or already spent. The budget covers both
    // decoders together.
    while (passes < 6 || seconds(std::chrono::steady_clock::now() - start) < budget) {
        auto t0 = std::chrono::steady_clock::now();
        sbcDecode(frames.data(), int(frames.size()), ours.data(), capacity, &oursBytes);
        auto t1 = std::chrono::steady_clock::now();
        decodeWithLibsbc(&sbc, frames, theirs);
        auto t2 = std::chrono::steady_clock::now();
        bestOurs = std::min(bestOurs, seconds(t1 - t0));
        bestTheirs = std::min(bestTheirs, seconds(t2 - t1));
        ++passes;
    }
    sbc_finish(&sbc);
    // Both decode the same frames, so the throughput ratio is the inverse of the time ratio: 4 ms
    // for libsbc against 2 ms for ours gives 2.00, and above 1 ours is faster.
    const double ratio = bestTheirs / bestOurs;
    // The best times are seconds for a whole pass. 1000 mouse frames in 1 ms are 1000 ns/frame,
    // and their 256000 PCM bytes make 256 MB/s, with a MB of 1e6 bytes.
    std::printf("%s: %d frames of %d bytes, %d PCM bytes; ours %.1f ns/frame (%.1f MB/s PCM), libsbc %.1f "
                "ns/frame (%.1f MB/s PCM); max difference %d LSB, %.3f%% samples identical; ratio %.2f\n",
                c.name, frameCount, SbcFrameLength(h), oursBytes, bestOurs / frameCount * 1e9,
                oursBytes / bestOurs / 1e6, bestTheirs / frameCount * 1e9, double(theirBytes) / bestTheirs / 1e6,
                maxDiff, samples ? 100.0 * double(equal) / double(samples) : 0.0, ratio);
    std::fflush(stdout);
    return ratio;
}

int speed(double budget)
{
    const Config others[] = {
        {"44.1 kHz joint stereo 16/8 loudness bitpool 53", 44100, SBC_FREQ_44100, SBC_BLK_16, SBC_SB_8,
         SBC_MODE_JOINT_STEREO, SBC_AM_LOUDNESS, 53},
        {"48 kHz stereo 8/4 SNR bitpool 30", 48000, SBC_FREQ_48000, SBC_BLK_8, SBC_SB_4, SBC_MODE_STEREO,
         SBC_AM_SNR, 30},
    };
    // These two are only printed and their ratios dropped. With the default 3 seconds each gets
    // 0.75.
    for (const Config& c : others)
        compare(c, budget / 4);
    const Config mouse = {"mouse 16 kHz mono 16/8 loudness bitpool 12", 16000, SBC_FREQ_16000, SBC_BLK_16,
                          SBC_SB_8, SBC_MODE_MONO, SBC_AM_LOUDNESS, 12};
    // Has to run after the others, so that its ratio ends the output.
    const double ratio = compare(mouse, budget);
    std::printf("ratio: %.2f\n", ratio);
    return 0;
}

// Status 2 tells a wrong command line from the 1 of a failed decode.
int usage()
{
    std::fprintf(stderr,
                 "usage: codec_bench sbc IN OUT | codec_bench adpcm IN OUT | codec_bench speed [SECONDS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "sbc") == 0)
        return decodeSbcFile(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "adpcm") == 0)
        return decodeAdpcmFile(argv[2], argv[3]);
    // atof gives 0 for text that is not a number, which leaves compare at its minimum number of
    // passes.
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "speed") == 0)
        return speed(argc == 3 ? std::atof(argv[2]) : 3.0);
    return usage();
}
