// The real program started where its single-instance lock cannot be taken (the lock's place
// is not a file it can open) while the instance port is held, as by a running instance: it
// says why in the log, tells the holder as a second start does, and ends before anything of
// a second instance (its controller, its mouse links) comes up.
#include "platform/single_instance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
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
};

QTEST_GUILESS_MAIN(TestInstanceGuard)
#include "test_instance_guard.moc"
