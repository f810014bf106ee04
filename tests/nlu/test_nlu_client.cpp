// The NLU client against a loopback NLU server that demands a client certificate: the bytes
// of a session, the server's replies, refusals of TLS, of keys and of handshakes, bounded
// waits, a stop request, and a peer that closes while the client writes.
#include "nlu/nlu_client.h"

#include "core/service_config.h"
#include "fake_nlu_server.h"
#include "message_log.h"
#include "test_ca.h"

#include <QDir>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

Q_DECLARE_METATYPE(FakeNluServer::Script)

namespace {
using Script = FakeNluServer::Script;
using Behaviour = FakeNluServer::Behaviour;


const std::string kClientId = "{5b2f0a61-93c4-4e0e-8d5a-0c7b6f1e2d34}";

QByteArray pcmOf(int size)
{
    QByteArray pcm(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        pcm[i] = char((i * 7 + i / 256) & 0xFF);
    return pcm;
}

QByteArray status(int code, int session = 0) { return FakeNluServer::chunk(0x1B, session, QByteArray::fromHex(QByteArray::number(code, 16).rightJustified(4, '0'))); }
QByteArray intention(const QByteArray &piece) { return FakeNluServer::chunk(0x4A, 0, QByteArray(2, '\x00') + piece); }

QByteArray wholeChunk(const FakeNluServer::Chunk &c) { return FakeNluServer::chunk(c.type, c.session, c.data, c.length); }

void setServiceValue(const QString &key, const QString &value)
{
    QSettings s(ServiceConfig::filePath(), QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    if (value.isNull())
        s.remove(key);
    else
        s.setValue(key, value);
}

// The client's diagnostic lines (its debug lines, each with a line end) while it lives;
// warnings go on to the handler before it.
class DiagnosticCapture {
public:
    DiagnosticCapture() { s_previous = qInstallMessageHandler(record); }
    ~DiagnosticCapture() { qInstallMessageHandler(s_previous); }
    DiagnosticCapture(const DiagnosticCapture &) = delete;
    DiagnosticCapture &operator=(const DiagnosticCapture &) = delete;
    QByteArray text()
    {
        std::lock_guard<std::mutex> l(s_lock);
        return std::exchange(s_lines, {});
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type != QtDebugMsg) {
            if (s_previous)
                s_previous(type, context, message);
            return;
        }
        std::lock_guard<std::mutex> l(s_lock);
        s_lines += message.toUtf8() + '\n';
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline std::mutex s_lock;
    static inline QByteArray s_lines;
};

struct Result {
    std::optional<NluStep> failed;
    QByteArray printed; // the diagnostic lines
    NLU_INTENTIONS_ record;
};

Result runSession(const QByteArray &pcm, const std::string &clientId = kClientId, NluLimits limits = {},
                  const std::atomic<bool> *stop = nullptr)
{
    Result r;
    NluContext context;
    context.limits = limits;
    context.stop = stop;
    DiagnosticCapture out;
    r.failed = NluRunSession(context, clientId, reinterpret_cast<const uint8_t *>(pcm.constData()),
                             size_t(pcm.size()), &r.record);
    r.printed = out.text();
    return r;
}
} // namespace

class TestNluClient : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestCa> m_ca;
    TestCa::Issued m_server;
    FakeNluServer::ClientFiles m_client;
    std::unique_ptr<FakeNluServer> m_nlu;

    // A server with the test CA's server certificate, configured in services.ini.
    void useServer(const TestCa::Issued &certificate, const QString &host = QStringLiteral("127.0.0.1"))
    {
        m_nlu.reset(new FakeNluServer(certificate.certificatePath, certificate.keyPath, m_ca->certificatePath()));
        QVERIFY2(m_nlu->isListening(), qPrintable(m_nlu->error()));
        m_nlu->writeServiceConfig(m_client, m_ca->certificatePath(), host);
    }

private slots:
    void initTestCase()
    {
        // The client must survive a peer that closes under it without any help: SIGPIPE
        // keeps its default action (ending the process), whatever the launcher left us.
        QVERIFY(signal(SIGPIPE, SIG_DFL) != SIG_ERR);
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        QVERIFY(pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr) == 0);

        MessageLog::install();
        m_ca.reset(new TestCa(m_dir.filePath(QStringLiteral("ca"))));
        QVERIFY2(m_ca->isValid(), qPrintable(m_ca->error()));
        m_server = m_ca->issueServerCertificate(QStringLiteral("nlu"), QStringLiteral("IP:127.0.0.1,DNS:localhost"));
        const TestCa::Issued client = m_ca->issueClientCertificate(QStringLiteral("client"));
        QVERIFY2(!m_server.certificatePath.isEmpty() && !client.certificatePath.isEmpty(), qPrintable(m_ca->error()));
        m_client = {client.certificatePath, client.keyPath};
    }

    void init()
    {
        QFile::remove(ServiceConfig::filePath());
        useServer(m_server);
        MessageLog::take();
    }

    void cleanup() { m_nlu.reset(); }

    // How long a whole session with a server that answers at once takes here and now (the
    // TLS handshakes of a sanitizer build on a busy machine take far longer than on a quiet
    // one); then a fresh server for the test. A bound that the session's steps before the
    // one under test must not reach is set well above it.
    qint64 answeredSessionMs()
    {
        Script script;
        script.reply = status(0);
        m_nlu->setScript(script);
        QElapsedTimer clock;
        clock.start();
        const Result r = runSession(pcmOf(100));
        const qint64 took = clock.elapsed();
        [&] { QVERIFY2(!r.failed, r.printed.constData()); }();
        useServer(m_server);
        MessageLog::take();
        return took;
    }

    void sessionBytes()
    {
        Script script;
        script.reply = intention(FakeNluServer::item(1, "\x05") + FakeNluServer::item(3, "打开百度"))
                       + status(0);
        m_nlu->setScript(script);
        const QByteArray pcm = pcmOf(10000);

        const Result r = runSession(pcm);
        QVERIFY2(!r.failed, r.printed.constData());
        QVERIFY(m_nlu->waitForFinished(1, 30000));
        const auto sessions = m_nlu->sessions();
        QCOMPARE(int(sessions.size()), 1);
        const FakeNluServer::Session &s = sessions[0];
        QCOMPARE(s.clientGreeting, FakeNluServer::defaultClientGreeting());
        QCOMPARE(s.clientVersion.toHex(), QByteArray("0765"));
        QVERIFY(s.clientSubject.contains(QLatin1String("client")));
        QCOMPARE(s.serverName, QByteArray()); // no SNI for an IP literal

        QCOMPARE(int(s.chunks.size()), 7);
        QCOMPARE(wholeChunk(s.chunks[0]), FakeNluServer::chunk(0x3A, 0, QByteArray::fromStdString(kClientId)));
        QCOMPARE(wholeChunk(s.chunks[1]).toHex(' '), QByteArray("1a 00 00 06 01 77 3e 80 00 05"));
        QByteArray audio;
        const int lengths[] = {4097, 4097, 1809};
        for (int i = 0; i < 3; ++i) {
            const auto &c = s.chunks[size_t(2 + i)];
            QCOMPARE(c.type, 0x2A);
            QCOMPARE(c.session, 0);
            QCOMPARE(c.length, lengths[i]);
            QCOMPARE(c.data.at(0), '\0');
            audio += c.data.mid(1);
        }
        QCOMPARE(audio, pcm);
        QCOMPARE(wholeChunk(s.chunks[5]).toHex(' '), QByteArray("2c 00 00 01 00"));
        QCOMPARE(wholeChunk(s.chunks[6]).toHex(' '), QByteArray("1b 00 00 00"));
        QVERIFY(s.sessionEnded);

        QCOMPARE(r.printed, QByteArray("audata length: 10000\n"));
        QCOMPARE(int(r.record.domain), 5);
        QCOMPARE(r.record.sentence, std::string("打开百度"));
    }

    void emptyAudioSendsNoAudioChunk()
    {
        Script script;
        script.reply = status(0);
        m_nlu->setScript(script);
        const Result r = runSession(QByteArray());
        QVERIFY2(!r.failed, r.printed.constData());
        QVERIFY(m_nlu->waitForFinished(1, 30000));
        const auto chunks = m_nlu->sessions().at(0).chunks;
        QCOMPARE(int(chunks.size()), 4);
        QCOMPARE(chunks[0].type, 0x3A);
        QCOMPARE(chunks[1].type, 0x1A);
        QCOMPARE(chunks[2].type, 0x2C);
        QCOMPARE(chunks[3].type, 0x1B);
        QCOMPARE(r.printed, QByteArray("audata length: 0\n"));
    }

    void clientIdLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("sent");
        QTest::newRow("124 bytes: a 128-byte chunk") << 124 << true;
        QTest::newRow("125 bytes: refused, nothing written") << 125 << false;
    }
    void clientIdLength()
    {
        QFETCH(int, length);
        QFETCH(bool, sent);
        Script script;
        script.reply = status(0);
        m_nlu->setScript(script);
        const Result r = runSession(pcmOf(10), std::string(size_t(length), 'u'));
        QVERIFY(m_nlu->waitForFinished(1, 30000));
        const auto chunks = m_nlu->sessions().at(0).chunks;
        if (sent) {
            QVERIFY2(!r.failed, r.printed.constData());
            QCOMPARE(wholeChunk(chunks.at(0)).size(), 128);
        } else {
            QCOMPARE(r.failed, std::optional<NluStep>(NluStep::ClientId));
            QCOMPARE(r.printed, QByteArray("NLU client ID is too long.\n"));
            QVERIFY(chunks.empty());
        }
    }

    void handshakeRefusals_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QByteArray>("printed");
        Script wrongGreeting;
        wrongGreeting.greeting = QByteArray("\x5A\xC3\x10\x7F", 4);
        QTest::newRow("another server greeting") << wrongGreeting << QByteArray("NLU server magic is invalid.\n");
        Script swapped;
        swapped.version = QByteArray("\x65\x07", 2);
        QTest::newRow("version 65 07") << swapped << QByteArray("NLU server protocol version is invalid.\n");
        Script shortGreeting;
        shortGreeting.greeting = FakeNluServer::defaultServerGreeting().left(2);
        shortGreeting.version.clear();
        shortGreeting.behaviour = Behaviour::CloseAfterOpening;
        QTest::newRow("close after 2 greeting bytes") << shortGreeting
                                                      << QByteArray("NLU reading server magic was failed.\n");
        Script noVersion;
        noVersion.version = QByteArray("\x07", 1);
        noVersion.behaviour = Behaviour::CloseAfterOpening;
        QTest::newRow("close before the whole version")
            << noVersion << QByteArray("NLU reading server protocol version was failed\n");
    }
    void handshakeRefusals()
    {
        QFETCH(Script, script);
        QFETCH(QByteArray, printed);
        m_nlu->setScript(script);
        const Result r = runSession(pcmOf(100));
        QCOMPARE(r.failed, std::optional<NluStep>(NluStep::Handshake));
        QCOMPARE(r.printed, printed);
        QVERIFY(m_nlu->waitForFinished(1, 30000));
        QVERIFY(m_nlu->sessions().at(0).clientGreeting.isEmpty()); // the client answered nothing
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("failedStep"); // 0: none
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<int>("slotCount");

        const QByteArray list = FakeNluServer::item(1, "\x07") + FakeNluServer::item(2, "\x02")
                                + FakeNluServer::item(3, "open the weather") + FakeNluServer::item(9, "beijing");
        const int read = int(NluStep::ReadIntentions);
        QTest::newRow("intentions split, other types between")
            << intention(list.left(5)) + FakeNluServer::chunk(0x60, 3, "xyz") + intention(list.mid(5, 11))
                   + FakeNluServer::chunk(0x33, 0, "\x01") + intention(list.mid(16)) + status(0)
            << 0 << QByteArray() << "open the weather" << 1;
        QTest::newRow("status 0 before any intention") << status(0) << 0 << QByteArray() << "" << 0;
        QTest::newRow("status of another session id counts") << intention(list) + status(0, 9) << 0 << QByteArray()
                                                            << "open the weather" << 1;
        QTest::newRow("intention chunk of 2 bytes adds nothing")
            << intention(QByteArray()) + status(0) << 0 << QByteArray() << "" << 0;
        QTest::newRow("status 7") << intention(list) + status(7) << read
                                  << QByteArray("Status code (\"7\") is not 0.\n") << "" << 0;
        QTest::newRow("status chunk of 1 byte") << FakeNluServer::chunk(0x1B, 0, QByteArray(1, '\0')) << read
                                                << QByteArray("Invalid status chunk.\n") << "" << 0;
        QTest::newRow("chunk with no data") << FakeNluServer::chunk(0x55, 0, QByteArray()) + status(0) << read
                                            << QByteArray("NLU reading chunk data was failed.\n") << "" << 0;
        QTest::newRow("intention chunk of 1 byte") << FakeNluServer::chunk(0x4A, 0, QByteArray(1, '\0')) + status(0) << read
                                                   << QByteArray("Invalid intention chunk.\n") << "" << 0;
        QTest::newRow("close in the middle of a chunk")
            << FakeNluServer::chunk(0x4A, 0, QByteArray(10, 'x'), 100) << read
            << QByteArray("NLU reading chunk data was failed.\n") << "" << 0;
        QTest::newRow("close in a chunk header") << QByteArray("\x4A\x00", 2) << read
                                                 << QByteArray("NLU reading chunk data length was failed.\n") << ""
                                                 << 0;
        QTest::newRow("close without a reply") << QByteArray() << read
                                               << QByteArray("NLU reading chunk type was failed.\n") << "" << 0;
        QByteArray endless;
        for (int i = 0; i < 17; ++i)
            endless += intention(FakeNluServer::item(10, QByteArray(3997, 'a')));
        QTest::newRow("intention list beyond 64 KiB") << endless + status(0) << read
                                                      << QByteArray("Intention list is too long.\n") << "" << 0;
        QTest::newRow("a list that does not parse")
            << intention(FakeNluServer::item(3, "kept") + FakeNluServer::item(1, QByteArray())) + status(0)
            << int(NluStep::Parse) << QByteArray("Parse intentions error.\n") << "kept" << 0;
    }
    void replies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, failedStep);
        QFETCH(QByteArray, printed);
        QFETCH(QString, sentence);
        QFETCH(int, slotCount);
        Script script;
        script.reply = reply;
        m_nlu->setScript(script);
        const Result r = runSession(pcmOf(6000));
        QCOMPARE(r.failed ? int(*r.failed) : 0, failedStep);
        QCOMPARE(r.printed, QByteArray("audata length: 6000\n") + printed);
        QCOMPARE(QString::fromStdString(r.record.sentence), sentence);
        QCOMPARE(int(r.record.intentSlots.size()), slotCount);
    }

    void tlsRefusals()
    {
        // A server certificate from another CA: refused even where OpenSSL's default trust
        // (SSL_CERT_FILE) would accept it, since the configured CA is the only anchor.
        TestCa other(m_dir.filePath(QStringLiteral("other-ca")), QStringLiteral("Other CA"));
        QVERIFY(other.isValid());
        const TestCa::Issued foreign = other.issueServerCertificate(QStringLiteral("nlu"), QStringLiteral("IP:127.0.0.1"));
        qputenv("SSL_CERT_FILE", other.certificatePath().toLocal8Bit());
        useServer(foreign);
        Result r = runSession(pcmOf(100));
        qunsetenv("SSL_CERT_FILE");
        QCOMPARE(r.failed, std::optional<NluStep>(NluStep::Connect));
        QCOMPARE(r.printed, QByteArray("SSL handshake failed.\n"));
        QVERIFY(m_nlu->waitForFinished(1, 30000));
        QVERIFY(m_nlu->sessions().empty());

        // A certificate for the name localhost only: not valid for 127.0.0.1 ...
        const TestCa::Issued named = m_ca->issueServerCertificate(QStringLiteral("named"), QStringLiteral("DNS:localhost"));
        useServer(named, QStringLiteral("127.0.0.1"));
        r = runSession(pcmOf(100));
        QCOMPARE(r.failed, std::optional<NluStep>(NluStep::Connect));
        QCOMPARE(r.printed, QByteArray("SSL handshake failed.\n"));
        QVERIFY(m_nlu->waitForFinished(1, 30000));
        QVERIFY(m_nlu->sessions().empty());

        // ... but for localhost, which also goes out as SNI.
        useServer(named, QStringLiteral("localhost"));
        Script script;
        script.reply = status(0);
        m_nlu->setScript(script);
        r = runSession(pcmOf(100));
        QVERIFY2(!r.failed, r.printed.constData());
        QVERIFY(m_nlu->waitForFinished(1, 30000));
        QCOMPARE(m_nlu->sessions().at(0).serverName, QByteArray("localhost"));
    }

    void serverRefusesAForeignClientCertificate()
    {
        TestCa other(m_dir.filePath(QStringLiteral("client-ca")), QStringLiteral("Client CA"));
        const TestCa::Issued stranger = other.issueClientCertificate(QStringLiteral("stranger"));
        QVERIFY(!stranger.certificatePath.isEmpty());
        m_nlu->writeServiceConfig({stranger.certificatePath, stranger.keyPath}, m_ca->certificatePath());
        const Result r = runSession(pcmOf(100));
        // With TLS 1.3 the client learns of the refusal at its first read.
        QVERIFY(r.failed == NluStep::Connect || r.failed == NluStep::Handshake);
        QVERIFY(m_nlu->waitForFinished(1, 30000));
        QCOMPARE(m_nlu->failedHandshakes(), 1);
        QVERIFY(m_nlu->sessions().empty());
    }

    void keyAndConfiguration_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("connects");
        QTest::addColumn<QString>("logged"); // a text of the log line, when refused before connecting
        QTest::newRow("key readable by others (0644)") << "0644" << false << "nlu/key";
        QTest::newRow("key readable by the group (0640)") << "0640" << false << "nlu/key";
        QTest::newRow("RSA key in PKCS#1 form") << "rsa" << true << "";
        QTest::newRow("paths relative to services.ini") << "relative" << true << "";
        QTest::newRow("no CA configured") << "no-ca" << false << "nlu/ca";
        QTest::newRow("greeting not 8 hex digits") << "greeting" << false << "nlu/server_greeting";
        QTest::newRow("key of another certificate") << "mismatch" << false << "";
    }
    void keyAndConfiguration()
    {
        QFETCH(QString, change);
        QFETCH(bool, connects);
        QFETCH(QString, logged);
        Script script;
        script.reply = status(0);
        m_nlu->setScript(script);
        QByteArray expectedPrinted = "audata length: 100\n";
        if (change.startsWith(QLatin1Char('0'))) {
            QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                                      | QFile::ReadGroup;
            if (change == QLatin1String("0644"))
                mode |= QFile::ReadOther;
            QVERIFY(QFile::setPermissions(m_client.keyPath, mode));
        } else if (change == QLatin1String("rsa")) {
            const TestCa::Issued rsa = m_ca->issueClientCertificate(QStringLiteral("rsa-client"), TestCa::KeyForm::RsaPkcs1);
            QFile key(rsa.keyPath);
            QVERIFY(key.open(QIODevice::ReadOnly));
            QVERIFY(key.readAll().startsWith("-----BEGIN RSA PRIVATE KEY-----"));
            m_nlu->writeServiceConfig({rsa.certificatePath, rsa.keyPath}, m_ca->certificatePath());
        } else if (change == QLatin1String("relative")) {
            const QString folder = QFileInfo(ServiceConfig::filePath()).absolutePath();
            QDir(folder).mkpath(QStringLiteral("nlu"));
            QVERIFY(QFile::copy(m_client.certificatePath, folder + QStringLiteral("/nlu/client.pem")));
            QVERIFY(QFile::copy(m_client.keyPath, folder + QStringLiteral("/nlu/client.key")));
            QVERIFY(QFile::copy(m_ca->certificatePath(), folder + QStringLiteral("/ca.pem")));
            setServiceValue(QStringLiteral("nlu/certificate"), QStringLiteral("nlu/client.pem"));
            setServiceValue(QStringLiteral("nlu/key"), QStringLiteral("nlu/client.key"));
            setServiceValue(QStringLiteral("nlu/ca"), QStringLiteral("ca.pem"));
        } else if (change == QLatin1String("no-ca")) {
            setServiceValue(QStringLiteral("nlu/ca"), QString());
        } else if (change == QLatin1String("greeting")) {
            setServiceValue(QStringLiteral("nlu/server_greeting"), QStringLiteral("5ac3107"));
        } else if (change == QLatin1String("mismatch")) {
            const TestCa::Issued another = m_ca->issueClientCertificate(QStringLiteral("another"));
            setServiceValue(QStringLiteral("nlu/key"), another.keyPath);
            // OpenSSL 3 already compares the key with the installed certificate here.
            expectedPrinted = "SSL_CTX_use_PrivateKey() < 0\n";
        }
        MessageLog::take();

        const Result r = runSession(pcmOf(100));
        const QStringList log = MessageLog::take();
        QFile::setPermissions(m_client.keyPath, QFile::ReadOwner | QFile::WriteOwner);
        if (connects) {
            QVERIFY2(!r.failed, r.printed.constData());
            QCOMPARE(r.printed, expectedPrinted);
            return;
        }
        QCOMPARE(r.failed, std::optional<NluStep>(NluStep::Connect));
        QCOMPARE(m_nlu->acceptedConnections(), 0);
        if (!logged.isEmpty()) {
            QCOMPARE(r.printed, QByteArray());
            QCOMPARE(log.size(), 1);
            QVERIFY2(log[0].contains(logged), qPrintable(log[0]));
            if (logged == QLatin1String("nlu/key"))
                QVERIFY(log[0].contains(QLatin1String("0600")));
            QVERIFY(!log[0].contains(m_dir.path())); // no value is logged
        } else {
            QCOMPARE(r.printed, expectedPrinted);
        }
    }

    void silentServerEndsTheSessionAtTheBound_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<int>("failedStep");
        QTest::addColumn<QByteArray>("printed");
        QTest::newRow("silent before the greeting") << int(Behaviour::SilentAtStart) << int(NluStep::Handshake)
                                                    << QByteArray("NLU reading server magic was failed.\n");
        QTest::newRow("silent after the session end")
            << int(Behaviour::SilentAfterEnd) << int(NluStep::ReadIntentions)
            << QByteArray("audata length: 100\nNLU reading chunk type was failed.\n");
    }
    void silentServerEndsTheSessionAtTheBound()
    {
        QFETCH(int, behaviour);
        QFETCH(int, failedStep);
        QFETCH(QByteArray, printed);
        NluLimits limits;
        limits.ioMs = int(std::max<qint64>(300, 4 * answeredSessionMs()));
        if (QTest::currentTestFailed())
            return;
        Script script;
        script.behaviour = Behaviour(behaviour);
        m_nlu->setScript(script);
        const Result r = runSession(pcmOf(100), kClientId, limits);
        QCOMPARE(r.failed ? int(*r.failed) : 0, failedStep);
        QCOMPARE(r.printed, printed);
        QVERIFY(m_nlu->waitForFinished(1, 30000));
        QVERIFY(m_nlu->sessions().at(0).clientClosed);
    }

    // A server that keeps sending chunks the client skips never lets a read wait for long:
    // the session's own deadline ends it, and the client leaves before the server gives up.
    void skippedChunksEndAtTheSessionDeadline_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::newRow("a trickle") << int(Behaviour::SkippedChunksTrickle);
        QTest::newRow("a flood") << int(Behaviour::SkippedChunksFlood);
    }
    void skippedChunksEndAtTheSessionDeadline()
    {
        QFETCH(int, behaviour);
        NluLimits limits;
        limits.sessionMs = int(std::max<qint64>(1500, 4 * answeredSessionMs()));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(limits.sessionMs < FakeNluServer::kEndlessChunksMs / 2);
        Script script;
        script.behaviour = Behaviour(behaviour);
        m_nlu->setScript(script);
        const Result r = runSession(pcmOf(100), kClientId, limits);
        QCOMPARE(r.failed, std::optional<NluStep>(NluStep::ReadIntentions));
        QVERIFY(m_nlu->waitForFinished(1, FakeNluServer::kEndlessChunksMs + 10000));
        QVERIFY(m_nlu->sessions().at(0).clientClosed);
        QCOMPARE(MessageLog::take(),
                 QStringList{QStringLiteral("NLU: the session took longer than %1 ms and is given up").arg(limits.sessionMs)});
    }

    void stopRequestEndsASilentSession()
    {
        Script script;
        script.behaviour = Behaviour::SilentAtStart;
        m_nlu->setScript(script);
        NluLimits limits;
        limits.ioMs = 120000;
        std::atomic<bool> stop{false};
        std::atomic<bool> returned{false};
        // Stops the session once the server has it; ends by itself when the session returned
        // without one, so a failure never leaves it waiting.
        std::thread stopper([&] {
            while (m_nlu->sessions().empty() && !returned)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            stop = true;
        });
        QElapsedTimer clock;
        clock.start();
        const Result r = runSession(pcmOf(100), kClientId, limits, &stop);
        returned = true;
        stopper.join();
        QCOMPARE(r.failed, std::optional<NluStep>(NluStep::Handshake));
        QVERIFY(clock.elapsed() < 60000); // far below the read limit: the stop ended it
    }

    void connectGivesUpAtItsBound()
    {
        // A listener whose accept queue is full: further connection attempts hang.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), size) == 0);
        QVERIFY(::listen(listener, 0) == 0);
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) == 0);
        std::vector<int> fillers;
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr *>(&address), size);
            fillers.push_back(fd);
        }
        setServiceValue(QStringLiteral("nlu/host"), QStringLiteral("127.0.0.1:%1").arg(ntohs(address.sin_port)));
        NluLimits limits;
        limits.connectMs = 300;
        const Result r = runSession(pcmOf(100), kClientId, limits);
        for (int fd : fillers)
            ::close(fd);
        ::close(listener);
        QCOMPARE(r.failed, std::optional<NluStep>(NluStep::Connect));
        QCOMPARE(r.printed, QByteArray("Unable to connect to server!\n"));
    }

    // A resolver that never answers: the lookup ends at the session's bound. The lookup runs
    // in a private network and mount namespace whose resolv.conf names a loopback server
    // that reads every query and answers none (the test runs itself again in there).
    void aSilentResolverEndsAtTheSessionBound()
    {
        if (qEnvironmentVariableIsEmpty("VELOR_SILENT_RESOLVER")) {
            const QString conf = m_dir.filePath(QStringLiteral("resolv.conf"));
            QFile f(conf);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("nameserver 127.0.0.1\n");
            f.close();
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VELOR_SILENT_RESOLVER"), QStringLiteral("1"));
            // Without the bound, glibc would wait 5 attempts of 30 s for each query.
            env.insert(QStringLiteral("RES_OPTIONS"), QStringLiteral("timeout:30 attempts:5"));
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            const QStringList namespaces{"--net", "--mount"};
            const QStringList user = ::getuid() == 0 ? QStringList() : QStringList{"--user", "--map-root-user"};
            child.start(QStringLiteral("unshare"),
                        user + namespaces + QStringList{"/bin/sh", "-c",
                        "ip link set lo up && mount --bind \"$1\" /etc/resolv.conf && exec \"$2\" "
                        "aSilentResolverEndsAtTheSessionBound", "sh", conf, QCoreApplication::applicationFilePath()});
            QVERIFY(child.waitForStarted(10000));
            QVERIFY2(child.waitForFinished(60000), "the lookup was not bounded");
            if (child.exitCode() != 0 && QProcess(nullptr).execute(QStringLiteral("unshare"),
                                                                   user + namespaces + QStringList{"true"}) != 0)
                QSKIP("no private network and mount namespace here");
            QCOMPARE(child.exitCode(), 0);
            return;
        }
        // The silent server: it takes each query and says nothing.
        const int server = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(53);
        QVERIFY(::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        setServiceValue(QStringLiteral("nlu/host"), QStringLiteral("nlu.silent.test"));
        NluLimits limits;
        limits.sessionMs = 1000;
        QElapsedTimer clock;
        clock.start();
        const Result r = runSession(pcmOf(100), kClientId, limits);
        const qint64 took = clock.elapsed();
        ::close(server);
        QCOMPARE(r.failed, std::optional<NluStep>(NluStep::Connect));
        QVERIFY2(took < 5000, qPrintable(QString::number(took)));
        QCOMPARE(r.printed, QByteArray("Get addrinfo failed with error\n"));
        QCOMPARE(MessageLog::take(), QStringList{"NLU: the session took longer than 1000 ms and is given up"});
    }

    void peerClosingDuringAudioIsAFailedWrite()
    {
        Script script;
        script.behaviour = Behaviour::CloseOnBegin;
        m_nlu->setScript(script);
        const Result r = runSession(pcmOf(8 * 1024 * 1024));
        // Still here: no SIGPIPE.
        QCOMPARE(r.failed, std::optional<NluStep>(NluStep::Audio));
        QVERIFY(r.printed.endsWith("NLU writing audio chunk failed.\n"));
    }

    void writingToAPeerThatLeftIsAFailedWrite()
    {
        // The server closes cleanly; the client's next write draws a reset, and every write
        // after that meets a broken pipe.
        Script script;
        script.behaviour = Behaviour::CloseAfterOpening;
        m_nlu->setScript(script);
        NluContext context;
        DiagnosticCapture out;
        QVERIFY(NluConnect(context));
        QVERIFY(m_nlu->waitForFinished(1, 30000));
        const QByteArray bytes(100, 'x');
        int result = 1;
        for (int i = 0; i < 50 && result > 0; ++i) {
            result = NluWriteAll(context, reinterpret_cast<const uint8_t *>(bytes.constData()), bytes.size());
            QThread::msleep(10);
        }
        QVERIFY(result <= 0);
        QVERIFY(NluWriteAll(context, reinterpret_cast<const uint8_t *>(bytes.constData()), bytes.size()) <= 0);
    }

    void closeReleasesOnceAndAgain()
    {
        Script script;
        script.reply = status(0);
        m_nlu->setScript(script);
        NluContext context;
        DiagnosticCapture out;
        QVERIFY(NluConnect(context));
        QVERIFY(context.tls && context.socket >= 0);
        QVERIFY(NluClose(context));
        QVERIFY(!context.tls && !context.tlsContext && !context.privateKey && context.socket == -1);
        QVERIFY(NluClose(context));
        uint8_t byte = 0;
        QVERIFY(NluReadAll(context, &byte, 1) <= 0);
        QCOMPARE(NluReadAll(context, &byte, 0), 0);
    }
};

QTEST_GUILESS_MAIN(TestNluClient)
#include "test_nlu_client.moc"
