// The tray menu and icon rows, the start-at-login toggle, the update check's outcomes with the hand-off to the updater (started first, by full path, the program ending only then), one check at a time, an exit during a check, and the interface language switch.
#include "controller/main_menu_widget.h"
#include "controller_fixture.h"
#include "core/curl_global.h"
#include "core/setting_keys.h"
#include "fake_ai_window.h"
#include "message_log.h"
#include "platform/fake/recording_launcher.h"
#include "platform/system_info.h"
#include "update_fixture.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTranslator>
#include <QSignalSpy>

using namespace controllertest;

namespace {
const QString kQuitLine = QStringLiteral("<<<<< MainWindow::quit()");
const QString kFailed = QStringLiteral("Update|The software update failed. Please check your network and try again.");
const QString kLatest = QStringLiteral("Update|It is already the latest version now!");

QByteArray manifest(const char *version)
{
    return QByteArray(R"({"latestVersion":")") + version + R"(","changelog":"x","mandatory":true,"downloadUrl":[]})";
}

// A controller with tray, dock (over a fake AI window) and recording message boxes, started
// as a later run whose interface language has no catalog, so texts are the source texts.
struct TrayController {
    FakePort *port = new FakePort;
    QStringList boxes;
    std::unique_ptr<MainWindow> window;

    // timeoutMs: the check's transfer limit, by default far above what a check takes on a
    // loaded machine.
    explicit TrayController(const QString &manifestUrl = QString(), int timeoutMs = 60000, bool firstRun = false)
    {
        if (!firstRun) {
            writeSettingBool(SettingKey::IniExist, true);
            writeSettingString(SettingKey::UiLanguage, "none");
        }
        ControllerParts parts = partsWithProbe();
        parts.trayIcon = true;
        parts.uiLanguageAtStart = true;
        parts.dockMenu = true;
        parts.makeAiWindow = [this] { return port; };
        parts.updateManifestUrl = manifestUrl;
        parts.updateCheckTimeoutMs = timeoutMs;
        parts.showInformationBox = [this](const QString &t, const QString &x) { boxes << t + "|" + x; };
        parts.showWarningBox = [this](const QString &t, const QString &x) { boxes << "warning:" + t + "|" + x; };
        window = std::make_unique<MainWindow>(parts);
    }
    QList<QAction *> actions() const { return window->trayIcon()->contextMenu()->actions(); }
    // The tray items, the tooltip, the window title and the dock's button.
    QStringList texts() const
    {
        QStringList out;
        for (QAction *a : actions())
            out << a->text();
        out << window->trayIcon()->toolTip() << window->windowTitle()
            << MainMenuWidget::instance()->findChild<QPushButton *>()->text();
        return out;
    }
};

// The catalog main installs beneath the language switch's.
struct MainCatalog {
    QTranslator translator;
    MainCatalog()
    {
        if (translator.load(QStringLiteral(":/res/translations/pomrel_zh.qm")))
            QCoreApplication::installTranslator(&translator);
    }
    ~MainCatalog() { QCoreApplication::removeTranslator(&translator); }
};

const QStringList kEnglish{"Open the intelligent voice", "Check for update", "Automatic startup", "Exit program",
                           "AI intelligent voice", "MainWindow", "Home"};

QStringList startDetachedCalls(const RecordingLauncher &launcher)
{
    QStringList out;
    for (const RecordingLauncher::Call &c : launcher.calls())
        out << c.kind + " " + c.target + " " + c.args.join(' ');
    return out;
}
} // namespace

class TestTrayUpdate : public QObject {
    Q_OBJECT
    UpdateServerFixture m_fixture;

private slots:
    void initTestCase()
    {
        curlGlobalInit();
        const QString error = m_fixture.setUp();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        MessageLog::install();
    }
    void init()
    {
        resetControllerState();
        MessageLog::take();
    }

    void theTrayMenuAndItsRows()
    {
        TrayController c;
        QCOMPARE(failedConnections(), QStringList());
        QStringList texts;
        QList<bool> checkable;
        for (QAction *a : c.actions()) {
            texts << a->text();
            checkable << a->isCheckable();
        }
        QCOMPARE(texts, QStringList({"Open the intelligent voice", "Check for update", "Automatic startup", "Exit program"}));
        QCOMPARE(checkable, QList<bool>({false, false, true, false}));
        QCOMPARE(c.window->trayIcon()->toolTip(), QString("AI intelligent voice"));

        QSignalSpy open(c.window.get(), &MainWindow::OpenAIMainActionSignal);
        c.actions().at(0)->trigger(); // 46
        QCOMPARE(open.size(), 1);

        // 50: a single click runs the dock's gate (here: open the page); others do nothing.
        setNetworkConnected(true);
        setUsbConnected(true);
        c.port->calls.clear();
        QSystemTrayIcon *icon = c.window->trayIcon();
        for (auto reason : {QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick})
            emit icon->activated(reason);
        QCOMPARE(c.port->calls, QStringList());
        emit icon->activated(QSystemTrayIcon::Trigger);
        QCOMPARE(c.port->calls, QStringList{"reload"});
    }

    // The item follows the stored entry: one made elsewhere is removed by the next click.
    void startAtLoginFollowsTheEntry()
    {
        const QString app = QCoreApplication::applicationFilePath();
        QVERIFY(setAutoStart(app, true));
        TrayController c;
        QAction *item = c.actions().at(2);
        QVERIFY(item->isChecked());
        item->trigger(); // 48
        QVERIFY(!isAutoStart(app));
        QVERIFY(!QFileInfo::exists(autoStartEntryPath(app)));
        QVERIFY(!item->isChecked());
        item->trigger();
        QVERIFY(isAutoStart(app));
        QVERIFY(item->isChecked());
        QVERIFY(setAutoStart(app, false));
    }

    void outcomes_data()
    {
        QTest::addColumn<int>("checkSuccess");
        QTest::addColumn<int>("needUpdate");
        QTest::addColumn<bool>("mandatory");
        QTest::addColumn<bool>("launcherWorks");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("handedOff");
        QTest::newRow("up to date") << 1 << 0 << false << true << QStringList{kLatest} << false;
        QTest::newRow("check failed") << 0 << 0 << false << true << QStringList{"warning:" + kFailed} << false;
        QTest::newRow("update") << 1 << 1 << false << true << QStringList() << true;
        QTest::newRow("mandatory update") << 1 << 1 << true << true << QStringList() << true;
        QTest::newRow("updater does not start") << 1 << 1 << true << false << QStringList{"warning:" + kFailed}
                                                << false;
        QTest::newRow("other value") << 2 << 1 << false << true << QStringList() << false;
    }
    void outcomes()
    {
        QFETCH(int, checkSuccess);
        QFETCH(int, needUpdate);
        QFETCH(bool, mandatory);
        QFETCH(bool, launcherWorks);
        QFETCH(QStringList, boxes);
        QFETCH(bool, handedOff);
        ScopedRecordingLauncher launcher;
        launcher.setResult(launcherWorks);
        TrayController c(QStringLiteral("https://127.0.0.1:1/m.json"));
        QPointer<MainMenuWidget> dock = MainMenuWidget::instance();
        MessageLog::take();
        c.window->OnCheckUpdateInfoSlot(checkSuccess, needUpdate, mandatory);
        QCOMPARE(c.boxes, boxes);
        const bool tried = checkSuccess == 1 && needUpdate == 1;
        const QString updater = QCoreApplication::applicationDirPath() + "/VelorTrelvinUpdater";
        QCOMPARE(startDetachedCalls(launcher),
                 tried ? QStringList{"startDetached " + updater + " https://127.0.0.1:1/m.json"} : QStringList());
        const QStringList log = MessageLog::take();
        QCOMPARE(log.contains(kQuitLine), handedOff);
        // The program keeps running after a failed start (the dock is still there).
        QCOMPARE(dock.isNull(), handedOff);
    }

    // The tray's check against the update server: the updater gets the address the check used.
    void aNewerReleaseIsHandedToTheUpdater()
    {
        auto server = m_fixture.makeServer();
        server->setResponder([](const LoopbackHttpsServer::Request &) { return LoopbackHttpsServer::Response(200, manifest("4.0.19")); });
        const QString url = UpdateServerFixture::manifestUrl(*server);
        ScopedRecordingLauncher launcher;
        TrayController c(url);
        MessageLog::take();
        c.actions().at(1)->trigger(); // 47
        QVERIFY(QTest::qWaitFor([&] { return !launcher.calls().isEmpty(); }, 30000));
        QCOMPARE(startDetachedCalls(launcher),
                 QStringList{"startDetached " + QCoreApplication::applicationDirPath() + "/VelorTrelvinUpdater " + url});
        QVERIFY(MessageLog::take().contains(kQuitLine));
        QCOMPARE(c.boxes, QStringList());
        QCOMPARE(server->requests().size(), 1);
    }

    // The page's request (relayed by the dock) and the tray's: one check at a time; the
    // next request after the answer starts a new one.
    void oneCheckAtATime()
    {
        auto server = m_fixture.makeServer();
        server->setResponder([](const LoopbackHttpsServer::Request &) {
            return LoopbackHttpsServer::Response(200, manifest("4.0.18"), {}, 15); // dripped: ~1 s
        });
        ScopedRecordingLauncher launcher;
        TrayController c(UpdateServerFixture::manifestUrl(*server));
        emit c.port->bridge_.UpdateSoftwareSignal("{}"); // by way of the dock
        c.actions().at(1)->trigger();
        c.window->OnUpdateSoftwareFromMainWidget("{}");
        QVERIFY(QTest::qWaitFor([&] { return !c.boxes.isEmpty(); }, 30000));
        QTest::qWait(100);
        QCOMPARE(c.boxes, QStringList{kLatest});
        QCOMPARE(server->requests().size(), 1);
        QVERIFY(MessageLog::take().filter("already under way").size() == 2);

        c.actions().at(1)->trigger();
        QVERIFY(QTest::qWaitFor([&] { return c.boxes.size() == 2; }, 30000));
        QCOMPARE(server->requests().size(), 2);
        QCOMPARE(launcher.calls().size(), 0);
    }

    void language_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("en") << "en" << kEnglish;
        QTest::newRow("ja") << "ja"
                            << QStringList{"インテリジェント音声を開く", "アップデートを確認", "自動起動", "プログラムを終了",
                                           "AIインテリジェント音声", "メインウィンドウ", "ホーム"};
        QTest::newRow("ru") << "ru"
                            << QStringList{"Открыть умный голосовой помощник", "Проверить обновления", "Автозапуск",
                                           "Выйти из программы", "ИИ-голосовой помощник", "Главное окно", "Главная"};
    }
    // Through the page's choice (uiLanguageChanged): every text follows, the AI window is retranslated;
    // English shows English although main's Chinese catalog lies beneath.
    void language()
    {
        QFETCH(QString, lang);
        QFETCH(QStringList, texts);
        MainCatalog main;
        TrayController c;
        c.port->calls.clear();
        emit c.port->bridge_.uiLanguageChanged(lang);
        QCOMPARE(c.texts(), texts);
        QCOMPARE(c.port->calls, QStringList{"retranslate"});
    }

    void anUnknownLanguageKeepsTheTexts()
    {
        TrayController c;
        c.window->switchUiLanguage("ja");
        const QStringList before = c.texts();
        MessageLog::take();
        c.window->switchUiLanguage("de");
        QCOMPARE(c.texts(), before);
        const QStringList log = MessageLog::take().filter("switch ui language failed");
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().contains("no catalog for de"), qPrintable(log.first()));
    }

    // One catalog of the controller's at a time: the previous one is removed and deleted.
    void theCurrentCatalogIsReplaced()
    {
        TrayController c;
        c.window->switchUiLanguage("en");
        QPointer<QTranslator> english = MainWindowTestPeer::translator(*c.window);
        QVERIFY(english);
        c.window->switchUiLanguage("ja");
        QVERIFY(english.isNull());
        QVERIFY(MainWindowTestPeer::translator(*c.window));
        QCOMPARE(c.actions().at(3)->text(), QString("プログラムを終了"));
    }

    // The first run writes "zh" and starts in Chinese.
    void theFirstRunIsChinese()
    {
        TrayController c(QString(), 60000, true);
        QCOMPARE(QString::fromStdString(readSettingString(SettingKey::UiLanguage)), QString("zh"));
        QCOMPARE(c.texts(), QStringList({"打开智能语音", "检查更新", "开机自启动", "退出程序", "AI智能语音", "主窗口", "首页"}));
    }

    // A failed transfer is shown, not swallowed.
    void anUnreachableServerShowsTheFailure()
    {
        TrayController c(QStringLiteral("https://127.0.0.1:1/m.json"));
        c.actions().at(1)->trigger();
        QVERIFY(QTest::qWaitFor([&] { return !c.boxes.isEmpty(); }, 30000));
        QCOMPARE(c.boxes, QStringList{"warning:" + kFailed});
    }

    // Ending the program while a check waits on a silent server: the check is stopped and
    // joined, nothing reaches the destroyed controller, libcurl is left idle.
    void exitDuringACheck()
    {
        auto server = m_fixture.makeServer();
        LoopbackHttpsServer::Response silent(200, manifest("4.0.19"));
        silent.stallAfter = 0;
        server->setResponder([silent](const LoopbackHttpsServer::Request &) { return silent; });
        ScopedRecordingLauncher launcher;
        {
            TrayController c(UpdateServerFixture::manifestUrl(*server), 120000);
            c.actions().at(1)->trigger();
            QVERIFY(QTest::qWaitFor([&] { return !server->requests().isEmpty(); }, 30000));
            c.window->ExitApp();
            QVERIFY(c.window->shutdownWorkers());
            QCOMPARE(activeCurlTransfers(), 0);
        }
        QCoreApplication::processEvents();
        QCOMPARE(launcher.calls().size(), 0);
    }
};

QTEST_MAIN(TestTrayUpdate)
#include "test_tray_update.moc"
