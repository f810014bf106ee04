// The mouse's keys and audio over USB: what each event code from the USB link does, by
// work mode and "/mkey/fun" setting, and what the dock menu's requests pass on.
//
// While the network is down, starts and audio chunks are dropped (with the network toast),
// but the events that end a recording still close it: an utterance, a meeting or a customer
// recognizer session opened before the outage must not stay open.

#include "controller/mainwindow.h"

#include "asr/zk_vesk_asr.h"
#include "device/audio_decode.h"
#include "controller/connect_thread.h"
#include "core/recognize_codes.h"
#include "platform/keystroke.h"
#include "platform/desktop_actions.h"
#include "platform/launcher.h"
#include "core/common.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "ui/track_cursor_widget.h"
#include "device/usb_check_thread.h"

#include <QDebug>
#include <QUrl>

namespace {

constexpr int kCustomerRecognizerRouting = 2;

// The M key's function; an empty setting counts as "enter".
std::string mkeyFunction()
{
    const std::string value = readSettingString(SettingKey::MKeyFunction);
    return value.empty() ? std::string(MKeyFunction::Enter) : value;
}

// Key-down events of everything but a meeting end a meeting that was going on.
bool startEndsMeeting(int code)
{
    switch (code) {
    case EventCode::Dictation:
    case EventCode::AiDown:
    case EventCode::FunctionDown:
    case EventCode::Capture:
    case EventCode::OpenAiPage:
    case EventCode::OpenAiPage2:
    case EventCode::TranslateDown:
    case EventCode::SearchDown:
        return true;
    default:
        return false;
    }
}

} // namespace

bool MainWindow::networkUsable() const { return m_connectThread && m_connectThread->isNetworkOk(); }

void MainWindow::showRecordingToast() { showStatus(tr("Recording"), false, TrackCursorRecording); }

void MainWindow::showPreparingToast() { showStatus(tr("Prepare for recording"), false, TrackCursorPlain); }

void MainWindow::hideToast() { showStatus(QString(), true, TrackCursorPlain); }

void MainWindow::showNetworkToast()
{
    showStatus(tr("Please check your network connection."), true, TrackCursorNetworkDisconnection);
}

QByteArray MainWindow::decodeUsbAudio(const QByteArray &raw) const
{
    return m_usbCheck ? decodeDeviceAudio(m_usbCheck->AudioMode(), raw) : QByteArray();
}

void MainWindow::forwardUsbAudio(int code, const QByteArray &raw)
{
    if (!m_usbCheck)
        return;
    if (code == EventCode::DictationEnd) {
        emit SendSbcAudioData(RecognizeRequestCode::EndOfAudio, QByteArray());
        return;
    }
    const QByteArray pcm = decodeUsbAudio(raw);
    if (code == EventCode::Dictation)
        emit SendSbcAudioData(RecognizeRequestCode::LiveDictation, pcm);
    else if (code == EventCode::Meeting)
        emit SendMeetingSbcAudioData(RecognizeRequestCode::MeetingAudio, pcm);
    else if (code == EventCode::AiAudio && m_speechServiceRouting == kCustomerRecognizerRouting)
        emit zkAudioSended(pcm);
    else
        emit SendSbcAIData(code, pcm);
}

// A whole recording as one one-shot request (translation 11, voice search 12).
void MainWindow::sendWholeRecording(int requestCode, const QByteArray &raw)
{
    if (m_usbCheck)
        emit SendSbcAIData(requestCode, decodeUsbAudio(raw));
}

void MainWindow::stopMeetingFromMouse()
{
    const QJsonObject operation = MeetingOperation::make(MeetingOperation::Stopped);
    emit SendMeetingOperate2MainMenuSignal(operation);
    emit StartStopMeetingSignal(false);
}

void MainWindow::OnStartRecognizeFromUsbCheckerSlot(int code)
{
    if (!networkUsable()) {
        showNetworkToast();
        return;
    }
    // Before the action: an action may run a nested event loop (a message box) in which a
    // later event sets the flag, which must stand when the box closes.
    if (code == EventCode::Meeting)
        m_meetingActive = true;
    else if (startEndsMeeting(code))
        m_meetingActive = false;

    switch (code) {
    case EventCode::Dictation:
        if (m_workMode == WorkMode::Translation)
            m_translationBuffer.clear();
        else
            emit StartSbcRecognizeSignal(RecognizeRequestCode::LiveDictation);
        showPreparingToast();
        break;
    case EventCode::AiDown:
        showRecordingToast();
        emit OpenAIMainSignal(true);
        openCustomerRecognizer();
        break;
    case EventCode::FunctionDown: {
        const std::string function = mkeyFunction();
        qDebug().noquote() << "666mkey_fun = " + QString::fromStdString(function);
        if (function == MKeyFunction::Translate || function == MKeyFunction::SpeechSearch)
            showRecordingToast();
        else if (function == MKeyFunction::Backspace)
            pressBackspace();
        else if (function == MKeyFunction::Enter)
            pressEnter();
        else if (function == MKeyFunction::OpenWebUrl)
            openCheckedUrl(readSettingString(SettingKey::MKeyUrl));
        else if (function == MKeyFunction::BackHome)
            showDesktop();
        break;
    }
    case EventCode::Capture:
        emit CaptureSignal(code);
        break;
    case EventCode::FunctionReleased: {
        const std::string function = mkeyFunction();
        if (function == MKeyFunction::Backspace)
            pressBackspace();
        else if (function == MKeyFunction::Enter)
            pressEnter();
        break;
    }
    case EventCode::OpenAiPage:
    case EventCode::OpenAiPage2:
        emit AIKeyClickSignal(code);
        break;
    case EventCode::TranslateDown:
    case EventCode::SearchDown:
        showRecordingToast();
        break;
    case EventCode::Meeting: {
        const QJsonObject operation = MeetingOperation::make(MeetingOperation::Started);
        emit SendMeetingOperate2MainMenuSignal(operation);
        emit StartStopMeetingSignal(true);
        m_meetingTimeStamp = nowSecs();
        break;
    }
    default:
        if (EventCode::isMenuKey(code))
            emit signal_menu_jump(code);
        break;
    }
}

void MainWindow::OnSendSbcFromUsbCheckerSlot(int code, QByteArray raw)
{
    if (!networkUsable()) {
        showNetworkToast();
        closeRecordingOffline(code);
        return;
    }
    switch (code) {
    case EventCode::AiAudio:
        if (!raw.isEmpty())
            forwardUsbAudio(code, raw);
        hideToast();
        closeCustomerRecognizer();
        break;
    case EventCode::FunctionAudio: {
        const std::string function = mkeyFunction();
        const int request = function == MKeyFunction::Translate      ? RecognizeRequestCode::UsbTranslation
                            : function == MKeyFunction::SpeechSearch ? RecognizeRequestCode::VoiceSearch
                                                                     : 0;
        if (request == 0)
            break;
        hideToast();
        if (!raw.isEmpty())
            sendWholeRecording(request, raw);
        break;
    }
    case EventCode::MeetingEnd:
        stopMeetingFromMouse();
        break;
    case EventCode::Meeting:
        m_meetingActive = true;
        forwardUsbAudio(code, raw);
        m_meetingTimeStamp = nowSecs();
        break;
    case EventCode::TranslateAudio:
        sendWholeRecording(RecognizeRequestCode::UsbTranslation, raw);
        hideToast();
        break;
    case EventCode::SearchAudio:
        sendWholeRecording(RecognizeRequestCode::VoiceSearch, raw);
        hideToast();
        break;
    default:
        if (m_workMode == WorkMode::Translation)
            m_translationBuffer.append(raw);
        else
            forwardUsbAudio(code, raw);
        showRecordingToast();
        if (code == EventCode::DictationEnd) {
            if (m_workMode == WorkMode::Translation) {
                sendWholeRecording(RecognizeRequestCode::UsbTranslation, m_translationBuffer);
                m_translationBuffer.clear();
            }
            hideToast();
        }
        break;
    }

    m_meetingActive = code == EventCode::Meeting;
}

// Network down: the audio is dropped, but what a start opened before the outage is closed.
void MainWindow::closeRecordingOffline(int code)
{
    switch (code) {
    case EventCode::Dictation:
    case EventCode::Meeting:
        return; // chunks of a recording still held
    case EventCode::DictationEnd:
        if (m_workMode == WorkMode::Translation)
            m_translationBuffer.clear();
        else
            forwardUsbAudio(code, QByteArray());
        break;
    case EventCode::MeetingEnd:
        stopMeetingFromMouse();
        break;
    case EventCode::AiAudio:
        closeCustomerRecognizer();
        break;
    default:
        break; // one-shot recordings: nothing was opened for them
    }
    // A meeting that ended must not be resumed when the network comes back.
    m_meetingActive = false;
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
    if (text.empty())
        return;
    if (code == RecognizeResultCode::Translation)
        emit SendTransResSignal(text);
    else if (code == RecognizeResultCode::Ai)
        emit SendAIResSignal(text);
}

void MainWindow::OnReceiveWorkmodeFromMainWidget(int mode)
{
    if (mode == WorkMode::Typing || mode == WorkMode::Translation)
        m_workMode = mode;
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
    qDebug() << "OnSendSetting2MainSlot: " << value;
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
