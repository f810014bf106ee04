#include "platform/launcher.h"

#include "platform/installed_instance.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {
InstalledInstance<Launcher> g_launcher;
}

Launcher *launcher()
{
    static LinuxLauncher desktop;
    return g_launcher.getOr(&desktop);
}

void setLauncher(Launcher *instance) { g_launcher.set(instance); }

LinuxLauncher::LinuxLauncher(const QString &opener) : m_opener(opener) {}

bool LinuxLauncher::openUrl(const QUrl &url)
{
    // Without a scheme the text could reach the opener as one of its options.
    if (!url.isValid() || url.scheme().isEmpty()) {
        // Not the address itself: it may carry a spoken search text.
        qWarning() << "openUrl: refused an address without a scheme or not valid";
        return false;
    }
    return startDetached(m_opener, {QString::fromLatin1(url.toEncoded())});
}

bool LinuxLauncher::openFolder(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir())
        return false;
    return startDetached(m_opener, {info.absoluteFilePath()});
}

bool LinuxLauncher::openFileOrProgram(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.exists()) {
        // An absolute path cannot be taken for an option of the opener.
        const QString absolute = info.absoluteFilePath();
        if (info.isFile() && info.isExecutable())
            return startDetached(absolute, {});
        return startDetached(m_opener, {absolute});
    }
    if (!path.contains(QLatin1Char('/'))) {
        const QString program = QStandardPaths::findExecutable(path);
        if (!program.isEmpty())
            return startDetached(program, {});
    }
    return false;
}

namespace {

// Set once the process has begun to end: a child that ends then is not logged (the log may be
// gone already).
std::atomic<bool> g_exiting{false};

// Waits for a child started detached and logs how it ended: nothing else waits for it (it
// would stay a zombie until the program ends), and its status is all the log learns of it
// (its output goes nowhere: an opener that fails prints the address it was given, and an
// address can carry what the user said).
void reapInBackground(pid_t pid, const QString &name)
{
    static const bool registered = [] { return std::atexit([] { g_exiting = true; }) == 0; }();
    Q_UNUSED(registered);
    std::thread([pid, name] {
        int status = 0;
        pid_t ended = -1;
        do
            ended = ::waitpid(pid, &status, 0);
        while (ended < 0 && errno == EINTR);
        if (g_exiting)
            return;
        if (ended != pid)
            qWarning().noquote() << "startDetached:" << name << "cannot be waited for, error" << errno;
        else if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            qDebug().noquote() << "startDetached:" << name << "ended with exit code 0";
        else if (WIFEXITED(status))
            qWarning().noquote() << "startDetached:" << name << "ended with exit code" << WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            qWarning().noquote() << "startDetached:" << name << "ended by signal" << WTERMSIG(status);
    }).detach();
}

} // namespace

bool LinuxLauncher::startDetached(const QString &program, const QStringList &args)
{
    if (program.isEmpty())
        return false;
    // A voice command's program is the user's own path: the opener only is named.
    const QString name =
        program == m_opener ? program : QStringLiteral("a program of %1 characters").arg(program.size());
    const QByteArray file = QFile::encodeName(program);
    QList<QByteArray> encoded{file};
    for (const QString &a : args)
        encoded << a.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &a : encoded)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Its own session, no terminal of ours, nothing of our output: standard input, output and
    // error on the null device; default signal handling and no blocked signal.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // A name without a slash is looked up on the PATH, as a shell would.
    const int error = file.contains('/') ? posix_spawn(&pid, file.constData(), &actions, &attributes, argv.data(), environ)
                                         : posix_spawnp(&pid, file.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        qWarning().noquote() << "startDetached: cannot start" << name << "error" << error;
        return false;
    }
    qDebug().noquote() << "startDetached: started" << name << "as process" << pid;
    reapInBackground(pid, name);
    return true;
}
