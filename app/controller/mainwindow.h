#pragma once
// The hidden controller: created by main, never shown, alive for the whole run. It creates
// the worker threads and the platform pieces, wires them to each other (the connection
// table in mainwindow_connections.cpp), keeps the timers, mirrors the network state into
// GlobalState every second and ends the program through ExitApp.
//
// Tests build it from ControllerParts with fakes in place of workers and platform pieces.

#include "controller/device_info.h"
#include "controller/device_status.h"
#include "controller/zk_cloud_config.h"
#include "core/global_state.h"
#include "core/setting_keys.h"
#include "core/string_metatype.h"
#include "device/ble_packets.h"
#include "device/usb_events.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QIcon>
#include <QJsonObject>
#include <QJsonValue>
#include <QMainWindow>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <string>
#include <vector>

class ConnectThread;
class QMenu;
class QAction;
class QSystemTrayIcon;
class QThread;
class QTimer;
class QTranslator;
class UpdateCheckThread;
class SerialLookup;
class TrackCursorWidget;
class MainMenuWidget;
class AiWindowPort;
class PageBridge;
class UsbCheckThread;
class UsbRecognizeThread;
class BleRecognizeThread;
class BleCheckWclThread;
class XFRealtimeASR;
class ZKVeskASR;
namespace platform {
class BleKit;
}


// What the controller builds its workers and platform pieces from. real() gives the
// program's own; a default-made one has none of them, and tests add fakes as they need.
struct ControllerParts {
    // The network probe thread; returning null leaves the program without one.
    std::function<ConnectThread *()> makeConnectThread;
    // Machine identity for the device information; an empty answer becomes "123456".
    std::function<QString()> readCpuProcessorId;
    std::function<QString()> readMacAddress;
    // The Bluetooth LE road (LE watcher, BLE recognizer, BLE check timer).
    bool bluetoothLeAvailable = true;
    // Opens the Bluetooth manager the LE watcher works through; the controller owns it and
    // keeps it until the watcher has ended. Empty or null: no Bluetooth LE link.
    std::function<platform::BleKit *()> openBluetoothManager;
    // The tray icon (with its menu).
    bool trayIcon = false;
    // Switches to the stored interface language at construction ("zh" on the first run);
    // off, the texts stay the source texts until switchUiLanguage is called.
    bool uiLanguageAtStart = false;
    // Starts the worker threads at construction; tests may drive them by hand instead.
    bool startWorkers = true;
    // How long shutdown waits, in all, for the worker threads to end.
    int workerStopTimeoutMs = 3000;
    // Shows a modal information box (title, text) with one OK button; without one the
    // text is only logged.
    std::function<void(const QString &title, const QString &text)> showInformationBox;
    // The same as a warning box.
    std::function<void(const QString &title, const QString &text)> showWarningBox;
    // The update manifest the check reads and the updater is handed; empty: the program's.
    QString updateManifestUrl;
    // The update check's limit for its whole transfer.
    int updateCheckTimeoutMs = 12000;
    // Seconds since the epoch, for the meeting time stamp and its time-out; empty: the clock.
    std::function<qint64()> currentSecsSinceEpoch;
    // Hands a trigger-table address to the AI page (PageBridge::pushTriggerUrl) and returns its
    // answer; without one the address is only logged as not pushed.
    std::function<bool(const std::string &url)> pushTriggerUrl;
    // The dock menu with the AI window; off, the controller runs without a browser.
    bool dockMenu = false;
    // The AI window the dock relays to; empty: the program's AIMain.
    std::function<AiWindowPort *()> makeAiWindow;

    static ControllerParts real();
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    explicit MainWindow(const ControllerParts &parts, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Asks every worker thread to end and waits for them within the parts' bound. Finished
    // threads are destroyed; one still blocked is left alone and false is returned, and the
    // caller must then end the process without destroying what such a thread may use.
    // Also run by the destructor; repeated calls only report.
    bool shutdownWorkers();

    bool bluetoothLeAvailable() const { return m_bleAvailable; }
    QString cpuId() const { return m_cpuId; }
    QString macAddress() const { return m_macAddress; }
    ConnectThread *connectThread() const { return m_connectThread; }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    QIcon onlineIcon() const { return m_onlineIcon; }
    QIcon offlineIcon() const { return m_offlineIcon; }

    // The temporary folder shared with the AI window, the downloads and the updater.
    static QString tempFolder();

    // Device connection, battery and serial number (mainwindow_device.cpp).
    QString serialNumber() const { return m_serialNumber; }
    int speechServiceRouting() const { return m_speechServiceRouting; }
    XFRealtimeASR *meetingClient() const { return m_meetingClient; }
    BleCheckWclThread *bleLink() const { return m_bleCheck; }
    ZKVeskASR *customerRecognizer() const { return m_customerAsr; }

    // The customer recognizer's utterance for the AI key, on devices routed to it (else
    // nothing): opened at key press, closed at release. Both mouse roads call these.
    void openCustomerRecognizer();
    void closeCustomerRecognizer();
    void setSerialNumber(const QString &sn);
    void sendDeviceInfo(const QString &type, bool connected, int battery);

signals:
    void signal_networkstate(bool connected);
    void StartStopMeetingSignal(bool start);
    void OpenAIMainActionSignal();
    // Device connection, battery and serial number (mainwindow_device.cpp).
    void SendUpdateInfoSignal(string info);
    void snChanged(QString sn);

    // Key and audio routing (mainwindow_routing.cpp): towards the recognize threads, the
    // meeting client, the customer recognizer, the dock menu and the two links.
    void StartSbcRecognizeSignal(int code);
    void SendSbcAudioData(int code, QByteArray pcm);
    void SendSbcAIData(int code, QByteArray pcm);
    void SendMeetingSbcAudioData(int code, QByteArray pcm);
    // Meeting audio of the Bluetooth LE road (emitted there).
    void SendMeetingBleAudioData(int code, QByteArray pcm);
    void zkAudioSended(QByteArray pcm);
    void SendMeetingOperate2MainMenuSignal(const QJsonObject &operation);
    void OpenAIMainSignal(bool open);
    void AIKeyClickSignal(int code);
    void CaptureSignal(int code);
    void signal_menu_jump(int code);
    void SendTransResSignal(string text);
    void SendAIResSignal(string text);
    void SendWriteDPI2ThreadSignal(int code);
    void SendWriteDataBle2ThreadSignal(int data1, int data2, int data3);
    void signal_usb_writeDPI(int iDPI);
    void signal_usb_sendGetMouseSNCmd();
    void signal_usb_writeMeetingHeartbeat(int iCmd);
    void signal_usb_writeData2USB(int iData1, int iData2, int iData3);
    void signal_DPIChange(int iDPI);

    // Towards the Bluetooth LE recognize thread (the BLE road).
    void StartBleRecognize(int code);
    void SendBleAudioData(int code, QByteArray pcm);
    void DoBleRecognize(int code, QByteArray pcm);

public slots:
    void ConnectOnTime();
    void ExitApp();

    // Key and audio routing (mainwindow_routing.cpp).
    void OnStartRecognizeFromUsbCheckerSlot(int code);
    void OnSendSbcFromUsbCheckerSlot(int code, QByteArray raw);
    void OnReceiveRecongnizeResult(string text, int code);
    void OnReceiveWorkmodeFromMainWidget(int mode);
    void OnMeetingOperate2MainSlot(int op);
    void OnSendSetting2MainSlot(QJsonValue value);
    void OnReceiveWriteDPIFromMainWidget(int code);
    void OnReceiveWriteData2BleFromMainWidget(int data1, int data2, int data3);

    // Tray menu, update check and hand-off, interface language (mainwindow_tray.cpp).
    void OpenAIMainActionTriggeredEvent();
    void CheckUpdateActionTriggeredEvent(bool checked = false);
    void AutoStartActionTriggeredEvent();
    void IconActivated(QSystemTrayIcon::ActivationReason reason);
    void OnUpdateSoftwareFromMainWidget(QString content);
    void OnCheckUpdateInfoSlot(int checkSuccess, int needUpdate, bool mandatory);
    void switchUiLanguage(const QString &lang);

    // Status texts of the recognize threads, shown in the toast.
    void OnReceiveInfoTrackCursorWidget(string text);

    // The AI window's messages for the toast (text, auto-hide, kind), and its labels (plain).
    void OnAiWindowStatus(QString text, bool autoHide, int kind);
    void OnAiWindowLabelText(QString text);

    // One notification of the Bluetooth LE mouse (mainwindow_ble.cpp).
    void onBleAudioReceive(QByteArray value);

    // Device connection and battery (mainwindow_device.cpp).
    void UsbCheckTimerEvent();
    void BleCheckWclTimerEvent();
    void slot_batteryCheckTimeout();

private:
    friend struct MainWindowTestPeer;

    void construct();
    void createTempFolder();
    void initSettingsDefaults();
    void initBleCheck();
    void initUsbCheck();
    void initRecognizeThreads();
    void initNetworkProbe();
    void initTrayMenu();
    void initTriggerAsr();
    void initNetworkAndSn();

    // Connection table (mainwindow_connections.cpp), one function per construction step.
    void connectNetworkTimer();
    void connectBleLink();
    void connectUsbLink();
    void connectUsbRecognizer();
    void connectBleRecognizer();
    void connectTray();
    void connectBatteryTimer();
    void connectMeetingClient();
    void connectCustomerRecognizer();
    void connectSerialLookup();
    void connectDockMenu(MainMenuWidget *dock);
    void connectAiWindow(MainMenuWidget *dock, QObject *aiWindow, PageBridge *bridge);
    void connectUiLanguage(PageBridge *bridge);
    void connectUpdateCheck(UpdateCheckThread *check);

    // Tray menu, update check and interface language (mainwindow_tray.cpp).
    void retranslateTexts();
    void showUpdateBox(bool warning, const QString &text);
    QString updateManifestUrl() const;
    void stopUpdateCheck(QDeadlineTimer deadline);

    // Key and audio routing of both links (mainwindow_routing.cpp): the link handlers decide,
    // the controller carries their actions out on the link they came from.
    enum class DeviceLink { Usb, Ble };
    DeviceContext deviceContext() const;
    void runDeviceActions(DeviceLink link, const std::vector<DeviceAction> &actions);
    void openCheckedUrl(const std::string &url);
    void showDesktop();
    bool networkUsable() const;
    void stopMeetingFromMouse();
    void showRecordingToast();
    void showPreparingToast();
    void hideToast();
    void showNetworkToast();

    // The Bluetooth LE road (mainwindow_ble.cpp).
    void closeBleRecording();

    // A worker thread owned by the controller with the request that ends its loop. Every
    // worker the controller creates is adopted: ExitApp asks each to stop (in adoption
    // order) and shutdownWorkers joins them before any member they use is destroyed.
    struct Worker {
        QThread *thread;
        std::function<void()> requestStop;
    };
    void adoptWorker(QThread *thread, std::function<void()> requestStop);
    void requestWorkersToStop();
    void showStatus(const QString &text, bool autoHide, int kind);

    // Device connection (mainwindow_device.cpp).
    // The clock of the meeting time stamp and its time-out (ControllerParts may set it).
    qint64 nowSecs() const;
    bool bleConnectionSettled() const;
    void handleUsbSerial();
    void handleBleSerial();
    void bleAbsentTick(OfflineIconTicker &ticker, bool wasPresent);
    void applyOfflineIcon();

    ControllerParts m_parts;
    std::vector<Worker> m_workers;
    bool m_workersStopped = false;
    bool m_workersLeftRunning = false;

    // Members in the controller's order.
    QSystemTrayIcon *m_trayIcon = nullptr;
    int m_lastNetworkState = 0; // 0 not yet known, 1 reachable, 2 unreachable
    ConnectThread *m_connectThread = nullptr;
    UsbCheckThread *m_usbCheck = nullptr;
    UsbRecognizeThread *m_usbRecognize = nullptr;
    BleRecognizeThread *m_bleRecognize = nullptr; // null without Bluetooth LE
    platform::BleKit *m_bleKit = nullptr;  // the Bluetooth manager; outlives the watcher
    BleCheckWclThread *m_bleCheck = nullptr; // null without Bluetooth LE
    TrackCursorWidget *m_toast = nullptr;
    QMutex m_toastLock;
    QPointer<QWidget> m_dockMenu;         // MainMenuWidget, with the dock menu
    QMenu *m_trayMenu = nullptr;
    QAction *m_openAction = nullptr;
    QAction *m_updateAction = nullptr;
    QAction *m_autoStartAction = nullptr;
    QAction *m_exitAction = nullptr;
    // The update check under way (no parent; it deletes itself when finished), and whether a
    // check or its hand-off is still being handled: further requests are ignored meanwhile.
    QPointer<UpdateCheckThread> m_updateCheck;
    bool m_updateBusy = false;
    QTranslator *m_translator = nullptr; // the language switch's catalog, above main's
    QTimer *m_usbCheckTimer = nullptr;
    QTimer *m_bleCheckTimer = nullptr;
    QTimer *m_batteryTimer = nullptr;
    QTimer *m_networkTimer = nullptr;
    int m_usbAbsent = 1;
    int m_bleAbsent = 1;
    QIcon m_onlineIcon;
    QIcon m_offlineIcon;
    QString m_cpuId;
    DeviceInfoText m_deviceInfoText; // the last device information sent
    KeptSetting m_storedSerial{QString::fromLatin1(SettingKey::DeviceSerialNumber)};
    QString m_macAddress;
    bool m_bleAvailable = false;
    XFRealtimeASR *m_meetingClient = nullptr; // child of the controller
    ZKVeskASR *m_customerAsr = nullptr;        // no parent; deleted by the destructor
    controller::ZKCloudConfig m_triggerTable;  // loads its table when constructed
    QString m_serialNumber;

    // Key and audio routing: the USB link's state (the recording of work mode 2, a meeting
    // on the mouse).
    UsbEventHandler m_usbEvents;
    int m_speechServiceRouting = 0;  // 2: the AI key's audio goes to the customer recognizer
    // The typist of the translation result being handed to the AI page, while it is.
    std::function<void(const std::string &)> m_translationTypist;

    // Device connection, battery and serial number.
    SerialLookup *m_snLookup = nullptr;
    int m_offlineIconCount = 0;
    bool m_usbWasAlive = false;
    int m_usbHeartbeatTicks = 0;
    OfflineIconTicker m_usbOfflineTicker{OfflineIconTicker::kUsbAbsentLimit};

    // The Bluetooth LE road: its notifications' state (identity, battery, the battery-query
    // counter, key flags, audio) and its device tick.
    BlePacketHandler m_blePackets;
    bool m_bleWasPresent = false;
    int m_bleHeartbeatTicks = 0;
    int m_bleInfoTicks = 0;
    OfflineIconTicker m_bleLostTicker{OfflineIconTicker::kBleLostLimit};
    OfflineIconTicker m_bleUnpairedTicker{OfflineIconTicker::kBleUnpairedLimit};
};
