// The AI key on a device routed to the customer's server, through the controller: the
// recording reaches the loopback server whole and in order before "end" even when the key
// is released before the connection is up, the recognized text goes through the trigger
// table to the push hook, and the serial number becomes the user id.
#include "asr/zk_vesk_asr.h"
#include "controller/mainwindow.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "device/audio_decode.h"
#include "device/usb_check_thread.h"
#include "fake_customer_server.h"
#include "controller_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kPrefix = QStringLiteral("vk");

const char *const kTable =
    "[\n"
    " {\"id\": 1, \"url\": \"https://one.example/doc\", \"pattern\": [\"打开(文档|表格)[。]?\"], \"triggers\": [\"打开助手\"]},\n"
    " {\"id\": 2, \"url\": \"https://two.example/weather\", \"pattern\": [\".*天气.*\"], \"triggers\": []}\n"
    "]\n";


} // namespace

class TestCustomerRoad : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void init() { controllertest::resetControllerState(); }

    void aiKeyToTheTriggerTable()
    {
        const QString tablePath = m_dir.filePath("trigger.json");
        {
            QFile f(tablePath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kTable);
        }
        FakeCustomerServer server(kPrefix);
        server.setHoldBackMs(500);
        server.setReplies({{"{\"result\":\"打开文档\"}", {}}});
        server.writeServiceConfig();
        writeSettingBool(SettingKey::IniExist, true);

        QStringList pushed;
        ScriptedNetworkProbe *probe = nullptr;
        ControllerParts parts = controllertest::partsWithProbe(&probe);
        parts.pushTriggerUrl = [&](const std::string &url) {
            pushed << QString::fromStdString(url);
            return true;
        };
        MainWindow w(parts);
        QCOMPARE(failedConnections(), QStringList());
        QVERIFY(w.customerRecognizer());
        QCOMPARE(w.customerRecognizer()->userId(), QString("unknown"));
        MainWindowTestPeer::triggerTable(w).load(tablePath.toStdString());

        UsbCheckThread *usb = MainWindowTestPeer::usb(w);
        QVERIFY(controllertest::startAdpcmReceiver(usb));

        // Not routed: the AI key does not reach the customer's server.
        w.OnStartRecognizeFromUsbCheckerSlot(5);
        w.OnSendSbcFromUsbCheckerSlot(9, controllertest::adpcmRecording(2, 1));
        QTest::qWait(700);
        QVERIFY(server.connections().empty());

        // Routed: a short press, released long before the connection is up.
        MainWindowTestPeer::setRouting(w, 2);
        const QByteArray recording = controllertest::adpcmRecording(5, 7);
        w.OnStartRecognizeFromUsbCheckerSlot(5);
        w.OnSendSbcFromUsbCheckerSlot(9, recording);
        QTRY_COMPARE_WITH_TIMEOUT(pushed.size(), 1, 10000);
        QCOMPARE(pushed, QStringList{"https://one.example/doc"});
        QCOMPARE(server.errors(), QStringList());
        QCOMPARE(int(server.connections().size()), 1);
        QCOMPARE(server.connections()[0].audio(), decodeAdpcmBlocks(recording));
        QCOMPARE(server.connections()[0].ends, 1);
        QVERIFY(!server.connections()[0].audioAfterEnd);
        QCOMPARE(server.connections()[0].userId, QString("unknown"));

        // A serial number is the next utterance's user id; a text that matches nothing
        // pushes the empty address.
        w.setSerialNumber("VX2024000000017");
        server.setReplies({{"{\"result\":\"你好\"}", {}}});
        w.OnStartRecognizeFromUsbCheckerSlot(5);
        w.OnSendSbcFromUsbCheckerSlot(9, controllertest::adpcmRecording(1, 3));
        QTRY_COMPARE_WITH_TIMEOUT(pushed.size(), 2, 10000);
        QCOMPARE(pushed[1], QString());
        QCOMPARE(server.connections()[1].userId, QString("VX2024000000017"));

        // Released while the network is down: the audio is dropped, the utterance still ends.
        server.setReplies({});
        w.OnStartRecognizeFromUsbCheckerSlot(5);
        probe->setAnswer(false);
        w.connectThread()->probeOnce();
        w.OnSendSbcFromUsbCheckerSlot(9, controllertest::adpcmRecording(1, 4));
        QTRY_VERIFY_WITH_TIMEOUT(server.connections().size() == 3 && server.connections()[2].ends == 1, 10000);
        QVERIFY(server.connections()[2].frames.isEmpty());
        QCOMPARE(server.errors(), QStringList());
        usb->requestInterruption();
    }
};

QTEST_MAIN(TestCustomerRoad)
#include "test_customer_road.moc"
