// The controller's connection table, in one place. Each row carries its number in the
// controller's table; a new component adds its rows here. Connections by signature text go
// through checkedConnect, so a failed one is logged and fails the tests.
//
//  #  | sender :: signal                              | receiver :: slot
//  1  | network timer :: timeout()                    | MainWindow :: ConnectOnTime()
//  2  | battery timer :: timeout()                    | MainWindow :: slot_batteryCheckTimeout()
//  3  | MainWindow :: StartStopMeetingSignal(bool)                 | XFRealtimeASR :: slot_startStopMeetingRecognize(bool)
//  4  | MainWindow :: SendMeetingSbcAudioData(int,QByteArray)      | XFRealtimeASR :: slot_sendMeetingAudioData(int,QByteArray)
//  5  | XFRealtimeASR :: signal_sendResult(QJsonObject)            | MainMenuWidget :: OnResultFromMeetingThreadSlot(QJsonObject) (typed; with the dock menu)
//  6  | MainWindow :: SendMeetingBleAudioData(int,QByteArray)     | XFRealtimeASR :: slot_sendMeetingAudioData(int,QByteArray)
//  7 | BleCheckWclThread :: aduioSignal(QByteArray)                | MainWindow :: onBleAudioReceive(QByteArray)
//  8 | MainWindow :: SendWriteDPI2ThreadSignal(int)                 | BleCheckWclThread :: OnWriteDPI2Thread(int)
//  9 | MainWindow :: SendWriteDataBle2ThreadSignal(int,int,int)     | BleCheckWclThread :: OnWriteData2Ble(int,int,int)
//    | BLE check timer :: timeout()                                 | MainWindow :: BleCheckWclTimerEvent()
// 10 | UsbCheckThread :: StartRecognizeFromUsbCheckerSignal(int)       | MainWindow :: OnStartRecognizeFromUsbCheckerSlot(int)
// 11 | UsbCheckThread :: SendSbcFromUsbCheckerSignal(int,QByteArray)   | MainWindow :: OnSendSbcFromUsbCheckerSlot(int,QByteArray)
// 12 | UsbCheckThread :: signal_DPIChange(int)                          | MainWindow :: signal_DPIChange(int) (relayed)
// 13 | MainWindow :: signal_usb_writeDPI(int)                           | UsbCheckThread :: slot_writeDPI(int)
// 14 | MainWindow :: signal_usb_sendGetMouseSNCmd()                     | UsbCheckThread :: slot_sendGetMouseSNCmd()
// 15 | MainWindow :: signal_usb_writeMeetingHeartbeat(int)              | UsbCheckThread :: slot_writeMeetingHeartbeat(int)
// 16 | MainWindow :: signal_usb_writeData2USB(int,int,int)              | UsbCheckThread :: slot_writeData2USB(int,int,int)
//    | USB check timer :: timeout()                                     | MainWindow :: UsbCheckTimerEvent()
// 17 | MainWindow :: StartSbcRecognizeSignal(int)      | UsbRecognizeThread :: OnStartUsbRecognizeSlot(int)
// 18 | MainWindow :: SendSbcAudioData(int,QByteArray) | UsbRecognizeThread :: OnSendUsbAudioDataSlot(int,QByteArray)
// 19 | MainWindow :: SendSbcAIData(int,QByteArray)    | UsbRecognizeThread :: RecognizeEvent(int,QByteArray)
// 20 | UsbRecognizeThread :: SendRecongnizeResultSignal(string,int) | MainWindow :: OnReceiveRecongnizeResult(string,int)
// 21 | UsbRecognizeThread :: ShowTrackCursorSignal(string)          | MainWindow :: OnReceiveInfoTrackCursorWidget(string)
// 22 | BleRecognizeThread :: ShowTrackCursorSignal(string)          | MainWindow :: OnReceiveInfoTrackCursorWidget(string)
// 23 | MainWindow :: StartBleRecognize(int)           | BleRecognizeThread :: OnStartBleRecognizeSlot(int)
// 24 | MainWindow :: SendBleAudioData(int,QByteArray) | BleRecognizeThread :: OnSendBleAudioDataSlot(int,QByteArray)
// 25 | MainWindow :: DoBleRecognize(int,QByteArray)   | BleRecognizeThread :: RecognizeEvent(int,QByteArray)
// 26 | BleRecognizeThread :: SendRecongnizeResultSignal(string,int) | MainWindow :: OnReceiveRecongnizeResult(string,int)
// 27  | MainWindow :: OpenAIMainActionSignal()        | MainMenuWidget :: ClickHomeButtonEvent()
// 28  | MainWindow :: SendTransResSignal(string)      | MainMenuWidget :: OnReceiveTransResSlot(string)
// 29  | MainWindow :: SendAIResSignal(string)         | MainMenuWidget :: OnReceiveAIResSlot(string)
// 30  | MainWindow :: SendUpdateInfoSignal(string)    | MainMenuWidget :: OnReceiveUpdateInfoSlot(string)
// 31  | MainWindow :: OpenAIMainSignal(bool)          | MainMenuWidget :: OnReceiveOpenAIMainSlot(bool)
// 32  | MainWindow :: AIKeyClickSignal(int)           | MainMenuWidget :: OnReceiveGAIClickMainSlot(int)
// 33  | MainWindow :: CaptureSignal(int)              | MainMenuWidget :: OnCaptureSlot(int)
// 34  | MainWindow :: signal_networkstate(bool)       | MainMenuWidget :: signal_networkstate(bool) (relayed)
// 35  | MainWindow :: signal_menu_jump(int)           | MainMenuWidget :: slot_menu_jump(int)
// 36  | MainWindow :: signal_DPIChange(int)           | MainMenuWidget :: signal_DPIChange(int) (relayed)
// 37  | MainMenuWidget :: SendWriteDPI2MainWindowBleSignal(int)          | MainWindow :: OnReceiveWriteDPIFromMainWidget(int)
// 38  | MainMenuWidget :: SendWriteData2MainWindowBleSignal(int,int,int) | MainWindow :: OnReceiveWriteData2BleFromMainWidget(int,int,int)
// 39  | MainMenuWidget :: SendWorkmode2MainWindowsSignal(int)            | MainWindow :: OnReceiveWorkmodeFromMainWidget(int)
// 40  | MainMenuWidget :: SendUpdateSoftware2MainSignal(QString)         | MainWindow :: OnUpdateSoftwareFromMainWidget(QString)
// 41  | MainMenuWidget :: MeetingOperate2MainSignal(int)                 | MainWindow :: OnMeetingOperate2MainSlot(int)
// 42  | MainMenuWidget :: SendSetting2MainSignal(QJsonValue)             | MainWindow :: OnSendSetting2MainSlot(QJsonValue)
// 43  | MainMenuWidget :: signal_usb_sendWriteDPI2MainWindow(int)        | MainWindow :: signal_usb_writeDPI(int) (relayed)
// 44  | MainMenuWidget :: signal_usb_sendWriteData2MainWindow(int,int,int) | MainWindow :: signal_usb_writeData2USB(int,int,int) (relayed)
// 45  | MainWindow :: SendMeetingOperate2MainMenuSignal(const QJsonObject&) | MainMenuWidget :: OnMeetingOperate2MainMenuSlot (by member pointer)
//     | the dock menu's relays with the AI window, and the window's toast messages: connectAiWindow
// 46  | tray action "Open the intelligent voice" :: triggered() | MainWindow :: OpenAIMainActionTriggeredEvent()
// 47  | tray action "Check for update" :: triggered(bool)       | MainWindow :: CheckUpdateActionTriggeredEvent(bool)
// 48  | tray action "Automatic startup" :: triggered()          | MainWindow :: AutoStartActionTriggeredEvent()
// 49  | tray action "Exit program" :: triggered()     | MainWindow :: ExitApp()
// 50  | tray icon :: activated(QSystemTrayIcon::ActivationReason) | MainWindow :: IconActivated(QSystemTrayIcon::ActivationReason)
// 51  | ZKVeskASR :: sendContent(QString)             | the trigger table's dispatch (the text as UTF-8)
// 52  | MainWindow :: zkAudioSended(QByteArray)       | ZKVeskASR :: sendAudio(QByteArray)
// 53  | lookup network manager :: finished(QNetworkReply*) | its reply handler: made inside SerialLookup
// 54  | MainWindow :: snChanged(QString)              | SerialLookup :: requestSnLookup(QString)
// 55  | AIMain :: uiLanguageChanged(QString)           | MainWindow :: switchUiLanguage(QString)
// 56  | UpdateCheckThread :: SendCheckUpdateInfoSignal(int,int,bool) | MainWindow :: OnCheckUpdateInfoSlot(int,int,bool) (made per check)

#include "controller/mainwindow.h"

#include "recognize/ble_recognize_thread.h"
#include "recognize/usb_recognize_thread.h"

#include "asr/xfrealtimeasr.h"
#include "asr/zk_vesk_asr.h"
#include "controller/checked_connect.h"
#include "controller/serial_lookup.h"
#include "controller/update_check_thread.h"
#include "ui/main_menu_widget.h"
#include "device/ble_check_wcl_thread.h"
#include "device/usb_check_thread.h"

#include <QAction>
#include <QTimer>

// From initNetworkProbe.
void MainWindow::connectNetworkTimer()
{
    checkedConnect(m_networkTimer, SIGNAL(timeout()), this, SLOT(ConnectOnTime())); // 1
}

// From initBleCheck. The watcher lives on the GUI thread, where the kit delivers its events:
// each notification reaches onBleAudioReceive as a direct call.
void MainWindow::connectBleLink()
{
    checkedConnect(m_bleCheck, SIGNAL(aduioSignal(QByteArray)), this, SLOT(onBleAudioReceive(QByteArray))); // 7
    checkedConnect(this, SIGNAL(SendWriteDPI2ThreadSignal(int)), m_bleCheck, SLOT(OnWriteDPI2Thread(int))); // 8
    checkedConnect(this, SIGNAL(SendWriteDataBle2ThreadSignal(int,int,int)), m_bleCheck,
                   SLOT(OnWriteData2Ble(int,int,int))); // 9
    checkedConnect(m_bleCheckTimer, SIGNAL(timeout()), this, SLOT(BleCheckWclTimerEvent()));
}

// From initUsbCheck.
void MainWindow::connectUsbLink()
{
    checkedConnect(m_usbCheck, SIGNAL(StartRecognizeFromUsbCheckerSignal(int)), this,
                   SLOT(OnStartRecognizeFromUsbCheckerSlot(int))); // 10
    checkedConnect(m_usbCheck, SIGNAL(SendSbcFromUsbCheckerSignal(int,QByteArray)), this,
                   SLOT(OnSendSbcFromUsbCheckerSlot(int,QByteArray))); // 11
    checkedConnect(m_usbCheck, SIGNAL(signal_DPIChange(int)), this, SIGNAL(signal_DPIChange(int))); // 12
    checkedConnect(this, SIGNAL(signal_usb_writeDPI(int)), m_usbCheck, SLOT(slot_writeDPI(int))); // 13
    checkedConnect(this, SIGNAL(signal_usb_sendGetMouseSNCmd()), m_usbCheck, SLOT(slot_sendGetMouseSNCmd())); // 14
    checkedConnect(this, SIGNAL(signal_usb_writeMeetingHeartbeat(int)), m_usbCheck,
                   SLOT(slot_writeMeetingHeartbeat(int))); // 15
    checkedConnect(this, SIGNAL(signal_usb_writeData2USB(int,int,int)), m_usbCheck,
                   SLOT(slot_writeData2USB(int,int,int))); // 16
    checkedConnect(m_usbCheckTimer, SIGNAL(timeout()), this, SLOT(UsbCheckTimerEvent()));
}

// From initRecognizeThreads.
void MainWindow::connectUsbRecognizer()
{
    checkedConnect(this, SIGNAL(StartSbcRecognizeSignal(int)), m_usbRecognize, SLOT(OnStartUsbRecognizeSlot(int))); // 17
    checkedConnect(this, SIGNAL(SendSbcAudioData(int,QByteArray)), m_usbRecognize,
                   SLOT(OnSendUsbAudioDataSlot(int,QByteArray))); // 18
    checkedConnect(this, SIGNAL(SendSbcAIData(int,QByteArray)), m_usbRecognize, SLOT(RecognizeEvent(int,QByteArray))); // 19
    checkedConnect(m_usbRecognize, SIGNAL(SendRecongnizeResultSignal(string,int)), this,
                   SLOT(OnReceiveRecongnizeResult(string,int))); // 20
    checkedConnect(m_usbRecognize, SIGNAL(ShowTrackCursorSignal(string)), this,
                   SLOT(OnReceiveInfoTrackCursorWidget(string))); // 21
}

void MainWindow::connectBleRecognizer()
{
    checkedConnect(m_bleRecognize, SIGNAL(ShowTrackCursorSignal(string)), this,
                   SLOT(OnReceiveInfoTrackCursorWidget(string))); // 22
    checkedConnect(this, SIGNAL(StartBleRecognize(int)), m_bleRecognize, SLOT(OnStartBleRecognizeSlot(int))); // 23
    checkedConnect(this, SIGNAL(SendBleAudioData(int,QByteArray)), m_bleRecognize,
                   SLOT(OnSendBleAudioDataSlot(int,QByteArray))); // 24
    checkedConnect(this, SIGNAL(DoBleRecognize(int,QByteArray)), m_bleRecognize, SLOT(RecognizeEvent(int,QByteArray))); // 25
    checkedConnect(m_bleRecognize, SIGNAL(SendRecongnizeResultSignal(string,int)), this,
                   SLOT(OnReceiveRecongnizeResult(string,int))); // 26
}

// From initTrayMenu.
void MainWindow::connectTray()
{
    checkedConnect(m_openAction, SIGNAL(triggered()), this, SLOT(OpenAIMainActionTriggeredEvent())); // 46
    checkedConnect(m_updateAction, SIGNAL(triggered(bool)), this, SLOT(CheckUpdateActionTriggeredEvent(bool))); // 47
    checkedConnect(m_autoStartAction, SIGNAL(triggered()), this, SLOT(AutoStartActionTriggeredEvent())); // 48
    checkedConnect(m_exitAction, SIGNAL(triggered()), this, SLOT(ExitApp())); // 49
    checkedConnect(m_trayIcon, SIGNAL(activated(QSystemTrayIcon::ActivationReason)), this,
                   SLOT(IconActivated(QSystemTrayIcon::ActivationReason))); // 50
}

// Step 20: the page's choice of interface language.
void MainWindow::connectUiLanguage(QObject *aiWindow)
{
    checkedConnect(aiWindow, SIGNAL(uiLanguageChanged(QString)), this, SLOT(switchUiLanguage(QString))); // 55
}

// Made for every update check.
void MainWindow::connectUpdateCheck(UpdateCheckThread *check)
{
    checkedConnect(check, SIGNAL(SendCheckUpdateInfoSignal(int,int,bool)), this,
                   SLOT(OnCheckUpdateInfoSlot(int,int,bool))); // 56
}

// From the battery tick.
void MainWindow::connectBatteryTimer()
{
    checkedConnect(m_batteryTimer, SIGNAL(timeout()), this, SLOT(slot_batteryCheckTimeout())); // 2
}

// From construct(): the meeting client.
void MainWindow::connectMeetingClient()
{
    checkedConnect(this, SIGNAL(StartStopMeetingSignal(bool)), m_meetingClient,
                   SLOT(slot_startStopMeetingRecognize(bool))); // 3
    checkedConnect(this, SIGNAL(SendMeetingSbcAudioData(int,QByteArray)), m_meetingClient,
                   SLOT(slot_sendMeetingAudioData(int,QByteArray))); // 4
    checkedConnect(this, SIGNAL(SendMeetingBleAudioData(int,QByteArray)), m_meetingClient,
                   SLOT(slot_sendMeetingAudioData(int,QByteArray))); // 6
    if (auto *dock = qobject_cast<MainMenuWidget *>(m_dockMenu.data()))
        connect(m_meetingClient, &XFRealtimeASR::signal_sendResult, dock,
                &MainMenuWidget::OnResultFromMeetingThreadSlot); // 5
}

// From initTriggerAsr.
void MainWindow::connectCustomerRecognizer()
{
    connect(m_customerAsr, &ZKVeskASR::sendContent, this,
            [this](const QString &content) { m_triggerTable.dispatch(content.toStdString()); }); // 51
    checkedConnect(this, SIGNAL(zkAudioSended(QByteArray)), m_customerAsr, SLOT(sendAudio(QByteArray))); // 52
}

// From initNetworkAndSn.
void MainWindow::connectSerialLookup()
{
    checkedConnect(this, SIGNAL(snChanged(QString)), m_snLookup, SLOT(requestSnLookup(QString))); // 54
    // An accepted answer chooses the speech service for the AI key.
    connect(m_snLookup, &SerialLookup::accepted, this, [this](int routing) { m_speechServiceRouting = routing; });
}

// Step 14 (initTrayMenu): the dock menu.
void MainWindow::connectDockMenu(MainMenuWidget *dock)
{
    checkedConnect(this, SIGNAL(OpenAIMainActionSignal()), dock, SLOT(ClickHomeButtonEvent())); // 27
    checkedConnect(this, SIGNAL(SendTransResSignal(string)), dock, SLOT(OnReceiveTransResSlot(string))); // 28
    checkedConnect(this, SIGNAL(SendAIResSignal(string)), dock, SLOT(OnReceiveAIResSlot(string))); // 29
    checkedConnect(this, SIGNAL(SendUpdateInfoSignal(string)), dock, SLOT(OnReceiveUpdateInfoSlot(string))); // 30
    checkedConnect(this, SIGNAL(OpenAIMainSignal(bool)), dock, SLOT(OnReceiveOpenAIMainSlot(bool))); // 31
    checkedConnect(this, SIGNAL(AIKeyClickSignal(int)), dock, SLOT(OnReceiveGAIClickMainSlot(int))); // 32
    checkedConnect(this, SIGNAL(CaptureSignal(int)), dock, SLOT(OnCaptureSlot(int))); // 33
    checkedConnect(this, SIGNAL(signal_networkstate(bool)), dock, SIGNAL(signal_networkstate(bool))); // 34
    checkedConnect(this, SIGNAL(signal_menu_jump(int)), dock, SLOT(slot_menu_jump(int))); // 35
    checkedConnect(this, SIGNAL(signal_DPIChange(int)), dock, SIGNAL(signal_DPIChange(int))); // 36
    checkedConnect(dock, SIGNAL(SendWriteDPI2MainWindowBleSignal(int)), this,
                   SLOT(OnReceiveWriteDPIFromMainWidget(int))); // 37
    checkedConnect(dock, SIGNAL(SendWriteData2MainWindowBleSignal(int,int,int)), this,
                   SLOT(OnReceiveWriteData2BleFromMainWidget(int,int,int))); // 38
    checkedConnect(dock, SIGNAL(SendWorkmode2MainWindowsSignal(int)), this,
                   SLOT(OnReceiveWorkmodeFromMainWidget(int))); // 39
    checkedConnect(dock, SIGNAL(SendUpdateSoftware2MainSignal(QString)), this,
                   SLOT(OnUpdateSoftwareFromMainWidget(QString))); // 40
    checkedConnect(dock, SIGNAL(MeetingOperate2MainSignal(int)), this, SLOT(OnMeetingOperate2MainSlot(int))); // 41
    checkedConnect(dock, SIGNAL(SendSetting2MainSignal(QJsonValue)), this, SLOT(OnSendSetting2MainSlot(QJsonValue))); // 42
    checkedConnect(dock, SIGNAL(signal_usb_sendWriteDPI2MainWindow(int)), this, SIGNAL(signal_usb_writeDPI(int))); // 43
    checkedConnect(dock, SIGNAL(signal_usb_sendWriteData2MainWindow(int,int,int)), this,
                   SIGNAL(signal_usb_writeData2USB(int,int,int))); // 44
    connect(this, &MainWindow::SendMeetingOperate2MainMenuSignal, dock,
            &MainMenuWidget::OnMeetingOperate2MainMenuSlot); // 45
}

// The dock menu's relays to and from the AI window, and the window's toast messages.
void MainWindow::connectAiWindow(MainMenuWidget *dock, QObject *ai)
{
    checkedConnect(dock, SIGNAL(SendTransResFromMainMenuSignal(string)), ai, SLOT(OnReceiveTransResultSlot(string)));
    checkedConnect(dock, SIGNAL(SendAIResFromMainMenuSignal(string)), ai, SLOT(OnReceiveAIResultSlot(string)));
    checkedConnect(dock, SIGNAL(SendUpdateInfoFromMainMenuSignal(string)), ai, SLOT(OnReceiveUpdateInfoSlot(string)));
    checkedConnect(dock, SIGNAL(signal_networkstate(bool)), ai, SLOT(slot_networkstate(bool)));
    checkedConnect(dock, SIGNAL(signal_menu_jump(int)), ai, SLOT(slot_menu_jump(int)));
    checkedConnect(dock, SIGNAL(signal_DPIChange(int)), ai, SLOT(slot_DPIChange(int)));
    checkedConnect(dock, SIGNAL(SendMeetingOperate2AIMainSignal(QJsonObject)), ai,
                   SLOT(OnMeetingOperate2AIMainSlot(QJsonObject)));
    checkedConnect(dock, SIGNAL(SendMeetingResult2AIMainSignal(QJsonObject)), ai,
                   SLOT(OnMeetingResult2AIMainSlot(QJsonObject)));
    checkedConnect(ai, SIGNAL(SendWorkmodeSignal(string)), dock, SLOT(OnReceiveWorkmodeSlot(string)));
    checkedConnect(ai, SIGNAL(SendWriteDPIRequest(int)), dock, SLOT(OnReceiveWriteDPIFromAIMain(int)));
    checkedConnect(ai, SIGNAL(SendWriteData2MouseSignal(int,int,int)), dock,
                   SLOT(OnWriteData2MouseFromAIMain(int,int,int)));
    checkedConnect(ai, SIGNAL(UpdateSoftwareSignal(QString)), dock, SLOT(OnUpdateSoftwareSlot(QString)));
    checkedConnect(ai, SIGNAL(SendSetting2MainMenuSignal(QJsonValue)), dock, SLOT(OnSetting2MainMenuSlot(QJsonValue)));
    checkedConnect(ai, SIGNAL(MeetingOperate2MainMenuSignal(int)), dock, SLOT(MeetingOperate2MainMenuSlot(int)));
    checkedConnect(ai, SIGNAL(ShowStatusSignal(QString,bool,int)), this, SLOT(OnAiWindowStatus(QString,bool,int)));
    checkedConnect(ai, SIGNAL(SetLabelDisplayTextSignal(QString)), this, SLOT(OnAiWindowLabelText(QString)));
}
