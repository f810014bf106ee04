// The IMA ADPCM block decoder against sox (which reads the same block layout from a mono IMA ADPCM
// WAV file with blockAlign 128: 249 samples per block, the first being the header predictor that our
// decoder does not output), and the decoder's edge cases.
#include "codec/adpcm_decoder.h"
#include "reference_tools.h"

#include <QTemporaryDir>
#include <QTest>

#include <random>
#include <vector>

namespace {

// Feeds hand-built IMA ADPCM blocks to decodeImaAdpcmBlock and checks both the samples it writes
// and the value it returns. The helpers lay out single blocks and wrap a run of them in a WAV
// header, so that sox and the decoder read the same bytes. The sox comparison uses random blocks
// from a fixed seed, so a failure can be repeated. The edge cases work from a table of calculated
// results instead, and decode into an oversized buffer prefilled with a marker so that stray
// writes show up.
void put16(QByteArray& b, int v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

void put32(QByteArray& b, uint32_t v)
{
    put16(b, int(v & 0xFFFF));
    put16(b, int(v >> 16));
}

// Expects whole blocks, since blockCount is a truncating division and feeds the sample total in
// the fact chunk. For 600 blocks that total is 600 * 249 = 149400.
QByteArray imaWav(const QByteArray& blocks)
{
    const int blockCount = blocks.size() / kAdpcmBlockBytes;
    const int samplesPerBlock = kAdpcmSamplesPerBlock + 1;
    QByteArray fmt;
    put16(fmt, 0x0011);  // IMA ADPCM
    put16(fmt, 1);
    put32(fmt, 16000);
    // The average byte rate, rounded down: 16000 * 128 / 249 = 8224.
    put32(fmt, 16000 * kAdpcmBlockBytes / samplesPerBlock);
    put16(fmt, kAdpcmBlockBytes);
    put16(fmt, 4);
    put16(fmt, 2);
    put16(fmt, samplesPerBlock);
    QByteArray wav("RIFF");
    // The RIFF size counts everything after this field: "WAVE", the fmt chunk with its 8-byte
    // header, the 12-byte fact chunk, and the data header and data. With a 20-byte fmt body that
    // is 52 plus the block bytes.
    put32(wav, uint32_t(4 + 8 + fmt.size() + 8 + 4 + 8 + blocks.size()));
    wav += "WAVEfmt ";
    put32(wav, uint32_t(fmt.size()));
    wav += fmt;
    wav += "fact";
    put32(wav, 4);
    put32(wav, uint32_t(blockCount * samplesPerBlock));
    wav += "data";
    put32(wav, uint32_t(blocks.size()));
    wav += blocks;
    return wav;
}

QByteArray block(int predictor, int index, const QByteArray& data)
{
    QByteArray b;
    put16(b, predictor);
    b.append(char(index));
    b.append('\0');
    b += data;
    // Zero padding fills the block, so a row needs to give only the nibbles it cares about. The
    // data may hold at most 124 bytes, or the result is longer than one block.
    b.append(QByteArray(kAdpcmBlockBytes - b.size(), '\0'));
    return b;
}

}  // namespace

class TestAdpcmDecoder : public QObject {
    Q_OBJECT

private slots:
    void matchesSox()
    {
        QVERIFY2(reftools::have("sox"), "sox is missing (scripts/packages.txt)");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        std::mt19937 rng(20261217);
        QByteArray blocks;
        const int blockCount = 600;
        for (int b = 0; b < blockCount; ++b) {
            QByteArray data(kAdpcmBlockBytes - 4, '\0');
            for (char& c : data)
                c = char(rng() & 0xFF);
            // Some blocks at the rails and at the largest step, where clamping matters.
            int predictor = int(rng() % 65536) - 32768;
            if (b % 10 == 1)
                predictor = 32767;
            if (b % 10 == 2)
                predictor = -32768;
            // 88 is the last entry of the step table, and the modulus keeps the random indices
            // within 0 to 88.
            const int index = b % 10 == 3 ? 88 : int(rng() % 89);
            blocks += block(predictor, index, data);
        }
        QFile wav(dir.filePath("in.wav"));
        QVERIFY(wav.open(QIODevice::WriteOnly));
        wav.write(imaWav(blocks));
        // Closing flushes the file, so that sox reads all of it.
        wav.close();
        QString error;
        const QString raw = dir.filePath("out.raw");
        QVERIFY2(reftools::run("sox", {wav.fileName(), "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw},
                               &error),
                 qPrintable(error));
        const QByteArray ref = reftools::readAll(raw);
        const int perBlock = kAdpcmSamplesPerBlock + 1;
        // Checked before the loop, because the offsets below index ref without a bounds check of
        // their own.
        QCOMPARE(ref.size(), blockCount * perBlock * 2);

        long mismatches = 0;
        for (int b = 0; b < blockCount; ++b) {
            int16_t ours[kAdpcmSamplesPerBlock];
            const int last = decodeImaAdpcmBlock(reinterpret_cast<const uint8_t*>(blocks.constData()) +
                                                     b * kAdpcmBlockBytes,
                                                 ours, kAdpcmSamplesPerBlock);
            QCOMPARE(last, int(ours[kAdpcmSamplesPerBlock - 1]));
            for (int i = 0; i < kAdpcmSamplesPerBlock; ++i) {
                // The 1 skips sox's header sample of this block. Sample 0 of block 1 is thus at
                // byte 2 * (249 + 1) = 500.
                const int at = 2 * (b * perBlock + 1 + i);
                // Going through uint8_t stops a low byte of 0x80 or more from being sign-extended
                // over the high byte.
                const int16_t expected = int16_t(uint16_t(uint8_t(ref[at]) | uint8_t(ref[at + 1]) << 8));
                // Counting instead of comparing here makes a failure report how many samples
                // differ, not just the first.
                mismatches += ours[i] != expected;
            }
        }
        QCOMPARE(mismatches, 0L);
    }

    void edgeCases_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<int>("count");
        QTest::addColumn<QVector<int>>("expectedStart");  // the first samples
        QTest::addColumn<int>("expectedLast");             // the return value
        QTest::addColumn<int>("expectedWritten");

        // Code 0 at step 7 adds 7 >> 3 = 0, and the index cannot fall below 0, so the predictor is
        // repeated 248 times.
        QTest::newRow("all zero data at index 0") << block(1000, 0, QByteArray()) << 248
                                                  << QVector<int>(248, 1000) << 1000 << 248;
        // Low nibble 7 first: +11 (7 + 3 + 1) at step 7; then 0 at index 8 (step 16): +2.
        QTest::newRow("low nibble first") << block(0, 0, QByteArray("\x07")) << 2 << QVector<int>{11, 13} << 13 << 2;
        QTest::newRow("clamped at 32767") << block(32767, 88, QByteArray("\x77")) << 2
                                          << QVector<int>{32767, 32767} << 32767 << 2;
        QTest::newRow("clamped at -32768") << block(-32768, 88, QByteArray("\xFF")) << 2
                                           << QVector<int>{-32768, -32768} << -32768 << 2;
        // Index 88 + 4 stays 88: the next code 9 subtracts 4095 + 8191 at step 32767.
        QTest::newRow("index stays at 88") << block(0, 88, QByteArray("\x94")) << 2 << QVector<int>{32767, 20481}
                                           << 20481 << 2;
        // An odd count ends after the low nibble. Code 1 at step 32767 adds 4095 + 8191 = 12286,
        // which shows that the index was limited to 88.
        QTest::newRow("header index 200 read as 88") << block(0, 200, QByteArray("\x01")) << 1
                                                     << QVector<int>{12286} << 12286 << 1;
        // Code 1 at step 7 adds 0 + 1, and the second code adds the same because the step has not
        // changed.
        QTest::newRow("index 0 - 1 stays 0") << block(0, 0, QByteArray("\x11")) << 2 << QVector<int>{1, 2} << 2 << 2;
        QTest::newRow("count zero returns the predictor") << block(-1234, 5, QByteArray("\x77")) << 0 << QVector<int>{}
                                                          << -1234 << 0;
        QTest::newRow("negative count") << block(77, 5, QByteArray()) << -5 << QVector<int>{} << 77 << 0;
        // Only the first sample is listed; the return value and the marker check cover the end of
        // the block.
        QTest::newRow("count capped at one block") << block(5, 0, QByteArray()) << 100000 << QVector<int>{5} << 5
                                                   << 248;
    }

    void edgeCases()
    {
        QFETCH(QByteArray, block);
        QFETCH(int, count);
        QFETCH(QVector<int>, expectedStart);
        QFETCH(int, expectedLast);
        QFETCH(int, expectedWritten);
        const int16_t fill = 0x5A5A;
        // 400 samples is more than the 248 of a block, so a decoder that ignored its cap would
        // overwrite markers that are checked below.
        std::vector<int16_t> out(400, fill);
        const int last = decodeImaAdpcmBlock(reinterpret_cast<const uint8_t*>(block.constData()), out.data(), count);
        QCOMPARE(last, expectedLast);
        for (int i = 0; i < expectedStart.size(); ++i)
            QCOMPARE(int(out[size_t(i)]), expectedStart[i]);
        for (size_t i = size_t(expectedWritten); i < out.size(); ++i)
            QCOMPARE(out[i], fill);
        // Skipped when nothing is written, as the index would wrap below zero; the return value is
        // then the header predictor.
        if (expectedWritten > 0)
            QCOMPARE(int(out[size_t(expectedWritten) - 1]), expectedLast);
    }
};

QTEST_GUILESS_MAIN(TestAdpcmDecoder)
#include "test_adpcm_decoder.moc"
