// Starts the real program, as a user would, in this test's own runtime, config and cache
// folders under a private X server.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUdpSocket>

class TestProgramStart : public QObject {
    Q_OBJECT

    QString program() const { return qEnvironmentVariable("VELOR_BINARY_DIR") + "/app/VelorPomrel"; }
    static QString logFile() { return QDir::homePath() + "/.cache/trelvin2022/pomrel.log"; }
    static QString settingsFile() { return qEnvironmentVariable("XDG_CONFIG_HOME") + "trelvin2022/setting.ini"; }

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

    void secondStartNotifiesTheFirstAndEnds()
    {
        QUdpSocket notices;
        if (!notices.bind(QHostAddress::LocalHost, 7755))
            QSKIP("UDP port 7755 on 127.0.0.1 is in use by something else; cannot receive the notice");
        QProcess first;
        startFirst(first);
        QCOMPARE(readAll(logFile()).count("start working..."), 1);

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(program(), QStringList());
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(notices.hasPendingDatagrams(), 10000);
        QByteArray data(int(notices.pendingDatagramSize()), '\0');
        QHostAddress from;
        notices.readDatagram(data.data(), data.size(), &from);
        QCOMPARE(data, QByteArray("pomrel already open"));
        QVERIFY(from.isLoopback());
        QTest::qWait(500);
        QVERIFY(!notices.hasPendingDatagrams()); // exactly one
        // The second start set nothing up: no logging, no controller.
        QCOMPARE(readAll(logFile()).count("start working..."), 1);
        QVERIFY(first.state() == QProcess::Running);

        stopFirst(first);
    }

    void theBrowserCacheIsCleanedAtStart()
    {
        const QString cache = qEnvironmentVariable("VELOR_BINARY_DIR") + "/app/cefCache";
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
        QFile::remove(kept.fileName());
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
