// The SBC decoder against Debian's reference codec tools: streams made at test time with sox and sbcenc
// over the whole configuration matrix, decoded by sbcdec and by ours; plus the decoder's own contract
// (return codes, messages, capacity, reset per call) on the mouse's frames, and a stream decoded in pieces.
#include "codec/sbc_decoder.h"
#include "reference_tools.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

// Encodes generated audio with sbcenc, decodes the same bytes with sbcdec and with the decoder
// under test, and compares the PCM within a small tolerance. Qt Test runs initTestCase before the
// data functions, and this order matters: it makes the two mono streams from which the later rows
// cut and damage their frames. Generated sources are cached for the whole run, and the matrix rows
// add their differences to totals that are printed at the end. The contract tests also check
// return codes, byte counts and memory beyond the capacity.
Q_DECLARE_METATYPE(std::vector<int16_t>)

namespace {

// sbcdec runs its synthesis window in coarser fixed point than ours: fitted to its output, its window
// deviates from the codec's prototype by up to ~7e-6 per tap (and not symmetrically, as the prototype
// is). The two decoders therefore differ by a few LSB, growing with the level: up to ~3 LSB on
// speech-level mouse audio and ~11 LSB next to full scale. A decoding fault (bit allocation, joint
// stereo, a wrong table entry, wrap-around instead of clamping) differs by hundreds or thousands.
constexpr int kMaxDifference = 16;
// Catches a small error spread over the whole signal: a constant offset of 6 LSB would pass the
// per-sample limit but gives an rms of 6.
constexpr double kMaxRmsDifference = 5.0;

// The two counts can be added up over several comparisons; maxDiff and rms can only be combined by
// taking the larger.
struct Comparison {
    int maxDiff = 0;
    double rms = 0;
    long identical = 0;
    long count = 0;
};

// The length comes from ref, so ours must hold at least as many samples; callers compare the sizes
// first. Differences of 0, 3 and 4 give maxDiff 4, identical 1 and rms sqrt(25 / 3), about 2.89.
Comparison compare(const int16_t* ours, const std::vector<int16_t>& ref)
{
    Comparison c;
    double sum = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        int d = std::abs(int(ours[i]) - int(ref[i]));
        c.maxDiff = std::max(c.maxDiff, d);
        c.identical += d == 0;
        // Squared as double, since a difference of up to 65535 would overflow int when squared.
        sum += double(d) * d;
    }
    c.count = long(ref.size());
    c.rms = ref.empty() ? 0 : std::sqrt(sum / double(ref.size()));
    return c;
}

// Captures what the code under test prints to standard output.
class StdoutCapture {
public:
    // Redirects descriptor 1 itself, so both stdio output and direct writes are caught. The flush
    // comes first so that text already buffered still goes to the real output.
    StdoutCapture()
    {
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = dup(STDOUT_FILENO);
        dup2(fileno(file_), STDOUT_FILENO);
    }
    // Restores standard output and closes both handles, so it must be called exactly once per
    // capture.
    QByteArray finish()
    {
        // Text still in the stdio buffer has to reach the temporary file before the descriptor is
        // switched back.
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        QByteArray text;
        // The redirected descriptor shares its file offset with file_, so after the writes the
        // position is at the end.
        std::rewind(file_);
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
            text.append(buf, int(n));
        std::fclose(file_);
        return text;
    }

private:
    std::FILE* file_;
    int saved_;
};

// CRC-8 of a frame (polynomial x^8 + x^4 + x^3 + x^2 + 1, initial 0x0F), bit by bit: bytes 1 and 2,
// then sideBits bits from byte 4 on.
uint8_t referenceCrc(const QByteArray& frame, int sideBits)
{
    std::vector<int> bits;
    // Byte 0, the sync byte, and byte 3, the CRC itself, are not part of the checksum.
    for (int byte : {1, 2})
        for (int b = 7; b >= 0; --b)
            bits.push_back((uint8_t(frame[byte]) >> b) & 1);
    for (int i = 0; i < sideBits; ++i)
        bits.push_back((uint8_t(frame[4 + i / 8]) >> (7 - i % 8)) & 1);
    int crc = 0x0F;
    for (int bit : bits) {
        int top = (crc >> 7) & 1;
        crc = (crc << 1) & 0xFF;
        // The outgoing top bit is combined with the message bit, so no zero bits need to be
        // appended. From 0x0F, a 0 bit gives 0x1E and a 1 bit gives 0x1E ^ 0x1D = 0x03.
        if (top != bit)
            crc ^= 0x1D;
    }
    return uint8_t(crc);
}

}  // namespace

class TestSbcDecoder : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Maps a source's file name to its full path; an entry is made only after sox has succeeded.
    std::map<QString, QString> sources_;
    QByteArray mouseFrames_;  // the mouse's format, moderate level
    QByteArray loudFrames_;   // the mouse's format, full-scale square waves
    // Only maxDiff and rms are used here, and the two maxima may come from different rows.
    Comparison worst_;
    long identical_ = 0, compared_ = 0;
    // Filled by the row "mouse format bitpool 12"; its count stays 0 when that row does not run.
    Comparison mouse_;

    QString path(const QString& name) const { return dir_.filePath(name); }

    // A 0.5 s test signal: gliding sines (a different one per channel) under noise, or full-scale
    // square waves that overshoot after coding.
    QString source(int rate, int channels, bool loud)
    {
        const QString name = QString("src-%1-%2-%3.au").arg(rate).arg(channels).arg(loud ? "loud" : "mod");
        auto it = sources_.find(name);
        if (it != sources_.end())
            return it->second;
        QStringList args = {"-n", "-r", QString::number(rate), "-c", QString::number(channels), "-b", "16",
                            "-e", "signed-integer", path(name), "synth", "0.5"};
        // Keeps the sweep below half the sample rate: 7500 Hz at 16000, and 15000 Hz at the three
        // higher rates.
        const int top = std::min(rate / 2 - 500, 15000);
        if (loud)
            args << "square" << "250" << "square" << "330" << "gain" << "-n";
        else
            args << "sine" << QString("200-%1").arg(top) << "sine" << QString("%1-150").arg(top / 2)
                 << "synth" << "0.5" << "pinknoise" << "mix" << "gain" << "-4";
        QString error;
        // An empty string reports failure. Nothing is cached then, so a later call tries again.
        if (!reftools::run("sox", args, &error))
            return QString();
        sources_[name] = path(name);
        return path(name);
    }

    // The output path goes to run() and not onto sbcenc's command line. An empty result means the
    // encoder failed or wrote nothing, so callers check for it.
    QByteArray encode(const QString& au, const QStringList& options, const QString& name)
    {
        QString error;
        const QString out = path(name + ".sbc");
        if (!reftools::run("sbcenc", options + QStringList{au}, &error, out))
            return QByteArray();
        return reftools::readAll(out);
    }

    // Returns false when any step fails, including a short write, so that sbcdec is not given a
    // truncated stream. The name must differ between streams whose files should both be kept.
    bool referenceDecode(const QByteArray& frames, const QString& name, std::vector<int16_t>* pcm)
    {
        const QString in = path(name + ".ref.sbc");
        const QString out = path(name + ".ref.au");
        QFile f(in);
        if (!f.open(QIODevice::WriteOnly) || f.write(frames) != frames.size())
            return false;
        f.close();
        QString error;
        if (!reftools::run("sbcdec", {"-f", out, in}, &error))
            return false;
        return reftools::readAuPcm(out, pcm);
    }

    static std::vector<int16_t> decodeAll(const QByteArray& frames, int* result)
    {
        // Far more room than needed, so that capacity does not end the run: the mouse's 32-byte
        // frame yields 128 samples, and 64 samples are reserved per input byte.
        std::vector<int16_t> pcm(size_t(frames.size()) * 64 + 64);
        // If the decoder leaves the length untouched, -1 turns into an empty vector below.
        int written = -1;
        *result = sbcDecode(reinterpret_cast<const uint8_t*>(frames.constData()), frames.size(),
                            reinterpret_cast<char*>(pcm.data()), int(pcm.size() * 2), &written);
        pcm.resize(size_t(std::max(written, 0)) / 2);
        return pcm;
    }

    void record(const Comparison& c)
    {
        worst_.maxDiff = std::max(worst_.maxDiff, c.maxDiff);
        worst_.rms = std::max(worst_.rms, c.rms);
        identical_ += c.identical;
        compared_ += c.count;
    }

private slots:
    void initTestCase()
    {
        // Checked first, because a missing tool would otherwise only show up as an empty stream.
        for (const char* tool : {"sox", "sbcenc", "sbcdec"})
            QVERIFY2(reftools::have(tool), qPrintable(QString("%1 is missing (scripts/packages.txt)").arg(tool)));
        QVERIFY(dir_.isValid());
        const QStringList mouse = {"-s", "8", "-B", "16", "-b", "12"};
        mouseFrames_ = encode(source(16000, 1, false), mouse, "mouse");
        loudFrames_ = encode(source(16000, 1, true), mouse, "loud");
        // A frame is 4 header bytes, 4 bytes of scale factors and 16 * 12 / 8 = 24 bytes of
        // samples, 32 in all. The data functions cut frames at these multiples.
        QVERIFY(mouseFrames_.size() >= 10 * 32);
        QVERIFY(loudFrames_.size() >= 10 * 32);
        // 0x31 stands for 16 kHz, 16 blocks, mono, loudness allocation and 8 subbands, and 0x0C is
        // bitpool 12. Other settings would invalidate the offsets used in the later rows.
        QCOMPARE(mouseFrames_.left(3), QByteArray("\x9C\x31\x0C"));
        // A sync byte at offset 32 confirms the frame length.
        QCOMPARE(mouseFrames_[32], '\x9C');
    }

    void matchesReferenceDecoder_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("subbands");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("snr");
        QTest::addColumn<int>("bitpool");
        QTest::addColumn<bool>("loud");
        const char* modeNames[] = {"mono", "dual", "stereo", "joint"};
        const int bitpools[] = {2, 7, 12, 19, 26, 35, 53, 64, 100, 250};
        // Runs on across all the loops. Ten bitpools against eight pairs of mode and allocation
        // shift the pairing from group to group, so each pair meets several bitpools in 256 rows.
        int row = 0;
        for (int rate : {16000, 32000, 44100, 48000})
            for (int blocks : {4, 8, 12, 16})
                for (int subbands : {4, 8})
                    for (int mode = 0; mode < 4; ++mode)
                        for (bool snr : {false, true}) {
                            // The largest bitpool the format allows: 64 for mono with 4 subbands,
                            // 256 for stereo with 8. A listed 250 is therefore cut to 64 in the
                            // first case and kept in the second.
                            const int limit = (mode < 2 ? 16 : 32) * subbands;
                            const int bitpool = std::min(bitpools[row++ % 10], limit);
                            QTest::addRow("%d Hz %s %dx%d %s bitpool %d", rate, modeNames[mode], blocks, subbands,
                                          snr ? "snr" : "loudness", bitpool)
                                << rate << blocks << subbands << mode << snr << bitpool << false;
                        }
        // The mouse's format over its bitpool range, and loud signals that overshoot on every mode.
        for (int bitpool : {2, 8, 12, 16, 24, 32, 48, 64, 96, 128})
            QTest::addRow("mouse format bitpool %d", bitpool) << 16000 << 16 << 8 << 0 << false << bitpool << false;
        for (int mode = 0; mode < 4; ++mode)
            QTest::addRow("loud %s", modeNames[mode]) << 44100 << 16 << 8 << mode << false << 53 << true;
        QTest::addRow("loud mouse format") << 16000 << 16 << 8 << 0 << false << 12 << true;
    }

    void matchesReferenceDecoder()
    {
        QFETCH(int, rate);
        QFETCH(int, blocks);
        QFETCH(int, subbands);
        QFETCH(int, mode);
        QFETCH(bool, snr);
        QFETCH(int, bitpool);
        QFETCH(bool, loud);
        // Mode 0 needs a mono source and the others two channels. Plain stereo, mode 2, has no
        // option of its own below.
        const QString au = source(rate, mode == 0 ? 1 : 2, loud);
        QVERIFY(!au.isEmpty());
        QStringList options = {"-s", QString::number(subbands), "-B", QString::number(blocks), "-b",
                               QString::number(bitpool)};
        if (mode == 1)
            options << "-d";
        if (mode == 3)
            options << "-j";
        if (snr)
            options << "-S";
        // The row's tag makes the file names unique, with the spaces replaced.
        const QString name = QString("m%1").arg(QTest::currentDataTag()).replace(' ', '_');
        const QByteArray frames = encode(au, options, name);
        QVERIFY(!frames.isEmpty());

        SbcHeader h;
        // Confirms that sbcenc used the requested settings; otherwise the row would pass while
        // testing another format.
        QCOMPARE(SbcParseHeader(reinterpret_cast<const uint8_t*>(frames.constData()), frames.size(), &h), 0);
        QCOMPARE(sbcSampleRate(h), rate);
        QCOMPARE(sbcBlockCount(h), blocks);
        QCOMPARE(sbcSubbandCount(h), subbands);
        QCOMPARE(h.channelMode, mode);
        QCOMPARE(h.allocationMethod, snr ? 1 : 0);
        QCOMPARE(h.bitpool, bitpool);
        QCOMPARE(frames.size() % SbcFrameLength(h), 0);

        std::vector<int16_t> ref;
        QVERIFY(referenceDecode(frames, name, &ref));
        int result = -9;
        const std::vector<int16_t> ours = decodeAll(frames, &result);
        QCOMPARE(result, 0);
        QCOMPARE(ours.size(), ref.size());
        // Checks the length against the header as well, independently of sbcdec. A mouse frame
        // gives 256 bytes, which is 128 samples.
        QCOMPARE(ours.size(), size_t(frames.size() / SbcFrameLength(h) * sbcPcmBytesPerFrame(h) / 2));

        const Comparison c = compare(ours.data(), ref);
        // Recorded before the tolerance check, so that a failing row still counts in the final
        // summary.
        record(c);
        if (QByteArray(QTest::currentDataTag()) == "mouse format bitpool 12")
            mouse_ = c;
        // A loud row that missed either rail would not exercise clamping at all.
        if (loud) {
            QVERIFY(*std::max_element(ours.begin(), ours.end()) == 32767);
            QVERIFY(*std::min_element(ours.begin(), ours.end()) == -32768);
        }
        QVERIFY2(c.maxDiff <= kMaxDifference && c.rms <= kMaxRmsDifference,
                 qPrintable(QString("max difference %1 LSB, rms %2").arg(c.maxDiff).arg(c.rms)));
    }

    // sbcDecode's contract on the mouse's frames. Every case runs twice: the second call must give
    // the same result, since each call starts from a cleared synthesis history.
    void decodeRun_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("nullInput");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("expectedResult");
        QTest::addColumn<int>("expectedBytes");  // -1: outLen left untouched
        QTest::addColumn<int>("referenceFrames");  // leading frames whose sbcdec output ours must match
        QTest::addColumn<bool>("saturates");

        const QByteArray m = mouseFrames_;
        const int big = 10 * 1024 * 1024;
        // Byte 3 of a frame is its CRC, so this damages only the second of three frames and the
        // first must still come out.
        QByteArray badCrc = m.left(96);
        badCrc[32 + 3] = char(badCrc[32 + 3] ^ 0x01);
        QByteArray badFirstCrc = m.left(96);
        badFirstCrc[3] = char(badFirstCrc[3] ^ 0x80);
        QByteArray noSync = m.left(96);
        noSync[0] = 0x00;
        // A valid frame with a bitpool above the mono 8-subband limit of 128.
        QByteArray hugeBitpool = m.left(4 + 4 + 16 * 200 / 8);
        hugeBitpool[2] = char(200);
        // The bitpool byte is covered by the CRC. With the checksum recalculated, the bitpool is
        // the reason for stopping; 32 side bits are 8 scale factors of 4 bits.
        hugeBitpool[3] = char(referenceCrc(hugeBitpool, 32));
        // The second frame is re-encoded with bitpool 10: another length ends the run.
        QByteArray otherLength = m.left(32);
        {
            // Bitpool 10 gives 4 + 4 + 20 = 28 bytes. The frame gets a matching CRC, and an
            // ordinary frame follows it to show that decoding does not resume.
            QByteArray second = m.mid(32, 4 + 4 + 16 * 10 / 8);
            second[2] = 10;
            second[3] = char(referenceCrc(second, 32));
            otherLength += second + m.mid(64, 32);
        }

        QTest::newRow("three frames") << m.left(96) << false << big << 0 << 768 << 3 << false;
        QTest::newRow("whole stream") << m << false << big << 0 << m.size() / 32 * 256 << m.size() / 32 << false;
        QTest::newRow("bad CRC in frame 2") << badCrc << false << big << 0 << 256 << 1 << false;
        // A bad CRC in the very first frame still returns 0, with an output length of 0, whereas a
        // wrong sync byte returns -3 and leaves the length alone.
        QTest::newRow("bad CRC in frame 1") << badFirstCrc << false << big << 0 << 0 << 0 << false;
        QTest::newRow("first byte 0x00") << noSync << false << big << -3 << -1 << 0 << false;
        // 84 bytes are two frames and 20 bytes over; the incomplete tail is dropped without an
        // error.
        QTest::newRow("20-byte tail") << m.left(84) << false << big << 0 << 512 << 2 << false;
        QTest::newRow("only a short frame") << m.left(31) << false << big << 0 << 0 << 0 << false;
        QTest::newRow("two sync bytes") << QByteArray("\x9C\x31") << false << big << 0 << 0 << 0 << false;
        QTest::newRow("empty input") << QByteArray() << false << big << -1 << -1 << 0 << false;
        QTest::newRow("null input") << m.left(96) << true << big << -2 << -1 << 0 << false;
        // Only whole frames are written: 640 / 256 = 2.5 gives two frames, 512 bytes.
        QTest::newRow("capacity for 2.5 frames") << m.left(96) << false << 640 << 0 << 512 << 2 << false;
        QTest::newRow("capacity one byte short") << m.left(96) << false << 767 << 0 << 512 << 2 << false;
        QTest::newRow("capacity zero") << m.left(96) << false << 0 << 0 << 0 << 0 << false;
        QTest::newRow("bitpool above the limit") << hugeBitpool << false << big << 0 << 0 << 0 << false;
        QTest::newRow("frame of another length") << otherLength << false << big << 0 << 256 << 1 << false;
        QTest::newRow("saturation") << loudFrames_ << false << big << 0 << loudFrames_.size() / 32 * 256
                                    << loudFrames_.size() / 32 << true;
    }

    void decodeRun()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, nullInput);
        QFETCH(int, capacity);
        QFETCH(int, expectedResult);
        QFETCH(int, expectedBytes);
        QFETCH(int, referenceFrames);
        QFETCH(bool, saturates);

        const int guard = 4096;
        const char fill = char(0xA5);
        std::vector<std::vector<char>> outputs;
        for (int call = 0; call < 2; ++call) {
            // The guard bytes after the capacity are handed over without being announced, so an
            // overrun lands in them and is found by the fill check.
            std::vector<char> out(size_t(capacity) + guard, fill);
            // An unlikely value that shows whether the decoder stored a length; the error rows
            // expect it unchanged.
            int outLen = -12345;
            StdoutCapture capture;
            // The null row still passes a size of 96, which separates it from the empty-input row.
            const int result = sbcDecode(nullInput ? nullptr : reinterpret_cast<const uint8_t*>(input.constData()),
                                         input.size(), out.data(), capacity, &outLen);
            // Must come before the first check, since a failed check returns from the function and
            // would leave standard output redirected.
            const QByteArray printed = capture.finish();
            QCOMPARE(result, expectedResult);
            QVERIFY2(printed.isEmpty(), printed.constData()); // the caller reports errors
            QCOMPARE(outLen, expectedBytes < 0 ? -12345 : expectedBytes);
            QVERIFY2(std::all_of(out.begin() + capacity, out.end(), [&](char c) { return c == fill; }),
                     "wrote beyond the capacity");
            out.resize(size_t(std::max(outLen, 0)));
            outputs.push_back(out);
        }
        QVERIFY(outputs[0] == outputs[1]);

        if (referenceFrames > 0) {
            std::vector<int16_t> ref;
            // Only the leading frames expected to decode go to sbcdec, so it does not see the
            // damaged part.
            QVERIFY(referenceDecode(input.left(referenceFrames * 32), "edge", &ref));
            QCOMPARE(outputs[0].size(), ref.size() * 2);
            std::vector<int16_t> ours(ref.size());
            std::memcpy(ours.data(), outputs[0].data(), outputs[0].size());
            const Comparison c = compare(ours.data(), ref);
            QVERIFY2(c.maxDiff <= kMaxDifference, qPrintable(QString("max difference %1").arg(c.maxDiff)));
            if (saturates) {
                // Clamped, not wrapped: the loudest samples sit at the rails and still match sbcdec.
                QCOMPARE(*std::max_element(ours.begin(), ours.end()), int16_t(32767));
                QCOMPARE(*std::min_element(ours.begin(), ours.end()), int16_t(-32768));
            }
        }
    }

    // A stream decoded in pieces gives exactly what the whole stream gives in one call, whatever
    // else is decoded in between; reset() starts a new stream.
    void streamInPieces_data()
    {
        QTest::addColumn<int>("framesPerPiece");
        QTest::newRow("one frame") << 1;
        QTest::newRow("one notification") << 4;
        QTest::newRow("six notifications") << 24;
        // Pieces of 7 frames; when the total is not a multiple of 7, the last piece is shorter.
        QTest::newRow("uneven") << 7;
    }

    void streamInPieces()
    {
        QFETCH(int, framesPerPiece);
        const QByteArray& m = mouseFrames_;
        int result = 0;
        const std::vector<int16_t> whole = decodeAll(m, &result);
        QCOMPARE(result, 0);
        QCOMPARE(whole.size(), size_t(m.size() / 32 * 128));

        SbcStreamDecoder stream;  // a new decoder starts with a cleared history too
        // The first round uses the new decoder and the second the same object after reset().
        // Without that reset, history from the end of the stream would leak into the first
        // samples.
        for (int round = 0; round < 2; ++round) {
            if (round > 0)
                stream.reset();
            std::vector<int16_t> joined;
            for (int at = 0; at < m.size(); at += framesPerPiece * 32) {
                const QByteArray piece = m.mid(at, framesPerPiece * 32);
                // Four samples per input byte is exactly the 128 samples of a 32-byte frame; the
                // 64 are spare.
                std::vector<int16_t> out(size_t(piece.size()) * 4 + 64);
                int written = -1;
                QCOMPARE(stream.decode(reinterpret_cast<const uint8_t*>(piece.constData()), piece.size(),
                                       reinterpret_cast<char*>(out.data()), int(out.size() * 2), &written),
                         0);
                joined.insert(joined.end(), out.begin(), out.begin() + std::max(written, 0) / 2);
                // Its output is dropped; it is there to disturb any history that the stream object
                // shared with sbcDecode.
                decodeAll(loudFrames_.left(96), &result);  // another stream on the same thread
            }
            // Exact equality is right here, unlike against sbcdec, as both sides come from the
            // same arithmetic.
            QVERIFY2(joined == whole, qPrintable(QString("round %1").arg(round)));
        }
    }

    // SbcDecodeFrame's results on one mouse frame.
    void decodeFrame_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("len");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("expectedResult");
        QTest::addColumn<int>("expectedOutLen");
        const QByteArray f = mouseFrames_.left(32);
        QByteArray noSync = f;
        noSync[0] = char(0x9D);
        QByteArray badCrc = f;
        // Bytes 4 to 7 hold the scale factors, which the CRC covers, so this change must be
        // detected.
        badCrc[7] = char(badCrc[7] ^ 0x10);  // a scale factor
        QByteArray badSample = f;
        badSample[20] = char(badSample[20] ^ 0x10);  // samples are not covered by the CRC
        QTest::newRow("decoded") << f << 32 << 256 << 32 << 256;
        // With two frames in the buffer, the result is still 32 bytes consumed and one frame of
        // output.
        QTest::newRow("longer buffer") << mouseFrames_.left(64) << 64 << 1000 << 32 << 256;
        QTest::newRow("sample bits changed") << badSample << 32 << 256 << 32 << 256;
        // The array holds the full frame, but len says 31. On short input outLen keeps the
        // capacity passed in.
        QTest::newRow("one byte short") << f << 31 << 256 << kSbcShortInput << 256;
        QTest::newRow("header only") << f << 2 << 256 << kSbcShortInput << 256;
        // One byte below the 256 needed. Here outLen comes back as 128, neither the capacity nor
        // 0.
        QTest::newRow("capacity too small") << f << 32 << 255 << kSbcNoRoom << 128;
        QTest::newRow("no sync byte") << noSync << 32 << 256 << kSbcNoSync << 0;
        QTest::newRow("bad CRC") << badCrc << 32 << 256 << kSbcBadCrc << 0;
    }

    void decodeFrame()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, len);
        QFETCH(int, capacity);
        QFETCH(int, expectedResult);
        QFETCH(int, expectedOutLen);
        std::vector<int16_t> out(1024);
        // Capacity in bytes on the way in, result on the way out. The buffer's 2048 bytes exceed
        // the largest capacity in the rows, 1000.
        int outLen = capacity;
        SbcReset();
        QCOMPARE(SbcDecodeFrame(reinterpret_cast<const uint8_t*>(frame.constData()), len, out.data(), &outLen),
                 expectedResult);
        QCOMPARE(outLen, expectedOutLen);
    }

    void frameLength_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("expected");
        QTest::newRow("mouse") << QByteArray("\x9C\x31\x0C", 3) << 32;
        // 4 header bytes, 2 for four scale factors and 4 * 2 = 8 sample bits make 7. The explicit
        // length of 3 is needed because the header contains a zero byte.
        QTest::newRow("mono 4 blocks 4 subbands bitpool 2") << QByteArray("\x9C\x00\x02", 3) << 7;
        // Dual mode spends the bitpool on each channel: 4 + 8 + 16 * 2 * 32 / 8 = 140.
        QTest::newRow("dual 16x8 bitpool 32") << QByteArray("\x9C\x35\x20", 3) << 140;
        QTest::newRow("stereo 16x8 bitpool 53") << QByteArray("\x9C\xB9\x35", 3) << 118;
        // One byte more than plain stereo, for the joint flags of the 8 subbands: 4 + 8 + (8 + 16
        // * 53) / 8 = 119.
        QTest::newRow("joint 16x8 bitpool 53") << QByteArray("\x9C\xBD\x35", 3) << 119;
        // Sample bits are rounded up to whole bytes after the flags are added: 4 flags and 12
        // sample bits fill 2 bytes, so the length is 4 + 4 + 2 = 10.
        QTest::newRow("joint 4x4 bitpool 3") << QByteArray("\x9C\x0C\x03", 3) << 10;
    }

    void frameLength()
    {
        QFETCH(QByteArray, header);
        QFETCH(int, expected);
        SbcHeader h;
        QCOMPARE(SbcParseHeader(reinterpret_cast<const uint8_t*>(header.constData()), header.size(), &h), 0);
        QCOMPARE(SbcFrameLength(h), expected);
        // Two bytes stop short of the bitpool, so the header cannot be parsed.
        QCOMPARE(SbcParseHeader(reinterpret_cast<const uint8_t*>(header.constData()), 2, &h), -1);
    }

    void cleanupTestCase()
    {
        // Both counts are 0 when the matrix rows were not run, for example when a single test is
        // selected, and the percentages would then divide by zero.
        if (compared_ > 0)
            qInfo("against sbcdec: max difference %d LSB, worst rms %.3f, %.2f%% of %ld samples identical",
                  worst_.maxDiff, worst_.rms, 100.0 * double(identical_) / double(compared_), compared_);
        if (mouse_.count > 0)
            qInfo("mouse format (bitpool 12): max difference %d LSB, rms %.3f, %.2f%% identical", mouse_.maxDiff,
                  mouse_.rms, 100.0 * double(mouse_.identical) / double(mouse_.count));
    }
};

QTEST_GUILESS_MAIN(TestSbcDecoder)
#include "test_sbc_decoder.moc"
