// Memory of VelorPomrel with its AI window never opened, shown and closed: starts the program
// (argument 1) as a user with an unlinked stand-in mouse and the stand-in front-end, and
// measures, summed over the program and all its children (the browser's helpers), the
// proportional set size (PSS) and the anonymous and shared memory the processes hold
// (RssAnon + RssShmem: what the machine gets back only when they free it, unlike file pages
// it can drop and read again). Phases: 10 s after start with no window ("idle"); the mouse
// links, the window opens and loads the page, 5 s later ("shown"); the window's close button
// is clicked, 10 s later ("hidden"). Prints, last, "idle_pss_mb: X", "shown_pss_mb: Y",
// "hidden_pss_mb: Z", then "idle_anon_mb", "shown_anon_mb" and "hidden_anon_mb".
// Fails when anything opened the window again before the hidden figure was taken.
// bench/memory runs it under its own Xvfb, folders and network.
#include "program_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>

#include <cstdio>

namespace {

// The process and all its descendants.
QList<qint64> family(qint64 root)
{
    QMultiMap<qint64, qint64> children;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.insert(fields.at(1).toLongLong(), pid);
    }
    QList<qint64> all{root};
    for (int i = 0; i < all.size(); ++i)
        all += children.values(all.at(i));
    return all;
}

// The kB value of the field `name` ("Pss:", "RssAnon:") in a /proc file of `pid`, or 0.
qint64 fieldKb(qint64 pid, const char *file, const QByteArray &name)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

struct Figures {
    double pssMb = 0;
    double anonMb = 0;
};

// The PSS and the RssAnon + RssShmem of the whole family; each process's share is printed
// under the phase's name.
Figures measure(qint64 root, const char *phase)
{
    qint64 pssKb = 0;
    qint64 anonKb = 0;
    for (qint64 pid : family(root)) {
        const qint64 pss = fieldKb(pid, "smaps_rollup", "Pss:");
        const qint64 anon = fieldKb(pid, "status", "RssAnon:") + fieldKb(pid, "status", "RssShmem:");
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        cmdline.open(QIODevice::ReadOnly);
        // The browser's helpers rewrite their command line into one string with spaces.
        const QList<QByteArray> words = cmdline.readAll().replace('\0', ' ').split(' ');
        QByteArray kind = words.value(0).mid(words.value(0).lastIndexOf('/') + 1);
        for (const QByteArray &w : words)
            if (w.startsWith("--type="))
                kind += " " + w.mid(7);
        std::printf("%s: pid %lld %-40s pss %8.1f MB  anon+shmem %8.1f MB\n", phase, pid, kind.constData(),
                    pss / 1024.0, anon / 1024.0);
        pssKb += pss;
        anonKb += anon;
    }
    return {pssKb / 1024.0, anonKb / 1024.0};
}

QString xdotool(const QStringList &arguments)
{
    QProcess p;
    p.start("xdotool", arguments);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The AI window (the program's one wide window): its frame on the screen.
QRect aiWindow()
{
    for (const QString &id : xdotool({"search", "--onlyvisible", "--class", "VelorPomrel"}).split('\n', Qt::SkipEmptyParts)) {
        QMap<QString, int> g;
        for (const QString &line : xdotool({"getwindowgeometry", "--shell", id}).split('\n', Qt::SkipEmptyParts))
            g.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
        if (g.value("WIDTH") >= 1024)
            return QRect(g.value("X"), g.value("Y"), g.value("WIDTH"), g.value("HEIGHT"));
    }
    return QRect();
}

int fail(const char *what)
{
    std::fprintf(stderr, "memory bench: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return fail("usage: memory_bench PROGRAM");
    ProgramRun run(false);
    if (!run.isReady())
        return fail(qPrintable(run.error()));
    const QProcessEnvironment env = run.userEnvironment(qEnvironmentVariable("VELOR_TEST_ROOT") + "/user");
    if (!run.start(QString::fromLocal8Bit(argv[1]), env))
        return fail("the program did not start");

    QTest::qWait(10000);
    const Figures idle = measure(run.pid(), "idle");

    if (!run.linkMouse(true))
        return fail("the stand-in mouse did not link");
    const QByteArray loaded = "OnCefViewLoadEnd, httpStatusCode= 200";
    if (!run.waitForLog(loaded, 1, 60000))
        return fail("the AI window did not load its page");
    QTest::qWait(5000);
    const Figures shown = measure(run.pid(), "shown");

    const QRect window = aiWindow();
    if (window.isEmpty())
        return fail("the AI window is not on the screen");
    const int loadsBeforeClose = run.log().count(loaded);
    // Its close button: 19 pixels from the right edge, 23 from the top.
    xdotool({"mousemove", QString::number(window.right() - 18), QString::number(window.top() + 23), "click", "1"});
    QElapsedTimer sinceClose;
    sinceClose.start();
    QTest::qWait(200);
    if (!aiWindow().isEmpty())
        return fail("the AI window did not close");
    QTest::qWait(int(qMax<qint64>(0, 10000 - sinceClose.elapsed())));
    const Figures hidden = measure(run.pid(), "hidden");
    // A second start (another instance on the same network asking for its window) or a reload
    // shows the page again: the hidden figure would then be a shown one.
    const QByteArray log = run.log();
    const bool reopened = log.contains("a second start asks for the AI window") || log.count(loaded) != loadsBeforeClose ||
                          !aiWindow().isEmpty();
    const bool discarded = log.contains("its page is discarded");
    run.stop();
    if (reopened)
        return fail("the AI window was opened again while it should have stayed closed");

    std::printf("page discarded while hidden: %s\n", discarded ? "yes" : "no");
    std::printf("idle_pss_mb: %.1f\nshown_pss_mb: %.1f\nhidden_pss_mb: %.1f\n", idle.pssMb, shown.pssMb, hidden.pssMb);
    std::printf("idle_anon_mb: %.1f\nshown_anon_mb: %.1f\nhidden_anon_mb: %.1f\n", idle.anonMb, shown.anonMb,
                hidden.anonMb);
    return 0;
}
