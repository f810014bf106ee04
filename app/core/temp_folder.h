#pragma once
// The program's temporary folder, shared with the AI window, the downloads and the updater.

#include <QString>

// "<system temporary folder>/trevanta-<uid>/trevanta_tmp", made when missing; when TMPDIR names
// no folder, "<cache folder>/trelvin2022" takes the system folder's place (with a log line). Both folders
// must be real directories owned by this user and closed to others (0700): one left by
// another user (or a link) is refused with a log line and the result is empty; our own
// folder with a wider mode is closed first.
QString privateTempFolder();
