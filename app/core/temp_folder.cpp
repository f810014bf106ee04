#include "core/temp_folder.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes `path` a private folder of ours; false when something else is in its place.
bool ensurePrivateFolder(const QByteArray &path)
{
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    return (st.st_mode & 077) == 0 || chmod(path.constData(), 0700) == 0;
}

// The system's temporary folder, or (when TMPDIR names no folder, which leaves Qt with an
// empty location) a folder of this user in the cache folder, so that nothing is ever made
// at the filesystem root.
QByteArray temporaryBase()
{
    const QString system = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    struct stat st {};
    if (system.startsWith(QLatin1Char('/')) && stat(QFile::encodeName(system).constData(), &st) == 0 &&
        S_ISDIR(st.st_mode))
        return QFile::encodeName(system);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QByteArray ours = QFile::encodeName(cache + QStringLiteral("/trelvin2022"));
    if (!cache.startsWith(QLatin1Char('/')) || !QDir().mkpath(cache) || !ensurePrivateFolder(ours)) {
        qWarning().noquote() << "the system temporary folder" << qEnvironmentVariable("TMPDIR")
                             << "is not a folder, nor can the cache folder hold one: no temporary folder";
        return QByteArray();
    }
    qWarning().noquote() << "the system temporary folder" << qEnvironmentVariable("TMPDIR")
                         << "is not a folder; using" << QFile::decodeName(ours);
    return ours;
}

} // namespace

QString privateTempFolder()
{
    const QByteArray base = temporaryBase();
    if (base.isEmpty())
        return QString();
    const QByteArray user = base + "/trevanta-" + QByteArray::number(uint(getuid()));
    const QByteArray folder = user + "/trevanta_tmp";
    if (!ensurePrivateFolder(user) || !ensurePrivateFolder(folder)) {
        qWarning().noquote() << "the temporary folder is not a private folder of this user; not used:"
                             << QFile::decodeName(folder);
        return QString();
    }
    return QFile::decodeName(folder);
}
