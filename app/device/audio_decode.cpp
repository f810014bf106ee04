/*
 * Turns compressed recordings into PCM, choosing the decoder by the format that the link reported.
 * SBC input goes through one shared routine that sizes the output and takes the actual decoder as
 * a parameter, so whole recordings and running chunks differ only in whether synthesis state is
 * kept. ADPCM is decoded block by block with no state between blocks.
 */
#include "device/audio_decode.h"

#include "codec/adpcm_decoder.h"
#include "codec/sbc_decoder.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// `decode` has sbcDecode's contract; the PCM buffer is sized from the first frame's header.
template <typename Decode>
QByteArray decodeSbcFrames(const QByteArray &raw, Decode decode)
{
    const auto *in = reinterpret_cast<const uint8_t *>(raw.constData());
    SbcHeader header;
    if (SbcParseHeader(in, raw.size(), &header) != 0)
        return QByteArray();
    // Every frame is as long as the first, so the PCM size is known before decoding: the
    // buffer is as large as the input needs, never larger than the cap.
    const int frameLength = SbcFrameLength(header);
    // Also keeps the division below from dividing by zero.
    if (frameLength <= 0)
        return QByteArray();
    // The extra frame leaves room for a partial tail: 1000 bytes in 40-byte frames count as 25 + 1
    // = 26. The 64-bit type keeps the product below from overflowing before it is capped.
    const qint64 frames = raw.size() / frameLength + 1;
    const int capacity = int(std::min<qint64>(frames * sbcPcmBytesPerFrame(header), kMaxDecodedPcmBytes));
    QByteArray pcm(capacity, Qt::Uninitialized);
    int written = 0;
    if (const int error = decode(in, raw.size(), pcm.data(), capacity, &written); error != 0) {
        qWarning() << "SBC audio of" << raw.size() << "bytes not decoded, error" << error;
        return QByteArray();
    }
    // The buffer started uninitialized, so it is cut to the bytes the decoder reports as written.
    pcm.truncate(std::clamp(written, 0, capacity));
    return pcm;
}

} // namespace

QByteArray decodeSbc(const QByteArray &raw) { return decodeSbcFrames(raw, sbcDecode); }

QByteArray decodeAdpcmBlocks(const QByteArray &raw)
{
    constexpr int kPcmBytesPerBlock = kAdpcmSamplesPerBlock * 2;
    // Rounds up: 300 bytes make (300 + 127) / 128 = 3 blocks, the last one holding 44 bytes.
    const int blocks = (raw.size() + kAdpcmBlockBytes - 1) / kAdpcmBlockBytes;
    // Only whole blocks fit under the cap: 10485760 / 496 = 21140.
    const int outBlocks = std::min(blocks, kMaxDecodedPcmBytes / kPcmBytesPerBlock);
    QByteArray pcm(outBlocks * kPcmBytesPerBlock, Qt::Uninitialized);
    uint8_t block[kAdpcmBlockBytes];
    int16_t samples[kAdpcmSamplesPerBlock];
    for (int b = 0; b < outBlocks; ++b) {
        const int offset = b * kAdpcmBlockBytes;
        const int take = std::min(kAdpcmBlockBytes, raw.size() - offset);
        // Clearing the block each time keeps bytes of the previous block out of a short last one.
        std::memset(block, 0, sizeof block);
        std::memcpy(block, raw.constData() + offset, size_t(take));
        decodeImaAdpcmBlock(block, samples, kAdpcmSamplesPerBlock);
        qToLittleEndian<qint16>(samples, kAdpcmSamplesPerBlock, pcm.data() + b * kPcmBytesPerBlock);
    }
    return pcm;
}

QByteArray decodeDeviceAudio(AudioFormat format, const QByteArray &raw)
{
    switch (format) {
    case AudioFormat::Sbc:
        return decodeSbc(raw);
    case AudioFormat::Adpcm:
        return decodeAdpcmBlocks(raw);
    case AudioFormat::Unknown:
        break;
    }
    return QByteArray();
}

QByteArray ChunkedAudioDecoder::decode(AudioFormat format, const QByteArray &raw)
{
    // Only SBC carries state from chunk to chunk, so other formats take the stateless path.
    if (format != AudioFormat::Sbc)
        return decodeDeviceAudio(format, raw);
    return decodeSbcFrames(raw, [this](const uint8_t *in, int inLen, char *out, int capacity, int *written) {
        return m_sbc.decode(in, inLen, out, capacity, written);
    });
}
