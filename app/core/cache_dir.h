#pragma once
// Start-up cleaning of the embedded browser's cache folder.

#include <QString>

// Empties `path`, keeping every folder named exactly "Local Storage" (at any depth) with its
// contents, then removes the folder and its parents while they are empty. Hidden entries
// are cleaned too. A symbolic link is removed as a link and never followed, so nothing
// outside the folder is touched. Failures to remove are ignored.
void clearCacheDir(const QString &path);
