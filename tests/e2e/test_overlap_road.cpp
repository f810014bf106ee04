// The AI key held over a whole dictation on the USB receiver, end to end under Xvfb: the
// scripted receiver sends AI key down, dictation key down, speech as SBC reports, dictation
// key up, more speech, AI key up. The program's own objects carry the dictation to the live
// connection and, once that utterance is over, the AI key's whole recording to the one-shot
// connection of the loopback dictation service, which must receive every frame of both.

#include "controller/connect_thread.h"
#include "controller/mainwindow.h"
#include "controller_fixture.h"
#include "device/audio_decode.h"
#include "fake_dictation_service.h"
#include "loopback_ca.h"
#include "mouse_reports.h"
#include "platform/fake/scripted_network_probe.h"
#include "platform/key_output_x11.h"
#include "reference_audio.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

const DictationTestCredentials kCredentials{QStringLiteral("e2eappid"), QStringLiteral("0123456789abcdef0123456789abcdef"),
                                            QStringLiteral("ZTJlLXRlc3Qtc2VjcmV0LW9mLXRoZS1yb2Fk")};
using Action = FakeDictationService::Action;

} // namespace

class TestOverlapRoad : public QObject {
    Q_OBJECT
    LoopbackCa m_tls;
    QByteArray m_sbc;

    QByteArray frames(int first, int count) const
    {
        return m_sbc.mid(first * refaudio::kFrameBytes, count * refaudio::kFrameBytes);
    }

private slots:
    void initTestCase()
    {
        const QString tlsError = m_tls.setUp(QStringLiteral("Velor Test CA"), QStringLiteral("service"),
                                             LoopbackCa::Trust::SslCertFile);
        QVERIFY2(tlsError.isEmpty(), qPrintable(tlsError));
        QString error;
        m_sbc = refaudio::speechSbc("the AI key is held over a whole dictation", &error);
        QVERIFY2(m_sbc.size() >= 80 * refaudio::kFrameBytes, qPrintable(error));
        QVERIFY(installX11KeyOutput());
    }

    void cleanupTestCase() { uninstallX11KeyOutput(); }

    void aiKeyHeldOverDictation_data()
    {
        QTest::addColumn<int>("before");    // reports after the AI key's press, before the dictation key's
        QTest::addColumn<int>("dictation"); // reports while both keys are held
        QTest::addColumn<int>("after");     // reports after the dictation key's release
        // A dictation just before, whose final reply comes this late (-1: none before), so
        // the overlap's start of dictation still waits when the AI key is released.
        QTest::addColumn<int>("earlierFinalDelayMs");
        QTest::newRow("30 inside, 10 after") << 0 << 30 << 10 << -1;
        QTest::newRow("5 before, 25 inside, 12 after") << 5 << 25 << 12 << -1;
        QTest::newRow("the dictation before still finishing") << 0 << 30 << 10 << 800;
    }
    void aiKeyHeldOverDictation()
    {
        QFETCH(int, before);
        QFETCH(int, dictation);
        QFETCH(int, after);
        QFETCH(int, earlierFinalDelayMs);
        const bool earlier = earlierFinalDelayMs >= 0;

        controllertest::resetControllerState();
        FakeDictationService service(kCredentials, m_tls.server.certificatePath, m_tls.server.keyPath);
        QVERIFY(service.isListening());
        FakeDictationService::Script live;
        live.actions = {
            {0, Action::Send, FakeDictationService::reply(1, {"typed"}), 0},
            {FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(2, {" text"}, true), 0},
            {FakeDictationService::OnLastFrame, Action::Close, {}, 0},
        };
        FakeDictationService::Script oneShot;
        oneShot.actions = {
            {FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(1, {"question"}, true), 0},
            {FakeDictationService::OnLastFrame, Action::Close, {}, 0},
        };
        FakeDictationService::Script earlierLive;
        earlierLive.actions = {
            {FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(1, {"one "}, true),
             earlierFinalDelayMs},
            {FakeDictationService::OnLastFrame, Action::Close, {}, 0},
        };
        if (earlier)
            service.setScripts({earlierLive, live, oneShot});
        else
            service.setScripts({live, oneShot});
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
        QSignalSpy aiResults(&controller, SIGNAL(SendAIResSignal(string)));
        QTRY_VERIFY_WITH_TIMEOUT(fakehid::writes().size() >= 2, 10000);

        int next = 0;
        const auto pushFrames = [&](int count) {
            for (int i = 0; i < count; ++i, ++next)
                mouse::push(mouse::sbcReport(frames(next, 1)));
        };
        const int earlierFrames = earlier ? 12 : 0;
        if (earlier) {
            mouse::push(mouse::deviceEvent(0x21));
            pushFrames(earlierFrames);
            mouse::push(mouse::deviceEvent(0x22));
            // A person presses again tens of milliseconds later at the soonest, by when the
            // thread has taken this start; pushed at once on a busy machine, the next press
            // could find it still waiting and be refused as too soon.
            QTRY_VERIFY_WITH_TIMEOUT(service.connectionCount() >= 1, 10000);
        }
        mouse::push(mouse::deviceEvent(0x23));
        pushFrames(before);
        mouse::push(mouse::deviceEvent(0x21));
        pushFrames(dictation);
        mouse::push(mouse::deviceEvent(0x22));
        pushFrames(after);
        mouse::push(mouse::deviceEvent(0x24));

        QTRY_COMPARE_WITH_TIMEOUT(aiResults.count(), 1, 30000);
        QCOMPARE(aiResults.at(0).at(0).value<string>(), string("question"));
        QTRY_COMPARE_WITH_TIMEOUT(edit.text(), QStringLiteral("%1typed text").arg(earlier ? "one " : ""), 10000);

        QVERIFY2(service.errors().isEmpty(), qPrintable(service.errors().join('\n')));
        auto connections = service.connections();
        QCOMPARE(int(connections.size()), earlier ? 3 : 2);
        if (earlier) {
            QVERIFY(connections.front().audio == decodeSbc(frames(0, earlierFrames)));
            connections.erase(connections.begin());
        }
        // The dictation's own frames on its connection, every frame of the AI key's
        // recording on the one-shot one.
        const int first = earlierFrames;
        const QByteArray dictationPcm = decodeSbc(frames(first + before, dictation));
        const QByteArray aiPcm = decodeSbc(frames(first, before + dictation + after));
        QCOMPARE(aiPcm.size(), (before + dictation + after) * refaudio::kPcmBytesPerFrame);
        QCOMPARE(connections.at(0).audio.size(), dictationPcm.size());
        QVERIFY(connections.at(0).audio == dictationPcm);
        QCOMPARE(connections.at(1).audio.size(), aiPcm.size());
        QVERIFY(connections.at(1).audio == aiPcm);
    }
};

QTEST_MAIN(TestOverlapRoad)
#include "test_overlap_road.moc"
