#pragma once
// Whole-buffer decoders for the mouse's recordings (both links): compressed device audio
// in, 16 kHz mono signed 16-bit little-endian PCM out. Reentrant: every call has its own
// buffers, so any thread may decode.

#include "codec/sbc_decoder.h"
#include "device/device_protocol.h"

#include <QByteArray>

// The most PCM one call returns (about 327 s); decoded audio beyond it is dropped.
inline constexpr int kMaxDecodedPcmBytes = 1024 * 1024 * 10;

// SBC frames laid end to end (all as long as the first). A decoder error gives an empty
// array; a bad frame or a short tail ends the audio there.
QByteArray decodeSbc(const QByteArray &raw);

// IMA ADPCM in 128-byte blocks, 248 samples (496 bytes) each; a short last block is padded
// with zero bytes. Empty in, empty out.
QByteArray decodeAdpcmBlocks(const QByteArray &raw);

// A recording in the format its link reported; Unknown gives an empty array.
QByteArray decodeDeviceAudio(AudioFormat format, const QByteArray &raw);

// One recording decoded chunk by chunk as it is sent on (live dictation, a meeting). The SBC
// synthesis runs on from one chunk to the next, so the chunks join without a seam and decode
// to what the whole recording would; restart() at the start of each recording. IMA ADPCM
// blocks stand alone and decode as decodeAdpcmBlocks does. Each chunk's PCM is capped as above.
class ChunkedAudioDecoder
{
public:
    void restart() { m_sbc.reset(); }
    QByteArray decode(AudioFormat format, const QByteArray &raw);

private:
    SbcStreamDecoder m_sbc;
};
