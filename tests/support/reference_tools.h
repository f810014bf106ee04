#pragma once
// Runs Debian's reference tools (sox, sbcenc, sbcdec) for the tests of the decoders and of the decoded streams.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace reftools {

inline bool have(const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

// Runs program; on success returns true and, when stdoutPath is set, leaves its standard output there.
inline bool run(const QString& program, const QStringList& args, QString* error,
                const QString& stdoutPath = QString())
{
    QProcess p;
    if (!stdoutPath.isEmpty())
        p.setStandardOutputFile(stdoutPath);
    p.start(program, args);
    if (!p.waitForStarted(30000) || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        *error = program + " did not run or finish";
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QString("%1 %2 failed (%3): %4")
                     .arg(program, args.join(' '))
                     .arg(p.exitCode())
                     .arg(QString::fromLocal8Bit(p.readAllStandardError()));
        return false;
    }
    return true;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// 16-bit big-endian linear PCM of a Sun .au file (the header's size field may be "unknown").
inline bool readAuPcm(const QString& path, std::vector<int16_t>* samples)
{
    const QByteArray au = readAll(path);
    if (au.size() < 24 || !au.startsWith(".snd"))
        return false;
    auto be32 = [&](int at) {
        return uint32_t(uint8_t(au[at])) << 24 | uint32_t(uint8_t(au[at + 1])) << 16 |
               uint32_t(uint8_t(au[at + 2])) << 8 | uint32_t(uint8_t(au[at + 3]));
    };
    const uint32_t offset = be32(4);
    if (be32(12) != 3 || offset > uint32_t(au.size()))
        return false;
    samples->clear();
    for (int i = int(offset); i + 1 < au.size(); i += 2)
        samples->push_back(int16_t(uint16_t(uint8_t(au[i]) << 8 | uint8_t(au[i + 1]))));
    return true;
}

}  // namespace reftools
