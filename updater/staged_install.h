#pragma once
// Installs downloaded copies into the install folder as one transaction: every copy waits in
// the updater's staging folder (inside the install folder, so renames stay on one file system);
// the files it replaces are moved to a backup folder first, and any failure puts every moved
// file back and removes the new ones.

#include "update/install_target.h"

#include <QList>
#include <QString>

class StagedInstall {
public:
    explicit StagedInstall(const QString &installDir);

    QString installDir() const { return m_installDir; }
    QString stagingPath() const;
    // The download copy of the address at this index.
    QString copyPath(int index) const;

    // Removes a staging folder left by an earlier run and creates it empty.
    bool prepareStaging(QString *error);
    // Removes the staging folder and everything in it (only the updater's own copies).
    void removeStaging();

    struct Entry {
        int index = 0;        // of the copy
        InstallTarget target; // TopLevel or SubFolder
    };
    // Puts every entry's copy in place. On failure the install folder is as it was and error
    // says why. The staging folder is removed in both cases.
    bool install(const QList<Entry> &entries, QString *error);

    // The mode of a file new to the install folder: 0755 for a program (an ELF header or "#!"),
    // else 0644.
    static unsigned newFileMode(const QString &path);

private:
    QString m_installDir;
};
