#pragma once
// Real audio in the mouse's SBC format (16 kHz mono, 8 subbands, 16 blocks, bitpool 12:
// 32-byte frames), made at test time with Debian's sox, espeak-ng and sbcenc; and in its
// IMA ADPCM format (128-byte blocks), encoded here against our own block decoder.

#include "codec/adpcm_decoder.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

namespace refaudio {

inline constexpr int kFrameBytes = 32;
inline constexpr int kPcmBytesPerFrame = 256;

inline bool run(const QString &program, const QStringList &args, const QString &stdoutPath, QString *error)
{
    QProcess p;
    if (!stdoutPath.isEmpty())
        p.setStandardOutputFile(stdoutPath);
    p.start(program, args);
    if (!p.waitForStarted(30000) || !p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit
        || p.exitCode() != 0) {
        *error = program + " " + args.join(' ') + ": " + QString::fromLocal8Bit(p.readAllStandardError());
        p.kill();
        p.waitForFinished(5000);
        return false;
    }
    return true;
}

// The 16 kHz mono .au file `au` encoded as the mouse does; empty with *error set on failure.
inline QByteArray encodeSbc(const QString &au, QString *error)
{
    QTemporaryDir dir;
    const QString sbc = dir.filePath("audio.sbc");
    if (!run("sbcenc", {"-s", "8", "-B", "16", "-b", "12", au}, sbc, error))
        return QByteArray();
    QFile f(sbc);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = "no sbcenc output";
        return QByteArray();
    }
    return f.readAll();
}

// `seconds` of a two-tone signal as SBC frames; empty with *error set when a tool failed.
inline QByteArray toneSbc(double seconds, QString *error)
{
    QTemporaryDir dir;
    const QString au = dir.filePath("tone.au");
    if (!run("sox", {"-n", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "au", au, "synth",
                     QString::number(seconds), "sine", "440", "sine", "1250", "remix", "-", "gain", "-6"},
             QString(), error))
        return QByteArray();
    return encodeSbc(au, error);
}

// `sentence` spoken by espeak-ng, resampled to 16 kHz mono, as SBC frames; empty with *error
// set when a tool failed.
inline QByteArray speechSbc(const QString &sentence, QString *error)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("speech.wav");
    const QString au = dir.filePath("speech.au");
    if (!run("espeak-ng", {"-w", wav, sentence}, QString(), error)
        || !run("sox", {wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "au", au}, QString(),
                error))
        return QByteArray();
    return encodeSbc(au, error);
}

// `sentence` spoken by espeak-ng as 16 kHz mono 16-bit little-endian PCM; empty with *error
// set when a tool failed.
inline QByteArray speechPcm(const QString &sentence, QString *error)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("speech.wav");
    const QString raw = dir.filePath("speech.raw");
    if (!run("espeak-ng", {"-w", wav, sentence}, QString(), error)
        || !run("sox", {wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-L", "-t", "raw", raw},
                QString(), error))
        return QByteArray();
    QFile f(raw);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// PCM as the mouse's IMA ADPCM blocks (248 samples each; a short tail is left out). Each code
// is the one whose decoded sample comes nearest, found by decoding it: the decoder is the
// reference, so the blocks decode to an approximation of the speech.
inline QByteArray adpcmBlocks(const QByteArray &pcm)
{
    const auto *samples = reinterpret_cast<const int16_t *>(pcm.constData());
    const int count = pcm.size() / 2 / kAdpcmSamplesPerBlock * kAdpcmSamplesPerBlock;
    QByteArray out;
    int predictor = 0;
    int index = 0;
    for (int first = 0; first < count; first += kAdpcmSamplesPerBlock) {
        QByteArray block(kAdpcmBlockBytes, '\0');
        block[0] = char(predictor & 0xFF);
        block[1] = char((predictor >> 8) & 0xFF);
        block[2] = char(index);
        for (int n = 0; n < kAdpcmSamplesPerBlock; ++n) {
            int best = 0;
            int bestSample = 0;
            for (int code = 0; code < 16; ++code) {
                const uint8_t probe[5] = {uint8_t(predictor & 0xFF), uint8_t((predictor >> 8) & 0xFF), uint8_t(index), 0,
                                          uint8_t(code)};
                int16_t sample = 0;
                decodeImaAdpcmBlock(probe, &sample, 1);
                if (code == 0 || std::abs(sample - samples[first + n]) < std::abs(bestSample - samples[first + n])) {
                    best = code;
                    bestSample = sample;
                }
            }
            block[4 + n / 2] = char(uint8_t(block[4 + n / 2]) | (n & 1 ? best << 4 : best));
            predictor = bestSample;
            const int magnitude = best & 7;
            index = std::clamp(index + (magnitude < 4 ? -1 : (magnitude - 3) * 2), 0, 88);
        }
        out += block;
    }
    return out;
}

} // namespace refaudio
