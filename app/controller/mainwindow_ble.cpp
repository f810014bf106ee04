// The Bluetooth LE mouse's notifications: the packet handler decides, the controller carries
// its actions out (signals to the BLE recognize thread, the meeting client, the dock menu and
// the link; toasts; keystrokes). Every notification reads the work mode, the network state
// and the M key's function afresh.

#include "controller/mainwindow.h"

#include "core/recognize_codes.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "device/ble_check_wcl_thread.h"
#include "platform/keystroke.h"
#include "ui/track_cursor_widget.h"

BleContext MainWindow::bleContext() const
{
    BleContext context;
    context.workMode = readSettingString(SettingKey::WorkMode);
    context.networkUsable = networkUsable();
    context.mkeyFunction = readSettingString(SettingKey::MKeyFunction);
    return context;
}

void MainWindow::onBleAudioReceive(QByteArray value)
{
    // Only the link delivers notifications; without one nothing is decoded or sent.
    if (!m_bleCheck)
        return;
    runBleActions(m_blePackets.handle(value, bleContext()));
}

// The mouse is gone: a dictation or meeting it left open is closed, so its recognizer and
// the meeting client do not wait for audio that never comes.
void MainWindow::closeBleRecording()
{
    const BlePacketHandler &h = m_blePackets;
    if (h.dictationActive() || h.meetingActive() || h.functionKeyActive() || !h.audioBuffer().isEmpty())
        runBleActions(m_blePackets.linkLost(bleContext()));
}

void MainWindow::runBleActions(const std::vector<BleAction> &actions)
{
    for (const BleAction &a : actions) {
        switch (a.kind) {
        case BleAction::NetworkToast:
            showNetworkToast();
            break;
        case BleAction::PreparingToast:
            showPreparingToast();
            break;
        case BleAction::RecordingToast:
            showRecordingToast();
            break;
        case BleAction::TranslateToast:
            showStatus(tr("Prepare for recording"), false, TrackCursorRecording);
            break;
        case BleAction::HideToast:
            hideToast();
            break;
        case BleAction::StartRecognize:
            emit StartBleRecognize(a.code);
            break;
        case BleAction::SendAudio:
            emit SendBleAudioData(a.code, a.pcm);
            break;
        case BleAction::SendMeetingAudio:
            emit SendMeetingBleAudioData(a.code, a.pcm);
            break;
        case BleAction::DoRecognize:
            emit DoBleRecognize(a.code, a.pcm);
            break;
        case BleAction::MeetingStarted:
            emit SendMeetingOperate2MainMenuSignal(MeetingOperation::make(MeetingOperation::Started));
            emit StartStopMeetingSignal(true);
            break;
        case BleAction::MeetingStopped:
            stopMeetingFromMouse();
            break;
        case BleAction::WriteCommand:
            emit SendWriteDataBle2ThreadSignal(a.code, a.a, a.b);
            break;
        case BleAction::AiKeyClick:
            emit AIKeyClickSignal(a.code);
            break;
        case BleAction::Capture:
            emit CaptureSignal(a.code);
            break;
        case BleAction::OpenCustomerRecognizer:
            openCustomerRecognizer();
            break;
        case BleAction::CloseCustomerRecognizer:
            closeCustomerRecognizer();
            break;
        case BleAction::PressEnter:
            pressEnter();
            break;
        case BleAction::PressBackspace:
            pressBackspace();
            break;
        case BleAction::OpenMKeyUrl:
            openCheckedUrl(readSettingString(SettingKey::MKeyUrl));
            break;
        case BleAction::ShowDesktop:
            showDesktop();
            break;
        case BleAction::DpiChange:
            emit signal_DPIChange(a.code);
            break;
        case BleAction::MenuJump:
            emit signal_menu_jump(a.code);
            break;
        }
    }
}
