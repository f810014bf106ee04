#pragma once
// What the controller tests share: the one test peer into MainWindow's state, a clean start
// for each controller, controller parts with a scripted probe, an ADPCM receiver, and the
// device information the page receives.

#include "controller/checked_connect.h"
#include "controller/connect_thread.h"
#include "controller/mainwindow.h"
#include "core/global_state.h"
#include "core/settings.h"
#include "device/usb_check_thread.h"
#include "fake_hidapi.h"
#include "mouse_reports.h"
#include "platform/fake/scripted_network_probe.h"
#include "ui/track_cursor_widget.h"

#include <QFile>
#include <QJsonObject>
#include <QTest>
#include <QWidget>

#include <memory>

// MainWindow's friend: the state the tests set or read without a public accessor.
struct MainWindowTestPeer {
    static UsbCheckThread *usb(MainWindow &w) { return w.m_usbCheck; }
    static UsbRecognizeThread *usbRecognize(MainWindow &w) { return w.m_usbRecognize; }
    static void setRouting(MainWindow &w, int routing) { w.m_speechServiceRouting = routing; }
    static bool meetingActive(const MainWindow &w) { return w.m_usbEvents.meetingActive(); }
    static void setMeetingActive(MainWindow &w, bool active) { w.m_usbEvents.setMeetingActive(active); }
    static qint64 meetingTimeStamp(const MainWindow &w) { return w.m_usbEvents.meetingTimeStamp(); }
    static void setDevicePresent(MainWindow &w, bool present) { w.m_usbAbsent = present ? 0 : 1; }
    static void setDockMenu(MainWindow &w, QWidget *menu) { w.m_dockMenu = menu; }
    static controller::ZKCloudConfig &triggerTable(MainWindow &w) { return w.m_triggerTable; }
    static QTranslator *translator(MainWindow &w) { return w.m_translator; }
};

namespace controllertest {

// No settings file, no connection failures, no flags, no toast, no receiver.
inline void resetControllerState()
{
    QFile::remove(dataFilePath("setting.ini"));
    clearFailedConnections();
    resetGlobalState();
    TrackCursorWidget::resetInstance();
    fakehid::reset();
}

// Parts for a controller that runs its own workers, with a network probe that always
// answers "usable".
inline ControllerParts partsOnUsableNetwork()
{
    ControllerParts parts;
    parts.makeConnectThread = [] { return new ConnectThread(std::make_unique<ScriptedNetworkProbe>(true), 0); };
    return parts;
}

// Parts for a controller whose workers the test drives, with a network probe that answers
// "usable"; the probe is stored in *probe (when given) for the test to turn.
inline ControllerParts partsWithProbe(ScriptedNetworkProbe **probe = nullptr)
{
    ControllerParts parts;
    parts.startWorkers = false;
    parts.makeConnectThread = [probe] {
        auto *p = new ScriptedNetworkProbe(true);
        if (probe)
            *probe = p;
        return new ConnectThread(std::unique_ptr<NetworkProbe>(p), 0);
    };
    return parts;
}

// Puts an IMA ADPCM receiver behind the USB link and waits until the link reports that audio
// mode, so the controller decodes what the test sends.
inline bool startAdpcmReceiver(UsbCheckThread *usb)
{
    fakehid::setDevices({{"/dev/hidraw5"}});
    usb->start();
    if (!QTest::qWaitFor([] { return fakehid::writes().size() >= 2; }, 10000))
        return false;
    mouse::push(mouse::adpcmReport(0, '\x33'));
    return QTest::qWaitFor([usb] { return usb->AudioMode() == AudioFormat::Adpcm; }, 10000);
}

// A raw recording of whole ADPCM blocks with varied bytes.
inline QByteArray adpcmRecording(int blocks, char seed)
{
    QByteArray raw(blocks * 128, Qt::Uninitialized);
    for (int i = 0; i < raw.size(); ++i)
        raw[i] = char(seed + i * 13);
    return raw;
}

// The device information as the page receives it; the fields of this release are fixed.
struct DeviceInfoFields {
    QString sn;
    QString macAddress;
    QString cpuId;
    QString mkeyUrl;
    QString mkeySpeech;
    QString type;
    bool connected;
    int battery;
};

inline QJsonObject expectedDeviceInfo(const DeviceInfoFields &f)
{
    return QJsonObject{
        {"sn", f.sn},
        {"software_version", "V4.0.18"},
        {"firmware_version", "2.1.3"},
        {"function", QString::fromUtf8("语音打字@@@##语音翻译@@@##智能会议@@@##语音转写@@@##智能写作@@@##"
                                       "智能PPT@@@##文本生成图片@@@##OCR识图@@@##按键宏定义@@@##截图")},
        {"need_to_update", false},
        {"update_url", ""},
        {"mac_address", f.macAddress},
        {"cpu_processorid", f.cpuId},
        {"mkeyUrl", f.mkeyUrl},
        {"mkeySpeech", f.mkeySpeech},
        {"type", f.type},
        {"connected", f.connected},
        {"battery", f.battery},
    };
}

} // namespace controllertest
