#include "device/usb_events.h"

#include "core/log_text.h"
#include "core/recognize_codes.h"
#include "core/setting_keys.h"

#include <QDebug>
#include <QString>

namespace {

DeviceAction act(DeviceAction::Kind kind, int code = 0, QByteArray pcm = QByteArray())
{
    return DeviceAction{kind, code, std::move(pcm), 0, 0};
}

// Any stored text other than "2" is voice typing.
bool translationMode(const DeviceContext &context) { return context.workMode == "2"; }

// The M key's function; an empty setting counts as "enter".
std::string mkeyFunction(const DeviceContext &context)
{
    return context.mkeyFunction.empty() ? std::string(MKeyFunction::Enter) : context.mkeyFunction;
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

void UsbEventHandler::forward(int code, const QByteArray &raw, const DeviceContext &context, Actions &out)
{
    if (!context.usbLink)
        return;
    if (code == EventCode::DictationEnd) {
        out.push_back(act(DeviceAction::SendAudio, RecognizeRequestCode::EndOfAudio));
        return;
    }
    const AudioFormat format = context.usbAudioFormat;
    if (code == EventCode::Dictation) {
        out.push_back(act(DeviceAction::SendAudio, RecognizeRequestCode::LiveDictation, m_liveDecoder.decode(format, raw)));
        return;
    }
    if (code == EventCode::Meeting) {
        out.push_back(act(DeviceAction::SendMeetingAudio, RecognizeRequestCode::MeetingAudio,
                          m_meetingDecoder.decode(format, raw)));
        return;
    }
    // The rest are whole recordings.
    QByteArray pcm = decodeDeviceAudio(format, raw);
    if (code == EventCode::AiAudio && context.customerRecognizer)
        out.push_back(act(DeviceAction::CustomerAudio, 0, std::move(pcm)));
    else
        out.push_back(act(DeviceAction::DoRecognize, code, std::move(pcm)));
}

// A whole recording as one one-shot request (translation 11, voice search 12).
void UsbEventHandler::sendWhole(int requestCode, const QByteArray &raw, const DeviceContext &context,
                                Actions &out) const
{
    if (context.usbLink)
        out.push_back(act(DeviceAction::DoRecognize, requestCode, decodeDeviceAudio(context.usbAudioFormat, raw)));
}

std::vector<DeviceAction> UsbEventHandler::start(int code, const DeviceContext &context)
{
    Actions out;
    // A new recording's audio decodes from a clean start, whatever the network: its slices
    // may be sent on once the network is back.
    if (code == EventCode::Dictation)
        m_liveDecoder.restart();
    else if (code == EventCode::Meeting)
        m_meetingDecoder.restart();
    if (!context.networkUsable) {
        out.push_back(act(DeviceAction::NetworkToast));
        return out;
    }
    // Before the actions: one may run a nested event loop (a message box) in which a later
    // event sets the flag, which must stand when the box closes.
    if (code == EventCode::Meeting)
        m_meetingActive = true;
    else if (startEndsMeeting(code))
        m_meetingActive = false;

    switch (code) {
    case EventCode::Dictation:
        if (translationMode(context)) {
            m_translationBuffer.clear();
            out.push_back(act(DeviceAction::TranslationPress));
        } else
            out.push_back(act(DeviceAction::StartRecognize, RecognizeRequestCode::LiveDictation));
        out.push_back(act(DeviceAction::PreparingToast));
        break;
    case EventCode::AiDown:
        out.push_back(act(DeviceAction::RecordingToast));
        out.push_back(act(DeviceAction::OpenAiWindow));
        out.push_back(act(DeviceAction::OpenCustomerRecognizer));
        break;
    case EventCode::FunctionDown: {
        const std::string function = mkeyFunction(context);
        // The page stores whatever it is given here: a function's name only.
        qDebug().noquote() << "M key function:"
                           << knownWordForLog(QString::fromStdString(function),
                                              {MKeyFunction::Enter, MKeyFunction::Backspace, MKeyFunction::Translate,
                                               MKeyFunction::SpeechSearch, MKeyFunction::OpenWebUrl,
                                               MKeyFunction::BackHome, MKeyFunction::VoiceInput});
        if (function == MKeyFunction::Translate)
            out.push_back(act(DeviceAction::TranslationPress));
        if (function == MKeyFunction::Translate || function == MKeyFunction::SpeechSearch)
            out.push_back(act(DeviceAction::RecordingToast));
        else if (function == MKeyFunction::Backspace)
            out.push_back(act(DeviceAction::PressBackspace));
        else if (function == MKeyFunction::Enter)
            out.push_back(act(DeviceAction::PressEnter));
        else if (function == MKeyFunction::OpenWebUrl)
            out.push_back(act(DeviceAction::OpenMKeyUrl));
        else if (function == MKeyFunction::BackHome)
            out.push_back(act(DeviceAction::ShowDesktop));
        break;
    }
    case EventCode::Capture:
        out.push_back(act(DeviceAction::Capture, code));
        break;
    case EventCode::FunctionReleased: {
        const std::string function = mkeyFunction(context);
        if (function == MKeyFunction::Backspace)
            out.push_back(act(DeviceAction::PressBackspace));
        else if (function == MKeyFunction::Enter)
            out.push_back(act(DeviceAction::PressEnter));
        break;
    }
    case EventCode::OpenAiPage:
    case EventCode::OpenAiPage2:
        out.push_back(act(DeviceAction::AiKeyClick, code));
        break;
    case EventCode::TranslateDown:
    case EventCode::SearchDown:
        if (code == EventCode::TranslateDown)
            out.push_back(act(DeviceAction::TranslationPress));
        out.push_back(act(DeviceAction::RecordingToast));
        break;
    case EventCode::Meeting:
        out.push_back(act(DeviceAction::MeetingStarted));
        m_meetingTimeStamp = context.now;
        break;
    default:
        if (EventCode::isMenuKey(code))
            out.push_back(act(DeviceAction::MenuJump, code));
        break;
    }
    return out;
}

std::vector<DeviceAction> UsbEventHandler::audio(int code, const QByteArray &raw, const DeviceContext &context)
{
    Actions out;
    if (!context.networkUsable) {
        out.push_back(act(DeviceAction::NetworkToast));
        closeOffline(code, context, out);
        return out;
    }
    switch (code) {
    case EventCode::AiAudio:
        if (!raw.isEmpty())
            forward(code, raw, context, out);
        out.push_back(act(DeviceAction::HideToast));
        out.push_back(act(DeviceAction::CloseCustomerRecognizer));
        break;
    case EventCode::FunctionAudio: {
        const std::string function = mkeyFunction(context);
        const int request = function == MKeyFunction::Translate      ? RecognizeRequestCode::UsbTranslation
                            : function == MKeyFunction::SpeechSearch ? RecognizeRequestCode::VoiceSearch
                                                                     : 0;
        if (request == 0)
            break;
        out.push_back(act(DeviceAction::HideToast));
        if (!raw.isEmpty())
            sendWhole(request, raw, context, out);
        break;
    }
    case EventCode::MeetingEnd:
        out.push_back(act(DeviceAction::MeetingStopped));
        break;
    case EventCode::Meeting:
        forward(code, raw, context, out);
        m_meetingTimeStamp = context.now;
        break;
    case EventCode::TranslateAudio:
        sendWhole(RecognizeRequestCode::UsbTranslation, raw, context, out);
        out.push_back(act(DeviceAction::HideToast));
        break;
    case EventCode::SearchAudio:
        sendWhole(RecognizeRequestCode::VoiceSearch, raw, context, out);
        out.push_back(act(DeviceAction::HideToast));
        break;
    default:
        if (translationMode(context))
            m_translationBuffer.append(raw);
        else
            forward(code, raw, context, out);
        out.push_back(act(DeviceAction::RecordingToast));
        if (code == EventCode::DictationEnd) {
            if (translationMode(context)) {
                sendWhole(RecognizeRequestCode::UsbTranslation, m_translationBuffer, context, out);
                m_translationBuffer.clear();
            }
            out.push_back(act(DeviceAction::HideToast));
        }
        break;
    }
    m_meetingActive = code == EventCode::Meeting;
    return out;
}

// Network down: the audio is dropped, but what a start opened before the outage is closed.
void UsbEventHandler::closeOffline(int code, const DeviceContext &context, Actions &out)
{
    switch (code) {
    case EventCode::Dictation:
        // A slice of a recording still held. The next one sent follows a gap, so it starts
        // a stream of its own rather than run on from audio long past.
        m_liveDecoder.restart();
        return;
    case EventCode::Meeting:
        m_meetingDecoder.restart();
        return;
    case EventCode::DictationEnd:
        if (translationMode(context))
            m_translationBuffer.clear();
        else
            forward(code, QByteArray(), context, out);
        break;
    case EventCode::MeetingEnd:
        out.push_back(act(DeviceAction::MeetingStopped));
        break;
    case EventCode::AiAudio:
        out.push_back(act(DeviceAction::CloseCustomerRecognizer));
        break;
    default:
        break; // one-shot recordings: nothing was opened for them
    }
    // A meeting that ended must not be resumed when the network comes back.
    m_meetingActive = false;
}
