// The device-information JSON (also as kept between ticks), the offline-icon ticker and the low-battery rule.
#include "controller_fixture.h"
#include "controller/device_info.h"
#include "controller/device_status.h"
#include "core/setting_keys.h"
#include "core/settings.h"

#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QTest>

#include <vector>

// Covers three pieces that work without a window: the JSON text built from the device state and
// the stored settings, the ticker that limits how often the offline icon is applied again, and the
// rule that picks which battery level counts. The JSON cases share setting.ini with the code under
// test, while the other two use plain values.
class TestDeviceInfo : public QObject {
    Q_OBJECT

private slots:
    // Runs before each data row too, so the row without a stored serial does not find the one
    // written by the row before it.
    void init() { QFile::remove(dataFilePath(QStringLiteral("setting.ini"))); }

    void deviceInfo_data()
    {
        QTest::addColumn<QString>("storedSerial");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("battery");
        QTest::addColumn<QString>("sn");
        QTest::newRow("usb, stored serial") << "AB12CD34EF56G" << "usb" << true << 87 << "AB12CD34EF56G";
        // With no serial stored, the text shows "Trelvin-" followed by 123456, the same digits
        // that the input carries.
        QTest::newRow("ble, no serial") << "" << "ble" << false << 0 << "Trelvin-123456";
    }
    void deviceInfo()
    {
        QFETCH(QString, storedSerial);
        QFETCH(QString, type);
        QFETCH(bool, connected);
        QFETCH(int, battery);
        QFETCH(QString, sn);
        // The row without a serial leaves the key out altogether instead of storing an empty
        // value.
        if (!storedSerial.isEmpty())
            writeSettingString(SettingKey::DeviceSerialNumber, storedSerial.toStdString());
        // The address contains `?`, `=` and `&`, which must come through both the ini file and the
        // JSON unchanged.
        writeSettingString(SettingKey::MKeyUrl, "https://example.org/x?a=1&b=2");
        writeSettingString(SettingKey::MKeySearchEngine, "https://www.bing.com/");

        const std::string text = deviceInfoJson({type, connected, battery, QStringLiteral("123456"),
                                                 QStringLiteral("00:1A:2B:3C:4D:5E")});
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonObject expected = controllertest::expectedDeviceInfo(
            {sn, "00:1A:2B:3C:4D:5E", "123456", "https://example.org/x?a=1&b=2", "https://www.bing.com/", type, connected, battery});
        QCOMPARE(doc.object(), expected);
        QVERIFY(doc.object().value(QLatin1String("battery")).isDouble());
        // Indented, as the page receives it.
        QCOMPARE(QByteArray::fromStdString(text), QJsonDocument(expected).toJson(QJsonDocument::Indented));
        QVERIFY(text.find("\n    \"battery\": ") != std::string::npos);
    }

    // The kept text follows every change of its input and of the settings it shows, whether
    // this program wrote them or another writer changed the file.
    void keptTextFollowsEveryChange()
    {
        // One object is kept through all the steps, so text left over from an earlier step would
        // show up as a difference.
        DeviceInfoText kept;
        DeviceInfoInput input{QStringLiteral("usb"), true, 80, QStringLiteral("123456"), QStringLiteral("aa:bb")};
        // Compares the kept text with one built afresh from the same input. Each call also lets
        // the kept text catch up, so the next step tests one change alone.
        auto check = [&] { return kept.json(input) == deviceInfoJson(input); };
        QVERIFY(check());
        input.battery = 79;
        QVERIFY(check());
        input.connected = false;
        QVERIFY(check());
        writeSettingString(SettingKey::MKeyUrl, "https://a.example/");
        QVERIFY(check());
        // Both addresses have the same length and are written right after each other, so neither
        // file size nor a coarse time stamp can reveal the change.
        writeSettingString(SettingKey::MKeyUrl, "https://b.example/"); // same size, same moment
        QVERIFY(check());
        {
            // QSettings writes its changes out at the latest when it is destroyed, so the scope
            // has to close before the check.
            QSettings other(dataFilePath(QStringLiteral("setting.ini")), QSettings::IniFormat);
            other.setValue(QString::fromLatin1(SettingKey::DeviceSerialNumber), QStringLiteral("AB12CD34EF56G"));
        }
        QVERIFY(check());
        // Equality alone would also hold if both texts missed the new serial, so its presence is
        // checked directly.
        QVERIFY(kept.json(input).find("AB12CD34EF56G") != std::string::npos);
        QFile::remove(dataFilePath(QStringLiteral("setting.ini")));
        QVERIFY(check());
    }

    // The ticks (1-based) at which each ticker re-applies the offline icon.
    void offlineIconTicker_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("countAtStart");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<std::vector<int>>("applied");
        // At a spacing of 51 ticks, 400 ticks have room for seven applications; only two are
        // expected because the count stops the ticker.
        QTest::newRow("usb, fresh") << int(OfflineIconTicker::kUsbAbsentLimit) << 0 << 400 << std::vector<int>{51, 102};
        QTest::newRow("ble lost, fresh") << int(OfflineIconTicker::kBleLostLimit) << 0 << 400 << std::vector<int>{68, 135};
        QTest::newRow("ble unpaired, fresh") << int(OfflineIconTicker::kBleUnpairedLimit) << 0 << 400 << std::vector<int>{68, 135};
        QTest::newRow("usb, icon already applied on the loss") << int(OfflineIconTicker::kUsbAbsentLimit) << 1 << 400
                                                               << std::vector<int>{51};
        QTest::newRow("usb, two icons already") << int(OfflineIconTicker::kUsbAbsentLimit) << 2 << 400 << std::vector<int>{};
    }
    // The count belongs to the caller and is passed by pointer. Each application must raise it by
    // exactly one: starting at 1 with a single application, it ends at 2.
    void offlineIconTicker()
    {
        QFETCH(int, limit);
        QFETCH(int, countAtStart);
        QFETCH(int, ticks);
        QFETCH(std::vector<int>, applied);
        OfflineIconTicker ticker(limit);
        int count = countAtStart;
        std::vector<int> seen;
        for (int tick = 1; tick <= ticks; ++tick) {
            if (ticker.tick(&count))
                seen.push_back(tick);
        }
        QCOMPARE(seen, applied);
        QCOMPARE(count, countAtStart + int(applied.size()));
        // The bound is only required when the count did not already start above it.
        QVERIFY(count <= OfflineIconTicker::kMaxOfflineIcons || countAtStart > OfflineIconTicker::kMaxOfflineIcons);
    }

    // A connection resets the shared count, not the ticker: it goes on from where it rested.
    void offlineIconTickerAfterReconnection()
    {
        OfflineIconTicker usb(OfflineIconTicker::kUsbAbsentLimit);
        int count = 0;
        for (int tick = 0; tick < 300; ++tick)
            usb.tick(&count);
        QCOMPARE(count, 2);
        count = 0; // connected, then lost again
        int firstApplied = 0;
        for (int tick = 1; tick <= 60 && !firstApplied; ++tick) {
            if (usb.tick(&count))
                firstApplied = tick;
        }
        // The full 51 ticks show that the ticker rested after its second application at tick 102.
        // Had it gone on counting, the other 198 of the 300 ticks would be three rounds and 45
        // ticks, and the icon would come at tick 6.
        QCOMPARE(firstApplied, 51);
    }

    void lowBattery_data()
    {
        QTest::addColumn<bool>("usbHasMouse");
        QTest::addColumn<int>("usbLevel");
        QTest::addColumn<bool>("bleHasMouse");
        QTest::addColumn<int>("bleLevel");
        QTest::addColumn<bool>("low");
        // The limit lies between 19 and 20: 19 is low, 20 is not. A level of 0 counts as low, not
        // as unknown.
        QTest::newRow("usb 19") << true << 19 << false << 70 << true;
        QTest::newRow("usb 20") << true << 20 << false << 70 << false;
        QTest::newRow("usb 0") << true << 0 << false << 70 << true;
        QTest::newRow("ble 19, usb idle at 70") << false << 70 << true << 19 << true;
        // Only the link that has the mouse is judged, so the 5 left on the USB side must not raise
        // a warning.
        QTest::newRow("ble 20, stale usb 5") << false << 5 << true << 20 << false;
        QTest::newRow("no mouse, stale usb 5") << false << 5 << false << 70 << false;
    }
    void lowBattery()
    {
        QFETCH(bool, usbHasMouse);
        QFETCH(int, usbLevel);
        QFETCH(bool, bleHasMouse);
        QFETCH(int, bleLevel);
        QFETCH(bool, low);
        QCOMPARE(isBatteryLow({usbHasMouse, usbLevel}, {bleHasMouse, bleLevel}), low);
    }
};

QTEST_MAIN(TestDeviceInfo)
#include "test_device_info.moc"
