// Memory of VelorPomrel with its AI window never opened, shown and closed: starts the program
// (argument 1) as a user with an unlinked stand-in mouse and the stand-in front-end, and
// measures the proportional set size (PSS) summed over the program and all its children (the
// browser's helpers). Phases: 10 s after start with no window ("idle"); the mouse links, the
// window opens and loads the page, 5 s later ("shown"); the window's close button is clicked,
// 10 s later ("hidden"). Prints, last, "idle_pss_mb: X", "shown_pss_mb: Y", "hidden_pss_mb: Z".
// bench/memory runs it under its own Xvfb and folders.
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

// The PSS of the whole family; each process's share is printed under the phase's name.
double pssMegabytes(qint64 root, const char *phase)
{
    qint64 kb = 0;
    for (qint64 pid : family(root)) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        qint64 own = 0;
        for (const QByteArray &line : rollup.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                own = line.mid(4).trimmed().split(' ').value(0).toLongLong();
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        cmdline.open(QIODevice::ReadOnly);
        const QList<QByteArray> words = cmdline.readAll().split('\0');
        QByteArray kind = words.value(0).mid(words.value(0).lastIndexOf('/') + 1);
        for (const QByteArray &w : words)
            if (w.startsWith("--type="))
                kind += " " + w.mid(7);
        std::printf("%s: pid %lld %-40s %8.1f MB\n", phase, pid, kind.constData(), own / 1024.0);
        kb += own;
    }
    return kb / 1024.0;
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
    const double idle = pssMegabytes(run.pid(), "idle");

    if (!run.linkMouse(true))
        return fail("the stand-in mouse did not link");
    if (!run.waitForLog("OnCefViewLoadEnd, httpStatusCode= 200", 1, 60000))
        return fail("the AI window did not load its page");
    QTest::qWait(5000);
    const double shown = pssMegabytes(run.pid(), "shown");

    const QRect window = aiWindow();
    if (window.isEmpty())
        return fail("the AI window is not on the screen");
    // Its close button: 19 pixels from the right edge, 23 from the top.
    xdotool({"mousemove", QString::number(window.right() - 18), QString::number(window.top() + 23), "click", "1"});
    QElapsedTimer sinceClose;
    sinceClose.start();
    QTest::qWait(200);
    if (!aiWindow().isEmpty())
        return fail("the AI window did not close");
    QTest::qWait(int(qMax<qint64>(0, 10000 - sinceClose.elapsed())));
    const double hidden = pssMegabytes(run.pid(), "hidden");
    const bool discarded = run.log().contains("its page is discarded");
    run.stop();

    std::printf("page discarded while hidden: %s\n", discarded ? "yes" : "no");
    std::printf("idle_pss_mb: %.1f\nshown_pss_mb: %.1f\nhidden_pss_mb: %.1f\n", idle, shown, hidden);
    return 0;
}
