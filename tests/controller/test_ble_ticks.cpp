// The controller's Bluetooth LE tick and battery tick with its own LE watcher over a scripted kit: connection, loss (with and without a USB mouse, closing what the mouse left open), serial, heartbeat, battery queries, the dock's commands to the mouse.
#include "device_fixture.h"
#include "core/setting_keys.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace devicetest;
using blemouse::commandHex;
using blemouse::control;

namespace {

const QString kConnected = QStringLiteral("The device has been successfully connected.");
const QString kIdentityRequest = commandHex(3, 0x26, 0);
const QString kBleBatteryQuery = commandHex(3, 0xA0, 0);
const QString kBleHeartbeat = commandHex(3, 0x41, 0);

QJsonObject expectedInfo(const QString &type, bool connected, int battery, const QString &sn = QString())
{
    return controllertest::expectedDeviceInfo({sn.isEmpty() ? "Trelvin-" + kCpuId : sn, kMac, kCpuId,
                                               "https://example.org/start", "https://www.bing.com/", type, connected,
                                               battery});
}

QStringList bleWrites(const platform::ScriptedBleKit &kit, int from = 0)
{
    QStringList list;
    for (const QByteArray &w : kit.writes.mid(from))
        list << QString::fromLatin1(w.toHex());
    return list;
}

bool showsIcon(const MainWindow &w, const QIcon &icon)
{
    return !w.trayIcon()->icon().isNull() && w.trayIcon()->icon().cacheKey() == icon.cacheKey();
}

// A controller with a connected, settled Bluetooth mouse that has reported its battery.
bool buildWithBleMouse(Rig &rig, int battery)
{
    if (!rig.build(true) || !rig.connectBle())
        return false;
    writeSettingString(SettingKey::MKeyUrl, "https://example.org/start");
    writeSettingString(SettingKey::MKeySearchEngine, "https://www.bing.com/");
    rig.bleKit->notify(control(0x55, battery));
    return true;
}

} // namespace

class TestBleTicks : public QObject {
    Q_OBJECT

private slots:
    void init() { QFile::remove(dataFilePath(QStringLiteral("setting.ini"))); }

    void connection()
    {
        Rig rig;
        QVERIFY(rig.build(true));
        QCOMPARE(failedConnections(), QStringList());
        MainWindow &w = *rig.window;
        QSignalSpy open(&w, &MainWindow::OpenAIMainActionSignal);
        QVERIFY(open.wait(20000)); // the one of start-up, out of the way
        open.clear();
        QVERIFY(rig.connectBle());
        writeSettingString(SettingKey::MKeyUrl, "https://example.org/start");
        writeSettingString(SettingKey::MKeySearchEngine, "https://www.bing.com/");

        // Subscribed and settled, but the mouse has not answered a battery query yet.
        QCOMPARE(rig.bleTick(), QString());
        QVERIFY(!isBleConnected());
        QVERIFY(bleWrites(*rig.bleKit).isEmpty());

        rig.bleKit->notify(control(0x55, 80));
        rig.deviceInfos.clear();
        QElapsedTimer sinceConnection;
        sinceConnection.start();
        QCOMPARE(rig.bleTick(), kConnected);
        QVERIFY(isBleConnected());
        QVERIFY(isDeviceConnected());
        QVERIFY(showsIcon(w, w.onlineIcon()));
        QCOMPARE(rig.deviceInfos, (QList<QJsonObject>{expectedInfo("ble", true, 80)}));
        // No serial stored and none from the mouse yet: its identity is asked for.
        QCOMPARE(bleWrites(*rig.bleKit), (QStringList{kIdentityRequest}));
        QCOMPARE(open.count(), 0);

        // Later ticks: no toast; the device information on every third.
        QList<int> infoTicks;
        for (int tick = 2; tick <= 8; ++tick) {
            rig.deviceInfos.clear();
            QCOMPARE(rig.bleTick(), QString());
            if (!rig.deviceInfos.isEmpty()) {
                QCOMPARE(rig.deviceInfos, (QList<QJsonObject>{expectedInfo("ble", true, 80)}));
                infoTicks << tick;
            }
        }
        QCOMPARE(infoTicks, (QList<int>{4, 7}));

        // 2200 ms after the connection: the device information, then the AI page.
        rig.bleKit->notify(control(0x55, 77));
        rig.deviceInfos.clear();
        QVERIFY(open.wait(20000));
        QVERIFY2(sinceConnection.elapsed() >= 2000, qPrintable(QString::number(sinceConnection.elapsed())));
        QCOMPARE(rig.deviceInfos, (QList<QJsonObject>{expectedInfo("ble", true, 77)}));
        QTest::qWait(300);
        QCOMPARE(open.count(), 1);
    }

    // The mouse's identity gives the serial; another mouse's replaces it and is asked for its
    // battery. (The length rule shared with the USB tick is tested in test_device_serial: a
    // Bluetooth serial text has 16 characters, or 20 and more.)
    void serial()
    {
        Rig rig;
        QVERIFY(buildWithBleMouse(rig, 90));
        MainWindow &w = *rig.window;
        QSignalSpy changed(&w, &MainWindow::snChanged);
        rig.bleKit->notify(blemouse::identity(QByteArray::fromHex("8B01020304050607")));
        rig.bleTick();
        QCOMPARE(readSetting(QString::fromLatin1(SettingKey::DeviceSerialNumber)), QString("8B01020304050607"));
        QCOMPARE(w.serialNumber(), QString("8B01020304050607"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(bleWrites(*rig.bleKit), QStringList()); // the identity was there before it was asked for

        // The same mouse: nothing. Another one: stored, and asked for its battery with the heartbeat.
        rig.bleTick();
        QCOMPARE(changed.count(), 1);
        rig.bleKit->notify(blemouse::identity(QByteArray::fromHex("8B0102030405060F")));
        rig.bleTick();
        QCOMPARE(w.serialNumber(), QString("8B0102030405060F"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(bleWrites(*rig.bleKit), (QStringList{kBleBatteryQuery, kBleHeartbeat}));
    }

    // The dock menu's commands for the Bluetooth mouse reach its write characteristic.
    void dockCommandsReachTheMouse()
    {
        Rig rig;
        QVERIFY(buildWithBleMouse(rig, 90));
        rig.window->OnReceiveWriteData2BleFromMainWidget(3, 0x61, 2);
        rig.window->OnReceiveWriteDPIFromMainWidget(4);
        QCOMPARE(bleWrites(*rig.bleKit), (QStringList{commandHex(3, 0x61, 2), commandHex(3, 0x22, 4)}));
    }

    void heartbeatEvery13thTick()
    {
        Rig rig;
        QVERIFY(buildWithBleMouse(rig, 90));
        rig.bleKit->notify(blemouse::identity(QByteArray::fromHex("8B01020304050607")));
        QList<int> beats;
        for (int tick = 1; tick <= 30; ++tick) {
            const int before = rig.bleKit->writes.size();
            rig.bleTick();
            if (bleWrites(*rig.bleKit, before).contains(kBleHeartbeat))
                beats << tick;
        }
        QCOMPARE(beats, (QList<int>{13, 26}));
    }

    // Every battery tick asks the mouse; three unanswered queries and it counts as lost; an
    // answer (0x00) counts as much as a report (0x55).
    void batteryTick()
    {
        Rig rig;
        QVERIFY(buildWithBleMouse(rig, 15));
        MainWindow &w = *rig.window;
        QCOMPARE(rig.bleTick(), kConnected);
        const int before = rig.bleKit->writes.size();
        QCOMPARE(rig.batteryTick(), QString("The battery of the device is low. Please charge it as soon as possible!"));
        QCOMPARE(bleWrites(*rig.bleKit, before), (QStringList{kBleBatteryQuery, kBleHeartbeat}));

        rig.bleKit->notify(control(0x55, 20));
        QCOMPARE(rig.batteryTick(), QString());
        rig.batteryTick();
        QCOMPARE(rig.bleTick(), QString());
        QVERIFY(isBleConnected());
        rig.batteryTick(); // the third unanswered query
        QCOMPARE(rig.bleTick(), QString());
        QVERIFY(!isBleConnected());
        QVERIFY(showsIcon(w, w.offlineIcon()));

        rig.bleKit->notify(control(0x00, 64));
        QCOMPARE(rig.bleTick(), kConnected);
        QVERIFY(isBleConnected());
    }

    // A lost mouse closes what it left open: the utterance ends, the meeting stops.
    void lossClosesTheRecording_data()
    {
        QTest::addColumn<int>("startCode");
        QTest::newRow("dictation") << 0x21;
        QTest::newRow("meeting") << 0x9A;
    }
    void lossClosesTheRecording()
    {
        QFETCH(int, startCode);
        Rig rig;
        QVERIFY(buildWithBleMouse(rig, 90));
        MainWindow &w = *rig.window;
        QCOMPARE(rig.bleTick(), kConnected);
        QSignalSpy audio(&w, &MainWindow::SendBleAudioData);
        QSignalSpy meeting(&w, &MainWindow::StartStopMeetingSignal);
        QList<QJsonObject> operations;
        connect(&w, &MainWindow::SendMeetingOperate2MainMenuSignal, this,
                [&](const QJsonObject &operation) { operations << operation; });
        rig.bleKit->notify(control(startCode));
        for (int i = 0; i < 3; ++i)
            rig.bleKit->notify(controllertest::adpcmRecording(1, char(i)));
        audio.clear();
        meeting.clear();
        operations.clear();

        rig.bleKit->loseLink(8);
        QCOMPARE(rig.bleTick(), QString());
        QVERIFY(!isBleConnected());
        QVERIFY(showsIcon(w, w.offlineIcon()));
        if (startCode == 0x21) {
            QCOMPARE(audio.count(), 1);
            QCOMPARE(audio.at(0).at(0).toInt(), 8);
            QCOMPARE(meeting.count(), 0);
        } else {
            QCOMPARE(audio.count(), 0);
            QCOMPARE(operations, (QList<QJsonObject>{QJsonObject{{"record_op", 2}}}));
            QCOMPARE(meeting.count(), 1);
            QCOMPARE(meeting.at(0).at(0).toBool(), false);
        }
        // Closed once: later absent ticks and notifications of the reconnected mouse add nothing.
        rig.bleTick();
        rig.bleKit->notify(controllertest::adpcmRecording(1, 'x'));
        QCOMPARE(audio.count(), startCode == 0x21 ? 1 : 0);
        QCOMPARE(meeting.count(), startCode == 0x21 ? 0 : 1);
    }

    // While a settled Bluetooth mouse is there the USB tick does nothing; losing it with a
    // USB mouse alive shows no offline icon, and the USB tick takes over.
    void lossWithALiveUsbMouse()
    {
        Rig rig;
        QVERIFY(buildWithBleMouse(rig, 90));
        MainWindow &w = *rig.window;
        QCOMPARE(rig.bleTick(), kConnected);
        QVERIFY(rig.plug(70));
        rig.deviceInfos.clear();
        const int usbWrites = hexWrites().size();
        for (int i = 0; i < 30; ++i)
            QCOMPARE(rig.usbTick(), QString());
        QCOMPARE(rig.deviceInfos, QList<QJsonObject>());
        QCOMPARE(hexWrites().size(), usbWrites); // no heartbeat either
        QVERIFY(!isUsbConnected());

        rig.bleKit->loseLink(8);
        QCOMPARE(rig.bleTick(), QString());
        QVERIFY(!isBleConnected());
        QVERIFY(showsIcon(w, w.onlineIcon()));
        QCOMPARE(rig.usbTick(), kConnected);
        QVERIFY(isUsbConnected());
        QVERIFY(rig.deviceInfos.contains(expectedInfo("usb", true, 70)));
    }
};

QTEST_MAIN(TestBleTicks)
#include "test_ble_ticks.moc"
