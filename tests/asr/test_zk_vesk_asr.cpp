// The customer dictation client against a loopback fake of the customer's server: the
// token and its transport, audio and "end" kept while the socket connects, the queue's end
// on a new utterance or a failed connection, and the server's replies.
#include "asr/zk_vesk_asr.h"
#include "core/service_config.h"
#include "core/settings.h"
#include "fake_customer_server.h"
#include "message_log.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {

// Plays utterances through ZKVeskASR (openWS, sendAudio, closeWS) and judges them by what the fake
// server recorded, what sendContent emitted and what was logged. The client finds its server
// through the service configuration file, so writeServiceConfig has to come before openWS. That
// file and the message log outlive a single test, so init deletes the file and the tests that
// check the log take its old lines first. Network progress needs the event loop: its outcomes are
// awaited with the QTRY macros, while queue counts are read right after the calls.
const QString kPrefix = QStringLiteral("qx");

// Makes a chunk recognizable by its index: byte i is i * 5 + index * 17 modulo 256, so pcm(0)
// begins 0, 5, 10 and pcm(1) begins 17, 22, 27. Lost, swapped or repeated chunks therefore show up
// when the received audio is compared.
QByteArray pcm(int index, int bytes = 3200)
{
    QByteArray out(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        out[i] = char((i * 5 + index * 17) & 0xff);
    return out;
}

} // namespace

class TestZkVeskAsr : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageLog::install(); }
    // Runs before every test function and every data row, so no test inherits a host from an
    // earlier one; missingConfigurationKeepsNothing depends on this.
    void init() { QFile::remove(ServiceConfig::filePath()); }

    // A user id whose digest holds a query delimiter still gives the server its token.
    void tokenTransport_data()
    {
        QTest::addColumn<char>("delimiter");
        QTest::newRow("&") << '&';
        QTest::newRow("+") << '+';
        QTest::newRow("#") << '#';
        QTest::newRow("=") << '=';
        QTest::newRow("%") << '%';
    }

    // Searches the ids SN0, SN1 and so on until the token for one contains the wanted delimiter,
    // then sends a whole utterance under that id. If the client put the token into the query
    // unescaped, a "&" or "#" would cut it short and the server would record a different one.
    void tokenTransport()
    {
        QFETCH(char, delimiter);
        // Read once and reused: the sid contains this time and the token depends on the sid, so a
        // later reading would give a token without the delimiter that was searched for.
        const qint64 ms = QDateTime::currentMSecsSinceEpoch();
        QString userId;
        for (int i = 0; userId.isEmpty(); ++i) {
            const QString candidate = QStringLiteral("SN%1").arg(i);
            const QString sid = candidate + "-" + QString::number(ms);
            if (FakeCustomerServer::expectedToken(kPrefix, candidate, sid).contains(QLatin1Char(delimiter)))
                userId = candidate;
        }
        const QString sid = userId + "-" + QString::number(ms);
        QCOMPARE(ZKVeskASR::makeToken(kPrefix, userId, sid), FakeCustomerServer::expectedToken(kPrefix, userId, sid));

        FakeCustomerServer server(kPrefix);
        server.writeServiceConfig();
        ZKVeskASR client;
        // Pins the client's clock to the same millisecond, so that it builds exactly the sid and
        // token found above.
        client.setClock([ms] { return ms; });
        client.setUserId(userId);
        client.openWS();
        client.sendAudio(pcm(0));
        client.closeWS();
        // The emptiness check comes first because front() on an empty container is undefined.
        QTRY_VERIFY_WITH_TIMEOUT(!server.connections().empty() && server.connections().front().ends == 1, 30000);
        QCOMPARE(server.errors(), QStringList());
        QCOMPARE(server.connections().front().userId, userId);
        QCOMPARE(server.connections().front().sid, sid);
        QCOMPARE(server.connections().front().token, FakeCustomerServer::expectedToken(kPrefix, userId, sid));
    }

    void address()
    {
        // Same millisecond, same address; no serial number: "unknown".
        const QString a = ZKVeskASR::makeUrl("asr.example.test", kPrefix, "unknown", 1700000000123);
        QCOMPARE(a, ZKVeskASR::makeUrl("asr.example.test", kPrefix, "unknown", 1700000000123));
        QVERIFY(a.startsWith("ws://asr.example.test:9355/veskwsasr?lanid=0&userid=unknown&token="));
        QVERIFY(a.endsWith("&sid=unknown-1700000000123"));
        // A host that names its own port keeps it; the one without a port above got 9355.
        QVERIFY(ZKVeskASR::makeUrl("asr.example.test:7001", kPrefix, "u", 1).startsWith("ws://asr.example.test:7001/"));
        QCOMPARE(ZKVeskASR::makeUrl("", kPrefix, "u", 1), QString());

        ZKVeskASR client;
        QCOMPARE(client.userId(), QString("unknown"));
        // An empty id is ignored, both before any id was set and, below, after one was.
        client.setUserId("");
        QCOMPARE(client.userId(), QString("unknown"));
        client.setUserId("SN0001");
        client.setUserId("");
        QCOMPARE(client.userId(), QString("SN0001"));
    }

    // The key released before the connection is up: everything follows, in order.
    void slowConnectKeepsTheUtterance()
    {
        FakeCustomerServer server(kPrefix);
        server.setHoldBackMs(400);
        server.setReplies({{"{\"result\":\"打开文档\"}", {}}});
        server.writeServiceConfig();
        ZKVeskASR client;
        QSignalSpy content(&client, &ZKVeskASR::sendContent);
        client.openWS();
        for (int i = 0; i < 3; ++i)
            QVERIFY(client.sendAudio(pcm(i)));
        client.closeWS();
        // Three chunks and the end message. Control has not returned to the event loop since
        // openWS, so nothing can have been sent yet.
        QCOMPARE(client.queuedMessages(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(content.size(), 1, 30000);
        QCOMPARE(content[0][0].toString(), QString("打开文档"));
        QCOMPARE(server.errors(), QStringList());
        const FakeCustomerServer::Connection &c = server.connections().front();
        QCOMPARE(c.audio(), pcm(0) + pcm(1) + pcm(2));
        QCOMPARE(c.ends, 1);
        QVERIFY(!c.audioAfterEnd);
        QCOMPARE(c.userId, QString("unknown"));
        QVERIFY(c.sid.startsWith("unknown-"));
        QCOMPARE(client.queuedMessages(), 0);
    }

    // A new utterance drops what the earlier one left; a failed connection drops its queue.
    void queueEnds()
    {
        FakeCustomerServer server(kPrefix);
        // Holds the connection back long enough that pcm(1) is still waiting when the second
        // openWS comes.
        server.setHoldBackMs(300);
        server.writeServiceConfig();
        ZKVeskASR client;
        client.openWS();
        client.sendAudio(pcm(1));
        client.openWS();
        QCOMPARE(client.queuedMessages(), 0);
        client.sendAudio(pcm(2));
        client.closeWS();
        QTRY_VERIFY_WITH_TIMEOUT(!server.connections().empty() && server.connections().back().ends == 1, 30000);
        // Longer than the 300 ms hold-back, so a late delivery from the abandoned first connection
        // would be recorded before the checks below.
        QTest::qWait(400);
        QCOMPARE(server.connections().back().audio(), pcm(2));
        for (const FakeCustomerServer::Connection &c : server.connections())
            QVERIFY(!c.audio().contains(pcm(1)));

        // Nothing listens on the port any more.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // Read before close(), since a server that is not listening reports port 0. The system
        // chose this port as a free one, so connecting to it after the close should be refused.
        const quint16 port = closed.serverPort();
        closed.close();
        QSettings s(ServiceConfig::filePath(), QSettings::IniFormat);
        s.setValue("customer/host", QStringLiteral("127.0.0.1:%1").arg(port));
        s.sync();
        client.openWS();
        client.sendAudio(pcm(3));
        client.closeWS();
        // The refusal arrives through the event loop, so the chunk and the end message may stay
        // queued for a moment.
        QTRY_COMPARE_WITH_TIMEOUT(client.queuedMessages(), 0, 30000);
    }

    // Replies: a text once; error codes, empty results, other JSON and binary emit nothing.
    // What the user said never reaches the log.
    void replies()
    {
        MessageLog::take();
        FakeCustomerServer server(kPrefix);
        // The one usable text comes last. Messages on a connection keep their order, so once it
        // has been emitted the six before it have been handled too.
        server.setReplies({{"{\"result\":\"\",\"errCode\":10105,\"AsrRetCode\":3}", {}},
                           {"{\"result\":\"\",\"errCode\":0}", {}},
                           {"not json", {}},
                           {"[\"result\"]", {}},
                           {"{\"text\":\"no result\"}", {}},
                           {{}, QByteArray("\x01\x02", 2)},
                           {"{\"result\":\"查天气\",\"errCode\":0}", {}}});
        server.writeServiceConfig();
        ZKVeskASR client;
        QSignalSpy content(&client, &ZKVeskASR::sendContent);
        client.openWS();
        client.closeWS();
        QTRY_COMPARE_WITH_TIMEOUT(content.size(), 1, 30000);
        QTest::qWait(100);
        QCOMPARE(content.size(), 1);
        QCOMPARE(content[0][0].toString(), QString("查天气"));
        const QStringList logged = MessageLog::take();
        // Shows that the result was logged at all; without this, the check below would also pass
        // on an empty log.
        QVERIFY(!logged.filter("recognize the result").isEmpty());
        QCOMPARE(logged.filter(QString("查天气")), QStringList());
    }

    // A long reply is logged by its size, never its text; one over the cap is refused whole
    // and ends the connection, so nothing after it arrives.
    void longReplies_data()
    {
        QTest::addColumn<int>("resultChars");
        QTest::addColumn<bool>("accepted");
        // The JSON around the result adds 13 characters, all of them one byte in UTF-8: this row's
        // message is 7 bytes under the cap, the next row's 13 over it.
        QTest::newRow("just under the cap") << int(ZKVeskASR::kMaxIncomingMessageBytes) - 20 << true;
        QTest::newRow("just over the cap") << int(ZKVeskASR::kMaxIncomingMessageBytes) << false;
        QTest::newRow("a million characters") << 1000000 << false;
    }
    void longReplies()
    {
        QFETCH(int, resultChars);
        QFETCH(bool, accepted);
        const QString result(resultChars, QLatin1Char('x'));
        const QString reply = "{\"result\":\"" + result + "\"}";
        FakeCustomerServer server(kPrefix);
        // The short second reply tells the two outcomes apart: it arrives after an accepted long
        // one, and must not arrive once the connection has been closed.
        server.setReplies({{reply, {}}, {"{\"result\":\"查天气\"}", {}}});
        server.writeServiceConfig();
        ZKVeskASR client;
        QSignalSpy content(&client, &ZKVeskASR::sendContent);
        MessageLog::take();
        client.openWS();
        client.closeWS();
        if (accepted) {
            QTRY_COMPARE_WITH_TIMEOUT(content.size(), 2, 10000);
            QCOMPARE(content[0][0].toString(), result);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!server.connections().empty() && server.connections().front().closed, 10000);
            QCOMPARE(content.size(), 0);
        }
        const QStringList log = MessageLog::take();
        const QString lengthAndPrefix = QStringLiteral("text message received: %1 characters").arg(reply.size());
        bool lengthLogged = false;
        for (const QString &line : log) {
            // Applies to every line, whichever code logged it. A failure prints just the first 300
            // characters, so the report does not itself dump the long text.
            QVERIFY2(line.size() < 2 * ZKVeskASR::kLoggedChars, qPrintable(line.left(300)));
            lengthLogged = lengthLogged || line.contains(lengthAndPrefix);
        }
        // The length line must appear exactly when the reply was accepted; a refused message never
        // gets as far as being logged as received.
        QCOMPARE(lengthLogged, accepted);
        if (!accepted)
            QVERIFY(log.contains(QStringLiteral("customer dictation: a server message over %1 bytes was refused and the "
                                                "connection closed")
                                     .arg(ZKVeskASR::kMaxIncomingMessageBytes)));
    }

    // With no host configured there is no connection that could ever empty the queue, so neither
    // the chunk nor the end message may be kept.
    void missingConfigurationKeepsNothing()
    {
        ZKVeskASR client;
        client.openWS();
        client.sendAudio(pcm(0));
        client.closeWS();
        QCOMPARE(client.queuedMessages(), 0);
    }
};

// Runs the slots under a QCoreApplication, which supplies the event loop the sockets need without
// requiring a display.
QTEST_GUILESS_MAIN(TestZkVeskAsr)
#include "test_zk_vesk_asr.moc"
