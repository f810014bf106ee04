// Live dictation end to end: PCM into a link's recognizer, one utterance through the
// link's own client to the loopback TLS fake of the service, the text with corrections
// out through the key sink and into the result popup.
#include "recognize/ble_recognizer.h"
#include "fake_dictation_service.h"
#include "recognize/live_dictation.h"
#include "platform/fake/recording_key_output.h"
#include "recognize/sbc_recognizer.h"
#include "asr/xf_recognizer.h"
#include "core/settings.h"
#include "core/setting_keys.h"
#include "ui/show_rec_result_widget.h"
#include "loopback_ca.h"

#include <QElapsedTimer>
#include <QTest>

#include <future>
#include <memory>

namespace {

const DictationTestCredentials kCredentials{QStringLiteral("a1b2c3d4"), QStringLiteral("ffeeddccbbaa99887766554433221100"),
                                            QStringLiteral("bGl2ZWRpY3RhdGlvbnRlc3RzZWNyZXQ=")};
using Action = FakeDictationService::Action;

QByteArray pcm(int bytes, int seed)
{
    QByteArray out(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        out[i] = char((i * 13 + seed * 17) & 0xff);
    return out;
}

// The two links behind one face, so every case runs on both.
struct Link {
    QString name;
    void prepare() const { name == "usb" ? SbcRecognizer().prepareUtterance() : BleRecognizer().prepareUtterance(); }
    void write(const QByteArray &chunk) const
    {
        name == "usb" ? SbcRecognizer().WriteAudioData(4, chunk) : BleRecognizer().WriteAudioData(4, chunk);
    }
    void release() const { name == "usb" ? SbcRecognizer().setStopFlag(true) : BleRecognizer().setStopFlag(true); }
    std::future<std::string> run() const
    {
        const QString n = name;
        return std::async(std::launch::async, [n] {
            return n == "usb" ? SbcRecognizer().DoSbcRecorde(true) : BleRecognizer().DoBleRecorde(true, nullptr);
        });
    }
};

// Waits for the utterance while the GUI thread keeps serving queued calls.
bool finish(std::future<std::string> &future, std::string *text, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    *text = future.get();
    return true;
}

} // namespace

class TestLiveDictation : public QObject {
    Q_OBJECT

    LoopbackCa m_tls; // the loopback dictation service's certificate, trusted through SSL_CERT_FILE
    std::unique_ptr<FakeDictationService> m_service;

    void startService(const std::vector<FakeDictationService::Script> &scripts)
    {
        m_service = std::make_unique<FakeDictationService>(kCredentials, m_tls.server.certificatePath, m_tls.server.keyPath);
        QVERIFY(m_service->isListening());
        m_service->setScripts(scripts);
        m_service->writeServiceConfig();
    }

    static void addLinks()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("usb") << "usb";
        QTest::newRow("ble") << "ble";
    }

private slots:
    void initTestCase()
    {
        const QString tlsError = m_tls.setUp(QStringLiteral("Velor Test CA"), QStringLiteral("service"),
                                             LoopbackCa::Trust::SslCertFile);
        QVERIFY2(tlsError.isEmpty(), qPrintable(tlsError));
        setReplyTextSink(ShowRecResultWidget::postingSink()); // as the controller does
    }

    void cleanup()
    {
        m_service.reset();
        writeSettingString(SettingKey::LanguageInput, "");
        writeSettingString(SettingKey::LanguageAccent, "");
    }

    void utteranceIsTypedWithCorrections_data() { addLinks(); }
    void utteranceIsTypedWithCorrections()
    {
        QFETCH(QString, link);
        const Link l{link};
        if (link == "ble") {
            writeSettingString(SettingKey::LanguageInput, "id_ID");
            writeSettingString(SettingKey::LanguageAccent, "cantonese");
        }
        FakeDictationService::Script script;
        script.actions = {
            {0, Action::Send, FakeDictationService::reply(1, {"今天"}), 0},
            {1, Action::Send, FakeDictationService::reply(2, {"天汽"}), 0},
            {2, Action::Send, FakeDictationService::replacement(3, 1, 2, {"今天", "天气", "很好"}), 0},
            {3, Action::Send, FakeDictationService::reply(4, {"，我们"}), 0},
            {FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(5, {"出去", "玩😀"}, true), 0},
            {FakeDictationService::OnLastFrame, Action::Close, {}, 0},
        };
        startService({script});
        ScopedRecordingKeyOutput keys;
        keys.typeUnicodeChar(U'»');

        QByteArray sent;
        l.prepare();
        for (int i = 0; i < 2; ++i) { // audio that arrives before the worker starts
            sent += pcm(640, i);
            l.write(pcm(640, i));
        }
        auto future = l.run();
        for (int i = 2; i < 8; ++i) {
            QTest::qWait(30);
            sent += pcm(640, i);
            l.write(pcm(640, i));
        }
        l.release();
        std::string text;
        QVERIFY(finish(future, &text));

        QCOMPARE(QString::fromStdString(text), QStringLiteral("今天天气很好，我们出去玩😀"));
        QCOMPARE(QString::fromStdString(keys.textUtf8()), QStringLiteral("»今天天气很好, 我们出去玩😀"));
        QTRY_COMPARE(ShowRecResultWidget::instance()->text(), QStringLiteral("出去玩😀"));

        QVERIFY2(m_service->errors().isEmpty(), qPrintable(m_service->errors().join('\n')));
        QCOMPARE(m_service->connectionCount(), 1);
        const auto connection = m_service->connections().at(0);
        QCOMPARE(connection.audio, sent);
        QCOMPARE(connection.frameStatuses.back(), 2);
        QCOMPARE(connection.language, link == "ble" ? QStringLiteral("ms_MY") : QStringLiteral("zh_cn"));
        QCOMPARE(connection.accent, link == "ble" ? QStringLiteral("cantonese") : QStringLiteral("mandarin"));
    }

    void releaseBeforeTheWorkerStarts_data() { addLinks(); }
    void releaseBeforeTheWorkerStarts()
    {
        QFETCH(QString, link);
        const Link l{link};
        startService({FakeDictationService::Script{}});
        ScopedRecordingKeyOutput keys;
        // A short tap: start, audio and release all arrive before the utterance runs.
        l.prepare();
        l.write(pcm(640, 1));
        l.release();
        auto future = l.run();
        std::string text;
        QVERIFY2(finish(future, &text, 15000), "the utterance did not end after its release");
        QTRY_VERIFY_WITH_TIMEOUT(!m_service->connections().empty() && m_service->connections()[0].lastFrameSeen, 10000);
        QCOMPARE(m_service->connections()[0].audio, pcm(640, 1));
    }

    void audioOfAnUtteranceThatNeverOpenedIsDropped_data() { addLinks(); }
    void audioOfAnUtteranceThatNeverOpenedIsDropped()
    {
        QFETCH(QString, link);
        const Link l{link};
        FakeDictationService::Script slow;
        slow.handshakeDelayMs = 2500; // longer than the 100 checks of the opening
        FakeDictationService::Script normal;
        startService({slow, normal});
        ScopedRecordingKeyOutput keys;

        l.prepare();
        l.write(pcm(640, 1));
        auto first = l.run();
        l.write(pcm(640, 2)); // the key is still held when the utterance gives up
        std::string text;
        QVERIFY(finish(first, &text));
        QCOMPARE(text, std::string());
        l.write(pcm(640, 3));
        l.release();

        // Without a new start nothing of that press may reach the next utterance either.
        l.prepare();
        l.write(pcm(640, 4));
        auto second = l.run();
        QTest::qWait(50);
        l.release();
        QVERIFY(finish(second, &text));
        // The held-back first connection reaches the service last, and is closed unused.
        QTRY_COMPARE_WITH_TIMEOUT(m_service->connectionCount(), 2, 10000);
        QByteArray received;
        for (const auto &connection : m_service->connections())
            received += connection.audio;
        QCOMPARE(received, pcm(640, 4));
        QCOMPARE(keys.characters(), 0);
    }

    void nextPressWhileTheLastUtteranceFinishes()
    {
        const Link l{QStringLiteral("usb")};
        FakeDictationService::Script script;
        script.actions = {{FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(1, {"x"}, true), 0},
                          {FakeDictationService::OnLastFrame, Action::Close, {}, 0}};
        startService({script});
        ScopedRecordingKeyOutput keys;

        l.prepare();
        l.write(pcm(640, 1));
        auto first = l.run();
        QTRY_VERIFY_WITH_TIMEOUT(m_service->connectionCount() == 1 && m_service->connections()[0].audio.size() == 640, 10000);
        l.release();
        QTest::qWait(150); // the first utterance drains or settles
        l.prepare();       // the next press is accepted meanwhile
        l.write(pcm(640, 2));
        l.release();
        std::string text;
        QVERIFY(finish(first, &text));
        auto second = l.run();
        QVERIFY(finish(second, &text));

        QTRY_VERIFY_WITH_TIMEOUT(m_service->connectionCount() == 2 && m_service->connections()[1].lastFrameSeen, 10000);
        QCOMPARE(m_service->connections()[0].audio, pcm(640, 1));
        QCOMPARE(m_service->connections()[1].audio, pcm(640, 2));
    }

    void serviceEndingMidwayStartsANewConnection()
    {
        const Link l{QStringLiteral("usb")};
        FakeDictationService::Script first;
        first.actions = {{1, Action::Send, FakeDictationService::reply(1, {"first "}, true), 0},
                         {1, Action::Close, {}, 0}};
        FakeDictationService::Script second;
        second.actions = {{0, Action::Send, FakeDictationService::reply(1, {"secnd"}), 0},
                          {1, Action::Send, FakeDictationService::replacement(2, 1, 1, {"second"}), 0},
                          {FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(3, {"."}, true), 0},
                          {FakeDictationService::OnLastFrame, Action::Close, {}, 0}};
        startService({first, second});
        ScopedRecordingKeyOutput keys;

        l.prepare();
        auto future = l.run();
        l.write(pcm(640, 0));
        l.write(pcm(640, 1));
        QTRY_VERIFY_WITH_TIMEOUT(!m_service->connections().empty() && m_service->connections()[0].ended, 10000);
        QByteArray later;
        for (int i = 2; i < 8; ++i) {
            QTest::qWait(30);
            l.write(pcm(640, i));
            later += pcm(640, i); // chunk 2 meets the finished connection: the new one takes it
        }
        l.release();
        std::string text;
        QVERIFY(finish(future, &text));
        QCOMPARE(keys.textUtf8(), std::string("first second."));
        QCOMPARE(text, std::string("second."));
        QCOMPARE(m_service->connectionCount(), 2);
        QCOMPARE(m_service->connections()[1].audio, later);
        QVERIFY2(m_service->errors().isEmpty(), qPrintable(m_service->errors().join('\n')));
    }

    // A reply that is not UTF-8 breaks the connection; the utterance goes on with a new one
    // instead of feeding a connection that reads nothing more.
    void replyThatIsNotUtf8RestartsTheConnection()
    {
        const Link l{QStringLiteral("usb")};
        FakeDictationService::Script broken;
        broken.actions = {{0, Action::SendUnchecked, std::string("{\"code\":0,\"data\":\"\xff\xfe\"}"), 0}};
        FakeDictationService::Script second;
        second.actions = {{FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(1, {"ok"}, true), 0},
                          {FakeDictationService::OnLastFrame, Action::Close, {}, 0}};
        startService({broken, second});
        ScopedRecordingKeyOutput keys;

        l.prepare();
        auto future = l.run();
        l.write(pcm(640, 0));
        QTRY_COMPARE_WITH_TIMEOUT(usbLiveDictationClient()->GetStatus(), int(XFRecognizer::Failed), 10000);
        QByteArray later;
        for (int i = 1; i < 4; ++i) {
            l.write(pcm(640, i));
            later += pcm(640, i);
            QTest::qWait(30);
        }
        l.release();
        std::string text;
        QVERIFY(finish(future, &text));
        QCOMPARE(text, std::string("ok"));
        QCOMPARE(keys.textUtf8(), std::string("ok"));
        QCOMPARE(m_service->connectionCount(), 2);
        QCOMPARE(m_service->connections()[1].audio, later);
        QVERIFY(m_service->connections()[1].lastFrameSeen);
    }

    // A restart late in the utterance: the release comes while the new connection still
    // opens. The audio held back for it and the last frame still reach the service.
    void lateRestartStillSendsItsAudioAndTheLastFrame()
    {
        const Link l{QStringLiteral("usb")};
        FakeDictationService::Script first;
        first.actions = {{0, Action::Close, {}, 0}};
        FakeDictationService::Script slow;
        slow.handshakeDelayMs = 800; // longer than the old settle and drain together, inside the stop's bound
        slow.actions = {{FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(1, {"tail"}, true), 0},
                        {FakeDictationService::OnLastFrame, Action::Close, {}, 0}};
        startService({first, slow});
        ScopedRecordingKeyOutput keys;

        l.prepare();
        auto future = l.run();
        l.write(pcm(640, 0));
        QTRY_VERIFY_WITH_TIMEOUT(!m_service->connections().empty() && m_service->connections()[0].ended, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(usbLiveDictationClient()->GetStatus(), int(XFRecognizer::Closed), 10000);
        l.write(pcm(640, 1)); // restarts on a connection that takes 800 ms to open
        l.write(pcm(640, 2));
        l.release();
        std::string text;
        QVERIFY(finish(future, &text));
        QTRY_COMPARE_WITH_TIMEOUT(m_service->connectionCount(), 2, 10000);
        const auto connection = m_service->connections()[1];
        QCOMPARE(connection.audio, pcm(640, 1) + pcm(640, 2));
        QVERIFY(connection.lastFrameSeen);
        QCOMPARE(text, std::string("tail"));
        QVERIFY2(m_service->errors().isEmpty(), qPrintable(m_service->errors().join('\n')));
    }
};

QTEST_MAIN(TestLiveDictation)
#include "test_live_dictation.moc"
