#pragma once
// What the USB link's reports mean: the key events and audio that UsbCheckThread emits as
// event codes, by work mode, "/mkey/fun" setting and network state. Plain logic with no
// signals, in the shape of the Bluetooth LE handler: every report gives a list of actions
// (device/device_action.h) that the controller carries out in order. It holds the dictation
// key's recording in work mode 2 and whether a meeting on the mouse is going on.
//
// Live dictation and meeting audio arrive in slices of a recording; each recording's slices
// are decoded on from the one before (restarted by its start event), so they join into the
// PCM of the whole recording, without a garbled start of every slice.
//
// While the network is down, starts and audio chunks are dropped (with the network toast;
// the first slice sent after such a gap decodes as a stream of its own), but the events that end a recording still close it: an utterance, a meeting or a customer
// recognizer session opened before the outage must not stay open.

#include "device/audio_decode.h"
#include "device/device_action.h"

#include <QByteArray>

#include <vector>

class UsbEventHandler
{
public:
    // A key event (the link's start signal).
    std::vector<DeviceAction> start(int code, const DeviceContext &context);
    // Collected audio or a release (the link's audio signal); raw is the device's audio.
    std::vector<DeviceAction> audio(int code, const QByteArray &raw, const DeviceContext &context);

    // A meeting on the mouse is going on: set by its start and its audio, cleared by other
    // keys, by other audio and by its end. The device tick ends one that fell silent.
    bool meetingActive() const { return m_meetingActive; }
    void setMeetingActive(bool active) { m_meetingActive = active; }
    // Seconds since the epoch of the last meeting start or meeting audio.
    qint64 meetingTimeStamp() const { return m_meetingTimeStamp; }

private:
    using Actions = std::vector<DeviceAction>;

    void forward(int code, const QByteArray &raw, const DeviceContext &context, Actions &out);
    void sendWhole(int requestCode, const QByteArray &raw, const DeviceContext &context, Actions &out) const;
    void closeOffline(int code, const DeviceContext &context, Actions &out);

    QByteArray m_translationBuffer; // the dictation key's raw audio in work mode 2
    ChunkedAudioDecoder m_liveDecoder;
    ChunkedAudioDecoder m_meetingDecoder;
    bool m_meetingActive = false;
    qint64 m_meetingTimeStamp = 0;
};
