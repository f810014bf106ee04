// Failed serial-number lookups: the routing stays, one retry follows about 3 s later with the
// serial current then, and there is never more than one retry pending.
#include "controller/serial_lookup.h"
#include "sn_lookup_fixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {
// Accepted body that sets the routing to 2. Tests that expect a failure reuse it with one thing
// wrong, so the rejection comes from the status, size, speed or certificate and not from the
// content.
const char kCustomer[] = R"({"code":1,"data":{"ai_button_lp_fuc":"zorkel_asr"}})";
// Far above the 3 s retry on a loaded machine, never below it.
const qint64 kRetryEarliestMs = SerialLookup::kRetryIntervalMs - 300;
// With the 3 s interval the accepted window runs from 2700 to 8000 ms. The lower slack covers the
// stopwatch in failureThenOneRetry(), which starts slightly after the retry timer does.
const qint64 kRetryLatestMs = SerialLookup::kRetryIntervalMs + 5000;

QStringList g_warnings;
QtMessageHandler g_previousHandler = nullptr;
// Keeps only the lookup's own warnings, for badConfiguration() to count, and passes each message
// on to the previous handler, so the normal test output is not lost.
void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("serial-number lookup")))
        g_warnings << message;
    g_previousHandler(type, context, message);
}

// A port on 127.0.0.1 where nothing listens (any listener there would refuse to be us).
quint16 closedPort()
{
    // Listening on port 0 lets the system choose a free port. The probe closes when the function
    // returns, so the port is free again but not reserved, and another process can take it. A
    // result of 0 means that listening failed.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}
} // namespace

// init() creates a server but does not start it, because each test decides when it listens: the
// refused row needs a dead port first, and the certificate test uses a server of its own. The
// tests notice a failed lookup by polling retryScheduled(), since a failure emits no accepted
// signal.
class TestSnLookupRetry : public QObject {
    Q_OBJECT
    SnLookupFixture fixture;
    std::unique_ptr<LoopbackHttpsServer> server;

private slots:
    void initTestCase()
    {
        const QString problem = fixture.setUp();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        g_previousHandler = qInstallMessageHandler(recordWarnings);
    }

    void init()
    {
        g_warnings.clear();
        server = fixture.makeServer();
        QVERIFY(server->isUsable());
    }

    void cleanup() { server.reset(); }

    void failureThenOneRetry_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("dripMs");
        QTest::newRow("code 0") << 200 << QByteArray(R"({"code":0})") << false << 0;
        QTest::newRow("no data") << 200 << QByteArray(R"({"code":1})") << false << 0;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>") << false << 0;
        QTest::newRow("HTTP 500 with a good body") << 500 << QByteArray(kCustomer) << false << 0;
        QTest::newRow("redirect with a good body") << 302 << QByteArray(kCustomer) << false << 0;
        // The 1,048,576 added spaces leave the JSON valid, so only a size limit can reject this
        // body.
        QTest::newRow("good body padded past the cap")
            << 200 << QByteArray(kCustomer) + QByteArray(1 << 20, ' ') << false << 0;
        // Never silent for long, but slower than the lookup's deadline.
        QTest::newRow("good body dripping") << 200 << QByteArray(kCustomer) << false << 150;
        // Status and body go unused here: nothing listens during the first attempt, and the retry
        // gets the accepted body.
        QTest::newRow("connection refused") << 0 << QByteArray() << true << 0;
    }
    void failureThenOneRetry()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, refused);
        QFETCH(int, dripMs);
        // The first request fails as the row says; the retry gets an accepted answer.
        server->setResponder([status, body, dripMs](const LoopbackHttpsServer::Request &r) {
            return r.query.value(QStringLiteral("sn")) == QLatin1String("FIRST-SERIAL")
                       ? LoopbackHttpsServer::Response{status, body, {}, dripMs}
                       : answerWith(kCustomer);
        });
        const quint16 port = refused ? closedPort() : quint16(0);
        if (refused)
            QVERIFY(port != 0);
        else
            QVERIFY(server->start());
        SnLookupFixture::setBaseUrl(QStringLiteral("https://127.0.0.1:%1").arg(refused ? port : server->serverPort()));

        SerialLookup lookup([] { return QStringLiteral("CURRENT-SERIAL"); });
        // The dripping body must still be incomplete when these 2 s are up, so raising the
        // deadline or lowering dripMs could turn that row into an accepted answer.
        lookup.setDeadlineMs(2000);
        QSignalSpy accepted(&lookup, &SerialLookup::accepted);
        lookup.requestSnLookup(QStringLiteral("FIRST-SERIAL"));
        QTRY_VERIFY_WITH_TIMEOUT(lookup.retryScheduled(), 20000);
        QElapsedTimer sinceFailure;
        sinceFailure.start();
        QCOMPARE(lookup.routing(), 0);
        QCOMPARE(accepted.size(), 0);
        // The server comes up only now, on the very port that refused the first attempt, so that
        // the pending retry finds it listening. This has to happen within the retry interval.
        if (refused) {
            if (!server->start(port))
                QSKIP("the closed port was taken in the meantime");
        }

        const int before = server->requests().size();
        QCOMPARE(before, refused ? 0 : 1);
        QSignalSpy received(server.get(), &LoopbackHttpsServer::requestReceived);
        QVERIFY(received.wait(int(kRetryLatestMs)));
        const qint64 waited = sinceFailure.elapsed();
        QVERIFY2(waited >= kRetryEarliestMs, qPrintable(QString::number(waited)));
        QCOMPARE(server->requests().size(), before + 1);
        QCOMPARE(server->requests().last().query.value(QStringLiteral("sn")), QStringLiteral("CURRENT-SERIAL"));
        QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 1, 20000);
        QCOMPARE(lookup.routing(), 2);

        // Accepted: nothing more.
        QTest::qWait(SerialLookup::kRetryIntervalMs + 1000);
        QCOMPARE(server->requests().size(), before + 1);
        QVERIFY(!lookup.retryScheduled());
    }

    // A new lookup while a retry is pending replaces it: the service sees one poller, not one
    // per failed lookup.
    void newLookupRestartsTheOneRetry()
    {
        server->setResponder([](const LoopbackHttpsServer::Request &) { return answerWith(R"({"code":0})"); });
        QVERIFY(server->start());
        SnLookupFixture::setBaseUrl(server->origin());
        QString current = QStringLiteral("CURRENT");
        SerialLookup lookup([&current] { return current; });

        lookup.requestSnLookup(QStringLiteral("FIRST"));
        QTRY_VERIFY_WITH_TIMEOUT(lookup.retryScheduled(), 20000);
        // Half the interval leaves FIRST's retry pending, with about 1.5 s to go, when SECOND is
        // requested.
        QTest::qWait(SerialLookup::kRetryIntervalMs / 2);
        QCOMPARE(server->requests().size(), 1);

        lookup.requestSnLookup(QStringLiteral("SECOND"));
        QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 2, 20000);
        const qint64 secondAt = server->requests().at(1).atMs;

        // FIRST's retry would have come about 1.5 s from here.
        QSignalSpy received(server.get(), &LoopbackHttpsServer::requestReceived);
        QVERIFY(received.wait(int(kRetryLatestMs)));
        QCOMPARE(server->requests().size(), 3);
        // A timer left over from FIRST would give a gap of about 1500 ms, below the 2700 ms bound;
        // a restarted one gives about 3000 ms. Both times come from the server's record, so delays
        // in this test's own waiting don't count.
        const qint64 gap = server->requests().at(2).atMs - secondAt;
        QVERIFY2(gap >= kRetryEarliestMs, qPrintable(QString::number(gap)));
        QCOMPARE(server->requests().at(2).query.value(QStringLiteral("sn")), current);

        // Still failing: the next retry only after another full interval.
        current = QStringLiteral("NEWER");
        QVERIFY(received.wait(int(kRetryLatestMs)));
        QCOMPARE(server->requests().size(), 4);
        QVERIFY(server->requests().at(3).atMs - server->requests().at(2).atMs >= kRetryEarliestMs);
        QCOMPARE(server->requests().at(3).query.value(QStringLiteral("sn")), QStringLiteral("NEWER"));
    }

    void untrustedCertificateIsRefused()
    {
        TestCa stranger(fixture.dir.filePath(QStringLiteral("stranger")), QStringLiteral("Stranger CA"));
        QVERIFY2(stranger.isValid(), qPrintable(stranger.error()));
        // The certificate names the right address, which leaves its unknown issuer as the ground
        // for refusing it.
        const TestCa::Issued forged = stranger.issueServerCertificate(QStringLiteral("forged"), QStringLiteral("IP:127.0.0.1"));
        QVERIFY2(!forged.certificatePath.isEmpty(), qPrintable(stranger.error()));
        LoopbackHttpsServer impostor(forged.certificatePath, forged.keyPath);
        impostor.setResponder([](const LoopbackHttpsServer::Request &) { return answerWith(kCustomer); });
        QVERIFY(impostor.start());
        SnLookupFixture::setBaseUrl(impostor.origin());

        SerialLookup lookup([] { return QStringLiteral("S"); });
        QSignalSpy accepted(&lookup, &SerialLookup::accepted);
        lookup.requestSnLookup(QStringLiteral("S"));
        QTRY_VERIFY_WITH_TIMEOUT(lookup.retryScheduled(), 20000);
        // Shows that the connection reached the impostor and broke off in the TLS handshake. With
        // no request recorded either, the serial was not sent to it.
        QTRY_VERIFY_WITH_TIMEOUT(impostor.failedHandshakes() >= 1, 20000);
        QCOMPARE(impostor.requests().size(), 0);
        QCOMPARE(accepted.size(), 0);
        QCOMPARE(lookup.routing(), 0);
    }

    // A missing or unusable address is reported once (by key, never by value) and retried on
    // the same 3 s timer, so a corrected file is picked up.
    void badConfiguration_data()
    {
        // QVariant lets a row hold a string or a list. The text secret-path serves as a marker in
        // the bad values, so a warning that quotes the value is caught.
        QTest::addColumn<QVariant>("baseUrl");
        QTest::newRow("missing") << QVariant(QString());
        QTest::newRow("plain http") << QVariant(QStringLiteral("http://127.0.0.1:9/secret-path"));
        QTest::newRow("user part") << QVariant(QStringLiteral("https://secret-path@127.0.0.1:9"));
        QTest::newRow("two ports") << QVariant(QStringLiteral("https://127.0.0.1:9:10/secret-path"));
        QTest::newRow("query") << QVariant(QStringLiteral("https://127.0.0.1:9/secret-path?x=1"));
        QTest::newRow("space in the host") << QVariant(QStringLiteral("https://127.0.0.1 secret-path"));
        QTest::newRow("a list") << QVariant(QStringList{"https://127.0.0.1:9/secret-path", "https://127.0.0.1:10"});
    }
    void badConfiguration()
    {
        QFETCH(QVariant, baseUrl);
        server->setResponder([](const LoopbackHttpsServer::Request &) { return answerWith(kCustomer); });
        QVERIFY(server->start());
        SnLookupFixture::setBaseUrl(baseUrl);

        SerialLookup lookup([] { return QStringLiteral("SERIAL"); });
        QSignalSpy accepted(&lookup, &SerialLookup::accepted);
        lookup.requestSnLookup(QStringLiteral("SERIAL"));
        // Checked without waiting: a bad address has to be rejected inside requestSnLookup()
        // itself, with the retry already pending on return.
        QVERIFY(lookup.retryScheduled());
        // About 3.7 s in, the first retry has failed on the same address and the next is due at
        // about 6 s.
        QTest::qWait(SerialLookup::kRetryIntervalMs + 700); // one retry, no second report
        QCOMPARE(g_warnings.size(), 1);
        QVERIFY2(g_warnings.at(0).contains(QLatin1String("sn/base_url")), qPrintable(g_warnings.at(0)));
        // toStringList() turns a plain string into a one-item list, so the join covers both kinds
        // of value and is empty only for the missing row.
        if (baseUrl.toStringList().join(QString()).isEmpty())
            QVERIFY2(g_warnings.at(0).contains(QLatin1String("missing")), qPrintable(g_warnings.at(0)));
        else
            QVERIFY2(!g_warnings.at(0).contains(QLatin1String("secret-path")), qPrintable(g_warnings.at(0)));
        if (baseUrl.type() == QVariant::StringList) // not taken in part, not called missing
            QVERIFY2(g_warnings.at(0).contains(QLatin1String("invalid value")), qPrintable(g_warnings.at(0)));
        QVERIFY(lookup.retryScheduled());

        // No new requestSnLookup() follows: the retry already pending must read the address
        // afresh. The single request at the end also shows that the earlier attempts did not reach
        // the server.
        SnLookupFixture::setBaseUrl(server->origin());
        QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 1, int(kRetryLatestMs));
        QCOMPARE(lookup.routing(), 2);
        QCOMPARE(server->requests().size(), 1);
    }
};

QTEST_MAIN(TestSnLookupRetry)
#include "test_sn_lookup_retry.moc"
