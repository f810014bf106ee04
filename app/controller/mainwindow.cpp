#include "controller/mainwindow.h"

#include "asr/xf_recognizer.h"

#include "core/common.h"
#include "controller/connect_thread.h"
#include "platform/capabilities.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "core/temp_folder.h"
#include "ui/show_rec_result_widget.h"
#include "platform/system_info.h"
#include "ui/track_cursor_widget.h"
#include "controller/main_menu_widget.h"
#include "controller/ai_window_port.h"
#include "controller/update_check_thread.h"
#include "web/aimain.h"
#include "web/page_bridge.h"
#include "device/ble_check_wcl_thread.h"
#include "device/usb_check_thread.h"
#include "platform/ble_kit.h"
#include "platform/ble_kit_bluez.h"
#include "recognize/usb_recognize_thread.h"
#include "recognize/ble_recognize_thread.h"
#include "asr/xfrealtimeasr.h"
#include "asr/zk_vesk_asr.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QMetaType>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QTranslator>

namespace {
constexpr int NETWORK_TICK_MS = 1000;
constexpr int OPEN_AI_PAGE_DELAY_MS = 3137;
constexpr int USB_CHECK_TICK_MS = 2024;
constexpr int BLE_CHECK_TICK_MS = 2024;
constexpr int BATTERY_TICK_MS = 30000;
const QString MACHINE_ID_FALLBACK = QStringLiteral("123456");

// A modal box without parent, fixed in size, with one OK button.
void showMessageBox(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.addButton(MainWindow::tr("OK"), QMessageBox::AcceptRole);
    box.exec();
}
} // namespace

ControllerParts ControllerParts::real()
{
    ControllerParts parts;
    parts.makeConnectThread = [] { return new ConnectThread; };
    parts.readCpuProcessorId = [] { return ::readCpuProcessorId(); };
    parts.readMacAddress = [] { return ::readMacAddress(); };
    parts.bluetoothLeAvailable = platform::bluetoothLeAvailable();
    parts.openBluetoothManager = [] { return platform::createBlueZBleKit(); };
    parts.trayIcon = true;
    parts.uiLanguageAtStart = true;
    parts.dockMenu = true;
    parts.pushTriggerUrl = [](const std::string &url) {
        AIMain *window = AIMain::instance();
        return window && window->bridge()->pushTriggerUrl(url);
    };
    parts.showInformationBox = [](const QString &title, const QString &text) {
        showMessageBox(QMessageBox::Information, title, text);
    };
    parts.showWarningBox = [](const QString &title, const QString &text) {
        showMessageBox(QMessageBox::Warning, title, text);
    };
    return parts;
}

MainWindow::MainWindow(QWidget *parent) : MainWindow(ControllerParts::real(), parent) {}

MainWindow::MainWindow(const ControllerParts &parts, QWidget *parent) : QMainWindow(parent), m_parts(parts)
{
    construct();
}

// The construction steps in their order; each component's rows are in the connection table.
void MainWindow::construct()
{
    // Members (the trigger table has loaded its table).
    m_toast = TrackCursorWidget::instance();
    m_onlineIcon = QIcon(QStringLiteral(":/res/logo/%1/plogo.ico").arg(EDITION_NAME));
    m_offlineIcon = QIcon(QStringLiteral(":/res/logo/%1/plogo_dark.ico").arg(EDITION_NAME));

    // The program folder is the current folder (the updater is started from it).
    QDir::setCurrent(QCoreApplication::applicationDirPath());

    // Queued signals carry std::string under the name "string".
    registerStringMetaType();

    // The dictation clients show their texts in the result popup, built here on the GUI
    // thread before the first text can arrive.
    setReplyTextSink(ShowRecResultWidget::postingSink());

    // Machine identity for the device information.
    m_cpuId = m_parts.readCpuProcessorId ? m_parts.readCpuProcessorId() : QString();
    m_macAddress = m_parts.readMacAddress ? m_parts.readMacAddress() : QString();
    if (m_cpuId.isEmpty())
        m_cpuId = MACHINE_ID_FALLBACK;
    if (m_macAddress.isEmpty())
        m_macAddress = MACHINE_ID_FALLBACK;

    // The Bluetooth manager, before the watcher that works through it.
    if (m_parts.bluetoothLeAvailable && m_parts.openBluetoothManager)
        m_bleKit = m_parts.openBluetoothManager();
    if (m_parts.bluetoothLeAvailable && !m_bleKit)
        qInfo() << "no Bluetooth manager: the mouse is read over its USB receiver only";

    createTempFolder();
    initSettingsDefaults();
    initBleCheck();
    initUsbCheck();
    initRecognizeThreads();
    initNetworkProbe();
    initTrayMenu();

    // The battery tick.
    m_batteryTimer = new QTimer(this);
    m_batteryTimer->setObjectName(QStringLiteral("batteryTimer"));
    connectBatteryTimer();
    m_batteryTimer->start(BATTERY_TICK_MS);
    // The meeting client.
    m_meetingClient = new XFRealtimeASR(this);
    connectMeetingClient();

    // The Bluetooth LE road.
    m_bleAvailable = m_parts.bluetoothLeAvailable;

    // The dock menu opens the AI page a moment after start-up.
    QTimer::singleShot(OPEN_AI_PAGE_DELAY_MS, this, [this] { emit OpenAIMainActionSignal(); });

    // The interface language: the page's choice from now on, the stored one at once.
    if (auto *dock = qobject_cast<MainMenuWidget *>(m_dockMenu.data()))
        if (dock->aiWindow() && dock->aiWindow()->bridge())
            connectUiLanguage(dock->aiWindow()->bridge());
    if (m_parts.uiLanguageAtStart)
        switchUiLanguage(QString::fromStdString(readSettingString(SettingKey::UiLanguage)));
    initTriggerAsr();
    initNetworkAndSn();
}

QString MainWindow::tempFolder() { return privateTempFolder(); }

void MainWindow::createTempFolder()
{
    const QString folder = tempFolder();
    if (folder.isEmpty())
        return;
    QFile log(folder + QStringLiteral("/pomrel_log.txt"));
    if (log.exists())
        return;
    if (log.open(QIODevice::ReadWrite | QIODevice::Text))
        log.write("Pomrel Logs\n\n");
}

void MainWindow::initSettingsDefaults()
{
    // A file without the marker may be the user's settings that could not be read: it is
    // kept aside before the defaults go over it, and left alone when it cannot be.
    if (!readSettingBool(SettingKey::IniExist) && keepUnmarkedSettingsFile()) {
        writeSettingBool(SettingKey::IniExist, true);
        writeSettingDefaults(FIRST_RUN_DEFAULTS);
        if (m_parts.uiLanguageAtStart)
            switchUiLanguage(QStringLiteral("zh"));
    }
    // Settings that cannot be saved would be lost at every change and every start would be
    // a first run: the user is told once.
    QString problem = settingsWriteProblem();
    if (problem.isEmpty() && !readSettingBool(SettingKey::IniExist))
        problem = QStringLiteral("the first-run marker did not stay in setting.ini");
    if (!problem.isEmpty()) {
        qWarning().noquote() << "settings cannot be saved:" << problem;
        showStatus(tr("Your settings cannot be saved: the settings folder is not writable."), true, TrackCursorPlain);
    }
}

void MainWindow::initBleCheck()
{
    if (!m_parts.bluetoothLeAvailable || !m_bleKit)
        return;
    if (m_usbCheck && m_usbCheck->IsAlive())
        return;
    m_bleAbsent = 1;
    if (!m_bleCheck) {
        BleCheckWclThread *ble = new BleCheckWclThread(m_bleKit);
        if (m_parts.currentSecsSinceEpoch)
            ble->setClock(m_parts.currentSecsSinceEpoch);
        m_bleCheck = ble;
        adoptWorker(ble, [ble] { ble->stop(); });
    }
    m_bleCheckTimer = new QTimer(this);
    m_bleCheckTimer->setObjectName(QStringLiteral("bleCheckTimer"));
    connectBleLink();
    if (m_parts.startWorkers)
        m_bleCheck->start(QThread::InheritPriority);
    m_bleCheckTimer->start(BLE_CHECK_TICK_MS);
}

void MainWindow::initUsbCheck()
{
    UsbCheckThread *usb = new UsbCheckThread;
    m_usbCheck = usb;
    adoptWorker(usb, [usb] { usb->stop(); });
    m_usbCheckTimer = new QTimer(this);
    m_usbCheckTimer->setObjectName(QStringLiteral("usbCheckTimer"));
    connectUsbLink();
    if (m_parts.startWorkers)
        usb->start(QThread::InheritPriority);
    m_usbAbsent = 1;
    m_usbCheckTimer->start(USB_CHECK_TICK_MS);
}

void MainWindow::initRecognizeThreads()
{
    m_usbRecognize = new UsbRecognizeThread;
    UsbRecognizeThread *usb = m_usbRecognize;
    adoptWorker(usb, [usb] { usb->requestStop(); });
    connectUsbRecognizer();
    if (m_parts.startWorkers)
        usb->start(QThread::InheritPriority);
    if (!m_parts.bluetoothLeAvailable)
        return;
    m_bleRecognize = new BleRecognizeThread;
    BleRecognizeThread *ble = m_bleRecognize;
    adoptWorker(ble, [ble] { ble->requestStop(); });
    connectBleRecognizer();
    if (m_parts.startWorkers)
        ble->start(QThread::InheritPriority);
}

void MainWindow::OnAiWindowStatus(QString text, bool autoHide, int kind) { showStatus(text, autoHide, kind); }

void MainWindow::OnAiWindowLabelText(QString text) { showStatus(text, true, TrackCursorPlain); }

void MainWindow::OnReceiveInfoTrackCursorWidget(string text)
{
    showStatus(QString::fromStdString(text), true, 0);
}

void MainWindow::initNetworkProbe()
{
    m_connectThread = m_parts.makeConnectThread ? m_parts.makeConnectThread() : nullptr;
    if (m_connectThread) {
        ConnectThread *probe = m_connectThread;
        // The verdict is mirrored when it turns instead of being polled every second.
        probe->setVerdictListener([this] { QMetaObject::invokeMethod(this, "ConnectOnTime", Qt::QueuedConnection); });
        adoptWorker(probe, [probe] { probe->stop(); });
        if (m_parts.startWorkers)
            probe->start(QThread::InheritPriority);
    }
    m_networkTimer = new QTimer(this);
    m_networkTimer->setObjectName(QStringLiteral("networkTimer"));
    m_networkTimer->setSingleShot(true); // the first mirror; later ones follow the verdict
    connectNetworkTimer();
    m_networkTimer->start(NETWORK_TICK_MS);
}

void MainWindow::initTriggerAsr()
{
    m_customerAsr = new ZKVeskASR;
    m_triggerTable.setHandler([this](const std::string &url) {
        if (m_parts.pushTriggerUrl)
            return m_parts.pushTriggerUrl(url);
        qWarning() << "trigger table: no AI page to open the matched address";
        return false;
    });
    connectCustomerRecognizer();
}

void MainWindow::adoptWorker(QThread *thread, std::function<void()> requestStop)
{
    m_workers.push_back({thread, std::move(requestStop)});
}

void MainWindow::showStatus(const QString &text, bool autoHide, int kind)
{
    QMutexLocker lock(&m_toastLock);
    if (m_toast)
        m_toast->ShowStatus(text, autoHide, kind);
}

void MainWindow::ConnectOnTime()
{
    if (!m_connectThread)
        return;
    const bool usable = m_connectThread->isNetworkOk();
    setNetworkConnected(usable);
    const int state = usable ? 1 : 2;
    if (state == m_lastNetworkState)
        return;
    if (usable) {
        if ((m_usbAbsent == 0 || m_bleAbsent == 0) && m_trayIcon)
            m_trayIcon->setIcon(m_onlineIcon);
        emit signal_networkstate(true);
        if (m_usbEvents.meetingActive())
            emit StartStopMeetingSignal(true); // a meeting cut off by the outage resumes
    } else {
        showStatus(tr("Please check your network connection."), true, TrackCursorNetworkDisconnection);
        if (m_trayIcon)
            m_trayIcon->setIcon(m_offlineIcon);
        emit signal_networkstate(false);
    }
    m_lastNetworkState = state;
}

void MainWindow::ExitApp()
{
    qDebug() << "<<<<< MainWindow::quit()";
    delete m_dockMenu.data();
    m_dockMenu = nullptr;
    if (m_bleCheckTimer)
        m_bleCheckTimer->stop();
    if (m_usbCheckTimer)
        m_usbCheckTimer->stop();
    // Nothing waits here; shutdownWorkers does, after the event loop.
    requestWorkersToStop();
    if (m_updateCheck)
        m_updateCheck->requestStop();
    qDebug() << "<<<2 MainWindow::quit()";
    QCoreApplication::quit();
}

// The workers' run loops do not run an event loop, so quit() alone would not end them:
// each is also asked to stop.
void MainWindow::requestWorkersToStop()
{
    for (const Worker &w : m_workers) {
        if (w.requestStop)
            w.requestStop();
        w.thread->quit();
    }
}

bool MainWindow::shutdownWorkers()
{
    if (m_workersStopped)
        return !m_workersLeftRunning;
    m_workersStopped = true;
    if (m_networkTimer)
        m_networkTimer->stop();
    if (m_connectThread) // a probe left running must not post to a controller that is gone
        m_connectThread->setVerdictListener({});
    requestWorkersToStop();
    QDeadlineTimer deadline(m_parts.workerStopTimeoutMs);
    for (const Worker &w : m_workers) {
        if (!w.thread->wait(deadline)) {
            // Blocked beyond reach (a read that never returns): destroying it would abort
            // the program, so it is left to the end of the process.
            qWarning() << "worker thread still running at exit:" << w.thread->metaObject()->className();
            m_workersLeftRunning = true;
            continue;
        }
        if (w.thread == m_connectThread)
            m_connectThread = nullptr;
        if (w.thread == m_usbCheck)
            m_usbCheck = nullptr;
        if (w.thread == m_usbRecognize)
            m_usbRecognize = nullptr;
        if (w.thread == m_bleRecognize)
            m_bleRecognize = nullptr;
        if (w.thread == m_bleCheck)
            m_bleCheck = nullptr;
        delete w.thread;
    }
    m_workers.clear();
    stopUpdateCheck(deadline);
    return !m_workersLeftRunning;
}

MainWindow::~MainWindow()
{
    for (QTimer *t : {m_usbCheckTimer, m_bleCheckTimer, m_batteryTimer, m_networkTimer})
        if (t)
            t->stop();
    delete m_customerAsr;
    m_customerAsr = nullptr;
    // The dock takes the AI window with it, before main ends the browser context.
    delete m_dockMenu.data();
    shutdownWorkers();
    // The watcher reads the manager's lists: a watcher still running keeps it.
    if (!m_bleCheck)
        delete m_bleKit;
    m_bleKit = nullptr;
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator);
        delete m_translator;
    }
}

// Kept in this file (not in the shared moc unit): the controller uses the USB link, which
// needs hidapi, and programs that never build a controller must not.
#include "moc_mainwindow.cpp"
