#pragma once
// The embedded browser's folder (its cache and the pages' storage): one per user, in the
// user's cache folder beside the log, cleaned at every start.

#include <QString>

// Empties `path`, keeping every folder named exactly "Local Storage" (at any depth) with its
// contents, then removes the folder and its parents while they are empty. Hidden entries
// are cleaned too. A symbolic link is removed as a link and never followed, so nothing
// outside the folder is touched. Failures to remove are ignored.
void clearCacheDir(const QString &path);

// "$XDG_CACHE_HOME/trelvin2022/cefCache" (~/.cache when XDG_CACHE_HOME is unset).
QString browserCacheFolder();

// Cleans the folder (clearCacheDir), then makes sure it exists as a folder of this user
// closed to others (0700). Returns the folder, or an empty string (with a log line) when it
// cannot be one: the browser then keeps its own per-user default.
QString prepareBrowserCacheFolder(const QString &path);
