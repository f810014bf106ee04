// The controller with its dock menu: every row between them and between the dock and the AI window connects, and the controller's signals reach the dock's gate and relays.
#include "controller/checked_connect.h"
#include "controller/mainwindow.h"
#include "core/global_state.h"
#include "core/string_metatype.h"
#include "ui/main_menu_widget.h"
#include "ui/track_cursor_widget.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QSignalSpy>
#include <QTest>

namespace {

// The AI window's side of the connections, without a browser.
class FakeAiWindow : public QWidget {
    Q_OBJECT
public:
    QStringList got;
signals:
    void SetLabelDisplayTextSignal(QString text);
    void SendWorkmodeSignal(string mode);
    void SendWriteDPIRequest(int code);
    void UpdateSoftwareSignal(QString content);
    void SendWriteData2MouseSignal(int data1, int data2, int data3);
    void MeetingOperate2MainMenuSignal(int op);
    void SendSetting2MainMenuSignal(QJsonValue value);
    void ShowStatusSignal(QString text, bool autoHide, int kind);
public slots:
    void OnReceiveTransResultSlot(string text) { got << "trans:" + QString::fromStdString(text); }
    void OnReceiveAIResultSlot(string text) { got << "ai:" + QString::fromStdString(text); }
    void OnReceiveUpdateInfoSlot(string info) { got << "info:" + QString::fromStdString(info); }
    void slot_networkstate(bool up) { got << QString("network:%1").arg(up); }
    void slot_menu_jump(int code) { got << QString("menu:%1").arg(code); }
    void slot_DPIChange(int dpi) { got << QString("dpi:%1").arg(dpi); }
    void OnMeetingOperate2AIMainSlot(QJsonObject o) { got << QString("op:%1").arg(o.value("record_op").toInt()); }
    void OnMeetingResult2AIMainSlot(QJsonObject) { got << "result"; }
};

class FakePort : public AiWindowPort {
public:
    FakeAiWindow window_;
    QStringList calls;
    QWidget *window() const override { return const_cast<FakeAiWindow *>(&window_); }
    void reloadPage() override { calls << "reload"; }
    void showAndRaise() override { calls << "raise"; }
    void startScreenshot() override { calls << "screenshot"; }
};

} // namespace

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
