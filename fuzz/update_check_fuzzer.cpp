// libFuzzer target: the update check's reading of a manifest and its version comparison.
// The answer must be consistent (an update only after a read manifest, "mandatory" only
// with an update) and the comparison a strict order.

#include "update/update_check.h"
#include "update/update_manifest.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const ManifestReading reading = readUpdateManifest(bytes);
    const UpdateCheckAnswer answer = updateCheckAnswer(reading, QStringLiteral("4.0.18"));
    if ((answer.needUpdate == 1 && answer.checkSuccess != 1) || (answer.mandatory && answer.needUpdate != 1))
        std::abort();
    if (answer.needUpdate == 1 && !isNewerVersion(reading.manifest.latestVersion, QStringLiteral("4.0.18")))
        std::abort();

    // The bytes as two versions split at the first newline.
    const QString text = QString::fromUtf8(bytes);
    const int cut = text.indexOf(QLatin1Char('\n'));
    const QString a = cut < 0 ? text : text.left(cut);
    const QString b = cut < 0 ? QStringLiteral("4.0.18") : text.mid(cut + 1);
    if (isNewerVersion(a, a) || (isNewerVersion(a, b) && isNewerVersion(b, a)))
        std::abort();
    return 0;
}
