// The controller with its dock menu: every row between them and between the dock and the AI window connects, and the controller's signals reach the dock's gate and relays.
#include "controller/checked_connect.h"
#include "controller/mainwindow.h"
#include "core/global_state.h"
#include "core/string_metatype.h"
#include "fake_ai_window.h"
#include "ui/main_menu_widget.h"
#include "ui/track_cursor_widget.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QSignalSpy>
#include <QTest>


class TestDockRows : public QObject {
    Q_OBJECT
private slots:
    void theRowsConnectAndCarry()
    {
        registerStringMetaType();
        clearFailedConnections();
        resetGlobalState();
        FakePort *port = new FakePort;
        ControllerParts parts;
        parts.startWorkers = false;
        parts.dockMenu = true;
        parts.makeAiWindow = [port] { return port; };
        MainWindow controller(parts);
        QCOMPARE(failedConnections(), QStringList());
        MainMenuWidget *dock = MainMenuWidget::instance();
        QCOMPARE(dock->aiWindow(), port);

        setNetworkConnected(true);
        setUsbConnected(true);
        emit controller.OpenAIMainActionSignal(); // 27
        QCOMPARE(port->calls, QStringList{"reload"});
        emit controller.SendTransResSignal("t");        // 28
        emit controller.SendAIResSignal("a");           // 29
        emit controller.SendUpdateInfoSignal("i");      // 30
        emit controller.signal_networkstate(false);     // 34
        emit controller.signal_menu_jump(66);           // 35
        emit controller.signal_DPIChange(1600);         // 36
        emit controller.SendMeetingOperate2MainMenuSignal(QJsonObject{{"record_op", 2}}); // 45
        QCOMPARE(port->window_.got, QStringList({"trans:t", "ai:a", "info:i", "network:0", "menu:66", "dpi:1600", "op:2"}));

        QSignalSpy usbDpi(&controller, &MainWindow::signal_usb_writeDPI);
        QSignalSpy usbData(&controller, &MainWindow::signal_usb_writeData2USB);
        emit port->window_.SendWriteDPIRequest(42);              // 43 by way of the dock
        emit port->window_.SendWriteData2MouseSignal(3, 42, 0); // 44
        QCOMPARE(usbDpi.size(), 1);
        QCOMPARE(usbData.size(), 1);

        emit port->window_.ShowStatusSignal("Please check your network connection.", true, 3);
        QCOMPARE(TrackCursorWidget::instance()->text(), QString("Please check your network connection."));

        controller.ExitApp(); // takes the dock, and with it the AI window
        QVERIFY(!MainMenuWidget::instance()->aiWindow());
    }
};

QTEST_MAIN(TestDockRows)
#include "test_dock_rows.moc"
