// The controller's USB check tick, battery tick and meeting time-out against the USB link over
// the scripted hidapi.
#include "device_fixture.h"
#include "core/setting_keys.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace devicetest;

namespace {

QJsonObject expectedInfo(bool connected, int battery)
{
    return controllertest::expectedDeviceInfo({"Trelvin-" + kCpuId, kMac, kCpuId, "https://example.org/start?a=1&b=2",
                                               "https://www.bing.com/", "usb", connected, battery});
}

} // namespace

class TestDeviceTicks : public QObject {
    Q_OBJECT

    // Ticks while no mouse answers; returns the ticks (1-based) that applied the offline icon.
    static QList<int> absentTicks(Rig &rig, int count)
    {
        QList<int> applied;
        QSystemTrayIcon *tray = rig.window->trayIcon();
        for (int i = 1; i <= count; ++i) {
            tray->setIcon(QIcon());
            rig.deviceInfos.clear();
            const QString toast = rig.usbTick();
            if (!toast.isEmpty())
                qWarning() << "toast while absent:" << toast;
            if (!tray->icon().isNull() && tray->icon().cacheKey() == rig.window->offlineIcon().cacheKey())
                applied << i;
            // The page hears of the absent mouse on every tick.
            if (rig.deviceInfos.isEmpty() || rig.deviceInfos.last() != expectedInfo(false, rig.link->BatteryLevel()))
                return {-i};
        }
        return applied;
    }

private slots:
    void init() { QFile::remove(dataFilePath(QStringLiteral("setting.ini"))); }

    void plugAndUnplug()
    {
        Rig rig;
        QVERIFY(rig.build());
        QCOMPARE(failedConnections(), QStringList());
        writeSettingString(SettingKey::MKeyUrl, "https://example.org/start?a=1&b=2");
        writeSettingString(SettingKey::MKeySearchEngine, "https://www.bing.com/");
        MainWindow &w = *rig.window;
        QSignalSpy open(&w, &MainWindow::OpenAIMainActionSignal);
        QVERIFY(open.wait(20000)); // the one of start-up, out of the way
        open.clear();

        // No mouse yet: the page hears so, nothing else happens.
        QCOMPARE(absentTicks(rig, 3), QList<int>());
        QVERIFY(!isUsbConnected());

        // Plugged in: the toast, the online icon and the device information at once...
        QVERIFY(rig.plug(87));
        rig.deviceInfos.clear();
        QElapsedTimer sincePlug;
        sincePlug.start();
        QCOMPARE(rig.usbTick(), QString("The device has been successfully connected."));
        QVERIFY(isUsbConnected());
        QCOMPARE(w.trayIcon()->icon().cacheKey(), w.onlineIcon().cacheKey());
        QVERIFY(!rig.deviceInfos.isEmpty());
        for (const QJsonObject &info : rig.deviceInfos)
            QCOMPARE(info, expectedInfo(true, 87));
        QCOMPARE(open.count(), 0);

        // ...and the device information on every later tick, without another toast.
        for (int i = 0; i < 3; ++i) {
            rig.deviceInfos.clear();
            QCOMPARE(rig.usbTick(), QString());
            QCOMPARE(rig.deviceInfos, (QList<QJsonObject>{expectedInfo(true, 87)}));
        }

        // The AI page is asked for once, 2200 ms after the connection.
        QVERIFY(open.wait(20000));
        QVERIFY2(sincePlug.elapsed() >= 2000, qPrintable(QString::number(sincePlug.elapsed())));
        QTest::qWait(500);
        QCOMPARE(open.count(), 1);

        // Unplugged: the offline icon at once, then once more about 50 absent ticks later (the
        // three absent ticks before the connection count too), then never again; no toast.
        QVERIFY(rig.unplug());
        QCOMPARE(absentTicks(rig, 200), (QList<int>{1, 48}));
        QVERIFY(!isUsbConnected());

        // Back again: a new connection with its toast; the icon count starts afresh.
        QVERIFY(rig.plug(64));
        QCOMPARE(rig.usbTick(), QString("The device has been successfully connected."));
        QVERIFY(rig.unplug());
        QCOMPARE(absentTicks(rig, 60), (QList<int>{1, 51}));
    }

    // Without a mouse from the start, the icon is re-applied twice and then left alone.
    void neverPlugged()
    {
        Rig rig;
        QVERIFY(rig.build());
        writeSettingString(SettingKey::MKeyUrl, "https://example.org/start?a=1&b=2");
        writeSettingString(SettingKey::MKeySearchEngine, "https://www.bing.com/");
        QCOMPARE(absentTicks(rig, 300), (QList<int>{51, 102}));
    }

    // The battery tick asks the mouse and warns about the level of the link that has the mouse.
    void lowBattery_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("mousePresent");
        QTest::addColumn<bool>("warned");
        QTest::newRow("19 %") << 19 << true << true;
        QTest::newRow("20 %") << 20 << true << false;
        QTest::newRow("0 %") << 0 << true << true;
        QTest::newRow("19 % from a mouse that is gone") << 19 << false << false;
    }
    void lowBattery()
    {
        QFETCH(int, level);
        QFETCH(bool, mousePresent);
        QFETCH(bool, warned);
        Rig rig;
        QVERIFY(rig.build());
        QVERIFY(rig.plug(level));
        if (!mousePresent)
            QVERIFY(rig.unplug(false));
        const int before = hexWrites().size();

        for (int tick = 0; tick < 2; ++tick) { // on every battery tick, not only the first
            const QString toast = rig.batteryTick();
            QCOMPARE(toast, warned ? QString("The battery of the device is low. Please charge it as soon as possible!")
                                   : QString());
        }
        if (mousePresent)
            QCOMPARE(hexWrites().mid(before), (QStringList{kBatteryQuery, kHeartbeat, kBatteryQuery, kHeartbeat}));
    }

    // A meeting started on the mouse whose audio stops for more than 60 s is ended once.
    void meetingTimeOut()
    {
        Rig rig;
        QVERIFY(rig.build());
        MainWindow &w = *rig.window;
        QList<QJsonObject> operations;
        connect(&w, &MainWindow::SendMeetingOperate2MainMenuSignal, this,
                [&](const QJsonObject &operation) { operations << operation; });
        QSignalSpy meeting(&w, &MainWindow::StartStopMeetingSignal);
        QSignalSpy audio(&w, &MainWindow::SendMeetingSbcAudioData);

        const qint64 start = rig.now;
        push(deviceEvent(DeviceEventCode::MeetingStart));
        QTRY_COMPARE_WITH_TIMEOUT(meeting.count(), 1, 20000);
        operations.clear();
        meeting.clear();

        // Audio 50 s in: the silence counts from there.
        rig.now = start + 50;
        for (int i = 0; i < 12; ++i)
            push(mouse::fillerSbcReport());
        QVERIFY(audio.wait(20000));
        for (qint64 at : {start + 60, start + 61, start + 110}) {
            rig.now = at;
            rig.usbTick();
        }
        QVERIFY(operations.isEmpty());
        QCOMPARE(meeting.count(), 0);
        QVERIFY(MainWindowTestPeer::meetingActive(w));

        rig.now = start + 111;
        rig.usbTick();
        QCOMPARE(operations, (QList<QJsonObject>{QJsonObject{{"record_op", 2}}}));
        QCOMPARE(meeting.count(), 1);
        QCOMPARE(meeting.at(0).at(0).toBool(), false);
        QVERIFY(!MainWindowTestPeer::meetingActive(w));

        rig.now = start + 300;
        rig.usbTick();
        QCOMPARE(operations.size(), 1);
        QCOMPARE(meeting.count(), 1);
    }

    // The USB heartbeat goes out on every 26th tick.
    void heartbeatEvery26thTick()
    {
        Rig rig;
        QVERIFY(rig.build());
        QVERIFY(rig.plug(80));
        QList<int> beats;
        for (int i = 1; i <= 60; ++i) {
            const int before = hexWrites().size();
            rig.usbTick();
            if (hexWrites().mid(before).contains(kHeartbeat))
                beats << i;
        }
        QCOMPARE(beats, (QList<int>{26, 52}));
    }
};

QTEST_MAIN(TestDeviceTicks)
#include "test_device_ticks.moc"
