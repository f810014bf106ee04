// The network probe thread: failures forgiven up to the limit, rest until a reported change when nothing can change, a prompt stop, and the Linux probe's lookups and interfaces.
#include "controller/connect_thread.h"
#include "platform/fake/scripted_network_probe.h"
#include "platform/network_probe.h"
#include "core/service_config.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

class TestConnectThread : public QObject {
    Q_OBJECT
private slots:
    void failureCounter_data()
    {
        QTest::addColumn<QString>("probes"); // s = success, f = failure
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("count");
        QTest::newRow("fresh") << "" << true << 0;
        QTest::newRow("four failures still ok") << "ffff" << true << 4;
        QTest::newRow("the fifth turns it") << "fffff" << false << 5;
        QTest::newRow("count stops at limit + 1") << "ffffffffff" << false << 5;
        QTest::newRow("one success resets") << "ffffffffs" << true << 0;
        QTest::newRow("failures after a reset count anew") << "fffffsffff" << true << 4;
        QTest::newRow("interleaved never turns") << "ffffsffffsffff" << true << 4;
    }
    void failureCounter()
    {
        QFETCH(QString, probes);
        QFETCH(bool, ok);
        QFETCH(int, count);
        FailureCounter counter(ConnectThread::FAILURE_LIMIT);
        for (QChar c : probes)
            counter.record(c == 's');
        QCOMPARE(counter.isOk(), ok);
        QCOMPARE(counter.count(), count);
    }

    void threadProbesAndTurnsAfterFiveFailures()
    {
        auto *probe = new ScriptedNetworkProbe(false);
        ConnectThread thread{std::unique_ptr<NetworkProbe>(probe)};
        QVERIFY(thread.isNetworkOk()); // usable before the first probe
        thread.start();
        QTRY_VERIFY_WITH_TIMEOUT(probe->probeCount() >= 5, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!thread.isNetworkOk(), 30000);
        probe->setAnswer(true);
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNetworkOk(), 20000);
        thread.stop();
        QVERIFY(thread.wait(20000));
    }

    void stopEndsTheLoopDuringItsPause()
    {
        auto *probe = new ScriptedNetworkProbe(true);
        ConnectThread thread{std::unique_ptr<NetworkProbe>(probe)};
        thread.start();
        QTRY_VERIFY_WITH_TIMEOUT(probe->probeCount() >= 1, 20000);
        thread.stop();
        QVERIFY(thread.wait(20000));
        const int probes = probe->probeCount();
        QTest::qWait(600);
        QCOMPARE(probe->probeCount(), probes);
    }

    void aProbeInterruptedByStopIsNotCounted()
    {
        auto *probe = new ScriptedNetworkProbe(false);
        ConnectThread thread{std::unique_ptr<NetworkProbe>(probe), 0};
        probe->setBlocking(true);
        thread.start();
        QTRY_VERIFY_WITH_TIMEOUT(probe->isBlocked(), 20000);
        thread.stop();
        probe->setBlocking(false);
        QVERIFY(thread.wait(20000));
        QVERIFY(thread.isNetworkOk());
    }

    // A probe whose answer holds until a reported change is not asked again on the cadence
    // once the count is at rest: after a success at once, after failures only once the
    // verdict has turned, so the failure tolerance keeps its timing. A change makes one
    // probe; a stop ends the wait.
    void aProbeThatHoldsItsAnswerWaitsForAChange_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("probesToRest");
        QTest::addColumn<int>("turns");
        QTest::newRow("success rests at once") << true << 1 << 0;
        QTest::newRow("failures keep the cadence until the verdict turns") << false << 5 << 1;
    }
    void aProbeThatHoldsItsAnswerWaitsForAChange()
    {
        QFETCH(bool, answer);
        QFETCH(int, probesToRest);
        QFETCH(int, turns);
        auto *probe = new ScriptedNetworkProbe(answer);
        probe->setHoldsUntilChange(true);
        ConnectThread thread{std::unique_ptr<NetworkProbe>(probe)};
        std::atomic<int> told{0};
        thread.setVerdictListener([&told] { ++told; });
        thread.start();
        QTRY_VERIFY_WITH_TIMEOUT(probe->isWaiting(), 20000);
        QCOMPARE(probe->probeCount(), probesToRest);
        QCOMPARE(thread.isNetworkOk(), answer);
        QCOMPARE(told.load(), turns);
        QTest::qWait(600); // longer than two probe intervals
        QCOMPARE(probe->probeCount(), probesToRest);

        probe->setAnswer(true);
        probe->reportChange();
        QTRY_COMPARE_WITH_TIMEOUT(probe->probeCount(), probesToRest + 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNetworkOk(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(told.load(), 2 * turns, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(probe->isWaiting(), 20000);
        thread.stop();
        QVERIFY(thread.wait(20000));
    }

    // The system probe without a host to look up rests between kernel reports, and a stop
    // wakes it (its rest is far longer than the wait here).
    void theSystemProbeRestsAndStops()
    {
        auto probe = makeSystemNetworkProbe(QString());
        std::atomic<bool> cancel{false};
        probe->probe(cancel);
        QVERIFY(probe->answerHoldsUntilChange());
        ConnectThread thread{std::move(probe)};
        thread.start();
        QTest::qWait(300);
        thread.stop();
        QVERIFY(thread.wait(20000));

        // With a name to look up, each probe asks again.
        if (!linuxnet::hasUsableInterface())
            QSKIP("no usable network interface here: the lookup is never made");
        auto withHost = makeSystemNetworkProbe("localhost");
        QVERIFY(withHost->probe(cancel));
        QVERIFY(!withHost->answerHoldsUntilChange());
    }

    void lookupOfLocalhostResolves()
    {
        std::atomic<bool> cancel{false};
        QVERIFY(linuxnet::resolves("localhost", 20000, cancel));
    }

    void lookupGivesUpWhenCancelled()
    {
        // A cancelled lookup answers at once, whatever the resolver does with the name.
        std::atomic<bool> cancel{true};
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!linuxnet::resolves("probe.velor.invalid", 60000, cancel));
        QVERIFY(clock.elapsed() < 30000);
    }

    void lookupOfAnInvalidNameFails()
    {
        std::atomic<bool> cancel{false};
        QVERIFY(!linuxnet::resolves("no-such-host.invalid", 20000, cancel));
    }

    // The probe host from services.ini: a missing and an unusable value are told apart, and
    // the log names the key, never the value.
    void probeHostFromTheConfiguration_data()
    {
        QTest::addColumn<QString>("value"); // empty: no key
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("logged");
        QTest::newRow("missing") << "" << "" << "is missing";
        QTest::newRow("name and port") << "probe.example.test:443" << "probe.example.test" << "";
        QTest::newRow("user part") << "secret@probe.example.test" << "" << "not a host";
        QTest::newRow("space") << "probe secret" << "" << "not a host";
    }
    void probeHostFromTheConfiguration()
    {
        QFETCH(QString, value);
        QFETCH(QString, host);
        QFETCH(QString, logged);
        QSettings s(ServiceConfig::filePath(), QSettings::IniFormat);
        if (value.isEmpty())
            s.remove(PROBE_HOST_KEY);
        else
            s.setValue(PROBE_HOST_KEY, value);
        s.sync();
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &m) {
            if (type == QtWarningMsg)
                warnings << m;
        });
        const QString got = configuredProbeHost();
        qInstallMessageHandler(previous);
        QCOMPARE(got, host);
        if (logged.isEmpty()) {
            QCOMPARE(warnings, QStringList());
            return;
        }
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].contains(PROBE_HOST_KEY) && warnings[0].contains(logged) && !warnings[0].contains("secret"),
                 qPrintable(warnings[0]));
    }

    // The probe reads the interfaces once, then only when the kernel reports a change.
    void interfacesAreReadOnlyAfterAChange()
    {
        int reads = 0;
        linuxnet::InterfaceWatch watch([&reads] {
            ++reads;
            return true;
        });
        for (int i = 0; i < 20; ++i)
            QVERIFY(watch.usable());
        QCOMPARE(reads, 1);

        // A change: in a network namespace of its own the child brings "lo" up.
        QProcess child;
        child.start("unshare", {"-n", QCoreApplication::applicationFilePath(), "--watch-change"});
        if (!child.waitForFinished(20000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() > 1)
            QSKIP("cannot make a network namespace here (unshare -n needs privileges)");
        QCOMPARE(child.exitCode(), 0);
    }

    void onlyLoopbackMeansNoNetwork()
    {
        // In a network namespace of its own a process sees only "lo": no usable interface,
        // so the system probe fails without a name lookup.
        QProcess child;
        child.start("unshare", {"-n", QCoreApplication::applicationFilePath(), "--probe"});
        if (!child.waitForFinished(20000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() > 1)
            QSKIP("cannot make a network namespace here (unshare -n needs privileges)");
        QCOMPARE(child.exitCode(), 1);
    }
};

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--probe") == 0) {
        std::atomic<bool> cancel{false};
        return linuxnet::hasUsableInterface() || makeSystemNetworkProbe(QString())->probe(cancel) ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--watch-change") == 0) {
        linuxnet::InterfaceWatch watch;
        watch.usable();
        watch.usable();
        if (watch.reads() != 1)
            return 1;
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq request{};
        std::strcpy(request.ifr_name, "lo");
        if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &request) != 0)
            return 3;
        request.ifr_flags |= IFF_UP;
        if (ioctl(fd, SIOCSIFFLAGS, &request) != 0)
            return 3;
        // The report wakes a waiter (no wake descriptor: -1 is ignored by poll).
        if (!watch.waitForChange(-1, 20000))
            return 1;
        for (int i = 0; i < 200 && watch.reads() < 2; ++i) {
            watch.usable();
            usleep(10 * 1000);
        }
        return watch.reads() == 2 ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    TestConnectThread test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_connect_thread.moc"
