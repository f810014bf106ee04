// The Bluetooth LE watcher over a scripted kit: which devices are tried, the GATT steps up to
// the subscription, settling, reconnecting, the command bytes, and that stop ends every wait.

#include "ble_mouse.h"
#include "message_log.h"
#include "stdout_capture.h"
#include "device/ble_check_wcl_thread.h"
#include "platform/fake/scripted_ble_kit.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>

using platform::BleDevice;
using platform::ScriptedBleKit;

namespace {

const QString kMouse = blemouse::kAddress;
const QString kOther = QStringLiteral("FF8800000002");
using blemouse::scriptMouse;

BleCheckWclThread::Timing fast()
{
    BleCheckWclThread::Timing t;
    t.unpairedMs = 10;
    t.connectedMs = 10;
    t.pauseMs = 10;
    return t;
}

} // namespace

class TestBleCheckWclThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { MessageLog::install(); }

    void candidateRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("candidate");
        QTest::newRow("name, other case") << "POMREL" << "001122334455" << true;
        QTest::newRow("C1:88") << "x" << "C18811223344" << true;
        QTest::newRow("FF:88") << "x" << "FF8811223344" << true;
        QTest::newRow("81:88") << "x" << "818811223344" << false;
        QTest::newRow("C1:89") << "x" << "C18911223344" << false;
        QTest::newRow("lower-case hex") << "x" << "c18811223344" << true;
    }
    void candidateRule()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(bool, candidate);
        QCOMPARE(BleCheckWclThread::isCandidate(name, address), candidate);
    }

    void connectsSubscribesAndSettles()
    {
        ScriptedBleKit kit;
        scriptMouse(kit);
        // The first candidate fails to connect, one is paired but not connected.
        kit.setPaired({{QStringLiteral("C18800000009"), QStringLiteral("pOmrel"), false},
                       {kOther, QString(), true},
                       {kMouse, QStringLiteral("pomrel"), true}});
        kit.connectResult[kOther] = 7;
        std::atomic<qint64> now{1000};
        BleCheckWclThread ble(&kit);
        ble.setTiming(fast());
        ble.setClock([&now] { return now.load(); });
        QSignalSpy values(&ble, &BleCheckWclThread::audioSignal);
        ble.start();
        QTRY_VERIFY_WITH_TIMEOUT(ble.isConnected(), 30000);
        QCOMPARE(kit.connects, (QStringList{kOther, kMouse}));
        QCOMPARE(kit.subscribes, 1);
        QVERIFY(!ble.isConnectionSettled());
        now += 3;
        QVERIFY(!ble.isConnectionSettled());
        now += 1;
        QVERIFY(ble.isConnectionSettled());

        const QByteArray value = QByteArray::fromHex("0a0a54414c5645524f53");
        kit.notify(value);
        QCOMPARE(values.size(), 1);
        QCOMPARE(values.at(0).at(0).toByteArray(), value);

        // A lost link unsettles at once and a new attempt follows.
        const int drops = kit.drops;
        kit.loseLink(19);
        QVERIFY(!ble.isConnectionSettled());
        QTRY_VERIFY_WITH_TIMEOUT(kit.drops > drops, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(ble.isConnected(), 30000);
        ble.stop();
        QVERIFY(ble.wait(5000));
    }

    // Once subscribed, the attempt waits for the first notification: the deadline of the steps
    // before it does not end a quiet but working connection.
    void subscribedAttemptWaitsForItsFirstNotification()
    {
        ScriptedBleKit kit;
        scriptMouse(kit);
        BleCheckWclThread ble(&kit);
        BleCheckWclThread::Timing timing = fast();
        timing.attemptDeadlineMs = 20;
        ble.setTiming(timing);
        QSignalSpy values(&ble, &BleCheckWclThread::audioSignal);
        ble.start();
        QTRY_VERIFY_WITH_TIMEOUT(ble.isConnected(), 30000);
        QTest::qWait(300);
        QCOMPARE(kit.connects.size(), 1);
        QVERIFY(ble.isConnected());
        kit.notify(blemouse::control(0x55, 80));
        QCOMPARE(values.size(), 1);
        ble.stop();
        QVERIFY(ble.wait(5000));
        QCOMPARE(kit.connects.size(), 1);
    }

    void attemptEndsWithoutMouseService()
    {
        ScriptedBleKit kit;
        scriptMouse(kit);
        kit.services = {{0x180F, QStringLiteral("battery")}};
        BleCheckWclThread ble(&kit);
        ble.setTiming(fast());
        ble.start();
        QTRY_VERIFY_WITH_TIMEOUT(kit.connects.size() >= 2, 30000); // attempts keep coming, none subscribes
        QCOMPARE(kit.subscribes, 0);
        ble.stop();
        QVERIFY(ble.wait(5000));
    }

    void writes_data()
    {
        QTest::addColumn<bool>("withWrite");
        QTest::newRow("write characteristic") << true;
        QTest::newRow("none") << false;
    }
    void writes()
    {
        QFETCH(bool, withWrite);
        ScriptedBleKit kit;
        scriptMouse(kit, kMouse, withWrite);
        BleCheckWclThread ble(&kit);
        ble.setTiming(fast());
        ble.start();
        QTRY_VERIFY_WITH_TIMEOUT(ble.isConnected(), 30000);
        MessageLog::take();
        StdoutCapture out;
        ble.OnWriteData2Ble(3, 0x93, 1);
        ble.OnWriteDPI2Thread(4);
        // The lines go to the log; the console sees them only if the log configuration says so.
        QCOMPARE(out.text(), QByteArray());
        const QStringList logged = MessageLog::take();
        QVERIFY(logged.contains("BleCheckWclThread::WriteData2Ble: 3 147 1"));
        QVERIFY(logged.contains("BleCheckWclThread::WriteDP: code 4"));
        if (withWrite) {
            QCOMPARE(kit.writes, (QList<QByteArray>{QByteArray::fromHex("0a039301000000000000"),
                                                    QByteArray::fromHex("0a032204000000000000")}));
            QVERIFY(logged.contains("BleCheckWclThread::WriteData2Ble written: 0"));
            QVERIFY(logged.contains("BleCheckWclThread::WriteDP written: 0"));
        } else {
            QVERIFY(kit.writes.isEmpty());
            QVERIFY(logged.filter("written").isEmpty());
        }
        ble.stop();
        QVERIFY(ble.wait(5000));
    }

    // The presence check runs every few seconds for the whole run: a line when the state
    // changes, and again when it has held for an hour, never one per check.
    void presenceIsLoggedOnChange()
    {
        ScriptedBleKit kit;
        std::atomic<qint64> now{1000000};
        int checks = 0;
        QObject context;
        connect(&kit, &ScriptedBleKit::presenceAsked, &context, [&checks] { ++checks; }, Qt::QueuedConnection);
        // Each step waits for three checks made after it, so at least one saw the change.
        const auto afterChecks = [&checks] {
            const int target = checks + 3;
            return QTest::qWaitFor([&] { return checks >= target; }, 20000);
        };
        MessageLog::take();
        {
            BleCheckWclThread ble(&kit);
            ble.setClock([&now] { return now.load(); });
            ble.setTiming(fast());
            ble.start();
            QVERIFY(afterChecks());
            QVERIFY(afterChecks());
            now += 3599;
            QVERIFY(afterChecks());
            now += 1;
            QVERIFY(afterChecks());
            kit.setPresent({{kOther, QStringLiteral("x"), true}}); // present, not paired: no attempt succeeds
            QVERIFY(afterChecks());
            kit.setPresent({});
            QVERIFY(afterChecks());
            ble.stop();
            QVERIFY(ble.wait(5000));
        }
        QCOMPARE(MessageLog::take().filter("<<< Ble"),
                 (QStringList{"<<< Ble Unpaired", "<<< Ble Unpaired", "<<< Ble paired mouse present", "<<< Ble Unpaired"}));
    }

    // A kit that never answers: stop ends the wait at once, and the deadline ends the attempt.
    void silentKit_data()
    {
        QTest::addColumn<int>("deadlineMs");
        QTest::newRow("stop mid-attempt") << 3600 * 1000;
        QTest::newRow("deadline") << 20;
    }
    void silentKit()
    {
        QFETCH(int, deadlineMs);
        ScriptedBleKit kit;
        scriptMouse(kit);
        kit.stateAfter.clear();
        BleCheckWclThread ble(&kit);
        BleCheckWclThread::Timing timing = fast();
        timing.connectedMs = 3600 * 1000;
        timing.attemptDeadlineMs = deadlineMs;
        ble.setTiming(timing);
        ble.start();
        QTRY_VERIFY_WITH_TIMEOUT(!kit.connects.isEmpty(), 30000);
        if (deadlineMs < 1000)
            QTRY_VERIFY_WITH_TIMEOUT(kit.connects.size() >= 2, 30000);
        ble.stop();
        QVERIFY(ble.wait(5000));
    }

    void noAdapterNoAttempt()
    {
        ScriptedBleKit kit;
        scriptMouse(kit);
        kit.setAdapterResult(5);
        BleCheckWclThread ble(&kit);
        ble.setTiming(fast());
        ble.start();
        QTRY_VERIFY_WITH_TIMEOUT(kit.drops >= 2, 30000);
        QVERIFY(kit.connects.isEmpty());
        ble.stop();
        QVERIFY(ble.wait(5000));
    }
};

QTEST_GUILESS_MAIN(TestBleCheckWclThread)
#include "test_ble_check_wcl_thread.moc"
