// The mouse's keys and audio on both links: the link handlers (device/usb_events.h,
// device/ble_packets.h) decide what each report means; the controller gives them the
// context and carries out their actions on the link they came from (signals to that link's
// recognize thread and the meeting client, the dock menu, the link itself; toasts; keys).
// Also what the dock menu's requests pass on.

#include "controller/mainwindow.h"

#include "asr/zk_vesk_asr.h"
#include "controller/connect_thread.h"
#include "core/common.h"
#include "core/log_text.h"
#include "core/recognize_codes.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "device/usb_check_thread.h"
#include "recognize/ble_recognize_thread.h"
#include "recognize/usb_recognize_thread.h"
#include "web/page_bridge.h"
#include "platform/desktop_actions.h"
#include "platform/keystroke.h"
#include "platform/launcher.h"
#include "ui/track_cursor_widget.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

constexpr int kCustomerRecognizerRouting = 2;

} // namespace

bool MainWindow::networkUsable() const { return m_connectThread && m_connectThread->isNetworkOk(); }

void MainWindow::showRecordingToast() { showStatus(tr("Recording"), false, TrackCursorRecording); }

void MainWindow::showPreparingToast() { showStatus(tr("Prepare for recording"), false, TrackCursorPlain); }

void MainWindow::hideToast() { showStatus(QString(), true, TrackCursorPlain); }

void MainWindow::showNetworkToast()
{
    showStatus(tr("Please check your network connection."), true, TrackCursorNetworkDisconnection);
}

// Read afresh for every report of either link: the work mode, the network and the M key's
// function as they stand now.
DeviceContext MainWindow::deviceContext() const
{
    DeviceContext context;
    context.workMode = readSettingString(SettingKey::WorkMode);
    context.networkUsable = networkUsable();
    context.mkeyFunction = readSettingString(SettingKey::MKeyFunction);
    context.usbLink = m_usbCheck != nullptr;
    context.usbAudioFormat = m_usbCheck ? m_usbCheck->AudioMode() : AudioFormat::Unknown;
    context.customerRecognizer = m_speechServiceRouting == kCustomerRecognizerRouting;
    context.now = nowSecs();
    return context;
}

void MainWindow::stopMeetingFromMouse()
{
    emit SendMeetingOperate2MainMenuSignal(MeetingOperation::make(MeetingOperation::Stopped));
    emit StartStopMeetingSignal(false);
}

void MainWindow::OnStartRecognizeFromUsbCheckerSlot(int code)
{
    runDeviceActions(DeviceLink::Usb, m_usbEvents.start(code, deviceContext()));
}

void MainWindow::OnSendSbcFromUsbCheckerSlot(int code, QByteArray raw)
{
    runDeviceActions(DeviceLink::Usb, m_usbEvents.audio(code, raw, deviceContext()));
}

void MainWindow::runDeviceActions(DeviceLink link, const std::vector<DeviceAction> &actions)
{
    const bool usb = link == DeviceLink::Usb;
    for (const DeviceAction &a : actions) {
        switch (a.kind) {
        case DeviceAction::NetworkToast:
            showNetworkToast();
            break;
        case DeviceAction::PreparingToast:
            showPreparingToast();
            break;
        case DeviceAction::RecordingToast:
            showRecordingToast();
            break;
        case DeviceAction::TranslateToast:
            showStatus(tr("Prepare for recording"), false, TrackCursorRecording);
            break;
        case DeviceAction::HideToast:
            hideToast();
            break;
        case DeviceAction::StartRecognize:
            if (usb)
                emit StartSbcRecognizeSignal(a.code);
            else
                emit StartBleRecognize(a.code);
            break;
        case DeviceAction::SendAudio:
            if (usb)
                emit SendSbcAudioData(a.code, a.pcm);
            else
                emit SendBleAudioData(a.code, a.pcm);
            break;
        case DeviceAction::SendMeetingAudio:
            if (usb)
                emit SendMeetingSbcAudioData(a.code, a.pcm);
            else
                emit SendMeetingBleAudioData(a.code, a.pcm);
            break;
        case DeviceAction::DoRecognize:
            if (usb)
                emit SendSbcAIData(a.code, a.pcm);
            else
                emit DoBleRecognize(a.code, a.pcm);
            break;
        case DeviceAction::CustomerAudio:
            emit zkAudioSended(a.pcm);
            break;
        case DeviceAction::OpenAiWindow:
            emit OpenAIMainSignal(true);
            break;
        case DeviceAction::MeetingStarted:
            emit SendMeetingOperate2MainMenuSignal(MeetingOperation::make(MeetingOperation::Started));
            emit StartStopMeetingSignal(true);
            break;
        case DeviceAction::MeetingStopped:
            stopMeetingFromMouse();
            break;
        case DeviceAction::WriteCommand:
            emit SendWriteDataBle2ThreadSignal(a.code, a.command, a.argument);
            break;
        case DeviceAction::AiKeyClick:
            emit AIKeyClickSignal(a.code);
            break;
        case DeviceAction::Capture:
            emit CaptureSignal(a.code);
            break;
        case DeviceAction::OpenCustomerRecognizer:
            openCustomerRecognizer();
            break;
        case DeviceAction::CloseCustomerRecognizer:
            closeCustomerRecognizer();
            break;
        case DeviceAction::PressEnter:
            pressEnter();
            break;
        case DeviceAction::PressBackspace:
            pressBackspace();
            break;
        case DeviceAction::OpenMKeyUrl:
            openCheckedUrl(readSettingString(SettingKey::MKeyUrl));
            break;
        case DeviceAction::ShowDesktop:
            showDesktop();
            break;
        case DeviceAction::DpiChange:
            emit signal_DPIChange(a.code);
            break;
        case DeviceAction::MenuJump:
            emit signal_menu_jump(a.code);
            break;
        case DeviceAction::TranslationPress:
            if (RecognizeThread *thread = usb ? static_cast<RecognizeThread *>(m_usbRecognize)
                                              : static_cast<RecognizeThread *>(m_bleRecognize))
                thread->translationPressed();
            break;
        }
    }
}

void MainWindow::openCustomerRecognizer()
{
    if (m_customerAsr && m_speechServiceRouting == kCustomerRecognizerRouting)
        m_customerAsr->openWS();
}

void MainWindow::closeCustomerRecognizer()
{
    if (m_customerAsr && m_speechServiceRouting == kCustomerRecognizerRouting)
        m_customerAsr->closeWS();
}

void MainWindow::OnReceiveRecongnizeResult(string text, int code)
{
    if (code == RecognizeResultCode::Translation) {
        // Each translation result takes the typist of its own request, the empty one too: its
        // text goes to the window of its key, wherever the user is when the answer comes.
        auto *thread = qobject_cast<RecognizeThread *>(sender());
        PageBridge::Typist typist = thread ? thread->takeTranslationTypist() : PageBridge::Typist();
        if (text.empty())
            return;
        m_translationTypist = std::move(typist);
        emit SendTransResSignal(text); // the bridge takes the typist as it takes the request
        m_translationTypist = nullptr;
        return;
    }
    if (text.empty())
        return;
    if (code == RecognizeResultCode::Ai)
        emit SendAIResSignal(text);
}

// The page has stored the setting already; both links read the work mode from the store.
void MainWindow::OnReceiveWorkmodeFromMainWidget(int mode)
{
    if (mode == WorkMode::Typing || mode == WorkMode::Translation)
        writeSettingString(SettingKey::WorkMode, std::to_string(mode));
}

// Meeting operations from the page: 5 starts transcribing, 2 and 4 stop it.
void MainWindow::OnMeetingOperate2MainSlot(int op)
{
    if (op == 5)
        emit StartStopMeetingSignal(true);
    else if (op == 2 || op == 4)
        emit StartStopMeetingSignal(false);
}

void MainWindow::OnSendSetting2MainSlot(QJsonValue value)
{
    if (value.isNull() || value.isUndefined())
        return;
    // The values are the user's (an M-key address with its query, free text of a type the
    // program does not know): the type when it is one of ours, and the sizes.
    const QJsonObject settings = value.toObject();
    qDebug().noquote().nospace() << "OnSendSetting2MainSlot: type "
                                 << knownWordForLog(settings.value(QLatin1String("type")).toString(),
                                                    {"1", "2", "dpi", "mKey", "captureScreenShortCut", "autoAICreate",
                                                     "meeting", "lang"})
                                 << ", " << settings.size() << " keys, "
                                 << QJsonDocument(settings).toJson(QJsonDocument::Compact).size() << " bytes";
}

void MainWindow::OnReceiveWriteDPIFromMainWidget(int code) { emit SendWriteDPI2ThreadSignal(code); }

void MainWindow::OnReceiveWriteData2BleFromMainWidget(int data1, int data2, int data3)
{
    emit SendWriteDataBle2ThreadSignal(data1, data2, data3);
}

// "/mkey/url" is written by the web page: only web addresses are opened, never a file, a
// program or another scheme's handler. A bare host ("www.example.com") counts as http.
void MainWindow::openCheckedUrl(const std::string &url)
{
    const QUrl target = webAddressFromText(QString::fromStdString(url));
    if (!target.isEmpty()) {
        if (!launcher()->openUrl(target))
            qWarning() << "the web address of the M key could not be opened";
        return;
    }
    const QString title = tr("Update");
    const QString message = tr("Not a legitimate website!");
    if (m_parts.showInformationBox)
        m_parts.showInformationBox(title, message);
    else
        qWarning().noquote() << message;
}

void MainWindow::showDesktop()
{
    if (!desktopActions()->showDesktop())
        qWarning() << "show desktop: the window manager could not be asked";
}
