// The controller's connection table, in one place. Each row carries its number in the
// controller's table; rows of components not built yet are listed where they will go, and
// each of those components adds its rows here. Connections by signature text go through
// checkedConnect, so a failed one is logged and fails the tests.
//
//  #  | sender :: signal                              | receiver :: slot
//  1  | network timer :: timeout()                    | MainWindow :: ConnectOnTime()
//  2  | battery timer :: timeout()                    | MainWindow :: slot_batteryCheckTimeout()   MISSING (device connection, battery)
//  3-6  meeting client XFRealtimeASR                                                              MISSING (meeting transcription)
//  7-9  Bluetooth LE link BleCheckWclThread                                                       MISSING (Bluetooth LE link)
// 10-16 USB link UsbCheckThread                                                                   MISSING (USB HID link)
// 17-21 UsbRecognizeThread, 22-26 BleRecognizeThread                                              MISSING (recognize threads)
// 27-45 dock menu MainMenuWidget                                                                  MISSING (dock menu)
// 46-48 tray items "Open the intelligent voice", "Check for update", "Automatic startup"          MISSING (tray menu)
// 49  | tray action "Exit program" :: triggered()     | MainWindow :: ExitApp()
// 50  | tray icon :: activated(...)                   | MainWindow :: IconActivated(...)           MISSING (tray menu; dock menu)
// 51-52 customer dictation client ZKVeskASR                                                       MISSING (customer dictation client)
// 53-54 serial-number lookup                                                                      MISSING (device connection, serial number)
// 55  | AIMain :: uiLanguageChanged(QString)           | MainWindow :: switchUiLanguage             MISSING (AI window; interface language)
// 56  | UpdateCheckThread :: SendCheckUpdateInfoSignal | MainWindow :: OnCheckUpdateInfoSlot        MISSING (update check; made per check)

#include "mainwindow.h"

#include "checked_connect.h"

#include <QAction>
#include <QTimer>

// Step 13.
void MainWindow::connectNetworkTimer()
{
    checkedConnect(m_networkTimer, SIGNAL(timeout()), this, SLOT(ConnectOnTime())); // 1
}

// Step 14.
void MainWindow::connectTray()
{
    checkedConnect(m_exitAction, SIGNAL(triggered()), this, SLOT(ExitApp())); // 49
}
