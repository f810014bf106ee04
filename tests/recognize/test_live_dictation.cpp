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
#include "trace_log.h"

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
};

// One utterance on a thread of its own, as the recognize thread runs it. However the test
// ends, the utterance is released and its thread joined before the service goes, so a
// failed check never leaves a worker waiting for audio.
class Utterance {
public:
    explicit Utterance(const Link &link) : m_link(link)
    {
        const QString n = link.name;
        m_future = std::async(std::launch::async, [n] {
            return n == "usb" ? SbcRecognizer().DoSbcRecorde(true) : BleRecognizer().DoBleRecorde(true, nullptr);
        });
    }
    ~Utterance()
    {
        if (!m_future.valid())
            return;
        m_link.release();
        m_future.wait();
    }
    Utterance(const Utterance &) = delete;
    Utterance &operator=(const Utterance &) = delete;

    // Waits for the end of the utterance while the GUI thread keeps serving queued calls.
    bool finish(std::string *text, int timeoutMs = 30000)
    {
        if (!m_future.valid()
            || !QTest::qWaitFor([&] { return m_future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                timeoutMs))
            return false;
        *text = m_future.get();
        return true;
    }

private:
    const Link m_link;
    std::future<std::string> m_future;
};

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
        Utterance utterance(l);
        for (int i = 2; i < 8; ++i) {
            QTest::qWait(30); // the rest comes while the utterance runs, as a speaker's does
            sent += pcm(640, i);
            l.write(pcm(640, i));
        }
        l.release();
        std::string text;
        QVERIFY(utterance.finish(&text));

        QCOMPARE(QString::fromStdString(text), QStringLiteral("今天天气很好，我们出去玩😀"));
        QCOMPARE(QString::fromStdString(keys.textUtf8()), QStringLiteral("»今天天气很好, 我们出去玩😀"));
        QTRY_COMPARE_WITH_TIMEOUT(ShowRecResultWidget::instance()->text(), QStringLiteral("出去玩😀"), 20000);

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
        Utterance utterance(l);
        std::string text;
        QVERIFY2(utterance.finish(&text), "the utterance did not end after its release");
        QTRY_VERIFY_WITH_TIMEOUT(!m_service->connections().empty() && m_service->connections()[0].lastFrameSeen, 20000);
        QCOMPARE(m_service->connections()[0].audio, pcm(640, 1));
    }

    void audioOfAnUtteranceThatNeverOpenedIsDropped_data() { addLinks(); }
    void audioOfAnUtteranceThatNeverOpenedIsDropped()
    {
        QFETCH(QString, link);
        const Link l{link};
        FakeDictationService::Script held;
        held.held = true; // opens only after the utterance has given up waiting for it
        FakeDictationService::Script normal;
        startService({held, normal});
        ScopedRecordingKeyOutput keys;

        l.prepare();
        l.write(pcm(640, 1));
        std::string text;
        {
            Utterance first(l);
            l.write(pcm(640, 2)); // the key is still held when the utterance gives up
            QVERIFY(first.finish(&text));
            QCOMPARE(text, std::string());
        }
        l.write(pcm(640, 3));
        l.release();

        // Without a new start nothing of that press may reach the next utterance either.
        l.prepare();
        l.write(pcm(640, 4));
        Utterance second(l);
        l.release();
        QVERIFY(second.finish(&text));
        // The held-back first connection reaches the service last, and is closed unused.
        m_service->releaseHeldConnections();
        QTRY_VERIFY_WITH_TIMEOUT(m_service->connectionCount() == 2 && m_service->connections()[1].ended, 20000);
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
        TraceLog trace(QStringLiteral("velor.road"));

        l.prepare();
        l.write(pcm(640, 1));
        Utterance first(l);
        QTRY_VERIFY_WITH_TIMEOUT(m_service->connectionCount() == 1 && m_service->connections()[0].audio.size() == 640, 20000);
        l.release();
        QVERIFY(trace.waitFor({QStringLiteral("last frame sent")})); // the first utterance is finishing
        l.prepare(); // the next press is accepted meanwhile
        l.write(pcm(640, 2));
        l.release();
        std::string text;
        QVERIFY(first.finish(&text));
        Utterance second(l);
        QVERIFY(second.finish(&text));

        QTRY_VERIFY_WITH_TIMEOUT(m_service->connectionCount() == 2 && m_service->connections()[1].lastFrameSeen, 20000);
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
        TraceLog trace(QStringLiteral("velor.road"));

        l.prepare();
        Utterance utterance(l);
        l.write(pcm(640, 0));
        l.write(pcm(640, 1));
        // The client has seen the service end the connection: no later chunk can go to it.
        QVERIFY(trace.waitFor({QStringLiteral("dictation connection open"), QStringLiteral("dictation connection closed")}));
        QByteArray later;
        for (int i = 2; i < 8; ++i) {
            QTest::qWait(30); // the rest comes while the new connection opens and after
            l.write(pcm(640, i));
            later += pcm(640, i); // chunk 2 meets the finished connection: the new one takes it
        }
        l.release();
        std::string text;
        QVERIFY(utterance.finish(&text));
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
        TraceLog trace(QStringLiteral("velor.road"));

        l.prepare();
        Utterance utterance(l);
        l.write(pcm(640, 0));
        QVERIFY(trace.waitFor({QStringLiteral("dictation connection open"), QStringLiteral("dictation connection failed")}));
        QByteArray later;
        for (int i = 1; i < 4; ++i) {
            l.write(pcm(640, i));
            later += pcm(640, i);
            QTest::qWait(30); // spread over the new connection's opening and after
        }
        l.release();
        std::string text;
        QVERIFY(utterance.finish(&text));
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
        FakeDictationService::Script held;
        held.held = true; // opens once the utterance is stopping
        held.actions = {{FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(1, {"tail"}, true), 0},
                        {FakeDictationService::OnLastFrame, Action::Close, {}, 0}};
        startService({first, held});
        ScopedRecordingKeyOutput keys;
        TraceLog trace(QStringLiteral("velor.road"));

        l.prepare();
        Utterance utterance(l);
        l.write(pcm(640, 0));
        QVERIFY(trace.waitFor({QStringLiteral("dictation connection open"), QStringLiteral("dictation connection closed")}));
        l.write(pcm(640, 1)); // restarts on a connection that is still opening
        l.write(pcm(640, 2));
        l.release();
        QVERIFY(trace.waitFor({QStringLiteral("dictation connection closed"), QStringLiteral("dictation connection connecting"),
                               QStringLiteral("audio complete, stopping")}));
        m_service->releaseHeldConnections();
        std::string text;
        QVERIFY(utterance.finish(&text));
        QVERIFY(trace.holds({QStringLiteral("audio complete, stopping"), QStringLiteral("dictation connection open"),
                             QStringLiteral("last frame sent")}));
        QTRY_COMPARE_WITH_TIMEOUT(m_service->connectionCount(), 2, 20000);
        const auto connection = m_service->connections()[1];
        QCOMPARE(connection.audio, pcm(640, 1) + pcm(640, 2));
        QVERIFY(connection.lastFrameSeen);
        QCOMPARE(text, std::string("tail"));
        QVERIFY2(m_service->errors().isEmpty(), qPrintable(m_service->errors().join('\n')));
    }
};

QTEST_MAIN(TestLiveDictation)
#include "test_live_dictation.moc"
