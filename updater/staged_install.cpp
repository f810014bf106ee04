/*
 * Installs downloaded copies into a folder so that a failed step leads to undoing the earlier
 * ones. StagedInstall keeps the copies in a staging folder inside the install folder; install()
 * checks them, moves old files into a temporary backup folder and renames the copies into place. A
 * Transaction records what was done, and on failure install() has it rolled back. prepareStaging
 * must run before the copies are written, and install() removes the staging folder whatever the
 * result.
 */
#include "staged_install.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {
// One undoable step of an installation.
struct Step {
    // Tells rollBack how to undo the step: remove the folder, rename the backup back, or delete
    // the placed file.
    enum Kind { CreatedFolder, MovedAside, Placed } kind;
    QString path;       // the folder made, the original path, or the placed file
    QString backupPath; // MovedAside only
};

// QFileInfo::exists follows links and is false for a link whose target is gone. Such a link still
// occupies the name, so it is counted here.
bool exists(const QFileInfo &info) { return info.exists() || info.isSymLink(); }

bool isInside(const QString &canonicalRoot, const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The added slash keeps a neighbour with the same beginning out: for the root /opt/app,
    // /opt/app2/x is not inside. The canonical path has links resolved and is empty when the path
    // does not exist.
    return !canonical.isEmpty() && canonical.startsWith(canonicalRoot + QLatin1Char('/'));
}

// Steps are recorded after they succeed, so a rollback touches nothing that was not done. There is
// no automatic rollback on destruction; the caller has to ask for it.
class Transaction {
public:
    Transaction(const QString &root, const QString &backupFolder) : m_root(root), m_backup(backupFolder) {}

    // Creates every missing folder of the relative folder path, one level at a time.
    bool makeFolders(const QString &relativeFolder, const QString &canonicalRoot, QString *error)
    {
        QString path = m_root;
        for (const QString &piece : relativeFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            path += QLatin1Char('/') + piece;
            const QFileInfo info(path);
            if (!exists(info)) {
                if (!QDir().mkdir(path)) {
                    *error = QStringLiteral("cannot create the folder %1").arg(path);
                    return false;
                }
                // Folders that already existed are not recorded, so a rollback leaves them alone.
                m_steps.append({Step::CreatedFolder, path, QString()});
            } else if (!info.isDir()) {
                *error = QStringLiteral("%1 is in the way of a folder").arg(path);
                return false;
            }
            // A link may not lead the installation out of the install folder.
            if (!isInside(canonicalRoot, path)) {
                *error = QStringLiteral("%1 leads outside the install folder").arg(path);
                return false;
            }
        }
        return true;
    }

    // Moves an existing file (or link) aside into the backup folder and remembers its mode.
    bool moveAside(const QString &path, QString *error)
    {
        const QFileInfo info(path);
        if (!exists(info))
            return true;
        // A link to a folder passes this test and is moved aside as a link; its target is not
        // touched.
        if (info.isDir() && !info.isSymLink()) {
            *error = QStringLiteral("a folder is in the place of %1").arg(path);
            return false;
        }
        struct stat st {};
        // lstat looks at the link itself, so a link's mode is not remembered. The mask 07777 keeps
        // the permission bits with setuid, setgid and sticky, and drops the file type.
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && !m_modes.contains(path))
            m_modes.insert(path, st.st_mode & 07777);
        // The number of recorded steps serves as the file name. It grows with each success, so
        // names do not repeat: after three steps the next backup is called 3.
        const QString backupPath = m_backup + QStringLiteral("/%1").arg(m_steps.size());
        if (!QFile::rename(path, backupPath)) {
            *error = QStringLiteral("cannot move %1 aside").arg(path);
            return false;
        }
        m_steps.append({Step::MovedAside, path, backupPath});
        return true;
    }

    bool place(const QString &copy, const QString &target, QString *error)
    {
        // A replaced file hands its mode to the new one; a file without a remembered mode gets one
        // by its content. The mode is set before the rename, so the file appears under its final
        // name with the right permissions.
        const unsigned mode = m_modes.contains(target) ? m_modes.value(target) : StagedInstall::newFileMode(copy);
        if (::chmod(QFile::encodeName(copy).constData(), mode) != 0) {
            *error = QStringLiteral("cannot set the mode of %1").arg(copy);
            return false;
        }
        // QFile::rename does not overwrite an existing file, so moveAside must have cleared the
        // target first.
        if (!QFile::rename(copy, target)) {
            *error = QStringLiteral("cannot rename %1 to %2").arg(copy, target);
            return false;
        }
        m_steps.append({Step::Placed, target, QString()});
        return true;
    }

    // Undoes every step, newest first. Returns false when something could not be restored.
    bool rollBack()
    {
        bool complete = true;
        // The order matters: a placed file has to go before the old one can return to its name,
        // and a new folder must be empty before rmdir can remove it.
        for (int i = m_steps.size() - 1; i >= 0; --i) {
            const Step &step = m_steps.at(i);
            bool done = true;
            switch (step.kind) {
            case Step::Placed: done = QFile::remove(step.path); break;
            case Step::MovedAside: done = QFile::rename(step.backupPath, step.path); break;
            case Step::CreatedFolder: done = QDir().rmdir(step.path); break;
            }
            // Goes on with the remaining steps, so one that cannot be undone does not keep the
            // others from being restored.
            if (!done) {
                qWarning() << "Update rollback could not undo the step for" << step.path;
                complete = false;
            }
        }
        m_steps.clear();
        return complete;
    }

private:
    QString m_root;
    QString m_backup;
    QList<Step> m_steps;
    QHash<QString, unsigned> m_modes; // of the files moved aside, by their original path
};
} // namespace

StagedInstall::StagedInstall(const QString &installDir) : m_installDir(QDir::cleanPath(QDir(installDir).absolutePath())) {}

QString StagedInstall::stagingPath() const { return m_installDir + QLatin1Char('/') + UPDATER_STAGING_FOLDER; }

QString StagedInstall::copyPath(int index) const { return stagingPath() + QStringLiteral("/%1.part").arg(index); }

bool StagedInstall::prepareStaging(QString *error)
{
    // Copies left by an earlier run must not be mistaken for new ones, as the names 0.part, 1.part
    // and so on are used again.
    removeStaging();
    if (!QDir().mkpath(stagingPath())) {
        *error = QStringLiteral("cannot create %1").arg(stagingPath());
        return false;
    }
    return true;
}

void StagedInstall::removeStaging()
{
    const QFileInfo info(stagingPath());
    // If the staging path is a link, the link alone is removed and the folder it points to keeps
    // its contents.
    if (info.isSymLink())
        QFile::remove(stagingPath());
    else if (info.isDir())
        QDir(stagingPath()).removeRecursively();
}

unsigned StagedInstall::newFileMode(const QString &path)
{
    QFile file(path);
    QByteArray head;
    if (file.open(QIODevice::ReadOnly))
        head = file.read(4);
    // Programs in ELF format and scripts starting with "#!" become executable. Other files, and
    // those that cannot be read, get 0644.
    return head.startsWith("\x7f" "ELF") || head.startsWith("#!") ? 0755 : 0644;
}

bool StagedInstall::install(const QList<Entry> &entries, QString *error)
{
    const QString canonicalRoot = QFileInfo(m_installDir).canonicalFilePath();
    // The backup folder lies inside the install folder, so files are normally moved by renaming
    // within one file system. QTemporaryDir replaces the X characters to get an unused name.
    QTemporaryDir backup(m_installDir + QLatin1Char('/') + UPDATER_BACKUP_PREFIX + QStringLiteral("XXXXXX"));
    if (canonicalRoot.isEmpty() || !backup.isValid()) {
        *error = QStringLiteral("cannot create a backup folder in %1").arg(m_installDir);
        removeStaging();
        return false;
    }
    Transaction transaction(m_installDir, backup.path());

    bool ok = true;
    for (const Entry &entry : entries) {
        // This first pass changes nothing in the install folder: one missing copy or unusable path
        // stops the installation before any old file is moved.
        if (!QFileInfo(copyPath(entry.index)).isFile() || !isContainedRelativePath(entry.target.relativePath)) {
            *error = QStringLiteral("no usable copy for %1").arg(entry.target.name);
            ok = false;
            break;
        }
    }
    // A file of the same name directly in the install folder gives way to one installed into
    // a sub-folder, before anything is put in place.
    for (int i = 0; ok && i < entries.size(); ++i) {
        const InstallTarget &target = entries.at(i).target;
        if (target.kind != InstallTarget::SubFolder)
            continue;
        const QString sameName = m_installDir + QLatin1Char('/') + target.name;
        // For the target sub/tool, a file named tool directly in the install folder is moved
        // aside. A folder of that name stays.
        if (!QFileInfo(sameName).isDir())
            ok = transaction.moveAside(sameName, error);
    }
    for (int i = 0; ok && i < entries.size(); ++i) {
        const Entry &entry = entries.at(i);
        const QString relative = entry.target.relativePath;
        const QString target = m_installDir + QLatin1Char('/') + relative;
        const int slash = relative.lastIndexOf(QLatin1Char('/'));
        // The && chain stops at the first failure. For plugins/x.so it makes plugins, moves an old
        // x.so aside and then renames the copy; a path without a slash needs no folder.
        ok = (slash < 0 || transaction.makeFolders(relative.left(slash), canonicalRoot, error))
             && transaction.moveAside(target, error) && transaction.place(copyPath(entry.index), target, error);
    }

    if (!ok) {
        // Files that could not be restored stay in the backup folder rather than being lost.
        backup.setAutoRemove(transaction.rollBack());
        removeStaging();
        return false;
    }
    removeStaging();
    return true; // the backup folder goes with `backup`
}
