#pragma once
// The Bluetooth LE mouse's notifications: identity blocks (serial text, battery), key and
// battery events, audio frames. Plain logic with no signals: every notification gives a list
// of actions that the controller carries out in order, so tests and the fuzzer drive it alone.

#include "device/audio_decode.h"
#include "device/device_protocol.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

struct BleAction {
    enum Kind {
        NetworkToast,
        PreparingToast,   // "Prepare for recording", hidden by the next toast
        RecordingToast,
        TranslateToast,   // "Prepare for recording", kind 5, no auto-hide
        HideToast,
        StartRecognize,   // code
        SendAudio,        // code (4 live chunk, 8 end), pcm
        SendMeetingAudio, // code 81, pcm
        DoRecognize,      // code (5, 6, 12), pcm
        MeetingStarted,   // {"record_op":1} to the dock menu, meeting client started
        MeetingStopped,   // {"record_op":2}, meeting client stopped
        WriteCommand,     // code, a, b: the three data bytes of a device command
        AiKeyClick,       // code
        Capture,          // code
        OpenCustomerRecognizer,
        CloseCustomerRecognizer,
        PressEnter,
        PressBackspace,
        OpenMKeyUrl,
        ShowDesktop,
        DpiChange,        // code: the signed DPI level
        MenuJump,         // code
    };
    Kind kind;
    int code = 0;
    QByteArray pcm;
    int a = 0;
    int b = 0;

    bool operator==(const BleAction &o) const
    {
        return kind == o.kind && code == o.code && pcm == o.pcm && a == o.a && b == o.b;
    }
};

// What the controller reads afresh for every notification.
struct BleContext {
    std::string workMode = "1"; // "mouse_work_mode_tag": "1" live dictation, "2" whole recordings
    bool networkUsable = true;
    std::string mkeyFunction;   // "/mkey/fun" as stored (may be empty)
};

class BlePacketHandler
{
public:
    static constexpr int kIdentityPacketBytes = 16;
    static constexpr int kAudioFrameBytes = 128;
    static constexpr int kMakerBlockValues = 64;
    static constexpr int kPlainIdentityValues = 8;
    // Live dictation and meeting audio leave in chunks of six audio frames (192 ms of SBC). The
    // notification that starts the recording counts as the first, so the first chunk has five;
    // other notifications in between (battery reports, packets of other lengths) do not count.
    static constexpr int kFlushEvery = 6;

    std::vector<BleAction> handle(const QByteArray &notification, const BleContext &context);

    // The link is gone: what it left open (a live utterance, a meeting) is closed, the
    // recording state is cleared. The identity stays until clearIdentity.
    std::vector<BleAction> linkLost(const BleContext &context);
    void clearIdentity();

    QString serialNumber() const;
    QString serialFromInfo() const; // maker layout; empty unless the block is whole

    int battery() const { return m_battery; }
    // Battery queries sent since the last answer; the device tick counts them. A mouse counts
    // as present only below kUnansweredQueries, so one not heard from yet does not.
    static constexpr int kUnansweredQueries = 3;
    int batteryQueries() const { return m_batteryQueries; }
    void noteBatteryQuery() { ++m_batteryQueries; }

    AudioFormat audioFormat() const { return m_format; }
    const QByteArray &audioBuffer() const { return m_buffer; }
    bool dictationActive() const { return m_dictation; }
    bool meetingActive() const { return m_meeting; }
    bool functionKeyActive() const { return m_functionKey; }
    int identityValues() const { return int(m_identity.size()); }
    bool makerLayout() const { return m_makerLayout; }

    // The most raw audio kept: what decodes to the decoders' PCM cap in the given format
    // (first bytes of the buffer tell an SBC frame's size).
    static int rawAudioCap(AudioFormat format, const QByteArray &firstBytes);

private:
    using Actions = std::vector<BleAction>;

    void handleIdentity(const QByteArray &p);
    // false: stop, no flush
    bool handleControl(const QByteArray &p, const BleContext &context, Actions &out);
    bool handleOffline(unsigned char code, const BleContext &context, Actions &out);
    void appendAudio(const QByteArray &frame);
    void flush(bool audioFrame, const BleContext &context, Actions &out);
    void endLiveDictation(Actions &out);
    void startDictation(const BleContext &context, Actions &out);
    void stopDictation(const BleContext &context, Actions &out);
    void forward(int code, const QByteArray &raw, Actions &out);
    QByteArray decode(const QByteArray &raw) const;
    void clearRecording();
    bool liveStreaming(const BleContext &context) const;

    std::vector<unsigned char> m_identity;
    bool m_makerLayout = false;
    int m_battery = 70;
    int m_batteryQueries = kUnansweredQueries;
    AudioFormat m_format = AudioFormat::Unknown;
    QByteArray m_buffer;
    bool m_capLogged = false;
    bool m_dictation = false;
    bool m_functionKey = false;
    bool m_meeting = false;
    int m_flushCounter = 0;
    // Live dictation and meeting audio leave in chunks; each decodes on from the last.
    ChunkedAudioDecoder m_liveDecoder;
    ChunkedAudioDecoder m_meetingDecoder;
};
