// The meeting road through the controller: a meeting started on the mouse (81), its audio
// (81) and its end (82), the Bluetooth LE road's audio and the page's requests reach the
// loopback realtime service as decoded PCM in order with one end message, and the service's
// results come out of the meeting client whole.
#include "asr/xfrealtimeasr.h"
#include "controller/mainwindow.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "device/audio_decode.h"
#include "device/usb_check_thread.h"
#include "fake_realtime_service.h"
#include "controller_fixture.h"
#include "test_ca.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using Script = FakeRealtimeService::Script;
using Action = FakeRealtimeService::Action;


} // namespace

// Runs the controller's own meeting client in this process against a loopback service. The
// certificate is issued once for the class, while state and settings are put back before each
// test. m_dir is declared before m_ca, so it is destroyed after it and the folder lasts as long as
// the CA.
class TestMeetingRoad : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<TestCa> m_ca;
    TestCa::Issued m_cert;

private slots:
    void initTestCase()
    {
        m_ca = std::make_unique<TestCa>(m_dir.filePath("ca"));
        QVERIFY2(m_ca->isValid(), qPrintable(m_ca->error()));
        QVERIFY(m_ca->trustInDefaultConfiguration());
        m_cert = m_ca->issueServerCertificate("realtime", "IP:127.0.0.1");
        QVERIFY(!m_cert.certificatePath.isEmpty());
    }

    void init()
    {
        controllertest::resetControllerState();
        writeSettingBool(SettingKey::IniExist, true);
        writeSettingString(SettingKey::MeetingAudioLanguage, "cn");
        writeSettingString(SettingKey::MeetingTransLanguage, "en");
        writeSettingBool(SettingKey::MeetingDistinguishRoles, true);
    }

    void meetingOnTheMouse()
    {
        // The keys stand in alphabetical order, as QJsonObject writes them, because the received
        // result is compared with this text byte for byte.
        const QString result = "{\"action\":\"result\",\"data\":{\"cn\":{\"st\":{\"rt\":[]}},\"seg_id\":0}}";
        FakeRealtimeService service({"0a1b2c3d", "00112233445566778899aabbccddeeff"}, m_cert.certificatePath,
                                    m_cert.keyPath);
        // The "started" message, the unparsable "{]" and the array "[1,2]" come before the real
        // result. The spy's count of 1 below shows that none of the three leaves the client as a
        // result.
        service.setScripts({Script{FakeRealtimeService::ConfirmAtOnce,
                                   {{FakeRealtimeService::OnConfirm, Action::Send, "{\"action\":\"started\"}"},
                                    {FakeRealtimeService::OnConfirm, Action::Send, "{]"},
                                    {FakeRealtimeService::OnConfirm, Action::Send, "[1,2]"},
                                    {0, Action::Send, result},
                                    {FakeRealtimeService::OnEnd, Action::Close, {}}}}});
        service.writeServiceConfig();

        ControllerParts parts = controllertest::partsWithProbe();
        MainWindow w(parts);
        QCOMPARE(failedConnections(), QStringList());
        XFRealtimeASR *client = w.meetingClient();
        QVERIFY(client);
        QCOMPARE(client->parent(), &w);
        QSignalSpy results(client, &XFRealtimeASR::signal_sendResult);

        // The audio mode is the link's: an ADPCM receiver.
        UsbCheckThread *usb = MainWindowTestPeer::usb(w);
        QVERIFY(controllertest::startAdpcmReceiver(usb));

        const QList<QByteArray> raw = {controllertest::adpcmRecording(2, 1), controllertest::adpcmRecording(1, 2), controllertest::adpcmRecording(3, 3)};
        w.OnStartRecognizeFromUsbCheckerSlot(81);
        for (const QByteArray &r : raw)
            w.OnSendSbcFromUsbCheckerSlot(81, r);
        // This audio is PCM already, so it must reach the service byte for byte, after the three
        // decoded recordings.
        const QByteArray blePcm(640, '\x41');
        emit w.SendMeetingBleAudioData(81, blePcm);
        emit w.SendMeetingBleAudioData(4, blePcm); // not meeting audio
        w.OnSendSbcFromUsbCheckerSlot(82, QByteArray());

        // empty() is tested first because front() needs a connection; the client connects some
        // time after the calls above.
        QTRY_VERIFY_WITH_TIMEOUT(!service.connections().empty() && service.connections().front().endMessages == 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(service.connections().front().ended, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 30000);
        // Leaves time for a late service error or an unwanted second connection to show before the
        // checks below.
        QTest::qWait(100);
        QCOMPARE(service.errors(), QStringList());
        QCOMPARE(int(service.connections().size()), 1);
        const FakeRealtimeService::Connection &c = service.connections().front();
        // Three recordings and one Bluetooth chunk; a fifth frame would mean that the chunk sent
        // with code 4 got through.
        QCOMPARE(c.frames.size(), 4);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(c.frames[i], decodeAdpcmBlocks(raw[i]));
        QCOMPARE(c.frames[3], blePcm);
        QCOMPARE(QJsonDocument(results[0][0].toJsonObject()).toJson(QJsonDocument::Compact), result.toUtf8());
        QVERIFY(!client->isSendTimerActive());
        QVERIFY(!client->isConnectTimerActive());

        // The page starts and stops a meeting too.
        w.OnMeetingOperate2MainSlot(5);
        // Request 5 starts a meeting and 2 stops it. The audio waits until the client has started
        // and then goes out on a second connection.
        QTRY_VERIFY_WITH_TIMEOUT(client->isStarted(), 10000);
        emit w.SendMeetingBleAudioData(81, blePcm);
        w.OnMeetingOperate2MainSlot(2);
        QTRY_VERIFY_WITH_TIMEOUT(service.connections().size() == 2 && service.connections()[1].endMessages == 1, 10000);
        QCOMPARE(service.connections()[1].frames, QList<QByteArray>{blePcm});
        QCOMPARE(service.errors(), QStringList());
        // Asks the USB thread to stop before the window goes out of scope.
        usb->requestInterruption();
    }
};

QTEST_MAIN(TestMeetingRoad)
#include "test_meeting_road.moc"
