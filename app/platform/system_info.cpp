/*
 * Reads identifying facts of the machine and keeps the XDG autostart entry that starts a program
 * at login. The readers stand alone and answer with an empty string on failure. The autostart part
 * is a round trip: setAutoStart writes the path through execValueFor, and isAutoStart reads it
 * back through readEntry, unescapeValue and execArguments, undoing the layers in reverse order. A
 * change to the quoting on one side needs its match on the other, or an enabled entry no longer
 * reads as enabled.
 */
#include "platform/system_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

QString runCommandOutput(const QString &program, const QStringList &args, int timeoutMs)
{
    QProcess process;
    // A tool that reads its standard input (the Windows one famously does) sees end of
    // file at once instead of waiting for ever.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, args, QIODevice::ReadOnly);
    // Starting and finishing each get the full timeoutMs, and a killed tool one more second: with
    // the default 5000 a call can take about 11 seconds.
    if (!process.waitForStarted(timeoutMs))
        return QString();
    if (!process.waitForFinished(timeoutMs)) {
        qWarning() << "runCommandOutput:" << program << "did not finish in" << timeoutMs << "ms";
        process.kill();
        process.waitForFinished(1000);
        return QString();
    }
    // Only a crash or kill is refused; a tool that ends with a non-zero exit code still has its
    // output returned.
    if (process.exitStatus() != QProcess::NormalExit)
        return QString();
    QString out = QString::fromLocal8Bit(process.readAllStandardOutput());

    // The tool prints its column heading, which is the command's last word.
    const QString command = args.isEmpty() ? program : args.last();
    // With a last argument of "cpu get ProcessorId" the heading is "ProcessorId", and the output
    // "ProcessorId\nABC\n" becomes "ABC". Every occurrence is removed, not just the one in the
    // first line.
    const QString heading = command.split(QLatin1Char(' ')).last();
    if (!heading.isEmpty())
        out.remove(heading, Qt::CaseInsensitive);
    // Line ends separate values: a tool that does not pad its rows must not have two
    // values run together.
    return out.simplified();
}

QString readCpuProcessorId()
{
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // EDX 0xBFEBFBFF and EAX 0x000306C3 give "BFEBFBFF000306C3"; the padding keeps leading zeros,
    // so the length stays 16.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return QString::asprintf("%08X%08X", edx, eax);
#endif
    return QString();
}

QString readMacAddress()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        if (iface.flags() & QNetworkInterface::IsLoopBack)
            continue;
        // Six hex pairs and five colons make the 17 characters tested below. The first match in
        // the listed order wins, so the answer can change when the interfaces do.
        const QString mac = iface.hardwareAddress().toUpper();
        // Tunnels and the like report shorter or all-zero addresses.
        if (mac.size() == 17 && mac != QLatin1String("00:00:00:00:00:00"))
            return mac;
    }
    return QString();
}

// --- Start at login ------------------------------------------------------------------

namespace {

const QLatin1String kGroup("[Desktop Entry]");

// The escapes every string value of a desktop entry gets.
QString escapeValue(const QString &text)
{
    QString value;
    value.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\': value += QLatin1String("\\\\"); break;
        case '\n': value += QLatin1String("\\n"); break;
        case '\t': value += QLatin1String("\\t"); break;
        case '\r': value += QLatin1String("\\r"); break;
        default: value += c;
        }
    }
    return value;
}

// Exec quoting: the path as one double-quoted argument (so spaces and shell characters
// stay part of it), then the value escapes.
QString execValueFor(const QString &path)
{
    QString arg;
    arg.reserve(path.size() + 8);
    arg += QLatin1Char('"');
    for (QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
            || c == QLatin1Char('\\'))
            arg += QLatin1Char('\\');
        arg += c;
    }
    arg += QLatin1Char('"');
    // A single % would start a field code in Exec, so each becomes %%. The layers build up in
    // order: /opt/a$b is quoted to "/opt/a\$b", and escapeValue then doubles the backslash to
    // "/opt/a\\$b".
    arg.replace(QLatin1Char('%'), QLatin1String("%%"));
    return escapeValue(arg);
}

QString unescapeValue(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (int i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar n = raw.at(++i);
        switch (n.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        // An unknown escape keeps both characters, so \$ reaches execArguments intact for its own
        // quoting rules.
        default: out += c; out += n;
        }
    }
    return out;
}

// Splits an (unescaped) Exec value into its arguments.
QStringList execArguments(const QString &exec)
{
    QStringList args;
    QString cur;
    // inArg is kept apart from cur so that "" counts as an empty argument. Quotes may also open
    // inside an argument: a"b c"d gives ab cd.
    bool inArg = false, quoted = false;
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size()
                       && QStringLiteral("\"`$\\").contains(exec.at(i + 1))) {
                cur += exec.at(++i);
            } else if (c == QLatin1Char('%') && i + 1 < exec.size() && exec.at(i + 1) == c) {
                cur += exec.at(++i);
            } else {
                cur += c;
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArg)
                args << cur;
            cur.clear();
            inArg = false;
        } else {
            inArg = true;
            if (c == QLatin1Char('"'))
                quoted = true;
            else if (c == QLatin1Char('%') && i + 1 < exec.size() && exec.at(i + 1) == c)
                cur += exec.at(++i);
            else
                cur += c;
        }
    }
    if (inArg)
        args << cur;
    return args;
}

struct Entry {
    // Set by an Exec line in the right group, not by the file's existence.
    bool found = false;
    bool hidden = false;
    QString exec;
};

Entry readEntry(const QString &file)
{
    Entry e;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return e;
    QTextStream in(&f);
    in.setCodec("UTF-8");
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith(QLatin1Char('['))) {
            // Keys in other groups, such as desktop actions with an Exec of their own, are
            // ignored.
            inGroup = line.trimmed() == kGroup;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (!inGroup || eq < 0 || line.startsWith(QLatin1Char('#')))
            continue;
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1);
        while (value.startsWith(QLatin1Char(' ')) || value.startsWith(QLatin1Char('\t')))
            value.remove(0, 1);
        if (key == QLatin1String("Exec")) {
            e.found = true;
            e.exec = unescapeValue(value);
        } else if (key == QLatin1String("Hidden")) {
            e.hidden = value.trimmed() == QLatin1String("true");
        }
    }
    return e;
}

} // namespace

QString autoStartEntryPath(const QString &appPath)
{
    // velor-2.1.AppImage gives velor-2, and a name that starts with a dot gives nothing. The
    // folder plays no part, so programs with the same base name share an entry.
    const QString base = QFileInfo(appPath).fileName().section(QLatin1Char('.'), 0, 0);
    if (base.isEmpty())
        return QString();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QLatin1String("/autostart/") + base + QLatin1String(".desktop");
}

bool isAutoStart(const QString &appPath)
{
    const QString file = autoStartEntryPath(appPath);
    if (file.isEmpty())
        return false;
    const Entry e = readEntry(file);
    // The path must be the sole argument: an Exec with a trailing %U or an option does not match.
    return e.found && !e.hidden
           && execArguments(e.exec) == QStringList{QDir::toNativeSeparators(appPath)};
}

bool setAutoStart(const QString &appPath, bool enable)
{
    const QString file = autoStartEntryPath(appPath);
    if (file.isEmpty())
        return false;
    if (!enable) {
        if (!QFileInfo::exists(file))
            return true;
        const bool ok = QFile::remove(file);
        if (!ok)
            qWarning() << "setAutoStart: cannot remove" << file;
        return ok;
    }
    // An entry that already works is left untouched, with whatever else the user put in it;
    // otherwise the whole file is replaced.
    if (isAutoStart(appPath))
        return true;
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QString path = QDir::toNativeSeparators(appPath);
    const QString name = QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly)) {
        QByteArray text = "[Desktop Entry]\nType=Application\nName=";
        text += escapeValue(name).toUtf8();
        text += "\nExec=";
        text += execValueFor(path).toUtf8();
        text += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
        out.write(text);
        // QSaveFile writes to a temporary file and replaces the entry only here, so a failed write
        // leaves the old entry whole; earlier write errors also show up as a false commit.
        if (out.commit())
            return true;
    }
    qWarning() << "setAutoStart: cannot write" << file;
    return false;
}
