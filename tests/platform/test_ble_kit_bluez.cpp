// The BlueZ kit against a fake BlueZ on a private bus: device lists, connecting only when not
// linked, GATT records, notifications in order on the GUI thread, writes, losses, the MTU
// warning, no BlueZ at all, and that Device1.Disconnect is never called.

#include "fake_bluez.h"
#include "message_log.h"
#include "device/ble_check_wcl_thread.h"
#include "platform/ble_kit_bluez.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

using platform::BleDevice;
using platform::BleGattCharacteristic;
using platform::BleGattService;
using platform::BlueZBleKit;

namespace {

// Twelve upper-case digits without colons, the form in which the kit's device lists give an
// address. The same digits appear with underscores in the BlueZ object path.
const QString kMouse = QStringLiteral("C18800112233");
// Both UUIDs are the full 16 bytes in the order they are written as text, because connectMouse
// compares them whole with the records.
const QByteArray kNotifyUuid = QByteArray::fromHex("6e400003b5a3f393e0a9e50e24dcc9b8");
const QByteArray kWriteUuid = QByteArray::fromHex("6e400002b5a3f393e0a9e50e24dcc9b9");
// The fake answers at once, but slowly on a busy machine: a call that ran out of the
// product's short bound would read as a BlueZ that did not answer (a refused Connect as one
// still pending, a StartNotify as failed).
constexpr int kCallTimeoutMs = 20000;

bool logged(const QStringList &lines, const QString &part)
{
    for (const QString &line : lines) {
        if (line.contains(part))
            return true;
    }
    return false;
}

// Counts lines, not occurrences: a line that holds the part twice adds one.
int countOf(const QStringList &lines, const QString &part)
{
    int n = 0;
    for (const QString &line : lines)
        n += line.contains(part) ? 1 : 0;
    return n;
}

} // namespace

// Each case starts a fake BlueZ with its own settings, builds a kit on it and steers the fake by
// script calls, then checks the kit's signals, its return codes, the log and the list of calls the
// fake received. The bus is shared by the cases, while cleanup() takes down the kit and the fake
// BlueZ after each one.
class TestBleKitBlueZ : public QObject
{
    Q_OBJECT

private:
    FakeBlueZ m_fake;
    // Held by pointer so that cleanup() can destroy the kit at a chosen moment, before the fake
    // BlueZ stops.
    std::unique_ptr<BlueZBleKit> m_kit;
    // Filled by connectMouse() and emptied by cleanup(), so a case must connect before it uses
    // m_notify or m_write.
    BleGattCharacteristic m_notify;
    BleGattCharacteristic m_write;
    QStringList m_log; // the messages taken so far in this case

    // Taken messages are added to m_log, so a line fetched by one question can still answer a
    // later one. A "no" covers just what has been logged up to now.
    bool logSays(const QString &part)
    {
        m_log += MessageLog::take();
        return logged(m_log, part);
    }

    // A kit that has seen the fake's adapter.
    void makeKit()
    {
        m_kit = std::make_unique<BlueZBleKit>(nullptr, kCallTimeoutMs);
        // The kit learns of the adapter asynchronously, so 0 (ready) has to be waited for while
        // the event loop runs.
        QTRY_COMPARE_WITH_TIMEOUT(m_kit->workingAdapter(), 0, 30000);
    }

    // connectTo the mouse up to its connected() event, then its records.
    void connectMouse()
    {
        // The spy exists before the call, so even a connected() that came at once would be
        // counted.
        QSignalSpy connected(m_kit.get(), &platform::BleKit::connected);
        // Lower case on purpose: the kit has to find the device whichever case the address has.
        // The 0 means that the attempt has begun; its outcome comes with the signal.
        QCOMPARE(m_kit->connectTo(kMouse.toLower()), 0);
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 30000);
        // connected() also ends a refused attempt, so the state has to be checked as well.
        QCOMPARE(m_kit->state(), int(platform::BleKit::kStateConnected));
        QList<BleGattService> services;
        QCOMPARE(m_kit->readServices(services), 0);
        // Keeps its empty handle if no service 0xFFF0 turns up, which the check after the loop
        // catches.
        BleGattService mouseService;
        for (const BleGattService &s : services) {
            if (s.uuid16 == 0xFFF0)
                mouseService = s;
        }
        QVERIFY(!mouseService.handle.isEmpty());
        QList<BleGattCharacteristic> characteristics;
        QCOMPARE(m_kit->readCharacteristics(mouseService, characteristics), 0);
        for (const BleGattCharacteristic &c : characteristics) {
            if (c.uuid == kNotifyUuid)
                m_notify = c;
            else if (c.uuid == kWriteUuid)
                m_write = c;
        }
        QVERIFY(m_notify.isLongUuid && !m_notify.isEmpty());
        QVERIFY(m_write.isLongUuid && !m_write.isEmpty());
    }

    void connectAndSubscribe()
    {
        connectMouse();
        QCOMPARE(m_kit->subscribe(m_notify), 0);
        // Looked up without waiting: once subscribe() has returned 0, StartNotify must already
        // have reached the fake. A call is recorded as the object's handle, a space and the
        // method, with any written bytes after it.
        QVERIFY(m_fake.calls().contains(m_notify.handle + QStringLiteral(" StartNotify")));
    }

private slots:
    // The bus must be up before the first kit is made, and it stays up between cases.
    void initTestCase()
    {
        MessageLog::install();
        QVERIFY(m_fake.startBus());
    }

    // Runs after each case, including a failed one, so the check against Disconnect covers the
    // whole suite.
    void cleanup()
    {
        // Neither dropping nor destroying the kit ends the mouse's link.
        if (m_kit)
            m_kit->drop();
        m_kit.reset();
        // Gives a call sent during the kit's destruction time to reach the fake before its list is
        // read.
        QTest::qWait(50);
        const QStringList calls = m_fake.calls();
        for (const QString &call : calls)
            QVERIFY2(!call.contains(QStringLiteral(" Disconnect")), qPrintable(call));
        m_fake.stopBlueZ();
        // Stale handles from this case would otherwise pass the isEmpty() checks of the next one.
        m_notify = {};
        m_write = {};
        MessageLog::take();
        m_log.clear();
    }

    void listsShowPairedDevicesOfThePoweredAdapter()
    {
        QVERIFY(m_fake.startBlueZ(QStringLiteral(R"({"connected": true})")));
        makeKit();
        const QList<BleDevice> present = m_kit->presentDevices();
        QCOMPARE(present.size(), 1); // the unpaired stranger is not listed
        QCOMPARE(present.at(0).address, kMouse);
        QCOMPARE(present.at(0).name, QStringLiteral("pOmrel"));
        QList<BleDevice> paired;
        QCOMPARE(m_kit->pairedDevices(paired), 0);
        QCOMPARE(paired.size(), 1);
        QCOMPARE(paired.at(0).address, kMouse);
        QVERIFY(paired.at(0).connected);

        QVERIFY(m_fake.script(QStringLiteral("SetPowered"), {false}));
        // Losing the adapter's power has the same effect for the kit as having no adapter, and it
        // notices without being asked to look again.
        QTRY_COMPARE_WITH_TIMEOUT(m_kit->workingAdapter(), int(BlueZBleKit::NoAdapter), 30000);
        QVERIFY(m_kit->presentDevices().isEmpty());
        // paired still holds the mouse from the call above, so finding it empty afterwards shows
        // that a failing call clears the list.
        QCOMPARE(m_kit->pairedDevices(paired), int(BlueZBleKit::NoAdapter));
        QVERIFY(paired.isEmpty());
    }

    void linkedMouseIsUsedWithoutConnect()
    {
        QVERIFY(m_fake.startBlueZ(QStringLiteral(R"({"connected": true})")));
        makeKit();
        // The caller still gets connected() for a link that was already up, so it needs no
        // separate path for that.
        connectMouse();
        QList<BleGattService> services;
        m_kit->readServices(services);
        QCOMPARE(services.size(), 2);
        QCOMPARE(services.at(0).uuid16, quint16(0x180F));
        QCOMPARE(services.at(1).uuid16, quint16(0xFFF0));
        QList<BleGattCharacteristic> battery;
        QCOMPARE(m_kit->readCharacteristics(services.at(0), battery), 0);
        QCOMPARE(battery.size(), 1);
        QVERIFY(!battery.at(0).isLongUuid); // 0x2A19 in the base form
        for (const QString &call : m_fake.calls())
            QVERIFY2(!call.endsWith(QStringLiteral(" Connect")), qPrintable(call));
    }

    void unlinkedMouseIsConnected()
    {
        QVERIFY(m_fake.startBlueZ(QStringLiteral(R"({"connected": false})")));
        makeKit();
        QList<BleDevice> paired;
        QCOMPARE(m_kit->pairedDevices(paired), 0);
        QVERIFY(!paired.at(0).connected);
        connectMouse();
        // count() compares whole strings, so this demands exactly one Connect, on the mouse's path
        // under hci0.
        QCOMPARE(m_fake.calls().count(QStringLiteral("/org/bluez/hci0/dev_C1_88_00_11_22_33 Connect")), 1);
    }

    void refusedConnectIsReportedAsNotConnected()
    {
        QVERIFY(m_fake.startBlueZ(QStringLiteral(R"({"connected": false, "connect_fails": true})")));
        makeKit();
        QSignalSpy connected(m_kit.get(), &platform::BleKit::connected);
        // Still 0, since the refusal arrives only after the call has returned.
        QCOMPARE(m_kit->connectTo(kMouse), 0);
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 30000);
        QCOMPARE(m_kit->state(), 0); // the link moves on to its next candidate
        QVERIFY(logSays(QStringLiteral("Device1.Connect failed: org.bluez.Error.Failed")));
        QList<BleGattService> services;
        QCOMPARE(m_kit->readServices(services), int(BlueZBleKit::NotConnected));
    }

    void notificationsArriveWholeInOrderOnTheGuiThread()
    {
        QVERIFY(m_fake.startBlueZ());
        makeKit();
        connectAndSubscribe();
        QList<QByteArray> received;
        bool onGuiThread = true;
        // With a direct connection the lambda runs in whichever thread emits the signal. A queued
        // one would move it to the GUI thread first and the thread check would prove nothing.
        connect(m_kit.get(), &platform::BleKit::characteristicChanged, this,
                [&](const QByteArray &value) {
                    received << value;
                    onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
                },
                Qt::DirectConnection);
        QList<QByteArray> sent;
        for (int i = 0; i < 40; ++i) {
            // Odd rounds send 128 bytes and even ones 1 + i, so sizes run 1, 128, 3, 128, 5 and so
            // on, and a merged or cut value shows up.
            QByteArray value(i % 2 ? 128 : 1 + i, '\0');
            // Each value starts with a different byte, so a swapped or lost one is noticed. Round
            // 35 starts at 245 and wraps to 0 at its twelfth byte, which would expose code that
            // stops at a zero.
            for (int j = 0; j < value.size(); ++j)
                value[j] = char((i * 7 + j) & 0xFF); // zero bytes included
            sent << value;
            QVERIFY(m_fake.script(QStringLiteral("Notify"), {value}));
        }
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), sent.size(), 30000);
        QCOMPARE(received, sent);
        QVERIFY(onGuiThread);
        QVERIFY(logSays(QStringLiteral("MTU 247")));
        QVERIFY(!logSays(QStringLiteral("below")));
    }

    void writesSendTheBytesAndReportLateFailures()
    {
        QVERIFY(m_fake.startBlueZ());
        makeKit();
        connectAndSubscribe();
        const QByteArray command = QByteArray::fromHex("0a032203000000000000");
        QCOMPARE(m_kit->write(m_write, command), 0);
        const QString expected = m_write.handle + QStringLiteral(" WriteValue 0a032203000000000000");
        // write() returns before the fake has recorded the call, hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(m_fake.calls().contains(expected), 30000);

        // From here on the fake refuses writes. The caller has its 0 by then, so the log is where
        // the failure shows, with the bytes that were lost.
        QVERIFY(m_fake.script(QStringLiteral("FailWrites"), {true}));
        QCOMPARE(m_kit->write(m_write, command), 0); // sent; BlueZ refuses it later
        QTRY_VERIFY_WITH_TIMEOUT(logSays(QStringLiteral("WriteValue 0a 03 22 03 00 00 00 00 00 00 failed")), 30000);

        // Nothing is sent, nor reported as written, without a connection.
        m_kit->drop();
        QCOMPARE(m_kit->write(m_write, command), int(BlueZBleKit::NotConnected));
    }

    void lossIsReported_data()
    {
        // The script column names the fake's method to call; an empty one means stopping the whole
        // BlueZ service.
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("reason");
        QTest::newRow("link down") << "SetConnected" << int(BlueZBleKit::LinkDown);
        QTest::newRow("device removed") << "RemoveMouse" << int(BlueZBleKit::DeviceRemoved);
        QTest::newRow("BlueZ gone") << "" << int(BlueZBleKit::BlueZGone);
    }
    void lossIsReported()
    {
        QFETCH(QString, script);
        QFETCH(int, reason);
        QVERIFY(m_fake.startBlueZ());
        makeKit();
        connectAndSubscribe();
        QSignalSpy lost(m_kit.get(), &platform::BleKit::disconnected);
        if (script == QLatin1String("SetConnected"))
            QVERIFY(m_fake.script(script, {false}));
        else if (!script.isEmpty())
            QVERIFY(m_fake.script(script));
        else
            QVERIFY(m_fake.stopBlueZ());
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 30000);
        QCOMPARE(lost.at(0).at(0).toInt(), reason);
        QCOMPARE(m_kit->state(), 0);
        if (script.isEmpty()) {
            QCOMPARE(m_kit->workingAdapter(), int(BlueZBleKit::NoBlueZ));
            QVERIFY(m_kit->presentDevices().isEmpty());
        }
        // Leaves time for a second report: one loss may raise several changes on the bus, but must
        // give one disconnected().
        QTest::qWait(50);
        QCOMPARE(lost.count(), 1);
    }

    void reconnectsAfterTheLinkDrops()
    {
        QVERIFY(m_fake.startBlueZ());
        makeKit();
        connectAndSubscribe();
        QSignalSpy lost(m_kit.get(), &platform::BleKit::disconnected);
        QVERIFY(m_fake.script(QStringLiteral("SetConnected"), {false}));
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 30000);

        m_kit->drop(); // as the link does before its next attempt
        connectAndSubscribe();
        QSignalSpy changed(m_kit.get(), &platform::BleKit::characteristicChanged);
        // The length is given explicitly so that the value is exactly two bytes.
        QVERIFY(m_fake.script(QStringLiteral("Notify"), {QByteArray("\x55\x01", 2)}));
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 30000);
        QCOMPARE(changed.at(0).at(0).toByteArray(), QByteArray("\x55\x01", 2));
        const QStringList calls = m_fake.calls();
        // The first session found the mouse linked and needed no Connect, so the single one
        // belongs to the second. Each session has its own StartNotify, with one StopNotify between
        // them.
        QCOMPARE(calls.count(QStringLiteral("/org/bluez/hci0/dev_C1_88_00_11_22_33 Connect")), 1);
        QCOMPARE(calls.count(m_notify.handle + QStringLiteral(" StopNotify")), 1);
        QCOMPARE(calls.count(m_notify.handle + QStringLiteral(" StartNotify")), 2);
    }

    void smallMtuIsWarned()
    {
        QVERIFY(m_fake.startBlueZ(QStringLiteral(R"({"mtu": 23})")));
        makeKit();
        connectAndSubscribe();
        // A 128-byte notification needs three more bytes for its ATT header, 128 + 3 = 131. An MTU
        // of 23 leaves room for 20.
        QVERIFY(logSays(QStringLiteral("MTU 23 is below 131")));
        QVERIFY(!logSays(QStringLiteral("MTU 247")));
        // Wrapped as quint16 because a plain number would travel over D-Bus as a 32-bit integer,
        // while an MTU is an unsigned 16-bit one.
        QVERIFY(m_fake.script(QStringLiteral("SetMtu"), {QVariant::fromValue(quint16(247))}));
        QTRY_VERIFY_WITH_TIMEOUT(logSays(QStringLiteral("MTU 247")), 30000);
    }

    void withoutBlueZThereIsNoMouseAtOnce()
    {
        MessageLog::take();
        // Built directly, since makeKit() would wait for an adapter that does not exist here.
        m_kit = std::make_unique<BlueZBleKit>(nullptr, kCallTimeoutMs);
        // No waiting: the answer is there before BlueZ could have been asked.
        QVERIFY(m_kit->workingAdapter() != 0);
        QVERIFY(m_kit->presentDevices().isEmpty());
        QList<BleDevice> paired;
        QVERIFY(m_kit->pairedDevices(paired) != 0);
        QVERIFY(m_kit->connectTo(kMouse) != 0);
        QTRY_VERIFY_WITH_TIMEOUT(logSays(QStringLiteral("org.bluez is not on the system bus")), 30000);
        QTest::qWait(100);
        // logSays() has already moved some lines into m_log, so both parts are counted. The pause
        // before it would let a repeated warning appear.
        QCOMPARE(countOf(m_log + MessageLog::take(), QStringLiteral("org.bluez is not on the system bus")), 1);

        // BlueZ arrives later: the kit sees it without being asked again.
        QVERIFY(m_fake.startBlueZ());
        QTRY_COMPARE_WITH_TIMEOUT(m_kit->workingAdapter(), 0, 30000);
        QCOMPARE(m_kit->presentDevices().size(), 1);
        QVERIFY(m_fake.stopBlueZ());
        QTRY_COMPARE_WITH_TIMEOUT(m_kit->workingAdapter(), int(BlueZBleKit::NoBlueZ), 30000);
        QTest::qWait(100);
        // The log was last emptied before BlueZ arrived, so these lines cover one arrival and one
        // departure, each reported once.
        const QStringList lines = MessageLog::take();
        QCOMPARE(countOf(lines, QStringLiteral("is ready")), 1);
        QCOMPARE(countOf(lines, QStringLiteral("org.bluez is not on the system bus")), 1);
    }

    void withoutASystemBusThereIsNoMouseAtOnce()
    {
        m_fake.stopBus();
        MessageLog::take();
        // A local kit leaves m_kit null, and cleanup() then has none to drop.
        BlueZBleKit kit;
        QCOMPARE(kit.workingAdapter(), int(BlueZBleKit::NoBus));
        QVERIFY(kit.presentDevices().isEmpty());
        QList<BleDevice> paired;
        QCOMPARE(kit.pairedDevices(paired), int(BlueZBleKit::NoBus));
        QVERIFY(kit.connectTo(kMouse) != 0);
        QCOMPARE(countOf(MessageLog::take(), QStringLiteral("no system bus")), 1);
        // Later cases need the bus again, as initTestCase() runs just once.
        QVERIFY(m_fake.startBus());
    }

    void linkFindsTheMouseAndHearsIt()
    {
        QVERIFY(m_fake.startBlueZ());
        makeKit();
        BleCheckWclThread link(m_kit.get());
        // Short intervals, so that the link's polling does not slow the test.
        BleCheckWclThread::Timing timing;
        timing.unpairedMs = 20;
        timing.connectedMs = 20;
        timing.pauseMs = 20;
        link.setTiming(timing);
        QSignalSpy audio(&link, &BleCheckWclThread::audioSignal);
        link.start();
        // Nobody calls connectTo() here: the link finds and connects the mouse from its own
        // thread, while this wait keeps the GUI event loop running for the kit.
        QTRY_VERIFY_WITH_TIMEOUT(link.isConnected(), 30000);
        const QByteArray frame(128, '\x5a');
        QVERIFY(m_fake.script(QStringLiteral("Notify"), {frame}));
        QTRY_COMPARE_WITH_TIMEOUT(audio.count(), 1, 30000);
        QCOMPARE(audio.at(0).at(0).toByteArray(), frame);
        link.stop();
        // The thread has to be finished before link goes out of scope, because destroying a
        // running QThread aborts the program.
        QVERIFY(link.wait(30000));
    }
};

QTEST_MAIN(TestBleKitBlueZ)
#include "test_ble_kit_bluez.moc"
