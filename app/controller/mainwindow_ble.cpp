// The Bluetooth LE mouse's notifications: the packet handler decides, the controller carries
// its actions out on the BLE link (mainwindow_routing.cpp). Every notification reads the
// work mode, the network state and the M key's function afresh.

#include "controller/mainwindow.h"

void MainWindow::onBleAudioReceive(QByteArray value)
{
    // Only the link delivers notifications; without one nothing is decoded or sent.
    if (!m_bleCheck)
        return;
    runDeviceActions(DeviceLink::Ble, m_blePackets.handle(value, deviceContext()));
}

// The mouse is gone: a dictation or meeting it left open is closed, so its recognizer and
// the meeting client do not wait for audio that never comes.
void MainWindow::closeBleRecording()
{
    const BlePacketHandler &h = m_blePackets;
    if (h.dictationActive() || h.meetingActive() || h.functionKeyActive() || !h.audioBuffer().isEmpty())
        runDeviceActions(DeviceLink::Ble, m_blePackets.linkLost(deviceContext()));
}
