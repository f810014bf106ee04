#pragma once
// The Bluetooth LE mouse's notifications: identity blocks (serial text, battery), key and
// battery events, audio frames. Plain logic with no signals: every notification gives a list
// of actions (device/device_action.h) that the controller carries out in order, so tests and
// the fuzzer drive it alone.

#include "device/audio_decode.h"
#include "device/device_action.h"
#include "device/device_protocol.h"

#include <QByteArray>
#include <QString>

#include <vector>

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

    std::vector<DeviceAction> handle(const QByteArray &notification, const DeviceContext &context);

    // The link is gone: what it left open (a live utterance, a meeting) is closed, the
    // recording state is cleared. The identity stays until clearIdentity.
    std::vector<DeviceAction> linkLost(const DeviceContext &context);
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
    using Actions = std::vector<DeviceAction>;

    void handleIdentity(const QByteArray &p);
    // false: stop, no flush
    bool handleControl(const QByteArray &p, const DeviceContext &context, Actions &out);
    bool handleOffline(unsigned char code, const DeviceContext &context, Actions &out);
    void appendAudio(const QByteArray &frame);
    void flush(bool audioFrame, const DeviceContext &context, Actions &out);
    void endLiveDictation(Actions &out);
    void startDictation(const DeviceContext &context, Actions &out);
    void stopDictation(const DeviceContext &context, Actions &out);
    void forward(int code, const QByteArray &raw, Actions &out);
    QByteArray decode(const QByteArray &raw) const;
    void clearRecording();
    bool liveStreaming(const DeviceContext &context) const;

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
