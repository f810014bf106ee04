#pragma once
// Real audio in the mouse's SBC format (16 kHz mono, 8 subbands, 16 blocks, bitpool 12:
// 32-byte frames), made at test time with Debian's sox, espeak-ng and sbcenc.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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

} // namespace refaudio
