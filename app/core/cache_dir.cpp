#include "core/cache_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void clearCacheDir(const QString &path)
{
    const QFileInfo top(path);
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
    QDir().rmpath(dir.absolutePath());
}
