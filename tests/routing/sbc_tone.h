#pragma once
// Real SBC frames as the mouse sends them (16 kHz mono, 16 blocks, 8 subbands, bitpool 12,
// 32 bytes each), made at test time with Debian's sox and sbcenc.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace sbctone {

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

// `seconds` of a two-tone signal as SBC frames; empty with *error set when a tool failed.
inline QByteArray frames(double seconds, QString *error)
{
    QTemporaryDir dir;
    const QString au = dir.filePath("tone.au");
    const QString sbc = dir.filePath("tone.sbc");
    if (!run("sox", {"-n", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "au", au, "synth",
                     QString::number(seconds), "sine", "440", "sine", "1250", "remix", "-", "gain", "-6"},
             QString(), error)
        || !run("sbcenc", {"-s", "8", "-B", "16", "-b", "12", au}, sbc, error))
        return QByteArray();
    QFile f(sbc);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = "no sbcenc output";
        return QByteArray();
    }
    return f.readAll();
}

} // namespace sbctone
