// The real program started as a user starts it (own folders, X display and, where allowed, network): a second start ends and brings up the first's gate, the browser cache is cleaned, a second run keeps the settings, nothing is printed on stdout or stderr.
#include "platform/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QUdpSocket>

class TestProgramStart : public QObject {
    Q_OBJECT

    QString program() const { return qEnvironmentVariable("VELOR_BINARY_DIR") + "/app/VelorPomrel"; }
    static QString logFile() { return qEnvironmentVariable("XDG_CACHE_HOME") + "/trelvin2022/pomrel.log"; }
    static QString settingsFile() { return qEnvironmentVariable("XDG_CONFIG_HOME") + "trelvin2022/setting.ini"; }

    // Whether the program's status toast is on this test's X display: the one window of the
    // program that shows here (the tray has no host, the dock is never shown and the gate
    // keeps the AI window closed).
    static bool toastShows()
    {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--class", "VelorPomrel"});
        return search.waitForFinished(10000) && !search.readAllStandardOutput().trimmed().isEmpty();
    }

    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Starts the program and waits until its controller is up and its exit action wired.
    void startFirst(QProcess &p)
    {
        const int readyBefore = readAll(logFile()).count("controller ready");
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program(), QStringList());
        QVERIFY2(p.waitForStarted(30000), qPrintable(p.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(readAll(logFile()).count("controller ready") > readyBefore ||
                                     p.state() == QProcess::NotRunning,
                                 60000);
        QCOMPARE(p.state(), QProcess::Running);
    }

    // Ends it the way a session logout does; it must leave through its exit action.
    void stopFirst(QProcess &p)
    {
        const int quitsBefore = readAll(logFile()).count("<<<2 MainWindow::quit()");
        p.terminate();
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QByteArray log = readAll(logFile());
        QCOMPARE(log.count("<<<2 MainWindow::quit()"), quitsBefore + 1);
        QVERIFY(log.contains("<<<<< MainWindow::quit()"));
    }

private slots:
    void initTestCase() { QVERIFY2(QFile::exists(program()), qPrintable(program())); }

    // The second start finds the first through the lock, tells it through the port and ends;
    // the first runs its opening gate, which here (no mouse, no network) shows its toast.
    void secondStartBringsTheFirstsGate()
    {
        {
            QUdpSocket probe;
            if (!probe.bind(QHostAddress::LocalHost, SINGLE_INSTANCE_PORT, QAbstractSocket::DontShareAddress))
                QSKIP("UDP port 7755 on 127.0.0.1 is in use by something else; the first could not listen");
        }
        const QByteArray refused = "MainMenuWidget: the AI window stays closed:";
        const QByteArray asked = "MainMenuWidget: a second start asks for the AI window";
        QProcess first;
        startFirst(first);
        QCOMPARE(readAll(logFile()).count("start working..."), 1);
        // The first's own opening a moment after start-up runs the gate once; its toast hides.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(logFile()).count(refused) >= 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!toastShows(), 30000);
        const int refusedBefore = readAll(logFile()).count(refused);

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(program(), QStringList());
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QTRY_COMPARE_WITH_TIMEOUT(readAll(logFile()).count(asked), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(toastShows(), 20000);
        const QByteArray log = readAll(logFile());
        QCOMPARE(log.count(refused), refusedBefore + 1);
        // The second start set nothing up: no logging, no controller.
        QCOMPARE(log.count("start working..."), 1);
        QVERIFY(first.state() == QProcess::Running);

        stopFirst(first);
    }

    void theBrowserCacheIsCleanedAtStart()
    {
        const QString cache = qEnvironmentVariable("XDG_CACHE_HOME") + "/trelvin2022/cefCache";
        QVERIFY(QDir().mkpath(cache + "/Local Storage"));
        QVERIFY(QDir().mkpath(cache + "/Cache"));
        QFile stale(cache + "/Cache/stale-entry");
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        QFile kept(cache + "/Local Storage/test-keep");
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();
        QProcess p;
        startFirst(p);
        stopFirst(p);
        QVERIFY(!QFile::exists(stale.fileName()));
        QVERIFY(QFile::exists(kept.fileName()));
        QCOMPARE(int(QFileInfo(cache).permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::ExeOther)), 0);
        QVERIFY(!QFile::exists(qEnvironmentVariable("VELOR_BINARY_DIR") + "/app/cefCache/Cache/stale-entry"));
        QFile::remove(kept.fileName());
    }

    // The log is the program's only channel: nothing on stdout or stderr, also where Qt has
    // something to say before the log is set up (no XDG_RUNTIME_DIR: a root shell, su, ssh
    // without a login session); what it says is in the log.
    void printsNothing_data()
    {
        QTest::addColumn<bool>("runtimeDir");
        QTest::newRow("with XDG_RUNTIME_DIR") << true;
        QTest::newRow("without XDG_RUNTIME_DIR") << false;
    }
    void printsNothing()
    {
        QFETCH(bool, runtimeDir);
        const QString root = qEnvironmentVariable("VELOR_TEST_ROOT");
        QVERIFY(!root.isEmpty());
        const QString out = root + "/program.stdout", err = root + "/program.stderr";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QString command = program();
        QStringList arguments;
        if (!runtimeDir) {
            env.remove("XDG_RUNTIME_DIR");
            // The program then keeps its single-instance lock in a folder of the user's under
            // /tmp; a folder of this test's own takes its place where a mount namespace may
            // be made, so that copies of this test running at once do not meet there.
            const QString own = root + "/own-runtime";
            QVERIFY(QDir().mkpath(own));
            QVERIFY(QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QProcess probe;
            probe.start("unshare", {"--mount", "--propagation", "private", "true"});
            if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0) {
                command = "unshare";
                arguments = QStringList{"--mount", "--propagation", "private", "sh", "-c",
                                        "d=/tmp/velor-runtime-$(id -u); mkdir -p -m 700 \"$d\" && "
                                        "mount --bind \"$0\" \"$d\" && exec \"$1\"",
                                        own, program()};
            }
        }
        const int readyBefore = readAll(logFile()).count("controller ready");
        QProcess p;
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(out);
        p.setStandardErrorFile(err);
        p.start(command, arguments);
        QVERIFY2(p.waitForStarted(30000), qPrintable(p.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(readAll(logFile()).count("controller ready") > readyBefore ||
                                     p.state() == QProcess::NotRunning,
                                 60000);
        QVERIFY2(p.state() == QProcess::Running, (readAll(out) + readAll(err)).right(3000).constData());
        stopFirst(p);
        QCOMPARE(readAll(out), QByteArray());
        QCOMPARE(readAll(err), QByteArray());
        if (!runtimeDir)
            QVERIFY(readAll(logFile()).contains("XDG_RUNTIME_DIR not set"));
    }

    void aSecondRunLeavesTheSettingsUntouched()
    {
        QProcess p;
        startFirst(p);
        stopFirst(p);
        const QByteArray settings = readAll(settingsFile());
        QVERIFY(settings.contains("is_ini_exist=true"));
        QVERIFY(settings.contains("searchEngine=https://www.baidu.com/"));

        QProcess again;
        startFirst(again);
        stopFirst(again);
        QCOMPARE(readAll(settingsFile()), settings);
    }
};

QTEST_GUILESS_MAIN(TestProgramStart)
#include "test_program_start.moc"
