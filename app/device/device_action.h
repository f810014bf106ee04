#pragma once
// What the mouse's links decide, as data: the USB event handler (device/usb_events.h) and the
// Bluetooth LE packet handler (device/ble_packets.h) turn what the mouse reports into a list
// of actions, and the controller carries them out in order on the link they came from (the
// same action goes to that link's recognize thread or meeting signal). Both handlers read
// the same context, taken afresh for every report.

#include "device/device_protocol.h"

#include <QByteArray>
#include <QtGlobal>

#include <string>

struct DeviceAction {
    enum Kind {
        NetworkToast,
        PreparingToast,   // "Prepare for recording", hidden by the next toast
        RecordingToast,
        TranslateToast,   // "Prepare for recording", kind 5, no auto-hide
        HideToast,
        StartRecognize,   // code
        SendAudio,        // code (4 live chunk, 8 end), pcm
        SendMeetingAudio, // code 81, pcm
        DoRecognize,      // code (one-shot request), pcm
        CustomerAudio,    // pcm: the AI key's recording for the customer recognizer
        OpenAiWindow,     // the AI key opens the AI window
        MeetingStarted,   // {"record_op":1} to the dock menu, meeting client started
        MeetingStopped,   // {"record_op":2}, meeting client stopped
        WriteCommand,     // code, command, argument: the three data bytes of a device command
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
        TranslationPress, // a key whose recording is translated went down: where the user is
    };
    Kind kind;
    int code = 0;
    QByteArray pcm;
    int command = 0;  // WriteCommand: the command byte (DeviceCommandByte)
    int argument = 0; // WriteCommand: the command's argument byte

    bool operator==(const DeviceAction &o) const
    {
        return kind == o.kind && code == o.code && pcm == o.pcm && command == o.command
               && argument == o.argument;
    }
};

// What the controller reads afresh for every report of either link.
struct DeviceContext {
    std::string workMode = "1"; // "mouse_work_mode_tag": "1" live dictation, "2" whole recordings
    bool networkUsable = true;
    std::string mkeyFunction;   // "/mkey/fun" as stored (may be empty)
    // The USB link: the receiver's audio format, whether the link exists at all (without it
    // nothing is decoded or sent), whether the AI key's audio goes to the customer recognizer,
    // and the time (seconds since the epoch) that stamps meeting activity.
    AudioFormat usbAudioFormat = AudioFormat::Unknown;
    bool usbLink = true;
    bool customerRecognizer = false;
    qint64 now = 0;
};
