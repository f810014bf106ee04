/*
 * Turns one Bluetooth LE notification into an ordered list of actions, telling packets apart by
 * length and leading bytes. Identity packets only fill the identity list and give no actions;
 * other 16-byte packets are key or battery events that change the recording flags, and 128-byte
 * packets are audio added to one shared buffer. After that, a flush sends the buffer on once
 * enough frames are in, but only during a meeting or live dictation; other recordings wait whole
 * for their key-up. Since the modes share the buffer and the flush counter, a start clears what an
 * earlier recording left before new audio arrives.
 */
#include "device/ble_packets.h"

#include "codec/adpcm_decoder.h"
#include "codec/sbc_decoder.h"
#include "core/recognize_codes.h"
#include "core/setting_keys.h"
#include "device/audio_decode.h"

#include <QDebug>

namespace {

namespace E = DeviceEventCode;

// Eight letters, so after the two 0x0A marker bytes the name exactly fills bytes 2-9, the part
// that identityName reads.
const char kMakerName[] = "TALVEROS";

// The length is tested first, so the two index reads stay in range even for an empty notification.
bool isIdentityPacket(const QByteArray &p)
{
    return p.size() == BlePacketHandler::kIdentityPacketBytes && p[0] == 0x0A && p[1] == 0x0A;
}

// 0x9C is the SBC sync byte. The uchar casts matter: where char is signed, p[0] would be negative
// and never equal 0x9C. Two more fixed header bytes are required, so ADPCM data that merely starts
// with 0x9C is not taken for SBC.
bool isSbcFrame(const QByteArray &p)
{
    return p.size() >= 3 && uchar(p[0]) == 0x9C && uchar(p[1]) == 0x31 && uchar(p[2]) == 0x0C;
}

// Bytes 0-9 up to the first "0", as text without the surrounding white space.
QString identityName(const QByteArray &p)
{
    // The terminator is the character "0" (0x30), not a zero byte. The leading 0x0A markers are
    // line feeds, so trimmed() removes them: 0x0A 0x0A "TALVEROS" gives "TALVEROS".
    QByteArray head = p.left(10);
    const int zero = head.indexOf('0');
    if (zero >= 0)
        head.truncate(zero);
    return QString::fromLatin1(head).trimmed();
}

// Two upper-case digits per value, zero-padded so that the length stays fixed: 0x8B 0x05 gives
// "8B05". The callers must keep `to` within the list, as nothing is checked here.
QString hexDigits(const std::vector<unsigned char> &values, size_t from, size_t to)
{
    QString text;
    for (size_t i = from; i < to; ++i)
        text += QStringLiteral("%1").arg(values[i], 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

// Latin-1 characters of [from, to) up to (not including) the first value `end`.
QString textUpTo(const std::vector<unsigned char> &values, size_t from, size_t to, int end)
{
    QString text;
    for (size_t i = from; i < to && values[i] != end; ++i)
        text += QChar(values[i]);
    return text;
}

// For actions that need no command or argument byte; WriteCommand actions are built in full where
// they are needed.
DeviceAction act(DeviceAction::Kind kind, int code = 0, QByteArray pcm = QByteArray())
{
    return DeviceAction{kind, code, std::move(pcm), 0, 0};
}

} // namespace

// Works in whole blocks or frames: the integer division comes before the multiplication, so the
// cap never ends inside a frame. With a PCM limit of 1000 bytes and 300 per frame, for instance,
// it allows 3 frames of raw data. An SBC header that cannot be read falls back to the ADPCM cap.
int BlePacketHandler::rawAudioCap(AudioFormat format, const QByteArray &firstBytes)
{
    constexpr int kAdpcmPcmPerBlock = kAdpcmSamplesPerBlock * 2;
    const int adpcmCap = kMaxDecodedPcmBytes / kAdpcmPcmPerBlock * kAdpcmBlockBytes;
    if (format != AudioFormat::Sbc)
        return adpcmCap;
    SbcHeader header;
    if (SbcParseHeader(reinterpret_cast<const uint8_t *>(firstBytes.constData()), firstBytes.size(), &header) != 0)
        return adpcmCap;
    const int frameLength = SbcFrameLength(header);
    const int pcmPerFrame = sbcPcmBytesPerFrame(header);
    // Guards the division below against a zero frame size.
    if (frameLength <= 0 || pcmPerFrame <= 0)
        return adpcmCap;
    return kMaxDecodedPcmBytes / pcmPerFrame * frameLength;
}

// The identity test must come before the plain length test, because both kinds of packet are 16
// bytes long and an identity packet read as a control packet would have its byte 5 taken for a key
// code. A packet of any other length adds nothing but still reaches flush, where it does not count
// as a frame.
std::vector<DeviceAction> BlePacketHandler::handle(const QByteArray &p, const DeviceContext &context)
{
    Actions out;
    if (isIdentityPacket(p)) {
        handleIdentity(p);
        return out;
    }
    if (p.size() == kIdentityPacketBytes) {
        // false ends the report here: the actions gathered so far are returned and no chunk is
        // flushed.
        if (!handleControl(p, context, out))
            return out;
    } else if (p.size() == kAudioFrameBytes) {
        appendAudio(p);
    }
    flush(p.size() == kAudioFrameBytes, context, out);
    return out;
}

void BlePacketHandler::handleIdentity(const QByteArray &p)
{
    // The maker's block always begins with its name: such a packet starts a new block, so a
    // block joined midway (or after a plain-layout packet) can never leave the list out of step.
    if (identityName(p) == QLatin1String(kMakerName)) {
        // Stays set until clearIdentity, so the later packets of the block, which do not carry the
        // name, are still read in the maker's layout.
        m_makerLayout = true;
        m_identity.clear();
    }
    if (m_makerLayout) {
        // A block is four packets of 16 values. A full list is emptied before the next packet is
        // added, so its size is always 16, 32, 48 or 64 here.
        if (int(m_identity.size()) >= kMakerBlockValues)
            m_identity.clear();
        for (char c : p)
            m_identity.push_back(uchar(c));
        // True once per block, after its second packet. The battery value is the byte after a ".";
        // the scan begins at 18 to pass over that packet's two marker bytes and ends at 30 so that
        // i + 1 is at most 31, the last value present. If there are several dots, the last one
        // decides.
        if (m_identity.size() == 32) {
            for (size_t i = 18; i <= 30; ++i) {
                if (m_identity[i] == '.')
                    m_battery = m_identity[i + 1];
            }
        }
        return;
    }
    // One plain packet gives all eight values, so each new packet replaces the previous identity
    // instead of adding to it.
    if (int(m_identity.size()) >= kPlainIdentityValues)
        m_identity.clear();
    for (int i = 2; i < 10; ++i)
        m_identity.push_back(uchar(p[i]));
}

// The ranges step over the marker bytes at 16-17 and 32-33 that open the second and third packets.
// The end value -1 can never equal an unsigned char, so 34-41 are taken in full. Values 10-15 come
// last, as twelve hex digits. While a block is being refilled the result is empty.
QString BlePacketHandler::serialFromInfo() const
{
    if (int(m_identity.size()) != kMakerBlockValues)
        return QString();
    return textUpTo(m_identity, 0, 10, '0') + textUpTo(m_identity, 18, 31, '.') + textUpTo(m_identity, 34, 42, -1)
           + hexDigits(m_identity, 10, 16);
}

// In the plain layout eight values give 16 hex digits, so a first value of 0x8B gives a serial
// starting with "8B". A maker serial starts with the block's 0x0A bytes and so never passes the
// "8B" tests in handleControl and handleOffline.
QString BlePacketHandler::serialNumber() const
{
    if (m_makerLayout)
        return serialFromInfo();
    if (int(m_identity.size()) != kPlainIdentityValues)
        return QString();
    return hexDigits(m_identity, 0, m_identity.size());
}

// The layout flag has to go with the values; otherwise a plain-layout mouse connected next would
// be read as a maker block.
void BlePacketHandler::clearIdentity()
{
    m_identity.clear();
    m_makerLayout = false;
}

// The format follows the newest frame, while the cap is measured from the start of the buffer, or
// from this frame when the buffer is empty. A frame that would pass the cap is dropped whole, so
// what is kept still ends on a frame boundary.
void BlePacketHandler::appendAudio(const QByteArray &frame)
{
    m_format = isSbcFrame(frame) ? AudioFormat::Sbc : AudioFormat::Adpcm;
    const int cap = rawAudioCap(m_format, m_buffer.isEmpty() ? frame : m_buffer.left(8));
    if (m_buffer.size() + frame.size() > cap) {
        // Warns once per recording; clearRecording arms the warning again.
        if (!m_capLogged)
            qWarning() << "Bluetooth LE audio: the recording is longer than can be decoded; the rest is dropped";
        m_capLogged = true;
        return;
    }
    m_buffer.append(frame);
}

// Decodes the whole recording in one go in the format of the last frame received, without touching
// the two chunk decoders.
QByteArray BlePacketHandler::decode(const QByteArray &raw) const { return decodeDeviceAudio(m_format, raw); }

void BlePacketHandler::clearRecording()
{
    m_buffer.clear();
    m_capLogged = false;
}

// The request code picks both the action and the decoder: live and meeting chunks each have their
// own, so one stream's state does not leak into the other. EndOfAudio carries no PCM and ignores
// raw. The buffer is not cleared here; that is left to the callers.
void BlePacketHandler::forward(int code, const QByteArray &raw, Actions &out)
{
    if (code == RecognizeRequestCode::EndOfAudio)
        out.push_back(act(DeviceAction::SendAudio, code));
    else if (code == RecognizeRequestCode::LiveDictation)
        out.push_back(act(DeviceAction::SendAudio, code, m_liveDecoder.decode(m_format, raw)));
    else if (code == RecognizeRequestCode::MeetingAudio)
        out.push_back(act(DeviceAction::SendMeetingAudio, code, m_meetingDecoder.decode(m_format, raw)));
    else
        out.push_back(act(DeviceAction::DoRecognize, code, decode(raw)));
}

// The remainder must go out before EndOfAudio, or the last words would arrive after the utterance
// was closed. The chunk action is added even when the buffer is empty.
void BlePacketHandler::endLiveDictation(Actions &out)
{
    forward(RecognizeRequestCode::LiveDictation, m_buffer, out);
    forward(RecognizeRequestCode::EndOfAudio, QByteArray(), out);
    clearRecording();
}

void BlePacketHandler::startDictation(const DeviceContext &context, Actions &out)
{
    m_dictation = true;
    m_meeting = false;
    clearRecording();
    // Counts the starting notification as the first of six: the first chunk leaves after five
    // frames (640 bytes), later ones after six (768 bytes), because flush resets the counter to 0.
    m_flushCounter = 1;
    // Without this the new utterance would decode on from the state of the last one.
    m_liveDecoder.restart();
    if (context.workMode == "1")
        out.push_back(act(DeviceAction::StartRecognize, RecognizeRequestCode::LiveDictation));
    else if (context.workMode == "2")
        out.push_back(act(DeviceAction::TranslationPress));
    out.push_back(act(DeviceAction::PreparingToast));
}

void BlePacketHandler::stopDictation(const DeviceContext &context, Actions &out)
{
    // Cleared before the flush that follows in handle, so that flush no longer treats the audio as
    // live dictation.
    m_dictation = false;
    if (context.workMode == "2") {
        // The buffer stays as it is until the next key down.
        if (!m_buffer.isEmpty())
            forward(RecognizeRequestCode::BleTranslation, m_buffer, out);
    } else {
        endLiveDictation(out);
    }
    out.push_back(act(DeviceAction::HideToast));
}

// Depends on the context of the current report as well as on the flags, so a change of work mode
// or key function takes effect at the next notification, even during a recording.
bool BlePacketHandler::liveStreaming(const DeviceContext &context) const
{
    return (m_dictation && context.workMode == "1")
           || (m_functionKey && context.mkeyFunction == MKeyFunction::VoiceInput);
}

// Network down: starts and chunks are dropped, but what an earlier start opened is closed.
// One-shot recordings are discarded.
bool BlePacketHandler::handleOffline(unsigned char code, const DeviceContext &context, Actions &out)
{
    out.push_back(act(DeviceAction::NetworkToast));
    const bool serialRecorder = serialNumber().size() == 16 && serialNumber().startsWith(QLatin1String("8B"));
    const bool dictationEnd = code == E::DictationUp || (code == E::RecordingStop && serialRecorder);
    if (dictationEnd) {
        // Read before the flag is cleared: EndOfAudio is due only if a start opened an utterance,
        // and mode "2" never opens one.
        const bool live = m_dictation && context.workMode != "2";
        m_dictation = false;
        if (live)
            forward(RecognizeRequestCode::EndOfAudio, QByteArray(), out);
        clearRecording();
        // The stop command is acknowledged even with the network down; only the "8B" mice reach
        // this with RecordingStop.
        if (code == E::RecordingStop)
            out.push_back(DeviceAction{DeviceAction::WriteCommand, DeviceCommandByte::Group, {},
                                    DeviceCommandByte::AckRecordingStop, 0});
    } else if (code == E::FunctionUp) {
        if (m_functionKey && context.mkeyFunction == MKeyFunction::VoiceInput)
            forward(RecognizeRequestCode::EndOfAudio, QByteArray(), out);
        if (m_functionKey)
            clearRecording();
        m_functionKey = false;
    } else if (code == E::MeetingStop) {
        // Remembered so that MeetingStopped is reported only for a meeting that was really on.
        const bool wasOn = m_meeting;
        m_meeting = false;
        m_flushCounter = 0;
        clearRecording();
        if (wasOn)
            out.push_back(act(DeviceAction::MeetingStopped));
    } else if (code == E::AiUp) {
        clearRecording();
        out.push_back(act(DeviceAction::CloseCustomerRecognizer));
    } else if (code == E::TranslateUp || code == E::SearchUp) {
        clearRecording();
    }
    // Always false, so handle returns without flushing.
    return false;
}

// Reads bytes 3, 4 and 5 unchecked, relying on handle to pass only 16-byte packets.
bool BlePacketHandler::handleControl(const QByteArray &p, const DeviceContext &context, Actions &out)
{
    const unsigned char code = uchar(p[5]);
    // Battery reports and answers are taken whatever the network: they show the mouse alive.
    if (code == E::BatteryReport || code == E::BatteryAnswer) {
        m_battery = uchar(p[3]);
        // Any report from the mouse proves it present, so the count of unanswered queries starts
        // again from zero.
        m_batteryQueries = 0;
        return true;
    }
    if (!context.networkUsable)
        return handleOffline(code, context, out);

    if (code == E::MeetingStart) {
        qDebug() << "onBleAudioReceive: start meeting";
        m_meeting = true;
        // Audio left from an earlier recording (kept after a whole-recording key-up) is not
        // the meeting's.
        clearRecording();
        out.push_back(act(DeviceAction::MeetingStarted));
        m_flushCounter = 1;
        m_meetingDecoder.restart();
    } else if (code == E::MeetingStop) {
        qDebug() << "onBleAudioReceive: stop meeting";
        m_meeting = false;
        // The unsent rest of the meeting, fewer than six frames, goes out before MeetingStopped,
        // while the meeting client is still running.
        if (!m_buffer.isEmpty()) {
            forward(RecognizeRequestCode::MeetingAudio, m_buffer, out);
            clearRecording();
        }
        m_flushCounter = 0;
        out.push_back(act(DeviceAction::MeetingStopped));
    }

    const QString serial = serialNumber();
    // For these serials the recording codes work as dictation keys and are acknowledged with a
    // command, argument 1 for start and 0 for stop. The acknowledgement follows the dictation
    // actions in the list.
    if (serial.size() == 16 && serial.startsWith(QLatin1String("8B"))) {
        if (code == E::RecordingStart) {
            startDictation(context, out);
            out.push_back(DeviceAction{DeviceAction::WriteCommand, DeviceCommandByte::Group, {},
                                    DeviceCommandByte::AckRecordingStart, 1});
        } else if (code == E::RecordingStop) {
            stopDictation(context, out);
            out.push_back(DeviceAction{DeviceAction::WriteCommand, DeviceCommandByte::Group, {},
                                    DeviceCommandByte::AckRecordingStop, 0});
        }
    }

    const std::string &fun = context.mkeyFunction;
    switch (code) {
    case E::OpenAiPage:
        out.push_back(act(DeviceAction::AiKeyClick, EventCode::OpenAiPage));
        m_dictation = false;
        m_flushCounter = 0;
        return false;
    case E::Capture:
        m_dictation = false;
        m_meeting = false;
        m_flushCounter = 0;
        out.push_back(act(DeviceAction::Capture, EventCode::Capture));
        return false;
    case E::DictationDown:
        startDictation(context, out);
        break;
    case E::DictationUp:
        stopDictation(context, out);
        break;
    case E::AiDown:
        // With both flags off, flush leaves the buffer alone, so the recording gathers whole until
        // AiUp sends it.
        m_dictation = false;
        m_meeting = false;
        m_flushCounter = 0;
        clearRecording();
        out.push_back(act(DeviceAction::RecordingToast));
        out.push_back(act(DeviceAction::OpenCustomerRecognizer));
        break;
    case E::AiUp:
        forward(RecognizeRequestCode::BleAi, m_buffer, out);
        out.push_back(act(DeviceAction::HideToast));
        out.push_back(act(DeviceAction::CloseCustomerRecognizer));
        break;
    case E::TranslateDown:
    case E::SearchDown:
        m_dictation = false;
        m_flushCounter = 0;
        clearRecording();
        if (code == E::TranslateDown)
            out.push_back(act(DeviceAction::TranslationPress));
        out.push_back(act(code == E::TranslateDown ? DeviceAction::TranslateToast : DeviceAction::RecordingToast));
        break;
    case E::TranslateUp:
    case E::SearchUp:
        if (m_buffer.isEmpty())
            return false;
        // The buffer is kept after sending; the next key down or recording start clears it.
        forward(code == E::TranslateUp ? RecognizeRequestCode::BleTranslation : RecognizeRequestCode::VoiceSearch,
                m_buffer, out);
        out.push_back(act(DeviceAction::HideToast));
        break;
    case E::FunctionReleased: {
        // An unset function counts as Enter here, whereas FunctionUp does nothing when it is
        // unset.
        const std::string released = fun.empty() ? std::string(MKeyFunction::Enter) : fun;
        if (released == MKeyFunction::Backspace)
            out.push_back(act(DeviceAction::PressBackspace));
        else if (released == MKeyFunction::Enter)
            out.push_back(act(DeviceAction::PressEnter));
        break;
    }
    case E::FunctionDown:
        m_dictation = false;
        // Set whatever the function is, so that FunctionUp can tell a press it saw begin from a
        // stray release, for instance after linkLost cleared the flag.
        m_functionKey = true;
        if (fun == MKeyFunction::Translate || fun == MKeyFunction::SpeechSearch) {
            clearRecording();
            if (fun == MKeyFunction::Translate)
                out.push_back(act(DeviceAction::TranslationPress));
            out.push_back(act(DeviceAction::RecordingToast));
        } else if (fun == MKeyFunction::OpenWebUrl) {
            out.push_back(act(DeviceAction::OpenMKeyUrl));
        } else if (fun == MKeyFunction::BackHome) {
            out.push_back(act(DeviceAction::ShowDesktop));
        } else if (fun == MKeyFunction::VoiceInput) {
            clearRecording();
            // Same start as live dictation: counter at 1 and a fresh decoder, so that
            // liveStreaming can send the chunks from flush.
            m_flushCounter = 1;
            m_liveDecoder.restart();
            out.push_back(act(DeviceAction::StartRecognize, RecognizeRequestCode::LiveDictation));
            out.push_back(act(DeviceAction::PreparingToast));
        }
        break;
    case E::FunctionUp:
        if (m_functionKey && !fun.empty()) {
            if (fun == MKeyFunction::Translate || fun == MKeyFunction::SpeechSearch) {
                if (!m_buffer.isEmpty())
                    forward(fun == MKeyFunction::Translate ? RecognizeRequestCode::BleTranslation
                                                           : RecognizeRequestCode::VoiceSearch,
                            m_buffer, out);
                out.push_back(act(DeviceAction::HideToast));
            } else if (fun == MKeyFunction::Backspace) {
                out.push_back(act(DeviceAction::PressBackspace));
            } else if (fun == MKeyFunction::Enter) {
                out.push_back(act(DeviceAction::PressEnter));
            } else if (fun == MKeyFunction::VoiceInput) {
                endLiveDictation(out);
                out.push_back(act(DeviceAction::HideToast));
            }
        }
        m_functionKey = false;
        break;
    case E::DpiChanged:
        // The level is signed: a byte of 0xFF gives -1, not 255.
        out.push_back(act(DeviceAction::DpiChange, int(static_cast<signed char>(p[4]))));
        break;
    default:
        // Only even codes in the menu range cause a jump; odd ones in the range are ignored.
        if (code >= E::FirstMenuKey && code <= E::LastMenuKey && code % 2 == 0)
            out.push_back(act(DeviceAction::MenuJump, code));
        break;
    }
    return true;
}

// Only audio frames move the counter, so a battery report between frames does not shorten a chunk.
// The counter returns to 0 after sending, and an empty buffer is never sent.
void BlePacketHandler::flush(bool audioFrame, const DeviceContext &context, Actions &out)
{
    if (m_meeting) {
        if (audioFrame)
            ++m_flushCounter;
        if (m_flushCounter >= kFlushEvery && !m_buffer.isEmpty()) {
            forward(RecognizeRequestCode::MeetingAudio, m_buffer, out);
            clearRecording();
            m_flushCounter = 0;
        }
    }
    if (liveStreaming(context)) {
        if (audioFrame)
            ++m_flushCounter;
        if (m_flushCounter >= kFlushEvery && !m_buffer.isEmpty()) {
            if (context.networkUsable)
                out.push_back(act(DeviceAction::RecordingToast));
            // Forwarded before clearRecording, since the decoder reads the buffer itself.
            forward(RecognizeRequestCode::LiveDictation, m_buffer, out);
            clearRecording();
            m_flushCounter = 0;
        }
    }
}

// liveStreaming and m_meeting must be read before the flags are reset, or nothing would be closed.
// Audio still in the buffer is discarded, not sent; an utterance gets only its EndOfAudio.
std::vector<DeviceAction> BlePacketHandler::linkLost(const DeviceContext &context)
{
    Actions out;
    if (liveStreaming(context))
        forward(RecognizeRequestCode::EndOfAudio, QByteArray(), out);
    if (m_meeting)
        out.push_back(act(DeviceAction::MeetingStopped));
    m_dictation = false;
    m_functionKey = false;
    m_meeting = false;
    m_flushCounter = 0;
    clearRecording();
    return out;
}
