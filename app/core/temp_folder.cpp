#include "core/temp_folder.h"

#include <QByteArray>
#include <QDebug>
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

} // namespace

QString privateTempFolder()
{
    const QByteArray system = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
    const QByteArray user = system + "/trevanta-" + QByteArray::number(uint(getuid()));
    const QByteArray folder = user + "/trevanta_tmp";
    if (!ensurePrivateFolder(user) || !ensurePrivateFolder(folder)) {
        qWarning().noquote() << "the temporary folder is not a private folder of this user; not used:"
                             << QFile::decodeName(folder);
        return QString();
    }
    return QFile::decodeName(folder);
}
