// The update check against a loopback HTTPS update server: every answer and every failure gives exactly one signal with the right (checkSuccess, needUpdate, mandatory).
#include "controller/update_check_thread.h"
#include "core/curl_global.h"
#include "update_fixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {
using Response = LoopbackHttpsServer::Response;

enum class Peer { Server, NoListener, UntrustedCa, WrongHostName };

QByteArray manifest(const char *version, bool mandatory)
{
    return QByteArray("{\"latestVersion\":\"") + version + "\",\"changelog\":\"fixes\\nmore\",\"mandatory\":"
           + (mandatory ? "true" : "false") + ",\"downloadUrl\":[\"https://h/a\"],\"fileSize\":[3]}";
}

// Ends and joins a check when the test leaves its scope, also after a failed check, so the
// thread is never destroyed while it runs.
struct Joined {
    UpdateCheckThread &check;
    ~Joined()
    {
        check.requestStop();
        check.wait();
    }
};

struct Outcome {
    int checkSuccess;
    int needUpdate;
    bool mandatory;
};
} // namespace

Q_DECLARE_METATYPE(Response)
Q_DECLARE_METATYPE(Peer)

class TestUpdateCheckThread : public QObject {
    Q_OBJECT
    UpdateServerFixture m_fixture;

    // How long a whole check against a server that answers at once takes here and now (a
    // sanitizer build on a busy machine is many times slower than a quiet one).
    qint64 answeredCheckMs()
    {
        auto server = m_fixture.makeServer();
        server->setResponder([](const LoopbackHttpsServer::Request &) { return Response(200, manifest("4.0.19", false)); });
        UpdateCheckThread check(UpdateServerFixture::manifestUrl(*server), 120000);
        Joined joined{check};
        QElapsedTimer clock;
        clock.start();
        check.start();
        const bool finished = QTest::qWaitFor([&] { return check.isFinished(); }, 150000);
        [&] { QVERIFY2(finished, "an answered check did not end"); }();
        return clock.elapsed();
    }

private slots:
    void initTestCase()
    {
        curlGlobalInit();
        const QString error = m_fixture.setUp();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void answers_data()
    {
        QTest::addColumn<Peer>("peer");
        QTest::addColumn<Response>("response");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("checkSuccess");
        QTest::addColumn<int>("needUpdate");
        QTest::addColumn<bool>("mandatory");

        // Far above what a transfer takes on a loaded machine: these rows are not about the limit.
        const int limit = 60000;
        QTest::newRow("newer") << Peer::Server << Response(200, manifest("4.0.19", false)) << limit << 1 << 1 << false;
        QTest::newRow("same") << Peer::Server << Response(200, manifest("4.0.18", false)) << limit << 1 << 0 << false;
        QTest::newRow("mandatory, same") << Peer::Server << Response(200, manifest("4.0.18", true)) << limit << 1 << 0
                                         << false;
        QTest::newRow("mandatory, newer") << Peer::Server << Response(200, manifest("5.0.0", true)) << limit << 1 << 1
                                          << true;
        QTest::newRow("{}") << Peer::Server << Response(200, "{}") << limit << 0 << 0 << false;
        QTest::newRow("[]") << Peer::Server << Response(200, "[]") << limit << 0 << 0 << false;
        QTest::newRow("not JSON") << Peer::Server << Response(200, "<html>busy</html>") << limit << 0 << 0 << false;
        QTest::newRow("[1]") << Peer::Server << Response(200, "[1]") << limit << 1 << 0 << false;
        QTest::newRow("404 with a newer manifest")
            << Peer::Server << Response(404, manifest("9.0.0", true)) << limit << 0 << 0 << false;
        QTest::newRow("500") << Peer::Server << Response(500, "") << limit << 0 << 0 << false;
        QByteArray huge = manifest("4.0.19", false);
        huge.append(QByteArray(1024 * 1024, ' '));
        QTest::newRow("body over 1 MiB") << Peer::Server << Response(200, huge) << limit << 0 << 0 << false;
        Response silent(200, manifest("4.0.19", false));
        silent.stallAfter = 0;
        // The limit covers the connection too: long enough that the request has surely arrived
        // (at least four times a whole answered check here and now).
        QTest::newRow("server never answers") << Peer::Server << silent << 10000 << 0 << 0 << false;
        QTest::newRow("no listener") << Peer::NoListener << Response() << limit << 0 << 0 << false;
        QTest::newRow("CA not trusted") << Peer::UntrustedCa << Response(200, manifest("4.0.19", false)) << limit << 0
                                        << 0 << false;
        QTest::newRow("wrong host name") << Peer::WrongHostName << Response(200, manifest("4.0.19", false)) << limit
                                         << 0 << 0 << false;
    }

    void answers()
    {
        QFETCH(Peer, peer);
        QFETCH(Response, response);
        QFETCH(int, timeoutMs);
        QFETCH(int, checkSuccess);
        QFETCH(int, needUpdate);
        QFETCH(bool, mandatory);
        // A limit the row is about must not expire before the request has arrived.
        if (response.stallAfter >= 0)
            timeoutMs = int(std::max<qint64>(timeoutMs, 4 * answeredCheckMs()));
        if (QTest::currentTestFailed())
            return;

        std::unique_ptr<TestCa> otherCa;
        TestCa::Issued certificate = m_fixture.server;
        if (peer == Peer::UntrustedCa) {
            otherCa = std::make_unique<TestCa>(m_fixture.dir.filePath("other-ca"), "Other CA");
            QVERIFY2(otherCa->isValid(), qPrintable(otherCa->error()));
            certificate = otherCa->issueServerCertificate("stranger", "IP:127.0.0.1");
        } else if (peer == Peer::WrongHostName) {
            certificate = m_fixture.ca->issueServerCertificate("elsewhere", "DNS:elsewhere.example");
        }
        QVERIFY(!certificate.certificatePath.isEmpty());
        auto server = m_fixture.makeServer(certificate);
        QVERIFY(server->isListening());
        server->setResponder([response](const LoopbackHttpsServer::Request &) { return response; });
        QString url = UpdateServerFixture::manifestUrl(*server);
        if (peer == Peer::NoListener)
            server->close();

        UpdateCheckThread check(url, timeoutMs);
        Joined joined{check};
        // A receiver on this thread, as the controller is: the signal arrives queued.
        QList<Outcome> received;
        QObject receiver;
        connect(&check, &UpdateCheckThread::SendCheckUpdateInfoSignal, &receiver,
                [&](int s, int n, bool m) { received.append({s, n, m}); });
        check.start();
        QVERIFY(QTest::qWaitFor([&] { return check.isFinished(); }, timeoutMs + 30000));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().checkSuccess, checkSuccess);
        QCOMPARE(received.first().needUpdate, needUpdate);
        QCOMPARE(received.first().mandatory, mandatory);
        if (peer == Peer::Server)
            QCOMPARE(server->requests().value(0).path, QString("/pomrelcef/general/TrelvinUpdateCef.json"));
        QCOMPARE(activeCurlTransfers(), 0);
    }

    // An address that is not https is never fetched.
    void plainHttpIsRefused()
    {
        QTcpServer plain;
        QVERIFY(plain.listen(QHostAddress::LocalHost));
        UpdateCheckThread check(QStringLiteral("http://127.0.0.1:%1/m.json").arg(plain.serverPort()));
        Joined joined{check};
        QSignalSpy spy(&check, &UpdateCheckThread::SendCheckUpdateInfoSignal);
        check.start();
        QVERIFY(QTest::qWaitFor([&] { return check.isFinished(); }, 30000));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().value(0).toInt(), 0);
        QVERIFY(!plain.hasPendingConnections());
    }

    // A stop request (the program's exit) ends a transfer that would otherwise wait long.
    void stopEndsAWaitingTransfer()
    {
        auto server = m_fixture.makeServer();
        Response silent(200, "{}");
        silent.stallAfter = 0;
        server->setResponder([silent](const LoopbackHttpsServer::Request &) { return silent; });
        UpdateCheckThread check(UpdateServerFixture::manifestUrl(*server), 120000);
        Joined joined{check};
        QSignalSpy spy(&check, &UpdateCheckThread::SendCheckUpdateInfoSignal);
        check.start();
        QVERIFY(QTest::qWaitFor([&] { return !server->requests().isEmpty(); }, 30000));
        check.requestStop();
        QVERIFY(QTest::qWaitFor([&] { return check.isFinished(); }, 10000));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().value(0).toInt(), 0);
    }
};

QTEST_MAIN(TestUpdateCheckThread)
#include "test_update_check_thread.moc"
