// The controller with its dock menu: every row between them and between the dock and the AI window connects, the controller's signals reach the dock's gate and relays, and the AI window's device writes reach the mouse over USB (scripted hidapi) or leave for Bluetooth.
#include "controller/checked_connect.h"
#include "controller/main_menu_widget.h"
#include "controller/mainwindow.h"
#include "controller_fixture.h"
#include "core/global_state.h"
#include "core/string_metatype.h"
#include "fake_ai_window.h"
#include "core/recognize_codes.h"
#include "core/setting_keys.h"
#include "platform/fake/recording_key_output.h"
#include "recognize/usb_recognize_thread.h"
#include "ui/track_cursor_widget.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QSignalSpy>
#include <QTest>

class TestDockRows : public QObject {
    Q_OBJECT

    // A controller with its dock menu around the stand-in AI window; workers left to the test.
    static ControllerParts partsWithDock(FakePort *port)
    {
        ControllerParts parts;
        parts.startWorkers = false;
        parts.dockMenu = true;
        parts.makeAiWindow = [port] { return port; };
        return parts;
    }

private slots:
    void theRowsConnectAndCarry()
    {
        registerStringMetaType();
        clearFailedConnections();
        resetGlobalState();
        FakePort *port = new FakePort;
        MainWindow controller(partsWithDock(port));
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
        emit port->bridge_.SendWriteDPIRequest(42);              // 43 by way of the dock
        emit port->bridge_.SendWriteData2MouseSignal(3, 42, 0); // 44
        QCOMPARE(usbDpi.size(), 1);
        QCOMPARE(usbData.size(), 1);

        TrackCursorWidget *toast = TrackCursorWidget::instance();
        emit port->window_.ShowStatusSignal("Please check your network connection.", true, 3);
        QCOMPARE(toast->text(), QString("Please check your network connection."));
        QCOMPARE(toast->kind(), 3);
        // The window's own messages show too: plain, hiding by themselves.
        emit port->bridge_.SetLabelDisplayTextSignal("No generated content yet.");
        QCOMPARE(toast->text(), QString("No generated content yet."));
        QCOMPARE(toast->kind(), 0);
        QVERIFY(toast->isHidePending());

        controller.ExitApp(); // takes the dock, and with it the AI window
        QVERIFY(!MainMenuWidget::instance()->aiWindow());
    }

    // A translation is typed in the window its key was pressed in, wherever the focus went
    // before its answer came (no keys elsewhere; the user is told when they could not go
    // there); the text itself too, when there is nothing to translate.
    void translationsGoWhereTheirKeyWasPressed()
    {
        registerStringMetaType();
        controllertest::resetControllerState();
        ScopedRecordingKeyOutput keys;
        FakePort *port = new FakePort;
        ControllerParts parts = partsWithDock(port);
        parts.makeConnectThread = [] { return new ConnectThread(std::make_unique<ScriptedNetworkProbe>(true), 0); };
        MainWindow controller(parts);
        QVERIFY(controllertest::startAdpcmReceiver(MainWindowTestPeer::usb(controller)));
        UsbRecognizeThread *recognizer = MainWindowTestPeer::usbRecognize(controller);
        QVERIFY(recognizer);
        writeSettingString(SettingKey::TransLanguageInput, "en");
        writeSettingString(SettingKey::TransLanguageFrom, "en");
        writeSettingString(SettingKey::TransLanguageTo, "de");
        TrackCursorWidget *toast = TrackCursorWidget::instance();
        const QString notTyped = QCoreApplication::translate(
            "UsbRecognizeThread", "Some words were not typed: the window or the field changed.");
        // The translate key held in the focused window; its recording goes to the recognizer
        // (not running here: the test hands its result back).
        auto translateKey = [&] {
            controller.OnStartRecognizeFromUsbCheckerSlot(EventCode::TranslateDown);
            controller.OnSendSbcFromUsbCheckerSlot(EventCode::TranslateAudio, controllertest::adpcmRecording(2, 7));
        };
        auto recognised = [&](const char *text) {
            emit recognizer->SendRecongnizeResultSignal(text, RecognizeResultCode::Translation);
        };

        // Asked in window 1; a chat window takes the focus before the answer: nothing there.
        translateKey();
        keys.setFocus(2);
        recognised("first");
        QCOMPARE(port->window_.got.filter("trans:").size(), 1);
        port->bridge_.sendTranslateResult("erste@@@##1");
        QCOMPARE(QString::fromStdString(keys.textUtf8(2)), QString());
        QCOMPARE(QString::fromStdString(keys.textUtf8(1)), QString());
        QTRY_COMPARE_WITH_TIMEOUT(toast->text(), notTyped, 10000);

        // Asked in window 2, answered after asking again in window 1: each where it was asked.
        translateKey();
        recognised("second");
        keys.setFocus(1);
        translateKey();
        recognised("third");
        keys.setFocus(2);
        port->bridge_.sendTranslateResult("zweite@@@##2");
        keys.setFocus(1);
        port->bridge_.sendTranslateResult("dritte@@@##3");
        QCOMPARE(QString::fromStdString(keys.textUtf8(2)), QString("zweite"));
        QCOMPARE(QString::fromStdString(keys.textUtf8(1)), QString("dritte"));

        // Nothing to translate: the text itself, typed in the window of its key.
        writeSettingString(SettingKey::TransLanguageTo, "en");
        keys.setFocus(2);
        translateKey();
        recognised(" as said");
        QCOMPARE(QString::fromStdString(keys.textUtf8(2)), QString("zweite as said"));
        QCOMPARE(QString::fromStdString(keys.textUtf8(1)), QString("dritte"));
        controller.ExitApp();
    }

    void deviceWritesTakeTheConnectedRoad_data()
    {
        QTest::addColumn<bool>("usb");
        QTest::addColumn<bool>("ble");
        QTest::addColumn<QString>("road");
        QTest::newRow("usb") << true << false << "usb";
        QTest::newRow("ble") << false << true << "ble";
        QTest::newRow("both: usb wins") << true << true << "usb";
        QTest::newRow("none: dropped") << false << false << "";
    }
    void deviceWritesTakeTheConnectedRoad()
    {
        QFETCH(bool, usb);
        QFETCH(bool, ble);
        QFETCH(QString, road);
        registerStringMetaType();
        controllertest::resetControllerState();
        FakePort *port = new FakePort;
        MainWindow controller(partsWithDock(port));
        // The receiver is open: the USB link has written its first two commands.
        fakehid::setDevices({{"/dev/hidraw4"}});
        MainWindowTestPeer::usb(controller)->start();
        QVERIFY(QTest::qWaitFor([] { return fakehid::writes().size() >= 2; }, 10000));
        const size_t before = fakehid::writes().size();

        setUsbConnected(usb);
        setBleConnected(ble);
        MainMenuWidget *dock = MainMenuWidget::instance();
        QSignalSpy bleDpi(dock, &MainMenuWidget::SendWriteDPI2MainWindowBleSignal);
        QSignalSpy bleData(dock, &MainMenuWidget::SendWriteData2MainWindowBleSignal);
        emit port->bridge_.SendWriteDPIRequest(42);              // the DPI code of 1600
        emit port->bridge_.SendWriteData2MouseSignal(3, 0x94, 0); // a device command

        std::vector<fakehid::Bytes> written = fakehid::writes();
        written.erase(written.begin(), written.begin() + long(before));
        const std::vector<fakehid::Bytes> commands{{0x0A, 3, 0x22, 42, 0, 0, 0, 0, 0, 0},
                                                   {0x0A, 3, 0x94, 0, 0, 0, 0, 0, 0, 0}};
        QVERIFY(written == (road == "usb" ? commands : std::vector<fakehid::Bytes>()));
        QCOMPARE(bleDpi.size(), road == "ble" ? 1 : 0);
        QCOMPARE(bleData.size(), road == "ble" ? 1 : 0);
        if (road == "ble") {
            QCOMPARE(bleDpi.first(), QList<QVariant>{42});
            QCOMPARE(bleData.first(), (QList<QVariant>{3, 0x94, 0}));
        }
        controller.ExitApp();
    }
};

QTEST_MAIN(TestDockRows)
#include "test_dock_rows.moc"
