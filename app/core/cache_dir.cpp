/*
 * Locates, cleans and recreates the browser's folder, keeping what the pages stored.
 * prepareBrowserCacheFolder clears first, then creates the folder and checks what really stands at
 * the path.
 */
#include "core/cache_dir.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

void clearCacheDir(const QString &path)
{
    const QFileInfo top(path);
    // Checked before QDir is used, because QDir would list the link's target.
    if (top.isSymLink()) {
        QFile::remove(top.absoluteFilePath());
        return;
    }
    QDir dir(path);
    if (!dir.exists())
        return;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !entry.isDir())
            QFile::remove(entry.absoluteFilePath());
        else if (entry.fileName() != QLatin1String("Local Storage"))
            clearCacheDir(entry.absoluteFilePath());
    }
    // Stops at the first folder that is not empty, so a kept "Local Storage" also keeps the
    // folders above it.
    QDir().rmpath(dir.absolutePath());
}

QString browserCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/trelvin2022/cefCache");
}

QString prepareBrowserCacheFolder(const QString &path)
{
    clearCacheDir(path);
    const QString folder = QDir::cleanPath(path);
    const QByteArray native = QFile::encodeName(folder);
    // Parents as usual; the folder itself holds cookies and storage: only for this user.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    // The result is not needed: the folder may have survived the cleaning, and lstat below judges
    // either case.
    mkdir(native.constData(), 0700);
    struct stat st {};
    // lstat does not follow a link, so a link at this path fails S_ISDIR.
    if (lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()
        || ((st.st_mode & 077) != 0 && chmod(native.constData(), 0700) != 0)) {
        qWarning().noquote() << "the browser folder cannot be a private folder of this user; not used:" << folder;
        return QString();
    }
    return folder;
}
