// The single-instance lock and notice: a second start is refused while the holder lives, never follows a planted link, sends one datagram.
#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QUdpSocket>

#include <cstring>
#include <iostream>
#include <string>

// The lock is held by a child process (this program started again with --hold NAME), so the
// test sees what a second start sees and what happens when the holder dies.
class TestSingleInstance : public QObject {
    Q_OBJECT

    static void startHolder(QProcess &child, const QString &name)
    {
        child.start(QCoreApplication::applicationFilePath(), {"--hold", name});
        QVERIFY(child.waitForStarted(20000));
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains("held") ||
                                     child.state() == QProcess::NotRunning,
                                 20000);
        QVERIFY2(out.contains("held"), qPrintable(child.readAllStandardError()));
    }

private slots:
    void lockFileIsInTheRuntimeFolder()
    {
        const QString path = SingleInstanceLock::lockFilePath(SINGLE_INSTANCE_NAME);
        QCOMPARE(path, qEnvironmentVariable("XDG_RUNTIME_DIR") + "/velormouse_20240712_v10.lock");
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
        const QString name = QString("test_lock_%1").arg(killHard);
        QProcess child;
        startHolder(child, name);
        {
            SingleInstanceLock second;
            QCOMPARE(second.tryAcquire(name), SingleInstanceLock::HeldElsewhere);
            QVERIFY(!second.isHeld());
        }
        if (killHard)
            child.kill();
        else
            child.closeWriteChannel(); // the holder returns when its input closes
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
        child.start(QCoreApplication::applicationFilePath(), {"--try", "test_release"});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), int(SingleInstanceLock::HeldElsewhere));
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
        QVERIFY(QFile::link(target, path));
        SingleInstanceLock lock;
        QCOMPARE(lock.tryAcquire("test_link"), SingleInstanceLock::Unavailable);
        QVERIFY(!QFileInfo::exists(target));
    }

    void noticeIsOneDatagramOfNineteenBytes()
    {
        QUdpSocket receiver;
        if (!receiver.bind(QHostAddress::LocalHost, SINGLE_INSTANCE_PORT))
            QSKIP("UDP port 7755 on 127.0.0.1 is in use by something else; cannot receive the notice");
        QVERIFY(sendAlreadyOpenNotice());
        QTRY_VERIFY_WITH_TIMEOUT(receiver.hasPendingDatagrams(), 10000);
        QByteArray data(int(receiver.pendingDatagramSize()), '\0');
        receiver.readDatagram(data.data(), data.size());
        QCOMPARE(data, QByteArray("pomrel already open"));
        QTest::qWait(200);
        QVERIFY(!receiver.hasPendingDatagrams());
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) {
        SingleInstanceLock lock;
        if (lock.tryAcquire(QString::fromLocal8Bit(argv[2])) != SingleInstanceLock::Acquired)
            return 2;
        std::cout << "held" << std::endl;
        std::string line;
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
