// The single-instance lock and notice: a second start is refused while the holder lives, never follows a planted link, sends one datagram.
#include "platform/single_instance.h"
#include "message_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QUdpSocket>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <iostream>
#include <string>

// The lock is held by a child process (this program started again with --hold NAME), so the
// test sees what a second start sees and what happens when the holder dies.
class TestSingleInstance : public QObject {
    Q_OBJECT

    static void startHolder(QProcess &child, const QString &name)
    {
        // Starts this same program; main() handles --hold before it sets up any test.
        child.start(QCoreApplication::applicationFilePath(), {"--hold", name});
        QVERIFY(child.waitForStarted(20000));
        QByteArray out;
        // Output may arrive in pieces, so each check appends what is new to what came before. The
        // wait also ends when the child exits, so a holder that fails to get the lock is reported
        // at once instead of after 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains("held") ||
                                     child.state() == QProcess::NotRunning,
                                 20000);
        QVERIFY2(out.contains("held"), qPrintable(child.readAllStandardError()));
    }

private slots:
    void lockFileIsInTheRuntimeFolder()
    {
        const QString path = SingleInstanceLock::lockFilePath(SINGLE_INSTANCE_NAME);
        // The file name is spelled out here, so a changed SINGLE_INSTANCE_NAME fails this test.
        QCOMPARE(path, qEnvironmentVariable("XDG_RUNTIME_DIR") + "/velormouse_20240712_v10.lock");
    }

    // A runtime folder that cannot hold the lock (kept through su, say) is not used: the lock
    // goes to the user's private fallback folder, as without the variable, and the log says so.
    void anUnusableRuntimeFolderFallsBack_data()
    {
        QTest::addColumn<QString>("runtime");
        // No branch of the test creates anything for this row, so the variable names a path that
        // does not exist.
        QTest::newRow("missing") << "missing";
        QTest::newRow("a file") << "file";
        QTest::newRow("open to others") << "wide";
        QTest::newRow("another user's") << "foreign";
        QTest::newRow("relative") << "relative";
    }
    void anUnusableRuntimeFolderFallsBack()
    {
        QFETCH(QString, runtime);
        const QString own = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const QString tmp = qEnvironmentVariable("TMPDIR");
        // Each row gets a parent of its own, so the fallback folder made for one row is not found
        // by the next.
        const QString parent = tmp + "/fallback-" + runtime;
        QVERIFY(QDir().mkpath(parent));
        QString value = tmp + "/runtime-" + runtime;
        if (runtime == "file") {
            QFile f(value);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (runtime == "wide" || runtime == "foreign") {
            QVERIFY(QDir().mkpath(value));
            // chmod sets the exact mode whatever the umask is. The foreign folder gets 0700, which
            // leaves its owner as the one thing wrong with it.
            QVERIFY(chmod(QFile::encodeName(value).constData(), runtime == "wide" ? 0755 : 0700) == 0);
            if (runtime == "foreign") {
                if (getuid() != 0)
                    QSKIP("only root can give a folder to another user");
                QVERIFY(chown(QFile::encodeName(value).constData(), 65534, 65534) == 0);
            }
        } else if (runtime == "relative") {
            value = "runtime";
        }
        MessageLog::install();
        // The variable is changed for the one call and put back before any check, since a failing
        // QCOMPARE returns at once and would leave the bad value to later tests.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(value));
        const QString path = SingleInstanceLock::lockFilePath("test_fallback", parent);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(own));
        const QStringList log = MessageLog::take();
        // Puts Qt's default message handler back once the log is taken.
        qInstallMessageHandler(nullptr);
        const QString folder = parent + "/velor-runtime-" + QString::number(getuid());
        QCOMPARE(path, folder + "/test_fallback.lock");
        struct stat st {};
        // lstat looks at the name itself, so a symbolic link in place of the folder would not pass
        // by the mode of its target. The mask then drops the file type bits and keeps the
        // permissions.
        QVERIFY(lstat(QFile::encodeName(folder).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().contains("XDG_RUNTIME_DIR " + value + " cannot be used") &&
                     log.first().contains("using " + folder),
                 qPrintable(log.first()));
    }

    void refusedWhileTheHolderLivesAcceptedAfterItDies_data()
    {
        QTest::addColumn<bool>("killHard");
        QTest::newRow("holder killed") << true;
        QTest::newRow("holder ends normally") << false;
    }
    void refusedWhileTheHolderLivesAcceptedAfterItDies()
    {
        QFETCH(bool, killHard);
        // The bool is formatted as a number, giving test_lock_1 and test_lock_0, so the two rows
        // do not share a lock.
        const QString name = QString("test_lock_%1").arg(killHard);
        QProcess child;
        startHolder(child, name);
        {
            SingleInstanceLock second;
            QCOMPARE(second.tryAcquire(name), SingleInstanceLock::HeldElsewhere);
            QVERIFY(!second.isHeld());
        }
        // A killed holder runs no destructor, so in that row the lock has to come free through the
        // process's death alone.
        if (killHard)
            child.kill();
        else
            child.closeWriteChannel(); // the holder returns when its input closes
        // The holder must be gone before the next attempt, or the result would depend on timing.
        QVERIFY(child.waitForFinished(20000));
        SingleInstanceLock after;
        QCOMPARE(after.tryAcquire(name), SingleInstanceLock::Acquired);
        QVERIFY(after.isHeld());
    }

    void releasedLockCanBeTakenAgain()
    {
        SingleInstanceLock a;
        QCOMPARE(a.tryAcquire("test_release"), SingleInstanceLock::Acquired);
        QProcess child;
        // With --try the child's exit code is the result of its tryAcquire, which lets another
        // process report how the lock looks from outside.
        child.start(QCoreApplication::applicationFilePath(), {"--try", "test_release"});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), int(SingleInstanceLock::HeldElsewhere));
        // The object a stays alive, so it is release() and not the destructor that frees the lock
        // for the second child.
        a.release();
        child.start(QCoreApplication::applicationFilePath(), {"--try", "test_release"});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), int(SingleInstanceLock::Acquired));
    }

    void lockFileIsNotALinkTarget()
    {
        // A link planted under the lock's name is not followed.
        const QString target = qEnvironmentVariable("TMPDIR") + "/victim";
        const QString path = SingleInstanceLock::lockFilePath("test_link");
        // The link's target does not exist yet. An open that followed the link and created the
        // file would make it appear, which the last check would notice.
        QVERIFY(QFile::link(target, path));
        SingleInstanceLock lock;
        QCOMPARE(lock.tryAcquire("test_link"), SingleInstanceLock::Unavailable);
        QVERIFY(!QFileInfo::exists(target));
    }

    void noticeIsOneDatagramOfNineteenBytes()
    {
        QUdpSocket receiver;
        // The socket has to be bound before the notice is sent, because a datagram to a port
        // without a receiver is lost.
        if (!receiver.bind(QHostAddress::LocalHost, SINGLE_INSTANCE_PORT))
            QSKIP("UDP port 7755 on 127.0.0.1 is in use by something else; cannot receive the notice");
        QVERIFY(sendAlreadyOpenNotice());
        QTRY_VERIFY_WITH_TIMEOUT(receiver.hasPendingDatagrams(), 10000);
        QByteArray data(int(receiver.pendingDatagramSize()), '\0');
        receiver.readDatagram(data.data(), data.size());
        QCOMPARE(data, QByteArray("pomrel already open"));
        // Leaves time for a second datagram to arrive, so a notice sent twice is caught.
        QTest::qWait(200);
        QVERIFY(!receiver.hasPendingDatagrams());
    }
};

// The helper modes come first and return without running tests. An ordinary run falls through to
// QTest, with the application object made first because the tests ask it for the program's path.
int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) {
        SingleInstanceLock lock;
        if (lock.tryAcquire(QString::fromLocal8Bit(argv[2])) != SingleInstanceLock::Acquired)
            return 2;
        // std::endl flushes; in a pipe the word could otherwise stay buffered while the parent
        // waits for it.
        std::cout << "held" << std::endl;
        std::string line;
        // Blocks until standard input closes, which is how the parent ends the holder normally.
        // The lock is held for as long as this loop runs.
        while (std::getline(std::cin, line)) {
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--try") == 0) {
        SingleInstanceLock lock;
        return lock.tryAcquire(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_single_instance.moc"
