#pragma once
// Starting things on the desktop: web pages, folders, files and programs. Always a
// program plus an argument list, never a shell command line, so nothing in a path or URL
// (spaces, ';', '$', quotes) is ever interpreted.

#include <QString>
#include <QStringList>
#include <QUrl>

class Launcher {
public:
    virtual ~Launcher() = default;
    // Opens the URL with the user's default handler. An invalid URL or one without a
    // scheme is refused.
    virtual bool openUrl(const QUrl &url) = 0;
    // Opens an existing folder in the file manager; false when it is not a folder.
    virtual bool openFolder(const QString &path) = 0;
    // An executable file (or a program name found on the PATH) is started; any other
    // existing file is opened with its default application. False when neither applies.
    virtual bool openFileOrProgram(const QString &path) = 0;
    // Starts the program detached with exactly these arguments: in a session of its own, with
    // no input and its output and errors going nowhere (never to the program's console); how
    // it ended (its exit status) goes to the log.
    virtual bool startDetached(const QString &program, const QStringList &args) = 0;
};

// The process-wide launcher: the installed one, or the desktop's own when none is.
Launcher *launcher();
// Installs a launcher (not owned); null goes back to the desktop's own.
void setLauncher(Launcher *instance);

// The desktop backend: xdg-open for URLs, folders and documents; every start is detached.
class LinuxLauncher : public Launcher {
public:
    // opener: the program that opens URLs, folders and documents (tests pass a stand-in).
    explicit LinuxLauncher(const QString &opener = QStringLiteral("xdg-open"));
    bool openUrl(const QUrl &url) override;
    bool openFolder(const QString &path) override;
    bool openFileOrProgram(const QString &path) override;
    bool startDetached(const QString &program, const QStringList &args) override;

private:
    QString m_opener;
};
