// Accepted answers of the serial-number lookup, and the request it sends, against a loopback
// HTTPS service whose certificate comes from a test CA.
#include "controller/serial_lookup.h"
#include "sn_lookup_fixture.h"

#include <QSignalSpy>
#include <QTest>

// Each data row runs against its own server: init() starts one and points the base address at it,
// and cleanup() destroys it, while the fixture is set up once for the whole run. The tests set the
// responder and attach their spies before calling requestSnLookup(), then judge the lookup by its
// signals and by the requests the server recorded.
class TestSnLookupAnswers : public QObject {
    Q_OBJECT
    SnLookupFixture fixture;
    std::unique_ptr<LoopbackHttpsServer> server;

private slots:
    void initTestCase()
    {
        const QString problem = fixture.setUp();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void init()
    {
        server = fixture.makeServer();
        QVERIFY(server->isUsable());
        QVERIFY(server->start());
        // The port in this address is settled by start(), so the order matters.
        SnLookupFixture::setBaseUrl(server->origin());
    }

    void cleanup() { server.reset(); }

    // An accepted answer sets the routing and ends the lookup: no retry follows.
    void acceptedAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("routing");
        QTest::newRow("customer recognizer") << QByteArray(R"({"code":1,"data":{"ai_button_lp_fuc":"zorkel_asr"}})") << 2;
        QTest::newRow("other function") << QByteArray(R"({"code":1,"data":{"ai_button_lp_fuc":"other"}})") << 0;
        QTest::newRow("no function") << QByteArray(R"({"code":1,"data":{}})") << 0;
        QTest::newRow("function not text") << QByteArray(R"({"code":1,"data":{"ai_button_lp_fuc":2}})") << 0;
        // Code 1 with data that isn't an object still counts as accepted and gives 0, even though
        // the text is the recognizer's own name.
        QTest::newRow("data not an object") << QByteArray(R"({"code":1,"data":"zorkel_asr"})") << 0;
    }
    void acceptedAnswer()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, routing);
        server->setResponder([body](const LoopbackHttpsServer::Request &) { return LoopbackHttpsServer::Response{200, body}; });

        SerialLookup lookup([] { return QStringLiteral("LATER-SERIAL"); });
        QSignalSpy accepted(&lookup, &SerialLookup::accepted);
        QSignalSpy changed(&lookup, &SerialLookup::routingChanged);
        lookup.requestSnLookup(QStringLiteral("A1B2C3D4E5F6G"));
        QVERIFY(accepted.wait(20000));
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(accepted.at(0).at(0).toInt(), routing);
        QCOMPARE(lookup.routing(), routing);
        // A new lookup starts at routing 0, so an answer of 0 changes nothing and must emit no
        // routingChanged; the row expecting 2 gives one signal.
        QCOMPARE(changed.size(), routing == 0 ? 0 : 1);

        // Waits one second past the retry interval, so a retry left pending would show up as a
        // second request.
        QTest::qWait(SerialLookup::kRetryIntervalMs + 1000);
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(accepted.size(), 1);
    }

    // The routing follows the latest accepted answer, back to 0 as well.
    void routingFollowsLatestAnswer()
    {
        server->setResponder([](const LoopbackHttpsServer::Request &r) {
            // The second body only extends the recognizer's name, so a prefix or substring match
            // would keep the routing at 2 and the second wait would time out.
            return answerWith(r.query.value(QStringLiteral("sn")) == QLatin1String("CUSTOMER")
                                  ? R"({"code":1,"data":{"ai_button_lp_fuc":"zorkel_asr"}})"
                                  : R"({"code":1,"data":{"ai_button_lp_fuc":"zorkel_asr_v2"}})");
        });
        SerialLookup lookup([] { return QString(); });
        QSignalSpy changed(&lookup, &SerialLookup::routingChanged);
        lookup.requestSnLookup(QStringLiteral("CUSTOMER"));
        QVERIFY(changed.wait(20000));
        QCOMPARE(lookup.routing(), 2);
        lookup.requestSnLookup(QStringLiteral("OURS"));
        QVERIFY(changed.wait(20000));
        QCOMPARE(changed.at(1).at(0).toInt(), 0);
        QCOMPARE(lookup.routing(), 0);
    }

    // The service sees the path and the serial as they are, whatever the serial holds and
    // however the base address is written.
    void request_data()
    {
        QTest::addColumn<QString>("baseForm");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("path");
        QTest::newRow("origin, reserved characters")
            << "{origin}" << "AB+C& D/E" << "/api/sn.fuc/mouse";
        QTest::newRow("bare host and port") << "{host}" << "1+1=2?#;" << "/api/sn.fuc/mouse";
        QTest::newRow("path prefix with a slash") << "{origin}/device/" << "序列 %2B%" << "/device/api/sn.fuc/mouse";
    }
    void request()
    {
        QFETCH(QString, baseForm);
        QFETCH(QString, serial);
        QFETCH(QString, path);
        // The rows hold placeholders because request_data() runs before init() has created the
        // server, when no port is known yet. In the prefix row, {origin}/device/ joined to
        // /api/sn.fuc/mouse must give /device/api/sn.fuc/mouse, with a single slash at the seam.
        baseForm.replace(QLatin1String("{origin}"), server->origin());
        baseForm.replace(QLatin1String("{host}"), QStringLiteral("127.0.0.1:%1").arg(server->serverPort()));
        SnLookupFixture::setBaseUrl(baseForm);
        server->setResponder([](const LoopbackHttpsServer::Request &) { return answerWith(R"({"code":1,"data":{}})"); });

        SerialLookup lookup([] { return QString(); });
        QSignalSpy accepted(&lookup, &SerialLookup::accepted);
        lookup.requestSnLookup(serial);
        QVERIFY(accepted.wait(20000));
        QCOMPARE(server->requests().size(), 1);
        const LoopbackHttpsServer::Request r = server->requests().at(0);
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.path, path);
        // A single key shows the serial was escaped: a raw & in "AB+C& D/E" would end the value
        // early and add a second key. In the third row %2B has to arrive as those three
        // characters, not as a plus sign.
        QCOMPARE(r.query.keys(), QStringList{QStringLiteral("sn")});
        QCOMPARE(r.query.value(QStringLiteral("sn")), serial);
    }
};

QTEST_MAIN(TestSnLookupAnswers)
#include "test_sn_lookup_answers.moc"
