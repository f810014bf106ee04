#pragma once
// What the controller routing tests share: a clean start for each controller.

#include "controller/checked_connect.h"
#include "controller/connect_thread.h"
#include "controller/mainwindow.h"
#include "device/usb_check_thread.h"
#include "fake_hidapi.h"
#include "mouse_reports.h"
#include "platform/fake/scripted_network_probe.h"
#include "core/global_state.h"
#include "core/settings.h"
#include "ui/track_cursor_widget.h"

#include <QFile>
#include <QTest>

#include <memory>

namespace routingtest {

// No settings file, no connection failures, no flags, no toast, no receiver.
inline void resetControllerState()
{
    QFile::remove(dataFilePath("setting.ini"));
    clearFailedConnections();
    resetGlobalState();
    TrackCursorWidget::resetInstance();
    fakehid::reset();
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

} // namespace routingtest
