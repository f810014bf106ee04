// Ending the program through ExitApp: the loop ends with workers blocked or absent, the dock menu and probe are cleaned up, the Bluetooth watcher ends mid-attempt before its kit goes, curl waits.
#include "ble_mouse.h"
#include "controller_fixture.h"
#include "device/ble_check_wcl_thread.h"
#include "controller/connect_thread.h"
#include "core/curl_global.h"
#include "controller/mainwindow.h"
#include "platform/fake/scripted_network_probe.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

// Every case runs the application's own event loop and ends it through ExitApp, as the
// program does; a watchdog ends a loop that ExitApp failed to end (exit code 99).
class TestControllerExit : public QObject {
    Q_OBJECT

    static int runUntilExit(MainWindow &w, bool callExitApp = true)
    {
        if (callExitApp)
            QTimer::singleShot(0, &w, &MainWindow::ExitApp);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(30000);
        return QCoreApplication::exec();
    }

private slots:
    void exitEndsTheLoopWhileAWorkerIsBlocked()
    {
        auto *probe = new ScriptedNetworkProbe(true);
        probe->setBlocking(true); // a probe that never returns by itself, like a stuck read
        ConnectThread *thread = nullptr;
        ControllerParts parts;
        parts.workerStopTimeoutMs = 300;
        parts.makeConnectThread = [&] { return thread = new ConnectThread(std::unique_ptr<NetworkProbe>(probe)); };
        auto *w = new MainWindow(parts);
        QTRY_VERIFY_WITH_TIMEOUT(probe->isBlocked(), 20000);

        QCOMPARE(runUntilExit(*w), 0);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!w->shutdownWorkers()); // reported, not waited for beyond its bound
        delete w;                       // and the controller goes without destroying it
        QVERIFY(clock.elapsed() < 20000);
        QVERIFY(thread->isRunning());

        probe->setBlocking(false); // the stop request was kept: the loop ends by itself
        QVERIFY(thread->wait(20000));
        delete thread;
    }

    void exitWithEveryComponentAbsent()
    {
        MainWindow w{ControllerParts()};
        QCOMPARE(runUntilExit(w), 0);
        QVERIFY(w.shutdownWorkers());
    }

    void exitDeletesTheDockMenuAndStopsTheProbe()
    {
        auto *probe = new ScriptedNetworkProbe(true);
        QPointer<ConnectThread> thread;
        ControllerParts parts;
        parts.trayIcon = true;
        parts.makeConnectThread = [&] { return thread = new ConnectThread(std::unique_ptr<NetworkProbe>(probe)); };
        MainWindow w(parts);
        QPointer<QWidget> menu = new QWidget;
        MainWindowTestPeer::setDockMenu(w, menu);
        QTRY_VERIFY_WITH_TIMEOUT(probe->probeCount() > 0, 20000);
        // Through the tray's "Exit program", as the user ends the program.
        QAction *exitItem = nullptr;
        for (QAction *a : w.findChildren<QAction *>())
            if (a->text() == "Exit program")
                exitItem = a;
        QVERIFY(exitItem);
        QTimer::singleShot(0, exitItem, &QAction::trigger);
        QCOMPARE(runUntilExit(w, false), 0);
        QVERIFY(menu.isNull());
        QVERIFY(thread->wait(20000)); // asked to stop by ExitApp itself
        QVERIFY(w.shutdownWorkers());
        QVERIFY(thread.isNull());
    }

    // The watcher waits for a kit that never answers its connect (up to a long deadline):
    // ExitApp's stop ends that wait at once, and the kit is kept until the watcher has ended.
    void exitEndsTheBluetoothWatcherMidAttempt()
    {
        QPointer<platform::ScriptedBleKit> kit;
        ControllerParts parts;
        parts.openBluetoothManager = [&] {
            kit = new platform::ScriptedBleKit;
            blemouse::scriptMouse(*kit);
            kit->stateAfter.clear(); // connecting never ends
            return kit.data();
        };
        auto *w = new MainWindow(parts);
        BleCheckWclThread *watcher = w->bleLink();
        QVERIFY(watcher && kit);
        QTRY_VERIFY_WITH_TIMEOUT(!kit->connects.isEmpty(), 20000);
        QVERIFY(watcher->isRunning());

        QCOMPARE(runUntilExit(*w), 0);
        QVERIFY(watcher->wait(10000)); // well before the attempt's 30 s deadline
        QVERIFY(kit);
        QVERIFY(w->shutdownWorkers());
        QCOMPARE(w->bleLink(), nullptr);
        delete w;
        QVERIFY(kit.isNull());
    }

    void curlCleanupWaitsForARunningTransfer()
    {
        curlGlobalInit();
        std::promise<void> release;
        std::promise<void> holding;
        std::thread transfer([&] {
            CurlTransferGuard guard;
            holding.set_value();
            release.get_future().wait();
        });
        holding.get_future().wait();
        QCOMPARE(activeCurlTransfers(), 1);
        QVERIFY(!curlGlobalCleanupWhenIdle(200)); // not cleaned under a transfer
        std::thread finisher([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            release.set_value();
        });
        QVERIFY(curlGlobalCleanupWhenIdle(30000)); // cleaned once it has ended
        transfer.join();
        finisher.join();
        QCOMPARE(activeCurlTransfers(), 0);
    }
};

QTEST_MAIN(TestControllerExit)
#include "test_controller_exit.moc"
