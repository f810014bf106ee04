// The main road of voice typing, end to end under Xvfb: the scripted receiver sends the
// dictation key's press, real speech as SBC reports and the release; the program's own
// objects (USB link, controller, decoder, USB recognize thread, live recognizer, streaming
// client) carry it to the loopback dictation service, which checks that the PCM it gets is
// the decoded audio and answers with partial results and corrections; XTest types the text
// into a real focused window, which must end up holding exactly the final text.

#include "device/audio_decode.h"
#include "controller/connect_thread.h"
#include "fake_dictation_service.h"
#include "controller/mainwindow.h"
#include "mouse_reports.h"
#include "platform/fake/scripted_network_probe.h"
#include "platform/key_output_x11.h"
#include "controller_fixture.h"
#include "reference_audio.h"
#include "loopback_ca.h"

#include <QLineEdit>
#include <QTest>

#include <memory>

namespace {

const DictationTestCredentials kCredentials{QStringLiteral("e2eappid"), QStringLiteral("0123456789abcdef0123456789abcdef"),
                                            QStringLiteral("ZTJlLXRlc3Qtc2VjcmV0LW9mLXRoZS1yb2Fk")};
using Action = FakeDictationService::Action;

} // namespace

class TestMainRoad : public QObject {
    Q_OBJECT
    LoopbackCa m_tls; // the loopback dictation service's certificate, trusted through SSL_CERT_FILE
    QByteArray m_sbc;

private slots:
    void initTestCase()
    {
        const QString tlsError = m_tls.setUp(QStringLiteral("Velor Test CA"), QStringLiteral("service"),
                                             LoopbackCa::Trust::SslCertFile);
        QVERIFY2(tlsError.isEmpty(), qPrintable(tlsError));
        QString error;
        m_sbc = refaudio::speechSbc("hello world, this is the main road of voice typing", &error);
        QVERIFY2(m_sbc.size() > 100 * refaudio::kFrameBytes, qPrintable(error));
        m_sbc.truncate(m_sbc.size() - m_sbc.size() % refaudio::kFrameBytes);
        QVERIFY(installX11KeyOutput());
    }

    void cleanupTestCase() { uninstallX11KeyOutput(); }

    void dictationKeyTypesTheFinalTextIntoTheFocusedWindow()
    {
        controllertest::resetControllerState();
        FakeDictationService service(kCredentials, m_tls.server.certificatePath, m_tls.server.keyPath);
        QVERIFY(service.isListening());
        FakeDictationService::Script script;
        script.actions = {
            {0, Action::Send, FakeDictationService::reply(1, {"hello"}), 0},
            {1, Action::Send, FakeDictationService::reply(2, {" word"}), 0},
            {2, Action::Send, FakeDictationService::replacement(3, 2, 2, {" world"}), 0},
            {3, Action::Send, FakeDictationService::reply(4, {"，this is", " the mane"}), 0},
            {4, Action::Send, FakeDictationService::replacement(5, 4, 4, {"，this is", " the main road"}), 0},
            {FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(6, {" 你好😀"}, true), 0},
            {FakeDictationService::OnLastFrame, Action::Close, {}, 0},
        };
        service.setScripts({script});
        service.writeServiceConfig();

        QLineEdit edit;
        edit.resize(600, 40);
        edit.show();
        edit.activateWindow();
        edit.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&edit));

        fakehid::setDevices({{"/dev/hidraw7"}});
        ControllerParts parts = controllertest::partsOnUsableNetwork();
        MainWindow controller(parts);
        QCOMPARE(failedConnections(), QStringList());
        // The link opened the receiver: battery query and heartbeat written.
        QTRY_VERIFY_WITH_TIMEOUT(fakehid::writes().size() >= 2, 10000);

        const int frames = m_sbc.size() / refaudio::kFrameBytes;
        mouse::push(mouse::deviceEvent(0x21));
        for (int i = 0; i < frames; ++i)
            mouse::push(mouse::sbcReport(m_sbc.mid(i * refaudio::kFrameBytes, refaudio::kFrameBytes)));
        mouse::push(mouse::deviceEvent(0x22));

        const QString expected = QString::fromUtf8("hello world, this is the main road 你好😀");
        QTRY_COMPARE_WITH_TIMEOUT(edit.text(), expected, 60000);

        QVERIFY2(service.errors().isEmpty(), qPrintable(service.errors().join('\n')));
        QCOMPARE(service.connectionCount(), 1);
        // The link ships every 12 reports; the shipments decode on from one another, so the
        // service gets exactly the whole utterance's decode.
        const QByteArray decoded = decodeSbc(m_sbc);
        const auto connection = service.connections().at(0);
        QCOMPARE(connection.audio.size(), decoded.size());
        QVERIFY(connection.audio == decoded);
        QCOMPARE(connection.frameStatuses.back(), 2);

        // Nothing more arrives afterwards (no late retyping).
        QTest::qWait(500);
        QCOMPARE(edit.text(), expected);
    }
};

QTEST_MAIN(TestMainRoad)
#include "test_main_road.moc"
