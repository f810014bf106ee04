#pragma once
// Where the updater installs the file of one download address, relative to the install folder.
// The name is the address text after its last "/" (a query stays in it); the first folder of
// the address path (the release folder on the server) is not reproduced, the folders after it are.

#include <QString>

struct InstallTarget {
    enum Kind {
        Refused,   // unsafe or unusable address: the whole update fails before anything is written
        Skipped,   // the sub-folder text is shorter than 3 characters: nothing is installed for it
        TopLevel,  // the name directly in the install folder
        SubFolder, // the name in a sub-folder of the install folder
    };
    Kind kind = Refused;
    QString name;         // the address's name
    QString relativePath; // "name" or "a/b/name"; empty unless TopLevel or SubFolder
    QString reason;       // why it was refused or skipped, for the log
};

// Folder names the updater keeps for itself inside the install folder; no address may install
// into them.
extern const QString UPDATER_STAGING_FOLDER;
extern const QString UPDATER_BACKUP_PREFIX;

InstallTarget installTargetOf(const QString &address);

// True when the relative path stays inside the folder it is relative to: not absolute, and no
// piece that is empty, "." or "..", or holds "\" or NUL.
bool isContainedRelativePath(const QString &relativePath);
