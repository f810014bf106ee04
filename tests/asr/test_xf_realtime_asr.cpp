// The meeting transcription client against a loopback wss fake of the realtime service: the
// signed address, the confirmed stream with one end message, results passed on whole,
// reconnection with back-off and its end after a stop, the queue bound, TLS refusals and an
// idle send timer.
#include "asr/xfrealtimeasr.h"
#include "core/service_config.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "fake_realtime_service.h"
#include "test_ca.h"
#include "trace_log.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const FakeRealtimeService::Credentials kCredentials{QStringLiteral("0a1b2c3d"),
                                                    QStringLiteral("00112233445566778899aabbccddeeff")};

QByteArray chunk(int index, int bytes = 640)
{
    QByteArray out(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        out[i] = char((i * 7 + index * 31) & 0xff);
    return out;
}

XFRealtimeASR::Timing quickTiming()
{
    XFRealtimeASR::Timing t;
    t.firstRetryMs = 100;
    t.maxRetryMs = 400;
    // Far longer than any confirmation the fake sends takes on a loaded machine: an opening
    // given up early would make a second connection the test does not expect. Tests of the
    // window set their own.
    t.attemptWindowMs = 30000;
    return t;
}

using Script = FakeRealtimeService::Script;
using Action = FakeRealtimeService::Action;

} // namespace

class TestXfRealtimeAsr : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<TestCa> m_ca;
    TestCa::Issued m_cert;

    std::unique_ptr<FakeRealtimeService> service(const std::vector<Script> &scripts,
                                                 const TestCa::Issued &cert = {})
    {
        const TestCa::Issued &use = cert.certificatePath.isEmpty() ? m_cert : cert;
        auto s = std::make_unique<FakeRealtimeService>(kCredentials, use.certificatePath, use.keyPath);
        s->setScripts(scripts);
        s->writeServiceConfig();
        return s;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_ca = std::make_unique<TestCa>(m_dir.filePath("ca"));
        QVERIFY2(m_ca->isValid(), qPrintable(m_ca->error()));
        QVERIFY(m_ca->trustInDefaultConfiguration());
        m_cert = m_ca->issueServerCertificate("realtime", "IP:127.0.0.1");
        QVERIFY2(!m_cert.certificatePath.isEmpty(), qPrintable(m_ca->error()));
    }

    void init()
    {
        QFile::remove(dataFilePath("setting.ini"));
        QFile::remove(dataFilePath("services.ini"));
        writeSettingString(SettingKey::MeetingAudioLanguage, "cn");
        writeSettingString(SettingKey::MeetingTransLanguage, "en");
        writeSettingBool(SettingKey::MeetingDistinguishRoles, true);
    }

    // Vectors from `openssl dgst -md5` and `openssl dgst -sha1 -hmac KEY -binary | base64`.
    void signedAddress_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<qint64>("ts");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("roles");
        QTest::addColumn<QString>("expected");
        const QString tail = "&transType=normal&transStrategy=2&targetLang=";
        QTest::newRow("roles on") << "rt.example.test" << qint64(1700000000) << "cn" << "en" << true
                                  << "wss://rt.example.test/v1/ws?appid=0a1b2c3d&ts=1700000000&signa="
                                     "X5hH5OQeEl9iMXmbqvMXHVDea6k%3D&lang=cn" + tail + "en&roleType=2";
        QTest::newRow("roles off, a port") << "rt.example.test:8443" << qint64(1700000000) << "cn" << "en" << false
                                           << "wss://rt.example.test:8443/v1/ws?appid=0a1b2c3d&ts=1700000000&signa="
                                              "X5hH5OQeEl9iMXmbqvMXHVDea6k%3D&lang=cn" + tail + "en";
        QTest::newRow("a signature with + and /") << "rt.example.test" << qint64(1700000001) << "en" << "cn" << false
                                                  << "wss://rt.example.test/v1/ws?appid=0a1b2c3d&ts=1700000001&signa="
                                                     "OO2%2BRIPbFVCEkSYTsX%2FKfvEdDIw%3D&lang=en" + tail + "cn";
        QTest::newRow("settings with & and #") << "rt.example.test" << qint64(1700000000) << "cn&x=1" << "en#frag" << true
                                               << "wss://rt.example.test/v1/ws?appid=0a1b2c3d&ts=1700000000&signa="
                                                  "X5hH5OQeEl9iMXmbqvMXHVDea6k%3D&lang=cn%26x%3D1" + tail
                                                      + "en%23frag&roleType=2";
        QTest::newRow("empty settings") << "rt.example.test" << qint64(1700000000) << "" << "" << false
                                        << "wss://rt.example.test/v1/ws?appid=0a1b2c3d&ts=1700000000&signa="
                                           "X5hH5OQeEl9iMXmbqvMXHVDea6k%3D&lang=" + tail;
        QTest::newRow("not a host") << "rt.example.test:0" << qint64(1700000000) << "cn" << "en" << true << "";
    }

    void signedAddress()
    {
        QFETCH(QString, host);
        QFETCH(qint64, ts);
        QFETCH(QString, lang);
        QFETCH(QString, target);
        QFETCH(bool, roles);
        QFETCH(QString, expected);
        XFRealtimeASR::AddressParts parts{host, kCredentials.appId, kCredentials.apiKey, lang, target, roles};
        QCOMPARE(XFRealtimeASR::makeSignedUrl(parts, ts), expected);
    }

    void missingConfigurationOpensNothing()
    {
        XFRealtimeASR client(quickTiming());
        QCOMPARE(client.buildRealtimeAsrUrl(), QString());
        // A host that is not "host[:port]" counts as not configured.
        QSettings s(ServiceConfig::filePath(), QSettings::IniFormat);
        s.setValue("meeting/host", "rt.example.test/v1/ws?x=");
        s.setValue("meeting/api_key", kCredentials.apiKey);
        s.setValue("dictation/app_id", kCredentials.appId);
        s.sync();
        QCOMPARE(client.buildRealtimeAsrUrl(), QString());
        client.slot_startStopMeetingRecognize(true);
        QVERIFY(!client.isConnectTimerActive());
        QVERIFY(!client.isSendTimerActive());
    }

    // Start, audio, stop: the chunks in order on the confirmed connection, then one end
    // message; results whole; other messages change nothing; a "+" in signa passes.
    void meetingStream()
    {
        auto fake = service({Script{FakeRealtimeService::ConfirmLate,
                                    {{FakeRealtimeService::OnConfirm, Action::Send, "{\"action\":\"started\",\"desc\":\"busy\"}"},
                                     {FakeRealtimeService::OnConfirm, Action::Send, "not json"},
                                     {FakeRealtimeService::OnConfirm, Action::Send, "[{\"action\":\"result\"}]"},
                                     {1, Action::Send, "{\"action\":\"result\",\"data\":{\"seg\":1,\"text\":\"你好\"}}"},
                                     {1, Action::Send, "{\"action\":\"error\",\"code\":\"10110\"}"},
                                     {FakeRealtimeService::OnEnd, Action::Send, "{\"action\":\"result\",\"last\":true}"},
                                     {FakeRealtimeService::OnEnd, Action::Close, {}}},
                                    200}});
        // A ts whose signature holds "+", so a decoded "+" would break it.
        qint64 ts = QDateTime::currentSecsSinceEpoch();
        XFRealtimeASR::AddressParts parts{"h", kCredentials.appId, kCredentials.apiKey, "cn", "en", true};
        while (!XFRealtimeASR::makeSignedUrl(parts, ts).contains("%2B"))
            --ts;
        XFRealtimeASR::Timing timing = quickTiming();
        timing.currentSecsSinceEpoch = [ts] { return ts; };
        XFRealtimeASR client(timing);
        QSignalSpy results(&client, &XFRealtimeASR::signal_sendResult);

        client.slot_startStopMeetingRecognize(true);
        for (int i = 0; i < 3; ++i)
            client.slot_sendMeetingAudioData(81, chunk(i));
        client.slot_sendMeetingAudioData(4, chunk(99)); // not meeting audio
        QVERIFY(!client.isSendTimerActive());           // nothing goes before the confirmation
        QTRY_VERIFY_WITH_TIMEOUT(client.isStarted(), 30000);
        for (int i = 3; i < 6; ++i)
            client.slot_sendMeetingAudioData(81, chunk(i));
        QTRY_COMPARE_WITH_TIMEOUT(fake->connections().front().frames.size(), 6, 30000);
        QVERIFY(!client.isSendTimerActive()); // drained, still recognizing: idle
        client.slot_startStopMeetingRecognize(false);
        QTRY_VERIFY_WITH_TIMEOUT(fake->connections().front().endMessages == 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(fake->connections().front().ended, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, 30000);
        QTest::qWait(100);

        QCOMPARE(fake->errors(), QStringList());
        QCOMPARE(int(fake->connections().size()), 1);
        const FakeRealtimeService::Connection &c = fake->connections().front();
        QByteArray expected;
        for (int i = 0; i < 6; ++i)
            expected += chunk(i);
        QCOMPARE(c.audio(), expected);
        QCOMPARE(c.endMessages, 1);
        QCOMPARE(QJsonDocument(results[0][0].toJsonObject()).toJson(QJsonDocument::Compact),
                 QByteArray("{\"action\":\"result\",\"data\":{\"seg\":1,\"text\":\"你好\"}}"));
        QCOMPARE(results[1][0].toJsonObject().value("last").toBool(), true);
        QVERIFY(!client.isSendTimerActive());
        QVERIFY(!client.isConnectTimerActive());
        QCOMPARE(client.queuedChunks(), 0);
    }

    // Messages that are no confirmation leave the client waiting, its audio queued.
    void noConfirmation()
    {
        auto fake = service({Script{FakeRealtimeService::ConfirmNever,
                                    {{FakeRealtimeService::OnConfirm, Action::Send, "{\"action\":\"started\",\"desc\":\"busy\"}"},
                                     {FakeRealtimeService::OnConfirm, Action::Send, "{\"action\":\"started\"}"},
                                     {FakeRealtimeService::OnConfirm, Action::Send, "{\"desc\":\"success\"}"},
                                     {FakeRealtimeService::OnConfirm, Action::Send, "{\"action\":\"Started\",\"desc\":\"success\"}"},
                                     {FakeRealtimeService::OnConfirm, Action::Send, "not json"},
                                     {FakeRealtimeService::OnConfirm, Action::Send, "[{\"action\":\"started\",\"desc\":\"success\"}]"},
                                     {FakeRealtimeService::OnConfirm, Action::Send, "{\"action\":\"result\",\"n\":1}"}}}});
        XFRealtimeASR::Timing timing = quickTiming();
        timing.attemptWindowMs = 60000;
        XFRealtimeASR client(timing);
        QSignalSpy results(&client, &XFRealtimeASR::signal_sendResult);
        client.slot_startStopMeetingRecognize(true);
        client.slot_sendMeetingAudioData(81, chunk(0));
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 30000); // the last message: after the others
        QCOMPARE(results[0][0].toJsonObject().value("n").toInt(), 1);
        QVERIFY(!client.isStarted());
        QVERIFY(client.isConnectTimerActive());
        QVERIFY(!client.isSendTimerActive());
        QCOMPARE(client.queuedChunks(), 1);
        QCOMPARE(fake->connections().front().frames.size(), 0);
    }

    // A stop with chunks queued: each goes, then the end once, whatever the later ticks.
    void stopDrainsThenEndsOnce()
    {
        auto fake = service({Script{FakeRealtimeService::ConfirmAtOnce, {}}});
        XFRealtimeASR client(quickTiming());
        client.slot_startStopMeetingRecognize(true);
        QTRY_VERIFY_WITH_TIMEOUT(client.isStarted(), 30000);
        for (int i = 0; i < 3; ++i)
            client.slot_sendMeetingAudioData(81, chunk(i));
        client.slot_startStopMeetingRecognize(false);
        QTRY_COMPARE_WITH_TIMEOUT(fake->connections().front().endMessages, 1, 30000);
        for (int i = 0; i < 20; ++i)
            client.slot_timeoutSendData();
        QTest::qWait(100);
        QCOMPARE(fake->connections().front().frames.size(), 3);
        QCOMPARE(fake->connections().front().endMessages, 1);
        QCOMPARE(fake->errors(), QStringList());
        QVERIFY(!client.isSendTimerActive());
    }

    // A stop before any confirmation: the queued audio follows the late confirmation.
    void stopBeforeConfirmation()
    {
        auto fake = service({Script{FakeRealtimeService::ConfirmLate, {}, 400}});
        XFRealtimeASR client(quickTiming());
        client.slot_startStopMeetingRecognize(true);
        client.slot_sendMeetingAudioData(81, chunk(0));
        client.slot_sendMeetingAudioData(81, chunk(1));
        client.slot_startStopMeetingRecognize(false);
        QTRY_COMPARE_WITH_TIMEOUT(fake->connections().size(), size_t(1), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(fake->connections().front().endMessages, 1, 30000);
        QCOMPARE(fake->connections().front().audio(), chunk(0) + chunk(1));
        QCOMPARE(fake->errors(), QStringList());
    }

    // A service that refuses: attempts spaced by a growing pause; after a stop only the tail
    // attempts, then the queue is dropped and nothing more happens.
    void refusedAttemptsBackOffAndStop()
    {
        auto fake = service({});
        fake->setRefuseAll(true);
        XFRealtimeASR client(quickTiming());
        client.slot_startStopMeetingRecognize(true);
        client.slot_sendMeetingAudioData(81, chunk(0));
        QTRY_VERIFY_WITH_TIMEOUT(fake->attemptTimesMs().size() >= 5, 30000);
        const QList<qint64> times = fake->attemptTimesMs();
        const int expectedPause[] = {100, 200, 400, 400};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(times[i + 1] - times[i] >= expectedPause[i] - 20,
                     qPrintable(QStringLiteral("pause %1: %2 ms").arg(i).arg(times[i + 1] - times[i])));

        client.slot_startStopMeetingRecognize(false);
        const int atStop = fake->attemptTimesMs().size();
        QTRY_VERIFY_WITH_TIMEOUT(!client.isConnectTimerActive() && client.queuedChunks() == 0, 30000);
        QTest::qWait(1000);
        QVERIFY(fake->attemptTimesMs().size() - atStop <= 3 + 1); // the opening under way, then three
        QVERIFY(!client.isConnectTimerActive());
        QCOMPARE(client.queuedChunks(), 0);
        QCOMPARE(fake->errors(), QStringList());
    }

    // A service that never confirms: each opening is given up after its window. An opening
    // that confirms at once may itself miss a short window on a loaded machine; then another
    // follows, so the audio is checked on whichever connection was confirmed.
    void unconfirmedOpeningIsReplaced()
    {
        auto fake = service({Script{FakeRealtimeService::ConfirmNever, {}}, Script{FakeRealtimeService::ConfirmAtOnce, {}}});
        XFRealtimeASR::Timing timing = quickTiming();
        timing.attemptWindowMs = 2000;
        XFRealtimeASR client(timing);
        client.slot_startStopMeetingRecognize(true);
        client.slot_sendMeetingAudioData(81, chunk(7));
        QTRY_VERIFY_WITH_TIMEOUT(client.isStarted(), 30000);
        QVERIFY(fake->connections().size() >= 2);
        QTRY_COMPARE_WITH_TIMEOUT(fake->connections().back().frames.size(), 1, 30000);
        QCOMPARE(fake->connections().back().audio(), chunk(7));
        const size_t confirmed = fake->connections().size() - 1;
        for (size_t i = 0; i < confirmed; ++i) {
            QVERIFY2(fake->connections()[i].frames.isEmpty(), qPrintable(QString::number(i)));
            QTRY_VERIFY_WITH_TIMEOUT(fake->connections()[i].ended, 30000);
        }
        QCOMPARE(fake->errors(), QStringList());
    }

    // Closed in the middle of a meeting: the client comes back and the queued audio follows
    // on the new connection; a start request empties the queue.
    void midMeetingCloseReconnects()
    {
        auto fake = service({Script{FakeRealtimeService::ConfirmAtOnce, {{1, Action::Close, {}}}},
                             Script{FakeRealtimeService::ConfirmLate, {}, 300}});
        TraceLog trace(QStringLiteral("velor.road"));
        XFRealtimeASR client(quickTiming());
        client.slot_startStopMeetingRecognize(true);
        QTRY_VERIFY_WITH_TIMEOUT(client.isStarted(), 30000);
        client.slot_sendMeetingAudioData(81, chunk(0));
        client.slot_sendMeetingAudioData(81, chunk(1));
        // The close has been seen (the new connection may be confirmed already).
        QVERIFY(trace.waitFor({QStringLiteral("meeting connection started"), QStringLiteral("meeting connection not started")}));
        client.slot_sendMeetingAudioData(81, chunk(2));
        client.slot_sendMeetingAudioData(81, chunk(3));
        QTRY_COMPARE_WITH_TIMEOUT(fake->connections().size(), size_t(2), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(fake->connections()[1].frames.size(), 2, 30000);
        QCOMPARE(fake->connections()[0].audio(), chunk(0) + chunk(1));
        QCOMPARE(fake->connections()[1].audio(), chunk(2) + chunk(3));

        // A new start: what is queued now belongs to no meeting.
        client.slot_sendMeetingAudioData(81, chunk(4)); // sent on the open connection
        fake->setScripts({Script{FakeRealtimeService::ConfirmLate, {}, 300}});
        QTRY_COMPARE_WITH_TIMEOUT(fake->connections()[1].frames.size(), 3, 30000);
        client.slot_startStopMeetingRecognize(true);
        client.slot_sendMeetingAudioData(81, chunk(5));
        QCOMPARE(client.queuedChunks(), 1);
        client.slot_startStopMeetingRecognize(true);
        QCOMPARE(client.queuedChunks(), 0);
        client.slot_sendMeetingAudioData(81, chunk(6));
        QTRY_VERIFY_WITH_TIMEOUT(client.isStarted(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(fake->connections().back().frames.size(), 1, 30000);
        QCOMPARE(fake->connections().back().audio(), chunk(6));
        QCOMPARE(fake->errors(), QStringList());
    }

    // Far more audio than the bound against a service that never confirms.
    void queueIsBounded()
    {
        auto fake = service({Script{FakeRealtimeService::ConfirmNever, {}}});
        XFRealtimeASR::Timing timing = quickTiming();
        timing.queueLimitBytes = 64000;
        timing.attemptWindowMs = 1000; // the unconfirmed opening is given up, then the next confirms
        XFRealtimeASR client(timing);
        client.slot_startStopMeetingRecognize(true);
        for (int i = 0; i < 1000; ++i) {
            client.slot_sendMeetingAudioData(81, chunk(i));
            QVERIFY(client.queuedBytes() <= 64000);
        }
        QCOMPARE(client.queuedChunks(), 100);
        // The newest are kept: they go once a connection is confirmed.
        fake->setScripts({Script{FakeRealtimeService::ConfirmAtOnce, {}}});
        QTRY_VERIFY_WITH_TIMEOUT(client.isStarted(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!fake->connections().empty() && fake->connections().back().frames.size() == 100, 30000);
        QCOMPARE(fake->connections().back().frames.front(), chunk(900));
        QCOMPARE(fake->connections().back().frames.back(), chunk(999));
    }

    // An untrusted certificate or one for another host: no connection, no audio.
    void tlsRefusals_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("untrusted authority") << false;
        QTest::newRow("wrong host name") << true;
    }

    void tlsRefusals()
    {
        QFETCH(bool, trusted);
        TestCa::Issued cert;
        std::unique_ptr<TestCa> other;
        if (trusted) {
            cert = m_ca->issueServerCertificate("elsewhere", "DNS:service.example.test");
        } else {
            other = std::make_unique<TestCa>(m_dir.filePath("untrusted"), "Untrusted CA");
            cert = other->issueServerCertificate("realtime", "IP:127.0.0.1");
        }
        QVERIFY(!cert.certificatePath.isEmpty());
        auto fake = service({Script{FakeRealtimeService::ConfirmAtOnce, {}}}, cert);
        XFRealtimeASR client(quickTiming());
        client.slot_startStopMeetingRecognize(true);
        client.slot_sendMeetingAudioData(81, chunk(0));
        QTRY_VERIFY_WITH_TIMEOUT(fake->failedTlsHandshakes() >= 2, 30000);
        QVERIFY(fake->connections().empty());
        QVERIFY(fake->attemptTimesMs().isEmpty());
        QVERIFY(!client.isStarted());
    }
};

QTEST_GUILESS_MAIN(TestXfRealtimeAsr)
#include "test_xf_realtime_asr.moc"
