// The whole-buffer decoders over the codec: real SBC frames from sbcenc, ADPCM block sizes,
// bad input and the output cap.

#include "device/audio_decode.h"
#include "codec/adpcm_decoder.h"
#include "codec/sbc_decoder.h"
#include "reference_audio.h"

#include <QTest>

#include <vector>

namespace {

// The codec's own decode of the same frames, into a buffer with room to spare.
QByteArray codecDecode(const QByteArray &sbc)
{
    std::vector<char> out(size_t(sbc.size()) * 16 + 1024);
    int written = 0;
    if (sbcDecode(reinterpret_cast<const uint8_t *>(sbc.constData()), sbc.size(), out.data(), int(out.size()), &written) != 0)
        return QByteArray();
    return QByteArray(out.data(), written);
}

QByteArray adpcmBytes(int n)
{
    QByteArray raw(n, '\0');
    for (int i = 0; i < n; ++i)
        raw[i] = char((i * 37 + 11) & 0xFF);
    return raw;
}

} // namespace

class TestAudioDecode : public QObject {
    Q_OBJECT
    QByteArray m_sbc;

private slots:
    void initTestCase()
    {
        QString error;
        m_sbc = refaudio::toneSbc(2.0, &error);
        QVERIFY2(!m_sbc.isEmpty(), qPrintable(error));
        QCOMPARE(m_sbc.size() % refaudio::kFrameBytes, 0);
    }

    void sbcEqualsTheCodec_data()
    {
        QTest::addColumn<int>("frames");
        QTest::newRow("one frame") << 1;
        QTest::newRow("a USB slice of 12") << 12;
        QTest::newRow("a whole recording") << m_sbc.size() / refaudio::kFrameBytes;
    }
    void sbcEqualsTheCodec()
    {
        QFETCH(int, frames);
        const QByteArray in = m_sbc.left(frames * refaudio::kFrameBytes);
        const QByteArray pcm = decodeSbc(in);
        QCOMPARE(pcm.size(), frames * refaudio::kPcmBytesPerFrame);
        QCOMPARE(pcm, codecDecode(in));
        QVERIFY(pcm.count('\0') < pcm.size() / 2); // a tone, not silence
    }

    void sbcBadInput_data()
    {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<int>("pcmBytes");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("no sync byte") << QByteArray(64, '\x11') << 0;
        QTest::newRow("two bytes") << QByteArray("\x9c\x31") << 0;
        // A cut last frame is dropped; the whole ones before it are kept.
        QTest::newRow("short tail") << m_sbc.left(3 * refaudio::kFrameBytes + 10) << 3 * refaudio::kPcmBytesPerFrame;
        QByteArray corrupt = m_sbc.left(4 * refaudio::kFrameBytes);
        corrupt[2 * refaudio::kFrameBytes + 3] = char(corrupt[2 * refaudio::kFrameBytes + 3] ^ 0x5A);
        QTest::newRow("bad CRC in the third frame") << corrupt << 2 * refaudio::kPcmBytesPerFrame;
    }
    void sbcBadInput()
    {
        QFETCH(QByteArray, in);
        QFETCH(int, pcmBytes);
        QCOMPARE(decodeSbc(in).size(), pcmBytes);
    }

    // About 340 s of audio: decoded up to the cap, the rest dropped.
    void sbcOutputIsCapped()
    {
        const QByteArray frame = m_sbc.left(refaudio::kFrameBytes);
        QByteArray in;
        const int frames = kMaxDecodedPcmBytes / refaudio::kPcmBytesPerFrame + 1000;
        in.reserve(frames * refaudio::kFrameBytes);
        for (int i = 0; i < frames; ++i)
            in += frame;
        QCOMPARE(decodeSbc(in).size(), kMaxDecodedPcmBytes);
    }

    void adpcmSizes_data()
    {
        QTest::addColumn<int>("rawBytes");
        QTest::addColumn<int>("pcmBytes");
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("one byte") << 1 << 496;
        QTest::newRow("one block") << 128 << 496;
        QTest::newRow("300 bytes") << 300 << 1488;
        QTest::newRow("four blocks") << 512 << 1984;
    }
    void adpcmSizes()
    {
        QFETCH(int, rawBytes);
        QFETCH(int, pcmBytes);
        QCOMPARE(decodeAdpcmBlocks(adpcmBytes(rawBytes)).size(), pcmBytes);
    }

    // Each block is decoded on its own; a short last one as if padded with zero bytes.
    void adpcmBlocksMatchTheCodec()
    {
        const QByteArray raw = adpcmBytes(300);
        const QByteArray pcm = decodeAdpcmBlocks(raw);
        QCOMPARE(pcm.size(), 3 * 496);
        for (int b = 0; b < 3; ++b) {
            QByteArray block = raw.mid(b * 128, 128);
            block.append(QByteArray(128 - block.size(), '\0'));
            int16_t samples[kAdpcmSamplesPerBlock];
            decodeImaAdpcmBlock(reinterpret_cast<const uint8_t *>(block.constData()), samples, kAdpcmSamplesPerBlock);
            const QByteArray expected(reinterpret_cast<const char *>(samples), sizeof samples);
            QCOMPARE(pcm.mid(b * 496, 496), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestAudioDecode)
#include "test_audio_decode.moc"
