// The controller's connection table, in one place. Each row carries its number in the
// controller's table; rows of components not built yet are listed where they will go, and
// each of those components adds its rows here. Connections by signature text go through
// checkedConnect, so a failed one is logged and fails the tests.
//
//  #  | sender :: signal                              | receiver :: slot
//  1  | network timer :: timeout()                    | MainWindow :: ConnectOnTime()
//  2  | battery timer :: timeout()                    | MainWindow :: slot_batteryCheckTimeout()
//  3  | MainWindow :: StartStopMeetingSignal(bool)                 | XFRealtimeASR :: slot_startStopMeetingRecognize(bool)
//  4  | MainWindow :: SendMeetingSbcAudioData(int,QByteArray)      | XFRealtimeASR :: slot_sendMeetingAudioData(int,QByteArray)
//  5  | XFRealtimeASR :: signal_sendResult(QJsonObject)            | MainMenuWidget :: OnResultFromMeetingThreadSlot(QJsonObject) not built yet (dock menu)
//  6  | MainWindow :: SendMeetingBleAudioData(int,QByteArray)     | XFRealtimeASR :: slot_sendMeetingAudioData(int,QByteArray)
//  7-9  Bluetooth LE link BleCheckWclThread                                                       not built yet (Bluetooth LE link)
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
// 27-45 dock menu MainMenuWidget                                                                  not built yet (dock menu)
// 46-48 tray items "Open the intelligent voice", "Check for update", "Automatic startup"          not built yet (tray menu)
// 49  | tray action "Exit program" :: triggered()     | MainWindow :: ExitApp()
// 50  | tray icon :: activated(...)                   | MainWindow :: IconActivated(...)           not built yet (tray menu; dock menu)
// 51  | ZKVeskASR :: sendContent(QString)             | the trigger table's dispatch (the text as UTF-8)
// 52  | MainWindow :: zkAudioSended(QByteArray)       | ZKVeskASR :: sendAudio(QByteArray)
// 53  | lookup network manager :: finished(QNetworkReply*) | its reply handler: made inside SerialLookup
// 54  | MainWindow :: snChanged(QString)              | SerialLookup :: requestSnLookup(QString)
// 55  | AIMain :: uiLanguageChanged(QString)           | MainWindow :: switchUiLanguage             not built yet (AI window; interface language)
// 56  | UpdateCheckThread :: SendCheckUpdateInfoSignal | MainWindow :: OnCheckUpdateInfoSlot        not built yet (update check; made per check)

#include "controller/mainwindow.h"

#include "recognize/ble_recognize_thread.h"
#include "recognize/usb_recognize_thread.h"

#include "asr/xfrealtimeasr.h"
#include "asr/zk_vesk_asr.h"
#include "controller/checked_connect.h"
#include "controller/serial_lookup.h"
#include "device/usb_check_thread.h"

#include <QAction>
#include <QTimer>

// From initNetworkProbe.
void MainWindow::connectNetworkTimer()
{
    checkedConnect(m_networkTimer, SIGNAL(timeout()), this, SLOT(ConnectOnTime())); // 1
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
    checkedConnect(m_exitAction, SIGNAL(triggered()), this, SLOT(ExitApp())); // 49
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
