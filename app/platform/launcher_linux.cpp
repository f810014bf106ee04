#include "platform/launcher.h"

#include "platform/installed_instance.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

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

bool LinuxLauncher::startDetached(const QString &program, const QStringList &args)
{
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setStandardInputFile(QProcess::nullDevice());
    const bool ok = process.startDetached();
    if (!ok)
        // A voice command's program is the user's own path: the opener only is named.
        qWarning().noquote() << "startDetached: cannot start"
                             << (program == m_opener ? program : QStringLiteral("a program of %1 characters").arg(program.size()));
    return ok;
}
