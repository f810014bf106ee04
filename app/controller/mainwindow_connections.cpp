// The controller's connection table, in one place: each connection between the controller and
// a component, so a reader finds who answers a signal without searching; a new component adds
// its rows here. Connections by signature text go through checkedConnect, so a failed one is
// logged and fails the tests.
//
//  sender :: signal                              | receiver :: slot
//  network timer :: timeout()                    | MainWindow :: ConnectOnTime()
//  battery timer :: timeout()                    | MainWindow :: slot_batteryCheckTimeout()
//  MainWindow :: StartStopMeetingSignal(bool)                 | XFRealtimeASR :: slot_startStopMeetingRecognize(bool)
//  MainWindow :: SendMeetingSbcAudioData(int,QByteArray)      | XFRealtimeASR :: slot_sendMeetingAudioData(int,QByteArray)
//  XFRealtimeASR :: signal_sendResult(QJsonObject)            | MainMenuWidget :: OnResultFromMeetingThreadSlot(QJsonObject) (typed; with the dock menu)
//  MainWindow :: SendMeetingBleAudioData(int,QByteArray)     | XFRealtimeASR :: slot_sendMeetingAudioData(int,QByteArray)
//  BleCheckWclThread :: audioSignal(QByteArray)                | MainWindow :: onBleAudioReceive(QByteArray)
//  MainWindow :: SendWriteDPI2ThreadSignal(int)                 | BleCheckWclThread :: OnWriteDPI2Thread(int)
//  MainWindow :: SendWriteDataBle2ThreadSignal(int,int,int)     | BleCheckWclThread :: OnWriteData2Ble(int,int,int)
//  BLE check timer :: timeout()                                 | MainWindow :: BleCheckWclTimerEvent()
//  UsbCheckThread :: StartRecognizeFromUsbCheckerSignal(int)       | MainWindow :: OnStartRecognizeFromUsbCheckerSlot(int)
//  UsbCheckThread :: SendSbcFromUsbCheckerSignal(int,QByteArray)   | MainWindow :: OnSendSbcFromUsbCheckerSlot(int,QByteArray)
//  UsbCheckThread :: signal_DPIChange(int)                          | MainWindow :: signal_DPIChange(int) (relayed)
//  MainWindow :: signal_usb_writeDPI(int)                           | UsbCheckThread :: slot_writeDPI(int)
//  MainWindow :: signal_usb_sendGetMouseSNCmd()                     | UsbCheckThread :: slot_sendGetMouseSNCmd()
//  MainWindow :: signal_usb_writeMeetingHeartbeat(int)              | UsbCheckThread :: slot_writeMeetingHeartbeat(int)
//  MainWindow :: signal_usb_writeData2USB(int,int,int)              | UsbCheckThread :: slot_writeData2USB(int,int,int)
//  USB check timer :: timeout()                                     | MainWindow :: UsbCheckTimerEvent()
//  MainWindow :: StartSbcRecognizeSignal(int)      | UsbRecognizeThread :: OnStartUsbRecognizeSlot(int)
//  MainWindow :: SendSbcAudioData(int,QByteArray) | UsbRecognizeThread :: OnSendUsbAudioDataSlot(int,QByteArray)
//  MainWindow :: SendSbcAIData(int,QByteArray)    | UsbRecognizeThread :: RecognizeEvent(int,QByteArray)
//  UsbRecognizeThread :: SendRecongnizeResultSignal(string,int) | MainWindow :: OnReceiveRecongnizeResult(string,int)
//  UsbRecognizeThread :: ShowTrackCursorSignal(string)          | MainWindow :: OnReceiveInfoTrackCursorWidget(string)
//  BleRecognizeThread :: ShowTrackCursorSignal(string)          | MainWindow :: OnReceiveInfoTrackCursorWidget(string)
//  MainWindow :: StartBleRecognize(int)           | BleRecognizeThread :: OnStartBleRecognizeSlot(int)
//  MainWindow :: SendBleAudioData(int,QByteArray) | BleRecognizeThread :: OnSendBleAudioDataSlot(int,QByteArray)
//  MainWindow :: DoBleRecognize(int,QByteArray)   | BleRecognizeThread :: RecognizeEvent(int,QByteArray)
//  BleRecognizeThread :: SendRecongnizeResultSignal(string,int) | MainWindow :: OnReceiveRecongnizeResult(string,int)
//  MainWindow :: OpenAIMainActionSignal()        | MainMenuWidget :: ClickHomeButtonEvent()
//  MainWindow :: SendTransResSignal(string)      | MainMenuWidget :: OnReceiveTransResSlot(string)
//  MainWindow :: SendAIResSignal(string)         | MainMenuWidget :: OnReceiveAIResSlot(string)
//  MainWindow :: SendUpdateInfoSignal(string)    | MainMenuWidget :: OnReceiveUpdateInfoSlot(string)
//  MainWindow :: OpenAIMainSignal(bool)          | MainMenuWidget :: OnReceiveOpenAIMainSlot(bool)
//  MainWindow :: AIKeyClickSignal(int)           | MainMenuWidget :: OnReceiveGAIClickMainSlot(int)
//  MainWindow :: CaptureSignal(int)              | MainMenuWidget :: OnCaptureSlot(int)
//  MainWindow :: signal_networkstate(bool)       | MainMenuWidget :: signal_networkstate(bool) (relayed)
//  MainWindow :: signal_menu_jump(int)           | MainMenuWidget :: slot_menu_jump(int)
//  MainWindow :: signal_DPIChange(int)           | MainMenuWidget :: signal_DPIChange(int) (relayed)
//  MainMenuWidget :: SendWriteDPI2MainWindowBleSignal(int)          | MainWindow :: OnReceiveWriteDPIFromMainWidget(int)
//  MainMenuWidget :: SendWriteData2MainWindowBleSignal(int,int,int) | MainWindow :: OnReceiveWriteData2BleFromMainWidget(int,int,int)
//  MainMenuWidget :: SendWorkmode2MainWindowsSignal(int)            | MainWindow :: OnReceiveWorkmodeFromMainWidget(int)
//  MainMenuWidget :: SendUpdateSoftware2MainSignal(QString)         | MainWindow :: OnUpdateSoftwareFromMainWidget(QString)
//  MainMenuWidget :: MeetingOperate2MainSignal(int)                 | MainWindow :: OnMeetingOperate2MainSlot(int)
//  MainMenuWidget :: SendSetting2MainSignal(QJsonValue)             | MainWindow :: OnSendSetting2MainSlot(QJsonValue)
//  MainMenuWidget :: signal_usb_sendWriteDPI2MainWindow(int)        | MainWindow :: signal_usb_writeDPI(int) (relayed)
//  MainMenuWidget :: signal_usb_sendWriteData2MainWindow(int,int,int) | MainWindow :: signal_usb_writeData2USB(int,int,int) (relayed)
//  MainWindow :: SendMeetingOperate2MainMenuSignal(const QJsonObject&) | MainMenuWidget :: OnMeetingOperate2MainMenuSlot (by member pointer)
//  (the dock menu's relays with the AI window and its page bridge, and the window's toast
//   messages: connectAiWindow)
//  tray action "Open the intelligent voice" :: triggered() | MainWindow :: OpenAIMainActionTriggeredEvent()
//  tray action "Check for update" :: triggered(bool)       | MainWindow :: CheckUpdateActionTriggeredEvent(bool)
//  tray action "Automatic startup" :: triggered()          | MainWindow :: AutoStartActionTriggeredEvent()
//  tray action "Exit program" :: triggered()     | MainWindow :: ExitApp()
//  tray icon :: activated(QSystemTrayIcon::ActivationReason) | MainWindow :: IconActivated(QSystemTrayIcon::ActivationReason)
//  ZKVeskASR :: sendContent(QString)             | the trigger table's dispatch (the text as UTF-8)
//  MainWindow :: zkAudioSended(QByteArray)       | ZKVeskASR :: sendAudio(QByteArray)
//  lookup network manager :: finished(QNetworkReply*) | its reply handler: made inside SerialLookup
//  MainWindow :: snChanged(QString)              | SerialLookup :: requestSnLookup(QString)
//  PageBridge :: uiLanguageChanged(QString)       | MainWindow :: switchUiLanguage(QString) (typed)
//  UpdateCheckThread :: SendCheckUpdateInfoSignal(int,int,bool) | MainWindow :: OnCheckUpdateInfoSlot(int,int,bool) (made per check)

#include "controller/mainwindow.h"

#include "recognize/ble_recognize_thread.h"
#include "recognize/usb_recognize_thread.h"

#include "asr/xfrealtimeasr.h"
#include "asr/zk_vesk_asr.h"
#include "controller/checked_connect.h"
#include "controller/main_menu_widget.h"
#include "controller/serial_lookup.h"
#include "controller/update_check_thread.h"
#include "device/ble_check_wcl_thread.h"
#include "device/usb_check_thread.h"
#include "web/page_bridge.h"

#include <QAction>
#include <QDebug>
#include <QTimer>

#include <utility>

// From initNetworkProbe.
void MainWindow::connectNetworkTimer()
{
    checkedConnect(m_networkTimer, SIGNAL(timeout()), this, SLOT(ConnectOnTime()));
}

// From initBleCheck. The watcher lives on the GUI thread, where the kit delivers its events:
// each notification reaches onBleAudioReceive as a direct call.
void MainWindow::connectBleLink()
{
    checkedConnect(m_bleCheck, SIGNAL(audioSignal(QByteArray)), this, SLOT(onBleAudioReceive(QByteArray)));
    checkedConnect(this, SIGNAL(SendWriteDPI2ThreadSignal(int)), m_bleCheck, SLOT(OnWriteDPI2Thread(int)));
    checkedConnect(this, SIGNAL(SendWriteDataBle2ThreadSignal(int,int,int)), m_bleCheck,
                   SLOT(OnWriteData2Ble(int,int,int)));
    checkedConnect(m_bleCheckTimer, SIGNAL(timeout()), this, SLOT(BleCheckWclTimerEvent()));
}

// From initUsbCheck.
void MainWindow::connectUsbLink()
{
    checkedConnect(m_usbCheck, SIGNAL(StartRecognizeFromUsbCheckerSignal(int)), this,
                   SLOT(OnStartRecognizeFromUsbCheckerSlot(int)));
    checkedConnect(m_usbCheck, SIGNAL(SendSbcFromUsbCheckerSignal(int,QByteArray)), this,
                   SLOT(OnSendSbcFromUsbCheckerSlot(int,QByteArray)));
    checkedConnect(m_usbCheck, SIGNAL(signal_DPIChange(int)), this, SIGNAL(signal_DPIChange(int)));
    checkedConnect(this, SIGNAL(signal_usb_writeDPI(int)), m_usbCheck, SLOT(slot_writeDPI(int)));
    checkedConnect(this, SIGNAL(signal_usb_sendGetMouseSNCmd()), m_usbCheck, SLOT(slot_sendGetMouseSNCmd()));
    checkedConnect(this, SIGNAL(signal_usb_writeMeetingHeartbeat(int)), m_usbCheck,
                   SLOT(slot_writeMeetingHeartbeat(int)));
    checkedConnect(this, SIGNAL(signal_usb_writeData2USB(int,int,int)), m_usbCheck,
                   SLOT(slot_writeData2USB(int,int,int)));
    checkedConnect(m_usbCheckTimer, SIGNAL(timeout()), this, SLOT(UsbCheckTimerEvent()));
}

// From initRecognizeThreads.
void MainWindow::connectUsbRecognizer()
{
    checkedConnect(this, SIGNAL(StartSbcRecognizeSignal(int)), m_usbRecognize, SLOT(OnStartUsbRecognizeSlot(int)));
    checkedConnect(this, SIGNAL(SendSbcAudioData(int,QByteArray)), m_usbRecognize,
                   SLOT(OnSendUsbAudioDataSlot(int,QByteArray)));
    checkedConnect(this, SIGNAL(SendSbcAIData(int,QByteArray)), m_usbRecognize, SLOT(RecognizeEvent(int,QByteArray)));
    checkedConnect(m_usbRecognize, SIGNAL(SendRecongnizeResultSignal(string,int)), this,
                   SLOT(OnReceiveRecongnizeResult(string,int)));
    checkedConnect(m_usbRecognize, SIGNAL(ShowTrackCursorSignal(string)), this,
                   SLOT(OnReceiveInfoTrackCursorWidget(string)));
}

void MainWindow::connectBleRecognizer()
{
    checkedConnect(m_bleRecognize, SIGNAL(ShowTrackCursorSignal(string)), this,
                   SLOT(OnReceiveInfoTrackCursorWidget(string)));
    checkedConnect(this, SIGNAL(StartBleRecognize(int)), m_bleRecognize, SLOT(OnStartBleRecognizeSlot(int)));
    checkedConnect(this, SIGNAL(SendBleAudioData(int,QByteArray)), m_bleRecognize,
                   SLOT(OnSendBleAudioDataSlot(int,QByteArray)));
    checkedConnect(this, SIGNAL(DoBleRecognize(int,QByteArray)), m_bleRecognize, SLOT(RecognizeEvent(int,QByteArray)));
    checkedConnect(m_bleRecognize, SIGNAL(SendRecongnizeResultSignal(string,int)), this,
                   SLOT(OnReceiveRecongnizeResult(string,int)));
}

// From initTrayMenu.
void MainWindow::connectTray()
{
    checkedConnect(m_openAction, SIGNAL(triggered()), this, SLOT(OpenAIMainActionTriggeredEvent()));
    checkedConnect(m_updateAction, SIGNAL(triggered(bool)), this, SLOT(CheckUpdateActionTriggeredEvent(bool)));
    checkedConnect(m_autoStartAction, SIGNAL(triggered()), this, SLOT(AutoStartActionTriggeredEvent()));
    checkedConnect(m_exitAction, SIGNAL(triggered()), this, SLOT(ExitApp()));
    checkedConnect(m_trayIcon, SIGNAL(activated(QSystemTrayIcon::ActivationReason)), this,
                   SLOT(IconActivated(QSystemTrayIcon::ActivationReason)));
}

// The page's choice of interface language.
void MainWindow::connectUiLanguage(PageBridge *bridge)
{
    connect(bridge, &PageBridge::uiLanguageChanged, this, &MainWindow::switchUiLanguage);
}

// Made for every update check.
void MainWindow::connectUpdateCheck(UpdateCheckThread *check)
{
    checkedConnect(check, SIGNAL(SendCheckUpdateInfoSignal(int,int,bool)), this,
                   SLOT(OnCheckUpdateInfoSlot(int,int,bool)));
}

// From the battery tick.
void MainWindow::connectBatteryTimer()
{
    checkedConnect(m_batteryTimer, SIGNAL(timeout()), this, SLOT(slot_batteryCheckTimeout()));
}

// From construct(): the meeting client.
void MainWindow::connectMeetingClient()
{
    checkedConnect(this, SIGNAL(StartStopMeetingSignal(bool)), m_meetingClient,
                   SLOT(slot_startStopMeetingRecognize(bool)));
    checkedConnect(this, SIGNAL(SendMeetingSbcAudioData(int,QByteArray)), m_meetingClient,
                   SLOT(slot_sendMeetingAudioData(int,QByteArray)));
    checkedConnect(this, SIGNAL(SendMeetingBleAudioData(int,QByteArray)), m_meetingClient,
                   SLOT(slot_sendMeetingAudioData(int,QByteArray)));
    if (auto *dock = qobject_cast<MainMenuWidget *>(m_dockMenu.data()))
        connect(m_meetingClient, &XFRealtimeASR::signal_sendResult, dock,
                &MainMenuWidget::OnResultFromMeetingThreadSlot);
}

// From initTriggerAsr.
void MainWindow::connectCustomerRecognizer()
{
    connect(m_customerAsr, &ZKVeskASR::sendContent, this, [this](const QString &content) {
        if (!m_triggerTable.dispatch(content.toStdString()))
            qWarning() << "trigger table: the AI page did not take the matched address";
    });
    checkedConnect(this, SIGNAL(zkAudioSended(QByteArray)), m_customerAsr, SLOT(sendAudio(QByteArray)));
}

// From initNetworkAndSn.
void MainWindow::connectSerialLookup()
{
    checkedConnect(this, SIGNAL(snChanged(QString)), m_snLookup, SLOT(requestSnLookup(QString)));
    // An accepted answer chooses the speech service for the AI key.
    connect(m_snLookup, &SerialLookup::accepted, this, [this](int routing) { m_speechServiceRouting = routing; });
}

// From initTrayMenu: the dock menu.
void MainWindow::connectDockMenu(MainMenuWidget *dock)
{
    checkedConnect(this, SIGNAL(OpenAIMainActionSignal()), dock, SLOT(ClickHomeButtonEvent()));
    checkedConnect(this, SIGNAL(SendTransResSignal(string)), dock, SLOT(OnReceiveTransResSlot(string)));
    checkedConnect(this, SIGNAL(SendAIResSignal(string)), dock, SLOT(OnReceiveAIResSlot(string)));
    checkedConnect(this, SIGNAL(SendUpdateInfoSignal(string)), dock, SLOT(OnReceiveUpdateInfoSlot(string)));
    checkedConnect(this, SIGNAL(OpenAIMainSignal(bool)), dock, SLOT(OnReceiveOpenAIMainSlot(bool)));
    checkedConnect(this, SIGNAL(AIKeyClickSignal(int)), dock, SLOT(OnReceiveGAIClickMainSlot(int)));
    checkedConnect(this, SIGNAL(CaptureSignal(int)), dock, SLOT(OnCaptureSlot(int)));
    checkedConnect(this, SIGNAL(signal_networkstate(bool)), dock, SIGNAL(signal_networkstate(bool)));
    checkedConnect(this, SIGNAL(signal_menu_jump(int)), dock, SLOT(slot_menu_jump(int)));
    checkedConnect(this, SIGNAL(signal_DPIChange(int)), dock, SIGNAL(signal_DPIChange(int)));
    checkedConnect(dock, SIGNAL(SendWriteDPI2MainWindowBleSignal(int)), this,
                   SLOT(OnReceiveWriteDPIFromMainWidget(int)));
    checkedConnect(dock, SIGNAL(SendWriteData2MainWindowBleSignal(int,int,int)), this,
                   SLOT(OnReceiveWriteData2BleFromMainWidget(int,int,int)));
    checkedConnect(dock, SIGNAL(SendWorkmode2MainWindowsSignal(int)), this,
                   SLOT(OnReceiveWorkmodeFromMainWidget(int)));
    checkedConnect(dock, SIGNAL(SendUpdateSoftware2MainSignal(QString)), this,
                   SLOT(OnUpdateSoftwareFromMainWidget(QString)));
    checkedConnect(dock, SIGNAL(MeetingOperate2MainSignal(int)), this, SLOT(OnMeetingOperate2MainSlot(int)));
    checkedConnect(dock, SIGNAL(SendSetting2MainSignal(QJsonValue)), this, SLOT(OnSendSetting2MainSlot(QJsonValue)));
    checkedConnect(dock, SIGNAL(signal_usb_sendWriteDPI2MainWindow(int)), this, SIGNAL(signal_usb_writeDPI(int)));
    checkedConnect(dock, SIGNAL(signal_usb_sendWriteData2MainWindow(int,int,int)), this,
                   SIGNAL(signal_usb_writeData2USB(int,int,int)));
    connect(this, &MainWindow::SendMeetingOperate2MainMenuSignal, dock,
            &MainMenuWidget::OnMeetingOperate2MainMenuSlot);
}

// The dock menu's relays to and from the AI window and its page bridge, and the window's
// toast messages. The bridge's rows are typed; the window's own are by signature (its
// stand-in in the tests is another class).
void MainWindow::connectAiWindow(MainMenuWidget *dock, QObject *ai, PageBridge *bridge)
{
    checkedConnect(dock, SIGNAL(SendUpdateInfoFromMainMenuSignal(string)), ai, SLOT(OnReceiveUpdateInfoSlot(string)));
    checkedConnect(dock, SIGNAL(signal_networkstate(bool)), ai, SLOT(slot_networkstate(bool)));
    checkedConnect(ai, SIGNAL(ShowStatusSignal(QString,bool,int)), this, SLOT(OnAiWindowStatus(QString,bool,int)));
    if (!bridge)
        return;
    connect(dock, &MainMenuWidget::SendTransResFromMainMenuSignal, bridge, &PageBridge::OnReceiveTransResultSlot);
    // The relay is direct: the bridge asks for the typist while the controller hands it over.
    bridge->setTypistSource([this] { return std::exchange(m_translationTypist, nullptr); });
    connect(dock, &MainMenuWidget::SendAIResFromMainMenuSignal, bridge, &PageBridge::OnReceiveAIResultSlot);
    connect(dock, &MainMenuWidget::signal_menu_jump, bridge, &PageBridge::slot_menu_jump);
    connect(dock, &MainMenuWidget::signal_DPIChange, bridge, &PageBridge::slot_DPIChange);
    connect(dock, &MainMenuWidget::SendMeetingOperate2AIMainSignal, bridge, &PageBridge::OnMeetingOperate2AIMainSlot);
    connect(dock, &MainMenuWidget::SendMeetingResult2AIMainSignal, bridge, &PageBridge::OnMeetingResult2AIMainSlot);
    connect(bridge, &PageBridge::SendWorkmodeSignal, dock, &MainMenuWidget::OnReceiveWorkmodeSlot);
    connect(bridge, &PageBridge::SendWriteDPIRequest, dock, &MainMenuWidget::OnReceiveWriteDPIFromAIMain);
    connect(bridge, &PageBridge::SendWriteData2MouseSignal, dock, &MainMenuWidget::OnWriteData2MouseFromAIMain);
    connect(bridge, &PageBridge::UpdateSoftwareSignal, dock, &MainMenuWidget::OnUpdateSoftwareSlot);
    connect(bridge, &PageBridge::SendSetting2MainMenuSignal, dock, &MainMenuWidget::OnSetting2MainMenuSlot);
    connect(bridge, &PageBridge::MeetingOperate2MainMenuSignal, dock, &MainMenuWidget::MeetingOperate2MainMenuSlot);
    connect(bridge, &PageBridge::SetLabelDisplayTextSignal, this, &MainWindow::OnAiWindowLabelText);
}
