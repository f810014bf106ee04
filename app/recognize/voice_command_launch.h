#pragma once
// What a custom voice command may start, checked per type before anything reaches the
// launcher: an existing folder, an existing file or a program on the PATH, a web address.
// Windows program names (the built-in commands') become the desktop's own programs.

#include <QString>

enum class LaunchResult {
    Started,
    FolderNotFound,       // not an absolute path of an existing folder
    FolderNotOpened,      // the file manager could not be started
    ProgramNotStarted,    // no such file or program, or it did not start
    ScreenshotNotStarted, // the screenshot tool did not start
    Refused,              // not a web address: nothing opened
};

LaunchResult openCommandFolder(const QString &path);
LaunchResult startCommandProgram(const QString &path);
// A web address, or a bare host ("www.example.com") taken as one.
LaunchResult openCommandUrl(const QString &text);
