// libFuzzer target: the update manifest reader and the address -> install target mapping.
// Every mapped target must stay inside the install folder.

#include "update/install_target.h"
#include "update/update_manifest.h"

#include <QDir>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

namespace {
void checkTarget(const QString &address)
{
    const InstallTarget target = installTargetOf(address);
    if (target.kind != InstallTarget::TopLevel && target.kind != InstallTarget::SubFolder) {
        if (!target.relativePath.isEmpty())
            std::abort();
        return;
    }
    const QString root = QStringLiteral("/install");
    const QString joined = root + QLatin1Char('/') + target.relativePath;
    // Inside the folder, and no piece that a file system would read as a step elsewhere.
    if (!isContainedRelativePath(target.relativePath) || QDir::cleanPath(joined) != joined
        || !joined.startsWith(root + QLatin1Char('/')))
        std::abort();
    if (target.kind == InstallTarget::TopLevel && target.relativePath != target.name)
        std::abort();
    // A name whose path part, decoded, holds a "/" is a path the server meant, not a file name.
    const QString pathPart = target.name.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
    if (QUrl::fromPercentEncoding(pathPart.toUtf8()).contains(QLatin1Char('/')))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const ManifestReading reading = readUpdateManifest(bytes);
    for (const ReleaseFile &file : releaseFiles(reading.manifest))
        checkTarget(file.url);
    // The bytes as one address too, so the mapping is explored without JSON around it.
    checkTarget(QString::fromUtf8(bytes));
    return 0;
}
