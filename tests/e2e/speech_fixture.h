#pragma once
// Real speech in the mouse's format, made at test time: espeak-ng speaks a sentence, sox
// resamples it to 16 kHz mono, sbcenc encodes it as the mouse does (8 subbands, 16 blocks,
// bitpool 12: 32-byte frames).

#include "sbc_tone.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace speech {

inline QByteArray sbcFrames(const QString &sentence, QString *error)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("speech.wav");
    const QString au = dir.filePath("speech.au");
    const QString sbc = dir.filePath("speech.sbc");
    if (!sbctone::run("espeak-ng", {"-w", wav, sentence}, QString(), error)
        || !sbctone::run("sox", {wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "au", au},
                         QString(), error)
        || !sbctone::run("sbcenc", {"-s", "8", "-B", "16", "-b", "12", au}, sbc, error))
        return QByteArray();
    QFile f(sbc);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = "no sbcenc output";
        return QByteArray();
    }
    return f.readAll();
}

} // namespace speech
