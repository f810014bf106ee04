// The streaming dictation client against a loopback TLS fake of the service: signed
// handshake, frame sequence and audio, scripted replies, backlog, stop timing, stale
// connections, service errors, abrupt close and refused certificates.
#include "fake_dictation_service.h"
#include "core/service_config.h"
#include "core/settings.h"
#include "core/setting_keys.h"
#include "ui/show_rec_result_widget.h"
#include "test_ca.h"
#include "trace_log.h"
#include "asr/xf_recognizer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <mutex>

namespace {

// The "bad signature" row of refusedPeers() writes a secret that differs from this one in its last
// character only, so keep the two in step when this value changes.
const DictationTestCredentials kCredentials{QStringLiteral("0a1b2c3d"), QStringLiteral("00112233445566778899aabbccddeeff"),
                                            QStringLiteral("c2VjcmV0Zm9yZGljdGF0aW9u+/test12")};

// One call of the client's callback. The end marker is recorded the same way, as sn 0 with empty
// text, an empty range and final set.
struct Call {
    int sn;
    QString text;
    std::vector<int> range;
    bool final;
};

// Records every callback; the client calls it on its network thread.
struct Recorder {
    // Guards calls, which the network thread appends to while the test thread polls it.
    std::mutex mutex;
    std::vector<Call> calls;
    // The returned function keeps a plain pointer to this recorder, so the recorder has to outlive
    // the client that was given it.
    RecognitionCallback callback()
    {
        return [this](int sn, std::string text, std::vector<int> range, bool final) {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back({sn, QString::fromStdString(text), range, final});
        };
    }
    // Hands out a copy, so a test can look through the calls without holding the lock while more
    // arrive.
    std::vector<Call> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    // Goes through snapshot() for its lock. Tests poll this to wait for the next reply.
    int count() { return int(snapshot().size()); }
};

// Makes a byte pattern that can be recomputed. Each byte is 7 more than the one before, modulo
// 256, and the seed shifts the start: seed 0 gives 0, 7, 14, seed 1 gives 31, 38, 45. Chunks with
// different seeds therefore differ, and a swapped, lost or repeated chunk shows in the audio
// comparison.
QByteArray pcm(int bytes, int seed)
{
    // The bytes may start uninitialized because the loop below writes each of them.
    QByteArray out(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        out[i] = char((i * 7 + seed * 31) & 0xff);
    return out;
}

using Action = FakeDictationService::Action;

} // namespace

// The certificates are made once, in initTestCase(), and shared. Qt Test runs init() and cleanup()
// around each test and each data row, so the client, its recorded calls and the fake service are
// new every time. A test starts its service before RecognizerInit(), because starting it also
// writes the configuration that the client connects by.
class TestXfClient : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The one CA the client is told to trust, through SSL_CERT_FILE in initTestCase().
    std::unique_ptr<TestCa> m_ca;
    // Its certificate is left out of SSL_CERT_FILE, so whatever it issues has an unknown issuer.
    std::unique_ptr<TestCa> m_otherCa;
    TestCa::Issued m_cert;
    // Issued by the trusted CA but for another name and address, so only the host check can refuse
    // it.
    TestCa::Issued m_wrongHostCert;
    // Names the right address, so only the unknown issuer can refuse it.
    TestCa::Issued m_otherCaCert;
    std::unique_ptr<FakeDictationService> m_service;
    // Declared before m_client so that it is destroyed after it: the client's callback points into
    // the recorder.
    Recorder m_recorder;
    std::unique_ptr<SbcXFRecognizer> m_client;

    // Starts the fake with one script per expected connection, in order of connecting, then points
    // the client's configuration at it. refusedPeers() passes no scripts, since none of its
    // connections gets as far as an utterance.
    void startService(const TestCa::Issued &cert, const std::vector<FakeDictationService::Script> &scripts)
    {
        m_service = std::make_unique<FakeDictationService>(kCredentials, cert.certificatePath, cert.keyPath);
        QVERIFY(m_service->isListening());
        m_service->setScripts(scripts);
        m_service->writeServiceConfig();
    }

    // The service reached by the name "localhost" instead of its address.
    void startServiceAsLocalhost(const TestCa::Issued &cert)
    {
        m_service = std::make_unique<FakeDictationService>(kCredentials, cert.certificatePath, cert.keyPath,
                                                           QStringLiteral("localhost"));
        QVERIFY(m_service->isListening());
        m_service->writeServiceConfig();
        // Replaces the address that writeServiceConfig() has just written, so this has to come
        // after it. The values are on disk once s is destroyed at the end of the function.
        QSettings s(ServiceConfig::filePath(), QSettings::IniFormat);
        const QString host = QStringLiteral("localhost:%1").arg(m_service->port());
        s.setValue("dictation/host", host);
        // Both hosts are set, so the result doesn't depend on which of them the chosen language
        // uses.
        s.setValue("dictation/minor_host", host);
    }

    // Brings the client to the point where audio goes straight out. RecognizerInit() returns 0
    // while the connection is still being made, hence the wait for Open. Tests that need to see
    // the Connecting state call RecognizerInit() themselves.
    void openUtterance()
    {
        m_client->SetLanguage("zh_cn");
        m_client->ClearResults();
        QCOMPARE(m_client->RecognizerInit(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_client->GetStatus(), int(XFRecognizer::Open), 10000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_ca = std::make_unique<TestCa>(m_dir.filePath("ca"));
        QVERIFY2(m_ca->isValid(), qPrintable(m_ca->error()));
        m_cert = m_ca->issueServerCertificate("service", "IP:127.0.0.1");
        m_wrongHostCert = m_ca->issueServerCertificate("elsewhere", "DNS:elsewhere.example.test,IP:127.0.0.2");
        m_otherCa = std::make_unique<TestCa>(m_dir.filePath("other"), "Unknown CA");
        m_otherCaCert = m_otherCa->issueServerCertificate("service", "IP:127.0.0.1");
        // A certificate that couldn't be issued has an empty path. Stopping here keeps the refusal
        // tests from passing for the wrong reason.
        QVERIFY2(!m_cert.certificatePath.isEmpty() && !m_wrongHostCert.certificatePath.isEmpty()
                     && !m_otherCaCert.certificatePath.isEmpty(),
                 qPrintable(m_ca->error() + m_otherCa->error()));
        // OpenSSL takes its default trusted certificates from this file. It is set before init()
        // creates the first client.
        qputenv("SSL_CERT_FILE", m_ca->certificatePath().toLocal8Bit());
        setReplyTextSink(ShowRecResultWidget::postingSink()); // on the GUI thread, as the controller does
    }

    void init()
    {
        // No lock is needed: cleanup() has destroyed the former client and the new one doesn't
        // exist yet.
        m_recorder.calls.clear();
        m_client = std::make_unique<SbcXFRecognizer>(m_recorder.callback());
    }

    // Also runs after a failed test, which may have left in the middle of an utterance.
    void cleanup()
    {
        if (m_client && m_client->IsStarted())
            m_client->RecognizerUninit();
        // The client goes before the service, so it never outlives the peer it is connected to.
        m_client.reset();
        m_service.reset();
        // The setting is stored outside the client and would otherwise carry over from the
        // "without punctuation" row to later tests.
        writeSettingBool(SettingKey::RidPunctuation, false);
    }

    // ptt is the punctuation switch in the first frame, the inverse of the setting: 1 keeps
    // punctuation, 0 leaves it out.
    void utterance_data()
    {
        QTest::addColumn<bool>("ridPunctuation");
        QTest::addColumn<int>("ptt");
        QTest::newRow("punctuated") << false << 1;
        QTest::newRow("without punctuation") << true << 0;
    }
    // Follows one utterance from start to end and checks it from three sides: the callback's
    // calls, the joined text, and what the service received.
    void utterance()
    {
        QFETCH(bool, ridPunctuation);
        QFETCH(int, ptt);
        writeSettingBool(SettingKey::RidPunctuation, ridPunctuation);
        FakeDictationService::Script script;
        // Triggers 0 to 2 answer the audio frames in turn. Reply 3 replaces results 1 to 2 with
        // the whole sentence so far, so the joined text is reply 3 followed by reply 4, with the
        // first two words not doubled. The last frame brings the final reply and then the close.
        script.actions = {
            {0, Action::Send, FakeDictationService::reply(1, {"今天"}), 0},
            {1, Action::Send, FakeDictationService::reply(2, {"天气"}), 0},
            {2, Action::Send, FakeDictationService::replacement(3, 1, 2, {"今天", "天气", "很好，"}), 0},
            {FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(4, {"走吧"}, true), 0},
            {FakeDictationService::OnLastFrame, Action::Close, {}, 0},
        };
        startService(m_cert, {script});
        // Set before the utterance opens, because the accent travels in the first frame only.
        m_client->SetAccent("cantonese");
        openUtterance();
        QCOMPARE(m_client->RecognizerInit(), -2); // an utterance is running: nothing changes
        QByteArray sent;
        // Waits for reply i + 1 before sending the next chunk. This fixes the order of replies and
        // keeps each 640-byte chunk in a frame of its own, as the sizes checked below expect.
        for (int i = 0; i < 3; ++i) {
            const QByteArray chunk = pcm(640, i);
            sent += chunk;
            m_client->SendAudio(chunk.constData(), chunk.size());
            QTRY_COMPARE_WITH_TIMEOUT(m_recorder.count(), i + 1, 10000);
        }
        QVERIFY(!m_client->IsFinished());
        // Nothing waits between this call and the checks after it, so StopRecognizer() has to
        // return only when the final reply has been taken in.
        m_client->StopRecognizer();
        QVERIFY(m_client->IsFinished());
        // The text already in the string shows that GetResultText() appends and doesn't overwrite.
        std::string text = "before:";
        m_client->GetResultText(text);
        QCOMPARE(QString::fromStdString(text), QStringLiteral("before:今天天气很好，走吧"));
        // The widget shows the text of the latest reply, not the joined sentence. It gets there
        // through the GUI thread, so the wait has to let events run.
        QTRY_COMPARE_WITH_TIMEOUT(ShowRecResultWidget::instance()->text(), QStringLiteral("走吧"), 30000);
        m_client->RecognizerUninit();
        QCOMPARE(m_client->GetStatus(), int(XFRecognizer::Closed));

        const std::vector<Call> calls = m_recorder.snapshot();
        // Four replies and the end marker, which RecognizerUninit() adds.
        QCOMPARE(int(calls.size()), 5);
        QCOMPARE(calls[0].text, QStringLiteral("今天"));
        QCOMPARE(calls[1].sn, 2);
        // The callback gets the fullwidth comma as an ASCII comma and a space, while
        // GetResultText() above kept it fullwidth.
        QCOMPARE(calls[2].text, QStringLiteral("今天天气很好, "));
        QCOMPARE(calls[2].range, (std::vector<int>{1, 2}));
        QVERIFY(!calls[2].final);
        QCOMPARE(calls[3].sn, 4);
        QVERIFY(calls[3].final);
        QCOMPARE(calls[4].sn, 0); // the end marker
        QVERIFY(calls[4].text.isEmpty() && calls[4].range.empty() && calls[4].final);

        QVERIFY2(m_service->errors().isEmpty(), qPrintable(m_service->errors().join('\n')));
        const auto connection = m_service->connections().at(0);
        // Status 0 is the first frame, 1 a following one and 2 the last, which carries no audio.
        QCOMPARE(connection.frameStatuses, (std::vector<int>{0, 1, 1, 2}));
        QCOMPARE(connection.audioSizes, (std::vector<int>{640, 640, 640, 0}));
        QCOMPARE(connection.audio, sent);
        QCOMPARE(connection.language, QStringLiteral("zh_cn"));
        QCOMPARE(connection.accent, QStringLiteral("cantonese"));
        // The default of -1 matches neither row, so a missing ptt fails instead of passing as 0.
        QCOMPARE(connection.business.value("ptt").toInt(-1), ptt);
        QCOMPARE(connection.host, QStringLiteral("127.0.0.1"));
    }

    void audioHeldWhileConnectingGoesFirst()
    {
        FakeDictationService::Script slow;
        // Long enough for both SendAudio() calls below to run before the connection opens.
        slow.handshakeDelayMs = 500;
        startService(m_cert, {slow});
        m_client->SendAudio("ignored", 7); // not started: nothing is kept
        QCOMPARE(m_client->RecognizerInit(), 0);
        QCOMPARE(m_client->GetStatus(), int(XFRecognizer::Connecting));
        const QByteArray held = pcm(5000, 1);
        m_client->SendAudio(held.constData(), 3000);
        m_client->SendAudio(held.constData() + 3000, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(m_client->GetStatus(), int(XFRecognizer::Open), 10000);
        const QByteArray live = pcm(100, 2);
        m_client->SendAudio(live.constData(), live.size());
        m_client->StopRecognizer();
        m_client->RecognizerUninit();

        QTRY_VERIFY_WITH_TIMEOUT(!m_service->connections().empty() && m_service->connections()[0].ended, 10000);
        const auto connection = m_service->connections().at(0);
        // The 3000 and 2000 bytes are joined and cut again: 5000 = 2048 + 2048 + 904. The 100 live
        // bytes follow as a frame of their own, and the empty last frame ends the utterance.
        QCOMPARE(connection.audioSizes, (std::vector<int>{2048, 2048, 904, 100, 0}));
        QCOMPARE(connection.frameStatuses, (std::vector<int>{0, 1, 1, 1, 2}));
        QCOMPARE(connection.audio, held + live);
        QVERIFY(connection.closedByClient);
        // 1001 is the WebSocket code for "going away".
        QCOMPARE(connection.closeCodeFromClient, 1001);
        QVERIFY2(m_service->errors().isEmpty(), qPrintable(m_service->errors().join('\n')));
    }

    void stopWhileConnecting()
    {
        FakeDictationService::Script slow;
        // Has to stay well above the time StopRecognizer() waits, because the test needs it to
        // return while the connection is still opening.
        slow.handshakeDelayMs = 2500;
        startService(m_cert, {slow});
        QCOMPARE(m_client->RecognizerInit(), 0);
        const QByteArray held = pcm(640, 3);
        m_client->SendAudio(held.constData(), held.size());
        QElapsedTimer timer;
        timer.start();
        m_client->StopRecognizer();
        // Stopping gives a connection that is still opening at least a second. The status check
        // below shows that it gives up before the handshake is done.
        QVERIFY2(timer.elapsed() >= 1000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(m_client->GetStatus(), int(XFRecognizer::Connecting));
        m_client->RecognizerUninit();
        QCOMPARE(m_recorder.count(), 1); // the end marker
        QCOMPARE(m_client->GetStatus(), int(XFRecognizer::Closed));

        // When the late opening completes, the ended utterance's connection is closed at once
        // and sends nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!m_service->connections().empty() && m_service->connections()[0].ended, 15000);
        const auto connection = m_service->connections().at(0);
        // The 640 held bytes were dropped with the utterance, so not even a first frame went out.
        QVERIFY(connection.frameStatuses.empty());
        QCOMPARE(connection.closeCodeFromClient, 1001);
        QCOMPARE(m_client->GetStatus(), int(XFRecognizer::Closed));
    }

    void eventsOfAnEarlierConnectionAreIgnored()
    {
        FakeDictationService::Script quick;
        FakeDictationService::Script slow;
        // Keeps the second connection in Connecting long enough for the first one's close to
        // complete meanwhile.
        slow.handshakeDelayMs = 3000;
        startService(m_cert, {quick, slow});
        TraceLog trace(QStringLiteral("velor.road"));
        openUtterance();
        m_client->RecognizerUninit(); // closes the first connection
        // Marks where the second utterance's lines begin. Taken after RecognizerUninit(), so the
        // status lines logged up to then are left out.
        const int atInit = trace.size();
        QCOMPARE(m_client->RecognizerInit(), 0);
        QCOMPARE(m_client->GetStatus(), int(XFRecognizer::Connecting));
        // The first connection's close completes while the second one is still opening.
        QTRY_VERIFY_WITH_TIMEOUT(!m_service->connections().empty() && m_service->connections()[0].ended, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_client->GetStatus(), int(XFRecognizer::Open), 30000);
        // Every status the new connection went through: the old close changed none of them.
        QStringList statuses;
        for (const QString &line : trace.lines().mid(atInit)) {
            if (line.startsWith(QLatin1String("dictation connection")))
                statuses << line;
        }
        // Polling GetStatus() could miss a brief change, but the trace keeps each one. A "closed"
        // line from the first connection would show up here as a third entry.
        QCOMPARE(statuses, (QStringList{"dictation connection connecting", "dictation connection open"}));
    }

    void serviceErrorsAreDropped()
    {
        FakeDictationService::Script script;
        // An error code, text that isn't JSON, and data without a status, followed by one valid
        // reply. WebSocket messages arrive in order, so when "ok" has been reported the client has
        // already dealt with the three before it.
        script.actions = {
            {FakeDictationService::OnOpen, Action::Send, FakeDictationService::errorReply(10165), 0},
            {FakeDictationService::OnOpen, Action::Send, "not json at all", 0},
            {FakeDictationService::OnOpen, Action::Send, "{\"code\":0,\"data\":{}}", 0},
            {FakeDictationService::OnOpen, Action::Send, FakeDictationService::reply(1, {"ok"}), 0},
        };
        startService(m_cert, {script});
        openUtterance();
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder.count(), 1, 10000);
        // Leaves time for a stray extra callback, which the count below would then show.
        QTest::qWait(100);
        QCOMPARE(m_recorder.count(), 1);
        QCOMPARE(m_recorder.snapshot()[0].text, QStringLiteral("ok"));
        QCOMPARE(m_client->GetStatus(), int(XFRecognizer::Open));
        QVERIFY(!m_client->IsFinished());
    }

    void oversizedReplyEndsTheConnection()
    {
        FakeDictationService::Script script;
        // 3 << 20 is 3,145,728 characters, a reply of more than 3 MiB.
        script.actions = {{0, Action::Send, FakeDictationService::reply(1, {QString(3 << 20, QLatin1Char('x'))}), 0}};
        startService(m_cert, {script});
        openUtterance();
        // The explicit length is needed as the data is zero bytes. This frame sets off the
        // scripted reply.
        m_client->SendAudio("\0\0", 2);
        QTRY_VERIFY_WITH_TIMEOUT(m_client->IsFinished(), 10000);
        // The reply isn't reported even in part, and the end marker comes only with
        // RecognizerUninit().
        QCOMPARE(m_recorder.count(), 0);
        m_client->RecognizerUninit();
    }

    void abruptClose()
    {
        FakeDictationService::Script script;
        script.actions = {{0, Action::Abort, {}, 0}};
        startService(m_cert, {script});
        openUtterance();
        const QByteArray chunk = pcm(320, 4);
        m_client->SendAudio(chunk.constData(), chunk.size());
        QTRY_VERIFY_WITH_TIMEOUT(m_client->IsFinished(), 10000);
        const int status = m_client->GetStatus();
        // The lost connection may surface as a close or as an error, so both states are accepted.
        QVERIFY2(status == XFRecognizer::Closed || status == XFRecognizer::Failed, qPrintable(QString::number(status)));
        m_client->SendAudio(chunk.constData(), chunk.size()); // dropped without notice
        m_client->RecognizerUninit();
        // The single call is the end marker: a started utterance gets one even when its connection
        // was lost.
        QCOMPARE(m_recorder.count(), 1);
        QVERIFY(!m_client->IsStarted());
    }

    // The first three rows reach the service by its address, the last three by the name
    // "localhost".
    void refusedPeers_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::newRow("untrusted CA") << "untrusted";
        QTest::newRow("wrong host name") << "wrong host";
        QTest::newRow("bad signature") << "bad signature";
        QTest::newRow("other name, reached as localhost") << "other name";
        QTest::newRow("wildcard, reached as localhost") << "wildcard";
        QTest::newRow("name only in the common name") << "common name";
    }
    void refusedPeers()
    {
        QFETCH(QString, peer);
        if (peer == "other name" || peer == "wildcard" || peer == "common name") {
            // The wildcard covers names below localhost but not localhost itself. The last
            // certificate has no subject alternative name at all, and its common name must not
            // count in place of one.
            const TestCa::Issued cert = peer == "other name" ? m_ca->issueServerCertificate("other", "DNS:other.example.test")
                : peer == "wildcard"                         ? m_ca->issueServerCertificate("wild", "DNS:*.localhost")
                                                             : m_ca->issueServerCertificate("localhost", QString());
            QVERIFY2(!cert.certificatePath.isEmpty(), qPrintable(m_ca->error()));
            startServiceAsLocalhost(cert);
        } else {
            // "bad signature" gets the valid certificate, so TLS succeeds and only the signature
            // is left to be refused.
            startService(peer == "untrusted" ? m_otherCaCert : peer == "wrong host" ? m_wrongHostCert : m_cert, {});
        }
        if (peer == "bad signature") {
            // Changed after startService() wrote the configuration and before RecognizerInit()
            // uses it. Leaving the block destroys s, which saves the value.
            QSettings s(ServiceConfig::filePath(), QSettings::IniFormat);
            s.setValue("dictation/api_secret", "c2QmufT4Zg8aZKbazRH5dY1w+/rftw92");
        }
        // The start itself succeeds in each row. The refusal comes later, while connecting, and
        // shows only in the status.
        QCOMPARE(m_client->RecognizerInit(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_client->GetStatus(), int(XFRecognizer::Failed), 10000);
        QVERIFY(m_client->IsFinished());
        if (peer == "bad signature") {
            QCOMPARE(m_service->errors().size(), 1);
            QVERIFY(m_service->errors()[0].contains("authorization does not match"));
        } else {
            // Refused during the TLS handshake: no websocket request reached the service.
            QCOMPARE(m_service->connectionCount(), 0);
            // The service may count the failed handshake slightly after the client has noticed it,
            // hence the wait.
            QTRY_COMPARE_WITH_TIMEOUT(m_service->failedHandshakes(), 1, 10000);
        }
        m_client->RecognizerUninit();
        // The utterance had started, so its end marker is due although the connection never
        // opened.
        QCOMPARE(m_recorder.count(), 1);
    }

    // A certificate for the DNS name the client was given is accepted.
    void dnsNameOfTheHostIsAccepted()
    {
        const TestCa::Issued cert = m_ca->issueServerCertificate("localhost", "DNS:localhost");
        QVERIFY2(!cert.certificatePath.isEmpty(), qPrintable(m_ca->error()));
        startServiceAsLocalhost(cert);
        openUtterance();
        QCOMPARE(m_service->failedHandshakes(), 0);
    }

    void unconfiguredServiceFailsToStart()
    {
        // Without the file there is no host and no credentials, and RecognizerInit() reports -3
        // before it starts anything.
        QFile::remove(ServiceConfig::filePath());
        QCOMPARE(m_client->RecognizerInit(), -3);
        QVERIFY(!m_client->IsStarted());
        m_client->RecognizerUninit();
        QCOMPARE(m_recorder.count(), 0); // nothing was started, so no end marker

        // A host that is not an address is refused the same way.
        QSettings s(ServiceConfig::filePath(), QSettings::IniFormat);
        // The other three values are valid, so the host alone accounts for the second -3.
        s.setValue("dictation/host", "bad host:0");
        s.setValue("dictation/app_id", kCredentials.appId);
        s.setValue("dictation/api_key", kCredentials.apiKey);
        s.setValue("dictation/api_secret", kCredentials.apiSecret);
        // s is still alive when RecognizerInit() runs, so the values have to be written to the
        // file explicitly.
        s.sync();
        QCOMPARE(m_client->RecognizerInit(), -3);
        QVERIFY(!m_client->IsStarted());
    }
};

// Creates a full QApplication, which ShowRecResultWidget needs.
QTEST_MAIN(TestXfClient)
#include "test_xf_client.moc"
