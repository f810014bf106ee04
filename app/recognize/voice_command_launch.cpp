#include "recognize/voice_command_launch.h"

#include "core/common.h"
#include "core/log_text.h"
#include "platform/launcher.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {
struct DesktopEquivalent {
    const char *windowsName;
    QStringList programs; // tried in order; the first installed one that starts
};

// The programs the built-in commands name on Windows, and what this desktop has instead.
const std::vector<DesktopEquivalent> &desktopEquivalents()
{
    static const std::vector<DesktopEquivalent> table = {
        {"calc", {"gnome-calculator", "kcalc", "mate-calc", "galculator", "qalculate-gtk", "xcalc"}},
        {"mspaint", {"kolourpaint", "pinta", "drawing", "mtpaint", "gimp"}},
        {"notepad", {"gnome-text-editor", "gedit", "kwrite", "kate", "mousepad", "pluma", "xed", "leafpad"}},
        {"control", {"gnome-control-center", "systemsettings", "xfce4-settings-manager", "mate-control-center",
                     "lxqt-config"}},
    };
    return table;
}

bool startFirstInstalled(const QStringList &programs)
{
    for (const QString &name : programs) {
        const QString program = QStandardPaths::findExecutable(name);
        if (!program.isEmpty() && launcher()->openFileOrProgram(program))
            return true;
    }
    return false;
}
} // namespace

LaunchResult openCommandFolder(const QString &path)
{
    const QFileInfo info(path);
    if (!QDir::isAbsolutePath(path) || !info.isDir())
        return LaunchResult::FolderNotFound;
    return launcher()->openFolder(path) ? LaunchResult::Started : LaunchResult::FolderNotOpened;
}

LaunchResult startCommandProgram(const QString &path)
{
    if (path == QLatin1String("SnippingTool")) {
        // The desktop's own screenshot tool in place of the system snipping tool.
        return launcher()->startDetached(QStringLiteral("gnome-screenshot"), {QStringLiteral("--interactive")})
                   ? LaunchResult::Started
                   : LaunchResult::ScreenshotNotStarted;
    }
    if (path == QLatin1String("...")) // "My Computer": the file manager at the root
        return launcher()->openFolder(QStringLiteral("/")) ? LaunchResult::Started : LaunchResult::ProgramNotStarted;
    for (const DesktopEquivalent &row : desktopEquivalents())
        if (path == QLatin1String(row.windowsName))
            return startFirstInstalled(row.programs) ? LaunchResult::Started : LaunchResult::ProgramNotStarted;

    QString target;
    if (QDir::isAbsolutePath(path)) {
        if (QFileInfo(path).isFile())
            target = path;
    } else if (!path.isEmpty() && !path.contains(QLatin1Char('/'))) {
        // Found on the PATH only: a file of that name in the current folder is not meant.
        target = QStandardPaths::findExecutable(path);
    }
    if (target.isEmpty())
        return LaunchResult::ProgramNotStarted;
    return launcher()->openFileOrProgram(target) ? LaunchResult::Started : LaunchResult::ProgramNotStarted;
}

LaunchResult openCommandUrl(const QString &text)
{
    const QUrl url = webAddressFromText(text);
    if (url.isEmpty()) {
        qWarning() << "voice command: not a web address, nothing opened; scheme" << schemeForLog(QUrl(text).scheme());
        return LaunchResult::Refused;
    }
    launcher()->openUrl(url);
    return LaunchResult::Started;
}
