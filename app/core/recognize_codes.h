#pragma once
// What the controller asks of the recognizers (the recognize threads, the meeting client),
// what they answer with a recognized text, and the meeting operations the page receives.

#include <QJsonObject>

// The request codes of the recognize threads (and the meeting client).
namespace RecognizeRequestCode {
inline constexpr int LiveDictation = 4;  // start, or a PCM chunk of the utterance
inline constexpr int EndOfAudio = 8;     // empty
inline constexpr int UsbAi = 9;          // one-shot requests of whole recordings, USB road
inline constexpr int UsbTranslation = 11;
inline constexpr int BleAi = 5;          // the same on the Bluetooth LE road
inline constexpr int BleTranslation = 6;
inline constexpr int VoiceSearch = 12;   // both roads
inline constexpr int MeetingAudio = 81;  // a PCM chunk for the meeting client
} // namespace RecognizeRequestCode

// What a recognize thread sends back with a recognized text.
namespace RecognizeResultCode {
inline constexpr int Ai = 9;           // for the AI page
inline constexpr int Translation = 11; // source text for the translation page
} // namespace RecognizeResultCode

// A meeting started or stopped on the mouse, as the page receives it: {"record_op": n}.
namespace MeetingOperation {
inline constexpr int Started = 1;
inline constexpr int Stopped = 2;
inline QJsonObject make(int op) { return QJsonObject{{QStringLiteral("record_op"), op}}; }
} // namespace MeetingOperation
