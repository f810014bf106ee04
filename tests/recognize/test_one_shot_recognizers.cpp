// The one-shot recognizers of both links against the loopback dictation service: slices by
// link, language and accent by mode, the language mapping, a connection that never opens;
// and an NLU session against the loopback NLU server, its step lines and a stop request.
#include "recognize/ble_trans_ai_recognizer.h"
#include "recognize/sbc_trans_ai_recognizer.h"

#include "asr/xf_recognizer.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "fake_dictation_service.h"
#include "fake_nlu_server.h"
#include "message_log.h"
#include "loopback_ca.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

#include <future>
#include <memory>

namespace {
const DictationTestCredentials kCredentials{QStringLiteral("a1b2c3d4"), QStringLiteral("ffeeddccbbaa99887766554433221100"),
                                            QStringLiteral("bGl2ZWRpY3RhdGlvbnRlc3RzZWNyZXQ=")};
using Action = FakeDictationService::Action;


// Byte i is (29 * i + 3) mod 256, so the array starts 3, 32, 61. Neighbouring bytes always differ,
// which makes a lost or shifted byte show when the received audio is compared with the recording.
QByteArray pcm(int bytes)
{
    // The bytes may start uninitialized because the loop below writes each one.
    QByteArray out(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        out[i] = char((i * 29 + 3) & 0xff);
    return out;
}

// Any link name other than "usb" gives the Bluetooth recognizer. The caller owns the result.
std::unique_ptr<TransAIRecognizer> makeRecognizer(const QString &link)
{
    if (link == QLatin1String("usb"))
        return std::make_unique<SbcTransAIRecognizer>();
    return std::make_unique<BleTransAIRecognizer>();
}

// Must pick the link the same way as makeRecognizer, so that the IsStarted checks look at the
// client of the recognizer under test. The tests only query this pointer and never delete it.
XFRecognizer *oneShotClient(const QString &link)
{
    if (link == QLatin1String("usb"))
        return usbOneShotDictationClient();
    return bleOneShotDictationClient();
}
} // namespace

// Qt Test runs initTestCase once, then each slot once per data row, with cleanup after every row.
// The certificates in m_tls therefore serve the whole run, while the dictation service and the
// settings belong to a single row.
class TestOneShotRecognizers : public QObject {
    Q_OBJECT

    LoopbackCa m_tls; // the loopback dictation service's certificate, trusted through SSL_CERT_FILE
    // Set by startService and reset in cleanup; it stays null in the NLU tests, which create their
    // own server on the stack.
    std::unique_ptr<FakeDictationService> m_service;

    // Call this before DoRecorde: it replaces the service, checks that it listens, and only then
    // gives it the script and writes the service configuration.
    void startService(const FakeDictationService::Script &script)
    {
        m_service = std::make_unique<FakeDictationService>(kCredentials, m_tls.server.certificatePath, m_tls.server.keyPath);
        QVERIFY(m_service->isListening());
        m_service->setScripts({script});
        m_service->writeServiceConfig();
    }

private slots:
    // setUp reports failure as a text, so an empty string means success. A failure here makes Qt
    // Test skip the test functions, since none could connect without the certificates.
    void initTestCase()
    {
        const QString tlsError = m_tls.setUp(QStringLiteral("Velor Test CA"), QStringLiteral("service"),
                                             LoopbackCa::Trust::SslCertFile);
        QVERIFY2(tlsError.isEmpty(), qPrintable(tlsError));
        MessageLog::install();
    }

    // Runs after failed rows too, so a language or accent written by one row cannot change what
    // the next one expects.
    void cleanup()
    {
        m_service.reset();
        for (const char *key : {SettingKey::LanguageInput, SettingKey::LanguageAccent, SettingKey::TransLanguageInput})
            writeSettingString(key, "");
    }

    // Each row sets all three settings, including those its mode should ignore, so reading the
    // wrong one shows up as a wrong language or accent.
    void recordingGoesOutInSlices_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("dictationLanguage");   // "/language/input"
        QTest::addColumn<QString>("dictationAccent");     // "/language/inputacent"
        QTest::addColumn<QString>("translationLanguage"); // "/trans_language/input"
        QTest::addColumn<QList<int>>("slices");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("accent");

        // On usb a slice is 4096 bytes: 10000 = 4096 + 4096 + 1808. The translation language fr_fr
        // is set only to be ignored in this mode.
        QTest::newRow("usb, AI mode 9: dictation language")
            << "usb" << 9 << 10000 << "en_us" << "cantonese" << "fr_fr" << QList<int>{4096, 4096, 1808} << "en_us"
            << "cantonese";
        // On ble a slice is 5120 bytes, so the same 10000 bytes go out as 5120 + 4880.
        QTest::newRow("ble, AI mode 5: dictation language")
            << "ble" << 5 << 10000 << "en_us" << "cantonese" << "fr_fr" << QList<int>{5120, 4880} << "en_us"
            << "cantonese";
        // 8192 is exactly two slices, so no short or empty remainder may follow them. With empty
        // settings, zh_cn and mandarin are expected.
        QTest::newRow("usb, whole slices only") << "usb" << 9 << 8192 << "" << "" << "" << QList<int>{4096, 4096}
                                                << "zh_cn" << "mandarin";
        // A recording shorter than one slice goes out whole. The dictation accent is cantonese,
        // yet mandarin is expected: translation does not take over the dictation accent.
        QTest::newRow("usb, translation mode 0: id_ID goes out as ms_MY")
            << "usb" << 0 << 3000 << "en_us" << "cantonese" << "id_ID" << QList<int>{3000} << "ms_MY" << "mandarin";
        // An empty translation language must give zh_cn and not fall back to the dictation
        // language en_us.
        QTest::newRow("ble, translation mode 6, nothing set") << "ble" << 6 << 5120 << "en_us" << "cantonese" << ""
                                                              << QList<int>{5120} << "zh_cn" << "mandarin";
    }
    void recordingGoesOutInSlices()
    {
        QFETCH(QString, link);
        QFETCH(int, mode);
        QFETCH(int, bytes);
        QFETCH(QString, dictationLanguage);
        QFETCH(QString, dictationAccent);
        QFETCH(QString, translationLanguage);
        QFETCH(QList<int>, slices);
        QFETCH(QString, language);
        QFETCH(QString, accent);
        writeSettingString(SettingKey::LanguageInput, dictationLanguage.toStdString());
        writeSettingString(SettingKey::LanguageAccent, dictationAccent.toStdString());
        writeSettingString(SettingKey::TransLanguageInput, translationLanguage.toStdString());

        FakeDictationService::Script script;
        // The text comes in two replies, the second only once the recording's last frame has
        // arrived. Getting "hello world" thus needs the recognizer to go on reading after it has
        // sent everything, and to join the parts.
        script.actions = {
            {0, Action::Send, FakeDictationService::reply(1, {"hello"}), 0},
            {FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(2, {" world"}, true), 0},
            {FakeDictationService::OnLastFrame, Action::Close, {}, 0},
        };
        startService(script);
        const QByteArray recording = pcm(bytes);
        // Discards earlier messages, so the take() at the end sees only what this recognition
        // logged.
        MessageLog::take();
        // The recognizer is a temporary, destroyed at the end of this statement; the checks below
        // see the state it leaves behind.
        const std::string text = makeRecognizer(link)->DoRecorde(mode, recording);

        QCOMPARE(QString::fromStdString(text), QStringLiteral("hello world"));
        QVERIFY2(m_service->errors().isEmpty(), qPrintable(m_service->errors().join('\n')));
        const auto connections = m_service->connections();
        // Also guards the access to connections[0], because a failed QCOMPARE returns from the
        // test.
        QCOMPARE(int(connections.size()), 1);
        const auto &c = connections[0];
        QCOMPARE(c.language, language);
        QCOMPARE(c.accent, accent);
        // The service records a size for the closing frame as well, which carries no audio. For
        // 10000 bytes on usb the list is 4096, 4096, 1808, 0.
        std::vector<int> expected(slices.begin(), slices.end());
        expected.push_back(0); // the last frame
        QCOMPARE(c.audioSizes, expected);
        QCOMPARE(c.audio, recording);
        QVERIFY(!oneShotClient(link)->IsStarted());
        // The logged count leaves out the empty last frame: 3 for 10000 bytes on usb, although
        // four frames arrive.
        QVERIFY(MessageLog::take().contains(QStringLiteral("one-shot recognition: audio slices sent %1").arg(slices.size())));
    }

    void connectionThatNeverOpensGivesNoText_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("usb") << "usb";
        QTest::newRow("ble") << "ble";
    }
    void connectionThatNeverOpensGivesNoText()
    {
        QFETCH(QString, link);
        FakeDictationService::Script script;
        script.handshakeDelayMs = 60000; // held back far beyond the open wait
        startService(script);
        MessageLog::take();
        // The 30 s bound is half the 60 s handshake delay, so a return within it cannot come from
        // the handshake completing at last.
        QElapsedTimer clock;
        clock.start();
        const std::string text = makeRecognizer(link)->DoRecorde(9, pcm(4000));
        QCOMPARE(text, std::string());
        QVERIFY(clock.elapsed() < 30000); // it gave up on its own
        QVERIFY(!oneShotClient(link)->IsStarted());
        if (link == QLatin1String("ble"))
            QVERIFY(MessageLog::take().contains(QStringLiteral("one-shot recognition: connection waits 100")));
    }

    void nluSession_data()
    {
        // The enum travels as an int and is cast back in the test, so it needs no Qt metatype
        // declaration.
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("stepLine"); // empty when the session succeeds
        // A successful reply: item 1 carries the byte 3 that must end up in record.domain, item 3
        // the sentence, and the 0x1B chunk a status of two zero bytes.
        const QByteArray good = FakeNluServer::chunk(0x4A, 0, QByteArray(2, '\0') + FakeNluServer::item(1, "\x03")
                                                                 + FakeNluServer::item(3, "天气怎么样"))
                                + FakeNluServer::chunk(0x1B, 0, QByteArray(2, '\0'));
        QTest::newRow("sentence") << int(FakeNluServer::Behaviour::Normal) << good << "天气怎么样" << "";
        // Without item 3 the session still counts as a success: the text is empty, but the domain
        // must be 3 and no step line may be logged.
        QTest::newRow("no sentence item: empty text, record filled")
            << int(FakeNluServer::Behaviour::Normal)
            << FakeNluServer::chunk(0x4A, 0, QByteArray(2, '\0') + FakeNluServer::item(1, "\x03"))
                   + FakeNluServer::chunk(0x1B, 0, QByteArray(2, '\0'))
            << "" << "";
        // The length 2 is needed because the first byte is zero; built from the literal alone, the
        // array would end there and be empty.
        QTest::newRow("status not 0") << int(FakeNluServer::Behaviour::Normal)
                                      << FakeNluServer::chunk(0x1B, 0, QByteArray("\x00\x05", 2)) << ""
                                      << "NLU getting intentions was failed.";
        QTest::newRow("bad greeting") << int(FakeNluServer::Behaviour::CloseAfterOpening) << QByteArray() << ""
                                      << "NLU handshake failed.";
        // This row gets a much larger recording in nluSession, so that sending is still under way
        // when the server closes.
        QTest::newRow("closes during the audio") << int(FakeNluServer::Behaviour::CloseOnBegin) << QByteArray() << ""
                                                 << "NLU sending audio data was failed.";
    }
    // One body serves both outcomes: an empty stepLine means success and checks the record and the
    // server's session, any other value must be logged exactly once.
    void nluSession()
    {
        QFETCH(int, behaviour);
        QFETCH(QByteArray, reply);
        QFETCH(QString, sentence);
        QFETCH(QString, stepLine);
        const TestCa::Issued server = m_tls.ca->issueServerCertificate(QStringLiteral("nlu"), QStringLiteral("IP:127.0.0.1"));
        const TestCa::Issued client = m_tls.ca->issueClientCertificate(QStringLiteral("nlu-client"));
        FakeNluServer nlu(server.certificatePath, server.keyPath, m_tls.ca->certificatePath());
        QVERIFY(nlu.isListening());
        nlu.writeServiceConfig({client.certificatePath, client.keyPath}, m_tls.ca->certificatePath());
        FakeNluServer::Script script;
        script.behaviour = FakeNluServer::Behaviour(behaviour);
        // Only the bad greeting row replaces the greeting, here with four bytes of value 1.
        if (script.behaviour == FakeNluServer::Behaviour::CloseAfterOpening)
            script.greeting = QByteArray(4, '\x01');
        script.reply = reply;
        nlu.setScript(script);

        // 8 << 20 is 8388608 bytes. A short recording could vanish into the socket buffers before
        // the close is noticed, and the failure would then surface at a later step.
        const QByteArray recording = pcm(behaviour == int(FakeNluServer::Behaviour::CloseOnBegin) ? 8 << 20 : 9000);
        MessageLog::take();
        NLU_INTENTIONS_ record;
        const std::string text = makeRecognizer(QStringLiteral("usb"))->RecognizeRunIntelligence(12, recording, &record);
        QCOMPARE(QString::fromStdString(text), sentence);
        const QStringList log = MessageLog::take();
        if (stepLine.isEmpty()) {
            QCOMPARE(int(record.domain), 3);
            // The server's record of the session is read only after it has finished, as the client
            // may return earlier.
            QVERIFY(nlu.waitForFinished(1, 30000));
            const auto chunks = nlu.sessions().at(0).chunks;
            QCOMPARE(chunks.at(0).data, QByteArray::fromStdString(deviceUuid()));
        } else {
            QCOMPARE(log.count(stepLine), 1);
        }
        // No other step's line; the client's own diagnostics may come beside it.
        const QStringList steps = {"NLU initialize failed.", "NLU handshake failed.", "NLU send client ID.",
                                   "NLU starting session was failed.", "NLU sending audio data was failed.",
                                   "NLU inputing flush was failed.", "NLU sending end session was failed.",
                                   "NLU getting intentions was failed.", "NLU parsing intention was failed."};
        // On success stepLine is empty, so any line from the list fails the test; on failure only
        // the expected one may appear.
        for (const QString &line : log)
            QVERIFY2(!steps.contains(line) || line == stepLine, qPrintable(line));
    }

    void nluUnreachableLogsOneLine()
    {
        writeSettingString(SettingKey::LanguageInput, "");
        // Earlier NLU rows leave a configuration behind. Without the file there is no server to
        // reach, and the next test writes its own.
        QFile::remove(dataFilePath(QStringLiteral("services.ini")));
        MessageLog::take();
        NLU_INTENTIONS_ record;
        // A marker value: if it is still there afterwards, a session that failed to initialize has
        // not touched the caller's record.
        record.sentence = "as created";
        const std::string text = makeRecognizer(QStringLiteral("ble"))->RecognizeRunIntelligence(5, pcm(100), &record);
        QCOMPARE(text, std::string());
        QCOMPARE(record.sentence, std::string("as created"));
        // filter() matches part of a line, so the message may carry further details, unlike the
        // whole-line count in nluSession.
        QCOMPARE(MessageLog::take().filter(QStringLiteral("NLU initialize failed.")).size(), 1);
    }

    void stopRequestEndsASilentNluSession()
    {
        const TestCa::Issued server = m_tls.ca->issueServerCertificate(QStringLiteral("nlu2"), QStringLiteral("IP:127.0.0.1"));
        const TestCa::Issued client = m_tls.ca->issueClientCertificate(QStringLiteral("nlu2-client"));
        FakeNluServer nlu(server.certificatePath, server.keyPath, m_tls.ca->certificatePath());
        nlu.writeServiceConfig({client.certificatePath, client.keyPath}, m_tls.ca->certificatePath());
        FakeNluServer::Script script;
        script.behaviour = FakeNluServer::Behaviour::SilentAfterEnd;
        nlu.setScript(script);

        // The order of declaration matters. Locals are destroyed in reverse, so the guard requests
        // the stop first, then the future's destructor joins the thread, and only then do the
        // record and recognizer used by that thread go away.
        auto recognizer = makeRecognizer(QStringLiteral("usb"));
        NLU_INTENTIONS_ record;
        // std::launch::async forces a separate thread; a deferred call would not start until
        // get(), and the wait below would never see a session.
        auto future = std::async(std::launch::async, [&] {
            return recognizer->RecognizeRunIntelligence(12, pcm(1000), &record);
        });
        // However the test ends, the session is stopped before the future joins its thread.
        const auto stopOnExit = qScopeGuard([&] { recognizer->requestStop(); });
        // Waits until the server has seen the end of the session, so the stop arrives while the
        // client is waiting for a reply that will not come.
        QTRY_VERIFY_WITH_TIMEOUT(!nlu.sessions().empty() && nlu.sessions().at(0).sessionEnded, 30000);
        recognizer->requestStop();
        // The 12 s bound lies below the client's own limit, so a session that merely timed out
        // cannot pass for one that was stopped.
        QVERIFY(future.wait_for(std::chrono::seconds(12)) == std::future_status::ready); // not the 15 s limit
        QCOMPARE(future.get(), std::string());
        // Once stopped, a later request gives up at once.
        QCOMPARE(recognizer->DoRecorde(9, pcm(100)), std::string());
    }
};

QTEST_MAIN(TestOneShotRecognizers)
#include "test_one_shot_recognizers.moc"
