// MainWindow's construction and network tick: every connection made, first-run defaults, machine identity, probe thread life.
#include "controller_fixture.h"
#include "message_log.h"
#include "controller/checked_connect.h"
#include "controller/connect_thread.h"
#include "core/global_state.h"
#include "controller/mainwindow.h"
#include "platform/fake/scripted_network_probe.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "platform/system_info.h"
#include "ui/track_cursor_widget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>
#include <thread>
#include <unistd.h>

using std::string;

// Signals declared with "string" as the recognize threads declare theirs.
class StringSender : public QObject {
    Q_OBJECT
signals:
    // moc stores the parameter type as it is spelled here, "string", so a queued delivery that
    // looks its argument type up by name looks for that spelling and not for "std::string".
    void sent(string text, int code);
};
class StringReceiver : public QObject {
    Q_OBJECT
public:
    // Written by the slot and read by the test, both in the receiver's own thread, so it needs no
    // lock.
    std::string got;
public slots:
    void take(string text, int) { got = text; }
};

namespace {

// A probe thread that is driven by hand: it never runs, each tick's verdict is the last
// probe (failure limit 0).
struct HandDrivenProbe {
    // Both pointers only observe: the thread owns the probe through its unique_ptr, so neither may
    // be used once the thread has been destroyed.
    ScriptedNetworkProbe *probe = nullptr;
    ConnectThread *thread = nullptr;
};

// The factory keeps the address of `hand` and fills it in when it is called, so the struct has to
// be declared before the window and outlive it. Until the factory has run, both of its pointers
// are null.
ControllerParts partsWith(HandDrivenProbe *hand)
{
    ControllerParts parts;
    parts.startWorkers = false;
    parts.makeConnectThread = [hand] {
        // The raw pointer is noted before the unique_ptr takes the probe over; it is the test's
        // way to change the answers later.
        hand->probe = new ScriptedNetworkProbe(true);
        hand->thread = new ConnectThread(std::unique_ptr<NetworkProbe>(hand->probe), 0);
        return hand->thread;
    };
    return parts;
}

// A file that cannot be opened gives an empty array, the same as an empty file. Comparisons before
// and after a start therefore mean something only when the file is known to have content.
QByteArray settingsBytes()
{
    QFile f(dataFilePath("setting.ini"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each case builds a real MainWindow from ControllerParts, which decides what components the
// window gets, and then looks at what it left behind: settings bytes, log lines, signals, the
// toast or the tray icon. Windows often sit in an inner scope so that their destruction is part of
// what is tested.
class TestController : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and before every data row. The settings file,
    // the failed-connection list, the global state and the toast instance are shared by the
    // process, so what one row leaves there would otherwise decide the next row's result.
    void init()
    {
        QFile::remove(dataFilePath("setting.ini"));
        clearFailedConnections();
        resetGlobalState();
        TrackCursorWidget::resetInstance();
    }

    // The probe thread and the tray icon are both supplied, so that the window has these parts to
    // connect as well. The list was emptied in init(), so an entry found here comes from this
    // construction.
    void everyConnectionIsMade()
    {
        HandDrivenProbe hand;
        ControllerParts parts = partsWith(&hand);
        parts.trayIcon = true;
        MainWindow w(parts);
        QCOMPARE(failedConnections(), QStringList());
    }

    // SIGNAL and SLOT are plain strings checked at run time, so a wrong signature compiles. One
    // attempt names a signal that QTimer does not have and the other has no sender; both must
    // return false and leave an entry, the first of them naming class and signature.
    void aMisspelledConnectionIsRecorded()
    {
        QTimer timer;
        QVERIFY(!checkedConnect(&timer, SIGNAL(timeout(int)), &timer, SLOT(start())));
        QVERIFY(!checkedConnect(nullptr, SIGNAL(timeout()), &timer, SLOT(start())));
        QCOMPARE(failedConnections().size(), 2);
        QVERIFY(failedConnections().first().contains("QTimer::timeout(int)"));
    }

    void firstRunWritesTheDefaultsAndASecondStartNothing()
    {
        {
            // The braces matter: with parentheses, `MainWindow w(ControllerParts())` would declare
            // a function and construct nothing.
            MainWindow w{ControllerParts()};
        }
        QSettings ini(dataFilePath("setting.ini"), QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        QStringList expectedKeys{"is_ini_exist"};
        QCOMPARE(ini.value("is_ini_exist").toString(), QString("true"));
        for (const SettingDefault &d : FIRST_RUN_DEFAULTS) {
            QString key = QString::fromLatin1(d.key);
            // QSettings drops a leading slash from a key, and allKeys() lists it without one. The
            // expected name is trimmed the same way, or the list comparison below would fail on
            // spelling alone.
            if (key.startsWith('/'))
                key.remove(0, 1);
            expectedKeys << key;
            // Booleans are compared as the words "true" and "false", since an ini file holds text.
            const QString expected = d.isBool ? QString(d.boolValue ? "true" : "false") : QString::fromUtf8(d.textValue);
            QCOMPARE(ini.value(key).toString(), expected);
        }
        // Both lists are sorted because only their content matters. Comparing whole lists also
        // catches a key that was written without being in the defaults table, which the loop above
        // cannot see.
        QStringList keys = ini.allKeys();
        keys.sort();
        expectedKeys.sort();
        QCOMPARE(keys, expectedKeys);

        // The second start is judged by raw bytes, so even rewriting the same values in another
        // order or format would count as a change.
        const QByteArray before = settingsBytes();
        {
            MainWindow w{ControllerParts()};
        }
        QCOMPARE(settingsBytes(), before);
    }

    void anExistingMarkerKeepsTheUsersValues()
    {
        // The marker is written before the window exists, so the start is not taken for a first
        // run and the defaults are not laid over the user's value.
        writeSettingBool(SettingKey::IniExist, true);
        writeSettingString(SettingKey::MKeyFunction, "backspace");
        const QByteArray before = settingsBytes();
        MainWindow w{ControllerParts()};
        QCOMPARE(settingsBytes(), before);
    }

    // A settings file without its marker (a crash left it unreadable, or the marker was
    // lost) is the user's: it is kept beside itself before the defaults go over it.
    void aSettingsFileWithoutItsMarkerIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("zeros before the values") << QByteArray(64, '\0') + "\n[local]\nui_language=en\n";
        QTest::newRow("marker lost") << QByteArray("[local]\nui_language=en\n[mkey]\nfun=backspace\n");
    }
    void aSettingsFileWithoutItsMarkerIsKeptAside()
    {
        QFETCH(QByteArray, content);
        const QString file = dataFilePath("setting.ini");
        // init() removes setting.ini but not its copy. A copy left by an earlier failed row could
        // otherwise pass for the one this start has to make.
        QFile::remove(file + ".bad");
        {
            // The inner scope closes the file, which flushes it to disk before the window reads
            // it.
            QFile f(file);
            QVERIFY(QDir().mkpath(QFileInfo(file).path()));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        MessageLog::install();
        {
            MainWindow w{ControllerParts()};
        }
        const QStringList log = MessageLog::take();
        // The handler is put back before the checks, because a failed QVERIFY or QCOMPARE returns
        // from the function at once and would leave it installed.
        qInstallMessageHandler(nullptr);
        QFile kept(file + ".bad");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);
        // The copy holds the user's settings, so neither the group nor others may read it.
        QCOMPARE(int(kept.permissions() & (QFile::ReadGroup | QFile::ReadOther)), 0);
        QVERIFY2(log.filter("kept as " + file + ".bad before the first-run defaults").size() == 1,
                 qPrintable(log.join('\n')));
        // The marker is in place again after the defaults were written, so the next start is not a
        // first run.
        QVERIFY(readSettingBool(SettingKey::IniExist));
        QFile::remove(file + ".bad");
    }

    // Settings that cannot be saved are lost at every change, and every start is a first run:
    // the log and one toast say so.
    void settingsThatCannotBeSavedAreTold_data()
    {
        QTest::addColumn<QString>("block");
        QTest::newRow("the data folder is a file") << "folder is a file";
        QTest::newRow("setting.ini is a folder") << "file is a folder";
        QTest::newRow("the data folder is read-only") << "read-only folder";
    }
    void settingsThatCannotBeSavedAreTold()
    {
        QFETCH(QString, block);
        // Permission bits do not stop root, so this row could not produce the failure it needs; it
        // is skipped instead of failing.
        if (block == "read-only folder" && geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        const QByteArray ownConfig = qgetenv("XDG_CONFIG_HOME");
        // Each row gets a folder of its own named after its tag, with spaces turned into dashes,
        // for example "blocked-setting.ini-is-a-folder". One row's obstacle thus cannot affect
        // another.
        const QString config = qEnvironmentVariable("TMPDIR") + "/blocked-" + QString(QTest::currentDataTag()).replace(' ', '-');
        QVERIFY(QDir().mkpath(config));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        const QString folder = config + "trelvin2022";
        if (block == "folder is a file") {
            QFile f(folder);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(folder));
            if (block == "file is a folder")
                QVERIFY(QDir().mkpath(folder + "/setting.ini"));
            else
                QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
        MessageLog::install();
        QString shown;
        {
            MainWindow w{ControllerParts()};
            TrackCursorWidget *toast = TrackCursorWidget::instance();
            // The toast is read while the window still lives. A hidden toast gives an empty
            // string, so the comparison below fails for a toast that was not shown as well as for
            // a wrong text.
            shown = toast->isVisible() ? toast->text() : QString();
        }
        const QStringList log = MessageLog::take();
        qInstallMessageHandler(nullptr);
        // The environment belongs to the whole process, so it is restored before the first check
        // can return early; the following tests then use their own settings folder again.
        qputenv("XDG_CONFIG_HOME", ownConfig);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(shown, QString("Your settings cannot be saved: the settings folder is not writable."));
        QVERIFY2(log.filter("settings cannot be saved:").size() == 1, qPrintable(log.join('\n')));
    }

    void machineIdentity_data()
    {
        QTest::addColumn<QString>("cpu");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("cpuShown");
        QTest::addColumn<QString>("macShown");
        QTest::newRow("both read") << "BFEBFBFF000906EA" << "52:54:00:12:34:56" << "BFEBFBFF000906EA" << "52:54:00:12:34:56";
        QTest::newRow("none read") << "" << "" << "123456" << "123456";
        QTest::newRow("only the cpu") << "178BFBFF00A50F00" << "" << "178BFBFF00A50F00" << "123456";
    }
    // An empty reading is replaced by "123456", separately for each value: in the last row the
    // processor id is shown as read while the missing address falls back.
    void machineIdentity()
    {
        QFETCH(QString, cpu);
        QFETCH(QString, mac);
        QFETCH(QString, cpuShown);
        QFETCH(QString, macShown);
        ControllerParts parts;
        parts.readCpuProcessorId = [cpu] { return cpu; };
        parts.readMacAddress = [mac] { return mac; };
        MainWindow w(parts);
        QCOMPARE(w.cpuId(), cpuShown);
        QCOMPARE(w.macAddress(), macShown);
    }

    void theProgramReadsTheMachinesIdentity()
    {
        // Starts from the program's own parts so that the real readers are used, then takes away
        // what the test does not need.
        ControllerParts parts = ControllerParts::real();
        parts.makeConnectThread = nullptr;
        parts.trayIcon = false;
        parts.dockMenu = false; // it would bind the single-instance port
        MainWindow w(parts);
        const QString cpu = readCpuProcessorId();
        // The reader is called again and the same fallback applied, so the test also passes on a
        // machine where the value cannot be read.
        QCOMPARE(w.cpuId(), cpu.isEmpty() ? QString("123456") : cpu);
        const QString mac = readMacAddress();
        QCOMPARE(w.macAddress(), mac.isEmpty() ? QString("123456") : mac);
    }

    void bluetoothLeFollowsTheCapability()
    {
        ControllerParts parts;
        QVERIFY(ControllerParts::real().bluetoothLeAvailable);
        parts.bluetoothLeAvailable = false;
        MainWindow without(parts);
        QVERIFY(!without.bluetoothLeAvailable());
        parts.bluetoothLeAvailable = true;
        MainWindow with(parts);
        QVERIFY(with.bluetoothLeAvailable());
    }

    void stdStringTravelsBetweenThreads()
    {
        MainWindow w{ControllerParts()};
        // Without this registration Qt cannot copy a "string" argument into a queued event, and it
        // drops the call with only a warning.
        QVERIFY(QMetaType::type("string") != QMetaType::UnknownType);
        StringSender sender;
        StringReceiver receiver;
        connect(&sender, &StringSender::sent, &receiver, &StringReceiver::take, Qt::QueuedConnection);
        std::thread t([&] { emit sender.sent(string("文本 text"), 11); });
        // The thread has ended but the slot has not run yet: the call waits as an event in the
        // receiver's thread and is delivered when the next line lets the event loop run.
        t.join();
        QTRY_COMPARE_WITH_TIMEOUT(receiver.got, std::string("文本 text"), 30000);
    }

    void temporaryFolderAndItsBanner()
    {
        const QString log = MainWindow::tempFolder() + "/pomrel_log.txt";
        QVERIFY(MainWindow::tempFolder().endsWith("/trevanta_tmp"));
        // Private to this user: nobody else can make it first or look inside.
        const QFileInfo folder(MainWindow::tempFolder());
        QCOMPARE(folder.ownerId(), uint(getuid()));
        // Masks out the owner's bits and expects nothing to remain. The User flags are masked too,
        // because Qt reports the current user's rights separately from the owner's.
        QCOMPARE(folder.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                          | QFile::WriteUser | QFile::ExeUser),
                 QFile::Permissions());
        // With no log present, the first start has to create it, and the banner must then be its
        // entire content.
        QFile::remove(log);
        {
            MainWindow w{ControllerParts()};
        }
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("Pomrel Logs\n\n"));
        f.close();
        // A line is appended as the running program would do it. After the second start it must
        // still be the end of the file, so that start neither empties the log nor adds a banner
        // after the line.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write("a line of the program\n");
        f.close();
        {
            MainWindow w{ControllerParts()};
        }
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().endsWith("a line of the program\n"));
    }

    // Without a tray host the program would run unseen: it says so in the log.
    void aMissingTrayIsLogged()
    {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable()); // a bare Xvfb has no tray host
        // A message handler is a plain function pointer, so the lambda cannot capture; a static
        // list can be reached without capturing. It outlives the function, hence the clear().
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &m) {
            if (type == QtWarningMsg)
                warnings << m;
        });
        {
            ControllerParts parts;
            parts.trayIcon = true;
            MainWindow w(parts);
            QVERIFY(w.trayIcon());
        }
        qInstallMessageHandler(previous);
        QVERIFY2(warnings.filter("no system tray").size() == 1, qPrintable(warnings.join('\n')));
    }

    void theAiPageIsAskedForOnceAfterStartUp()
    {
        MainWindow w{ControllerParts()};
        QSignalSpy open(&w, &MainWindow::OpenAIMainActionSignal);
        QVERIFY(open.wait(20000));
        // The first wait ends at the first signal; this further pause gives a repeated one time to
        // arrive before the count is checked.
        QTest::qWait(1200);
        QCOMPARE(open.count(), 1);
    }

    // Each character of `ticks` is one network tick: u = usable, d = not.
    void connectOnTime_data()
    {
        QTest::addColumn<QString>("ticks");
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("meeting");
        // Only the first verdict and each turn are announced: "uudduu" gives 1 at tick one, 0 at
        // tick three and 1 at tick five, thus "101".
        QTest::addColumn<QString>("announced"); // the signal_networkstate values, 1/0
        QTest::addColumn<int>("toasts");        // network toasts shown
        QTest::addColumn<int>("resumes");       // StartStopMeetingSignal(true)
        QTest::addColumn<QString>("icon");      // tray icon at the end

        QTest::newRow("up, no device") << "uuu" << false << false << "1" << 0 << 0 << "offline";
        QTest::newRow("up, device") << "uuu" << true << false << "1" << 0 << 0 << "online";
        QTest::newRow("down at start") << "ddd" << false << false << "0" << 1 << 0 << "offline";
        QTest::newRow("down at start, device") << "ddd" << true << false << "0" << 1 << 0 << "offline";
        // The icon needs both the network and a device. This row ends online, while the next one
        // has the same ticks without a device and stays offline.
        QTest::newRow("lost and back, device") << "uudduu" << true << false << "101" << 1 << 0 << "online";
        QTest::newRow("lost and back, no device") << "uudduu" << false << false << "101" << 1 << 0 << "offline";
        QTest::newRow("back during a meeting") << "dduu" << true << true << "01" << 1 << 1 << "online";
        QTest::newRow("meeting, up from the start") << "uu" << true << true << "1" << 0 << 1 << "online";
        // Each turn counts: five announcements, a toast for each of the two losses, and a resume
        // for each of the three ups, the first one included.
        QTest::newRow("flapping during a meeting") << "ududu" << false << true << "10101" << 2 << 3 << "offline";
    }
    // Replays the row tick by tick and collects what the window announces. The spies are created
    // after construction, so they count only what the ticks cause.
    void connectOnTime()
    {
        QFETCH(QString, ticks);
        QFETCH(bool, device);
        QFETCH(bool, meeting);
        QFETCH(QString, announced);
        QFETCH(int, toasts);
        QFETCH(int, resumes);
        QFETCH(QString, icon);

        HandDrivenProbe hand;
        ControllerParts parts = partsWith(&hand);
        parts.trayIcon = true;
        MainWindow w(parts);
        w.findChild<QTimer *>("networkTimer")->stop(); // the test makes the ticks
        MainWindowTestPeer::setDevicePresent(w, device);
        MainWindowTestPeer::setMeetingActive(w, meeting);
        QSignalSpy state(&w, &MainWindow::signal_networkstate);
        QSignalSpy meetingSpy(&w, &MainWindow::StartStopMeetingSignal);
        TrackCursorWidget *toast = TrackCursorWidget::instance();

        int toastCount = 0;
        for (QChar tick : ticks) {
            const bool up = tick == 'u';
            // The order matters: the answer is set, the probe turns it into the thread's verdict,
            // the toast of the previous tick is cleared, and only then does the tick run. A toast
            // visible afterwards was therefore shown by this tick.
            hand.probe->setAnswer(up);
            hand.thread->probeOnce();
            toast->ShowStatus(QString(), false, 0);
            w.ConnectOnTime();
            QCOMPARE(isNetworkConnected(), up); // mirrored on every tick
            if (toast->isVisible()) {
                QCOMPARE(toast->text(), QString("Please check your network connection."));
                QVERIFY(toast->isHidePending());
                ++toastCount;
            }
        }
        QString got;
        for (const QList<QVariant> &args : state)
            got += args.at(0).toBool() ? '1' : '0';
        QCOMPARE(got, announced);
        QCOMPARE(toastCount, toasts);
        QCOMPARE(meetingSpy.count(), resumes);
        for (const QList<QVariant> &args : meetingSpy)
            QCOMPARE(args.at(0).toBool(), true);
        // QIcon has no equality operator; copies of one icon share a cache key, so equal keys mean
        // the tray shows that very icon.
        const qint64 key = w.trayIcon()->icon().cacheKey();
        QCOMPARE(key, icon == "online" ? w.onlineIcon().cacheKey() : w.offlineIcon().cacheKey());
    }

    // The verdict is mirrored a second after start, then whenever it turns (no tick polls it).
    void theVerdictIsMirroredWhenItTurns()
    {
        HandDrivenProbe hand;
        MainWindow w(partsWith(&hand));
        QSignalSpy state(&w, &MainWindow::signal_networkstate);
        // wait() succeeds only for a signal emitted while it is waiting, so the verdict must
        // arrive through the event loop and not during construction.
        QVERIFY(state.wait(20000));
        QCOMPARE(state.takeFirst().at(0).toBool(), true);
        QVERIFY(!w.findChild<QTimer *>("networkTimer")->isActive());
        // Starts with false because the verdict is true at this point; each step is then a real
        // turn. takeFirst() empties the spy, so the next value is again the first.
        for (bool up : {false, true}) {
            hand.probe->setAnswer(up);
            hand.thread->probeOnce();
            QVERIFY(state.wait(20000));
            QCOMPARE(state.takeFirst().at(0).toBool(), up);
            QCOMPARE(isNetworkConnected(), up);
        }
    }

    void withoutAProbeTheTickDoesNothing()
    {
        MainWindow w{ControllerParts()};
        QVERIFY(!w.connectThread());
        QVERIFY(!w.trayIcon());
        // Set to true beforehand so that a tick which wrongly cleared the state would be noticed.
        setNetworkConnected(true);
        QSignalSpy state(&w, &MainWindow::signal_networkstate);
        w.ConnectOnTime();
        QCOMPARE(state.count(), 0);
        QVERIFY(isNetworkConnected());
        QVERIFY(w.shutdownWorkers());
    }

    // Here the thread really runs. The QPointer turns null when the thread object is destroyed,
    // which makes it possible to see that the window deleted it; `probe` goes with the thread and
    // must not be touched after the inner scope.
    void runningProbeThreadIsStoppedAndJoined()
    {
        auto *probe = new ScriptedNetworkProbe(true);
        QPointer<ConnectThread> thread;
        ControllerParts parts;
        parts.makeConnectThread = [&] { return thread = new ConnectThread(std::unique_ptr<NetworkProbe>(probe)); };
        {
            MainWindow w(parts);
            QVERIFY(thread && thread->isRunning());
            // Waits for a first probe so that the window is destroyed while the thread is inside
            // its loop, not before it got there.
            QTRY_VERIFY_WITH_TIMEOUT(probe->probeCount() > 0, 20000);
        }
        QVERIFY(thread.isNull()); // joined and destroyed with the controller
    }
};

QTEST_MAIN(TestController)
#include "test_controller.moc"
