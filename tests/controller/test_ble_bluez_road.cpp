// The controller over the BlueZ kit against a fake BlueZ on a private bus: it finds the paired mouse, subscribes, reads its serial and shows it connected, its commands reach the write characteristic, and neither running nor ending it disconnects the mouse.
#include "device_fixture.h"
#include "fake_bluez.h"
#include "core/setting_keys.h"
#include "platform/ble_kit_bluez.h"

#include <QSignalSpy>

using namespace devicetest;

namespace {

const QString kDevice = QStringLiteral("/org/bluez/hci0/dev_C1_88_00_11_22_33");
const QString kNotify = kDevice + QStringLiteral("/service0010/char0011");
const QString kWrite = kDevice + QStringLiteral("/service0010/char0014");

} // namespace

class TestBleBlueZRoad : public QObject {
    Q_OBJECT

private slots:
    void programUsesTheLinkedMouseAndNeverDisconnectsIt()
    {
        FakeBlueZ fake;
        QVERIFY(fake.startBus());
        QVERIFY(fake.startBlueZ());

        Rig rig;
        ControllerParts parts;
        parts.startWorkers = false;
        parts.trayIcon = true;
        parts.readCpuProcessorId = [] { return kCpuId; };
        parts.readMacAddress = [] { return kMac; };
        parts.makeConnectThread = [] { return new ConnectThread(std::make_unique<ScriptedNetworkProbe>(true), 0); };
        parts.currentSecsSinceEpoch = [&rig] { return rig.now; };
        parts.openBluetoothManager = ControllerParts::real().openBluetoothManager; // the program's own
        rig.window = std::make_unique<MainWindow>(parts);
        MainWindow &w = *rig.window;
        for (const char *name : {"usbCheckTimer", "batteryTimer", "bleCheckTimer"}) // the test makes the ticks
            if (QTimer *timer = w.findChild<QTimer *>(QLatin1String(name)))
                timer->stop();
        writeSettingString(SettingKey::MKeyUrl, "https://example.org/start");
        writeSettingString(SettingKey::MKeySearchEngine, "https://www.bing.com/");

        BleCheckWclThread *ble = w.bleLink();
        QVERIFY(ble);
        BleCheckWclThread::Timing fast;
        fast.unpairedMs = fast.connectedMs = fast.pauseMs = 10;
        ble->setTiming(fast);
        ble->start();
        QVERIFY(QTest::qWaitFor([ble] { return ble->isConnected(); }, 20000));
        QVERIFY(fake.calls().contains(kNotify + QStringLiteral(" StartNotify")));

        // The mouse tells who it is and answers a battery query.
        QSignalSpy heard(ble, &BleCheckWclThread::audioSignal);
        QVERIFY(fake.script(QStringLiteral("Notify"), {blemouse::identity(QByteArray::fromHex("8B01020304050607"))}));
        QVERIFY(fake.script(QStringLiteral("Notify"), {blemouse::control(0x55, 80)}));
        QVERIFY(QTest::qWaitFor([&heard] { return heard.count() == 2; }, 20000));
        rig.now += 4;
        QVERIFY(ble->isConnectionSettled());
        QCOMPARE(rig.bleTick(), QStringLiteral("The device has been successfully connected."));
        QVERIFY(isBleConnected());
        QCOMPARE(w.serialNumber(), QStringLiteral("8B01020304050607"));

        // A command of the program reaches the mouse's write characteristic.
        emit w.SendWriteDataBle2ThreadSignal(3, 0x41, 0);
        const QString heartbeat = kWrite + QStringLiteral(" WriteValue ") + blemouse::commandHex(3, 0x41, 0);
        QVERIFY(QTest::qWaitFor([&fake, &heartbeat] { return fake.calls().contains(heartbeat); }, 20000));

        // Ending the program leaves the mouse's link alone.
        rig.window.reset();
        QTest::qWait(50);
        for (const QString &call : fake.calls())
            QVERIFY2(!call.contains(QStringLiteral(" Disconnect")) && !call.endsWith(QStringLiteral(" Connect")),
                     qPrintable(call));
    }
};

QTEST_MAIN(TestBleBlueZRoad)
#include "test_ble_bluez_road.moc"
