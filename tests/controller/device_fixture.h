#pragma once
// A controller whose own USB link runs over the scripted hidapi, with a usable network and a
// clock the test sets; with Bluetooth, its LE watcher works through a scripted kit. The tests
// call the tick slots themselves instead of waiting for the timers.

#include "ble_mouse.h"
#include "controller_fixture.h"
#include "device/ble_check_wcl_thread.h"
#include "controller/checked_connect.h"
#include "controller/connect_thread.h"
#include "fake_hidapi.h"
#include "core/global_state.h"
#include "controller/mainwindow.h"
#include "mouse_reports.h"
#include "platform/fake/scripted_network_probe.h"
#include "core/settings.h"
#include "ui/track_cursor_widget.h"
#include "device/usb_check_thread.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <memory>

namespace devicetest {

const std::string kReceiverPath = "/dev/hidraw3";
const QString kCpuId = QStringLiteral("BFEBFBFF000906EA");
const QString kMac = QStringLiteral("52:54:00:12:34:56");

// Device commands as written to the receiver: 0x0A, group 3, the command byte, zeros.
const QString kBatteryQuery = QStringLiteral("0a03a000000000000000");
const QString kHeartbeat = QStringLiteral("0a034100000000000000");
const QString kSerialRequest = QStringLiteral("0a032600000000000000");

inline QStringList hexWrites()
{
    QStringList list;
    for (const fakehid::Bytes &w : fakehid::writes())
        list << QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(w.data()), int(w.size())).toHex());
    return list;
}

using mouse::deviceEvent;
using mouse::push;

inline QByteArray batteryReport(int level) { return deviceEvent(DeviceEventCode::BatteryReport, level); }

class Rig {
public:
    qint64 now = 1'700'000'000;
    std::unique_ptr<MainWindow> window;
    UsbCheckThread *link = nullptr; // the controller's
    platform::ScriptedBleKit *bleKit = nullptr; // the controller's, with Bluetooth
    QList<QJsonObject> deviceInfos;

    Rig()
    {
        fakehid::reset();
        fakehid::setDevices({fakehid::Device{kReceiverPath}});
        clearFailedConnections();
        resetGlobalState();
        TrackCursorWidget::resetInstance();
    }

    // The controller with its link started; false when the link did not open the receiver.
    // With `bluetooth`, the controller opens a scripted kit; its watcher is left to the test.
    bool build(bool bluetooth = false)
    {
        ControllerParts parts;
        parts.startWorkers = false;
        parts.trayIcon = true;
        parts.readCpuProcessorId = [] { return kCpuId; };
        parts.readMacAddress = [] { return kMac; };
        parts.makeConnectThread = [] {
            return new ConnectThread(std::make_unique<ScriptedNetworkProbe>(true), 0); // usable
        };
        parts.currentSecsSinceEpoch = [this] { return now; };
        if (bluetooth)
            parts.openBluetoothManager = [this] { return bleKit = new platform::ScriptedBleKit; };
        window = std::make_unique<MainWindow>(parts);
        link = MainWindowTestPeer::usb(*window);
        for (const char *name : {"usbCheckTimer", "batteryTimer", "bleCheckTimer"}) // the test makes the ticks
            if (QTimer *timer = window->findChild<QTimer *>(QLatin1String(name)))
                timer->stop();
        QObject::connect(window.get(), &MainWindow::SendUpdateInfoSignal, window.get(), [this](string text) {
            deviceInfos << QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
        });
        link->start();
        // Opening the receiver writes a battery query and a heartbeat.
        return QTest::qWaitFor([] { return fakehid::writes().size() >= 2; }, 20000);
    }

    bool plug(int battery)
    {
        push(batteryReport(battery));
        return QTest::qWaitFor([this] { return link->IsAlive(); }, 20000);
    }

    // The receiver is lost; with `stayListed` it is found and opened again at once (no mouse
    // answers yet), as when the mouse is switched off.
    bool unplug(bool stayListed = true)
    {
        if (!stayListed)
            fakehid::setDevices({});
        fakehid::pushReadError();
        return QTest::qWaitFor([this] { return !link->IsAlive(); }, 20000);
    }

    // The watcher finds the scripted mouse and subscribes; `settle` moves the clock on until
    // the connection counts as settled.
    bool connectBle(bool settle = true)
    {
        blemouse::scriptMouse(*bleKit);
        BleCheckWclThread *ble = window->bleLink();
        BleCheckWclThread::Timing fast;
        fast.unpairedMs = fast.connectedMs = fast.pauseMs = 10;
        ble->setTiming(fast);
        if (!ble->isRunning())
            ble->start();
        if (!QTest::qWaitFor([ble] { return ble->isConnected(); }, 20000))
            return false;
        if (settle)
            now += 4;
        return !settle || ble->isConnectionSettled();
    }

    // One USB tick; returns the toast shown by it, if any.
    QString usbTick() { return toastOf([this] { window->UsbCheckTimerEvent(); }); }
    QString bleTick() { return toastOf([this] { window->BleCheckWclTimerEvent(); }); }
    QString batteryTick() { return toastOf([this] { window->slot_batteryCheckTimeout(); }); }

private:
    template <typename F>
    static QString toastOf(F tick)
    {
        TrackCursorWidget *toast = TrackCursorWidget::instance();
        toast->ShowStatus(QString(), false, 0);
        tick();
        return toast->isVisible() ? toast->text() : QString();
    }
};

} // namespace devicetest
