// The serial number on the USB tick: the rule for a reported text, and a serial from the mouse
// stored, looked up at a loopback HTTPS service and followed by a battery query.
#include "sn_lookup_fixture.h"
#include "device_fixture.h"
#include "controller/device_status.h"
#include "controller/serial_lookup.h"
#include "core/setting_keys.h"

using namespace devicetest;

// Tests the serial handling at two levels: a table of cases for the rule alone, and a whole
// controller driven tick by tick against a scripted mouse and a local server. The server's request
// log shows which serials were looked up, and the recorded device writes show what each tick asked
// of the mouse. The fixture has to be set up before init can make a server from it, and every data
// row gets a new server with an empty log.
class TestDeviceSerial : public QObject {
    Q_OBJECT
    SnLookupFixture fixture;
    std::unique_ptr<LoopbackHttpsServer> server;

    QStringList lookedUp() const
    {
        // Keeps request order and duplicates, so a repeated lookup fails a comparison. A foreign
        // path replaces the whole list with one message, which then shows up in the failed
        // comparison.
        QStringList serials;
        for (const LoopbackHttpsServer::Request &r : server->requests()) {
            if (r.path != QLatin1String("/api/sn.fuc/mouse"))
                return {"unexpected path " + r.path};
            serials << r.query.value(QStringLiteral("sn"));
        }
        return serials;
    }

private slots:
    void initTestCase()
    {
        const QString problem = fixture.setUp();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void init()
    {
        // A serial stored by the previous row would otherwise count as the stored one at the next
        // start.
        QFile::remove(dataFilePath(QStringLiteral("setting.ini")));
        server = fixture.makeServer();
        QVERIFY(server->isUsable());
        QVERIFY(server->start());
        // A stored serial is looked up as soon as the controller starts, so the address must be in
        // place before a test builds its Rig.
        SnLookupFixture::setBaseUrl(server->origin());
        // The customer's mice are known by their serial.
        server->setResponder([](const LoopbackHttpsServer::Request &r) {
            return answerWith(r.query.value(QStringLiteral("sn")) == QLatin1String("1A2B3C4D5E6F7081")
                                  ? R"({"code":1,"data":{"ai_button_lp_fuc":"zorkel_asr"}})"
                                  : R"({"code":1,"data":{"ai_button_lp_fuc":"other"}})");
        });
    }

    void cleanup() { server.reset(); }

    void serialRule_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("reported");
        QTest::addColumn<bool>("askLink");
        QTest::addColumn<QString>("store");
        QTest::addColumn<bool>("replaced");
        // An empty "store" means nothing is to be written. askLink is true in the rows where
        // either text is empty, even when the reported serial is stored by that same check.
        QTest::newRow("nothing yet") << "" << "" << true << "" << false;
        QTest::newRow("12 characters, none stored") << "" << "ABCDEF123456" << true << "" << false;
        QTest::newRow("13 characters, none stored") << "" << "ABCDEF1234567" << true << "ABCDEF1234567" << false;
        // With its line feeds this text has 14 characters; it is refused because the length is
        // counted after trimming.
        QTest::newRow("12 after the line feeds") << "" << "\n\nABCDEF123456" << true << "" << false;
        QTest::newRow("maker text, trimmed") << "" << "\n\nTALVEROSM8Pro20240712112233445566" << true
                                             << "TALVEROSM8Pro20240712112233445566" << false;
        QTest::newRow("stored, mouse silent") << "ABCDEF1234567" << "" << true << "" << false;
        QTest::newRow("stored, same") << "ABCDEF1234567" << " ABCDEF1234567 " << false << "" << false;
        // The 13-character minimum holds only while nothing is stored: three characters are enough
        // to replace a stored serial.
        QTest::newRow("stored, another mouse") << "ABCDEF1234567" << "XYZ" << false << "XYZ" << true;
    }
    void serialRule()
    {
        QFETCH(QString, stored);
        QFETCH(QString, reported);
        QFETCH(bool, askLink);
        QFETCH(QString, store);
        QFETCH(bool, replaced);
        const SerialCheck check = checkUsbSerial(stored, reported);
        QCOMPARE(check.askLink, askLink);
        QCOMPARE(check.store, store);
        QCOMPARE(check.replaced, replaced);
    }

    void serialFromTheMouse_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("writes");  // by the tick that sees the serial
        QTest::addColumn<QStringList>("lookups"); // serials looked up, in order
        QTest::addColumn<int>("routing");
        QTest::newRow("none stored") << "" << QStringList{kSerialRequest} << QStringList{"1A2B3C4D5E6F7081"} << 2;
        // The old serial is looked up at start and the new one after the replacement, hence two
        // lookups.
        QTest::newRow("another mouse stored") << "0011223344556677" << QStringList{kBatteryQuery}
                                              << QStringList{"0011223344556677", "1A2B3C4D5E6F7081"} << 2;
        QTest::newRow("this mouse stored") << "1A2B3C4D5E6F7081" << QStringList() << QStringList{"1A2B3C4D5E6F7081"} << 2;
    }
    void serialFromTheMouse()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, writes);
        QFETCH(QStringList, lookups);
        QFETCH(int, routing);
        // Written before the Rig is built, because the window reads the stored serial during
        // start-up.
        if (!stored.isEmpty())
            writeSettingString(SettingKey::DeviceSerialNumber, stored.toStdString());

        Rig rig;
        QVERIFY(rig.build());
        MainWindow &w = *rig.window;
        QCOMPARE(w.serialNumber(), stored);
        if (!stored.isEmpty()) // the stored serial is looked up at start
            QTRY_COMPARE_WITH_TIMEOUT(lookedUp(), QStringList{stored}, 20000);

        // Before the mouse has told its serial, the tick asks for it.
        int before = hexWrites().size();
        rig.usbTick();
        QCOMPARE(hexWrites().mid(before), QStringList{kSerialRequest});

        // An identity report of the plain layout: its eight bytes are the serial number.
        push(mouse::infoReport(QByteArray::fromHex("1A2B3C4D5E6F7081")));
        // The eight bytes become 16 hex characters, enough for the 13-character minimum. The tick
        // below must wait until the link holds them.
        QTRY_COMPARE_WITH_TIMEOUT(rig.link->SerialNumber(), QString("1A2B3C4D5E6F7081"), 20000);
        before = hexWrites().size();
        rig.usbTick();
        QCOMPARE(hexWrites().mid(before), writes);
        QCOMPARE(readSetting(QString::fromLatin1(SettingKey::DeviceSerialNumber)), QString("1A2B3C4D5E6F7081"));
        QCOMPARE(w.serialNumber(), QString("1A2B3C4D5E6F7081"));

        QTRY_COMPARE_WITH_TIMEOUT(lookedUp(), lookups, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(w.speechServiceRouting(), routing, 20000);
        // Accepted: no retry, and later ticks look nothing up again.
        rig.usbTick();
        // Waits half a second beyond the retry interval, so an unwanted retry would already be in
        // the log.
        QTest::qWait(SerialLookup::kRetryIntervalMs + 500);
        QCOMPARE(lookedUp(), lookups);
    }
};

QTEST_MAIN(TestDeviceSerial)
#include "test_device_serial.moc"
