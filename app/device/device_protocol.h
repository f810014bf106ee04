#pragma once
// The mouse's protocol, shared by both links (USB receiver, Bluetooth LE) and the controller:
// the event bytes the mouse sends, the codes a link reports them as, the command bytes the
// program writes, and the two audio formats of its recordings.

#include <array>

// The byte that names a key or device event (byte 5 of a USB event report; the Bluetooth LE
// notifications carry the same values).
namespace DeviceEventCode {
inline constexpr unsigned char BatteryAnswer = 0x00;
inline constexpr unsigned char DictationDown = 0x21;
inline constexpr unsigned char DictationUp = 0x22;
inline constexpr unsigned char AiDown = 0x23;
inline constexpr unsigned char AiUp = 0x24;
inline constexpr unsigned char Capture = 0x25;
inline constexpr unsigned char FunctionDown = 0x27;
inline constexpr unsigned char FunctionUp = 0x28;
inline constexpr unsigned char FunctionReleased = 0x29;
inline constexpr unsigned char TranslateDown = 0x2A;
inline constexpr unsigned char TranslateUp = 0x2B;
inline constexpr unsigned char SearchDown = 0x2C;
inline constexpr unsigned char SearchUp = 0x2D;
inline constexpr unsigned char DpiChanged = 0x2E;
inline constexpr unsigned char OpenAiPage = 0x31;
inline constexpr unsigned char OpenAiPage2 = 0x33;
inline constexpr unsigned char FirstMenuKey = 0x42; // even codes up to LastMenuKey
inline constexpr unsigned char LastMenuKey = 0x50;
inline constexpr unsigned char RecordingStart = 0x53; // devices with an "8B" serial only
inline constexpr unsigned char RecordingStop = 0x54;
inline constexpr unsigned char BatteryReport = 0x55;
inline constexpr unsigned char MeetingStart = 0x9A;
inline constexpr unsigned char MeetingStop = 0x9B;
} // namespace DeviceEventCode

// What a link reports to the controller: a key event ("start") or collected audio
// ("audio"); some values mean one thing as a start and another as audio.
namespace EventCode {
inline constexpr int Dictation = 4;        // start: dictation key down; audio: a live chunk
inline constexpr int AiDown = 5;           // start
inline constexpr int FunctionDown = 7;     // start: M key down
inline constexpr int DictationEnd = 8;     // audio (empty): dictation ended
inline constexpr int AiAudio = 9;          // audio: AI key released with its recording
inline constexpr int FunctionAudio = 10;   // audio: M key released with its recording
inline constexpr int Capture = 25;         // start: screenshot key
inline constexpr int FunctionReleased = 29; // start: the M key's second event
inline constexpr int OpenAiPage = 31;      // start
inline constexpr int OpenAiPage2 = 33;     // start
inline constexpr int TranslateDown = 42;   // start
inline constexpr int TranslateAudio = 43;  // audio
inline constexpr int SearchDown = 44;      // start
inline constexpr int SearchAudio = 45;     // audio
inline constexpr int FirstMenuKey = 66;    // start: even values up to LastMenuKey
inline constexpr int LastMenuKey = 80;
inline constexpr int Meeting = 81;         // start: meeting started; audio: a meeting chunk
inline constexpr int MeetingEnd = 82;      // audio: meeting stopped

inline constexpr bool isMenuKey(int code) { return code >= FirstMenuKey && code <= LastMenuKey && code % 2 == 0; }
} // namespace EventCode

// The command bytes: group 3 (d1), then the command (d2).
namespace DeviceCommandByte {
inline constexpr int Group = 3;
inline constexpr int SetDpi = 0x22;
inline constexpr int GetSerial = 0x26;
inline constexpr int Heartbeat = 0x41;
inline constexpr int BatteryQuery = 0xA0;
inline constexpr int AckRecordingStart = 0x93;
inline constexpr int AckRecordingStop = 0x94;
} // namespace DeviceCommandByte

// A command for the mouse: report number 0x0A, three data bytes, six zero bytes.
// The same ten bytes go over USB and Bluetooth LE.
using DeviceCommand = std::array<unsigned char, 10>;
inline constexpr DeviceCommand makeDeviceCommand(int d1, int d2, int d3)
{
    return DeviceCommand{0x0A, static_cast<unsigned char>(d1), static_cast<unsigned char>(d2),
                         static_cast<unsigned char>(d3), 0, 0, 0, 0, 0, 0};
}

// How the mouse compresses a recording; a link learns it from the audio reports it reads.
enum class AudioFormat {
    Unknown, // no audio read yet
    Sbc,     // SBC frames laid end to end
    Adpcm,   // IMA ADPCM in 128-byte blocks
};
