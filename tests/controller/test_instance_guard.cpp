// The real program started where its single-instance lock cannot be taken (the lock's place
// is not a file it can open) while the instance port is held, as by a running instance: it
// says why in the log, tells the holder as a second start does, and ends before anything of
// a second instance (its controller, its mouse links) comes up. With an unusable runtime
// folder it finds a running instance's lock in the user's fallback folder.
#include "platform/single_instance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QUdpSocket>

class TestInstanceGuard : public QObject {
    Q_OBJECT

    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void neitherLockNorPortEndsTheStart()
    {
        const QString program = qEnvironmentVariable("VELOR_BINARY_DIR") + "/app/VelorPomrel";
        const QString log = qEnvironmentVariable("XDG_CACHE_HOME") + "/trelvin2022/pomrel.log";
        // A folder where the lock file should be: it cannot be opened as the lock.
        QVERIFY(QDir().mkpath(SingleInstanceLock::lockFilePath(SINGLE_INSTANCE_NAME)));
        QUdpSocket holder;
        QVERIFY2(holder.bind(QHostAddress::LocalHost, SINGLE_INSTANCE_PORT, QAbstractSocket::DontShareAddress),
                 "the instance port is in use by something else");

        QProcess start;
        start.setProcessChannelMode(QProcess::ForwardedChannels);
        start.start(program, QStringList());
        QVERIFY2(start.waitForStarted(30000), qPrintable(start.errorString()));
        // Either it ends, or (the fault) its controller comes up; start-up to the controller
        // takes well under this bound, under the sanitizers too.
        QTRY_VERIFY_WITH_TIMEOUT(start.state() == QProcess::NotRunning || readAll(log).contains("controller ready"),
                                 90000);
        const QByteArray written = readAll(log);
        if (start.state() != QProcess::NotRunning) {
            start.kill();
            start.waitForFinished(30000);
            QFAIL("a second instance came up");
        }
        QCOMPARE(start.exitStatus(), QProcess::NormalExit);
        QCOMPARE(start.exitCode(), 1);
        QVERIFY2(written.contains("the single-instance lock cannot be taken (") &&
                     written.contains("is taken: another instance may be running; ending"),
                 written.right(3000).constData());
        QVERIFY(!written.contains("controller ready"));
        // The holder was told, as by a second start.
        QTRY_VERIFY_WITH_TIMEOUT(holder.hasPendingDatagrams(), 10000);
        QByteArray notice(int(holder.pendingDatagramSize()), '\0');
        holder.readDatagram(notice.data(), notice.size());
        QCOMPARE(notice, QByteArray(SINGLE_INSTANCE_NOTICE));
    }

    // XDG_RUNTIME_DIR kept through su names a folder that is not there: the lock of the
    // instance already running (held here by flock(1) around the start) is found in the
    // fallback folder, and the start ends as a second start does.
    void anUnusableRuntimeFolderStillFindsTheRunningInstance()
    {
        QProcess probe;
        probe.start("unshare", {"--mount", "--propagation", "private", "true"});
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            QSKIP("no mount namespace here: the fallback folder under /tmp would be shared with the machine");
        const QString root = qEnvironmentVariable("VELOR_TEST_ROOT");
        const QString program = qEnvironmentVariable("VELOR_BINARY_DIR") + "/app/VelorPomrel";
        const QString log = qEnvironmentVariable("XDG_CACHE_HOME") + "/trelvin2022/pomrel.log";
        // This test's own folder stands in for /tmp/velor-runtime-UID.
        const QString own = root + "/own-runtime";
        QVERIFY(QDir().mkpath(own));
        QVERIFY(QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QUdpSocket holder;
        QVERIFY2(holder.bind(QHostAddress::LocalHost, SINGLE_INSTANCE_PORT, QAbstractSocket::DontShareAddress),
                 "the instance port is in use by something else");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", root + "/gone-with-the-session");
        QProcess start;
        start.setProcessEnvironment(env);
        start.setProcessChannelMode(QProcess::ForwardedChannels);
        start.start("unshare", {"--mount", "--propagation", "private", "sh", "-c",
                                "d=/tmp/velor-runtime-$(id -u); mkdir -p -m 700 \"$d\" && "
                                "mount --bind \"$0\" \"$d\" && exec flock -n \"$d/$2.lock\" \"$1\"",
                                own, program, SINGLE_INSTANCE_NAME});
        QVERIFY2(start.waitForStarted(30000), qPrintable(start.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(start.state() == QProcess::NotRunning || readAll(log).contains("controller ready"),
                                 90000);
        if (start.state() != QProcess::NotRunning) {
            start.kill();
            start.waitForFinished(30000);
            QFAIL("a second instance came up");
        }
        QCOMPARE(start.exitStatus(), QProcess::NormalExit);
        QCOMPARE(start.exitCode(), 0);
        QVERIFY(QFile::exists(own + "/" + SINGLE_INSTANCE_NAME + ".lock"));
        QTRY_VERIFY_WITH_TIMEOUT(holder.hasPendingDatagrams(), 10000);
        QByteArray notice(int(holder.pendingDatagramSize()), '\0');
        holder.readDatagram(notice.data(), notice.size());
        QCOMPARE(notice, QByteArray(SINGLE_INSTANCE_NOTICE));
    }
};

QTEST_GUILESS_MAIN(TestInstanceGuard)
#include "test_instance_guard.moc"
