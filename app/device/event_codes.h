#pragma once
// The codes that carry the mouse's keys and audio from the links through the controller to
// the recognize threads, and the values of the two settings that steer them.

#include <QJsonObject>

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

// What the controller asks of a recognize thread (and of the meeting client).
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

// The setting "mouse_work_mode_tag".
namespace WorkMode {
inline constexpr int Typing = 1;      // the dictation key streams live dictation (default)
inline constexpr int Translation = 2; // the dictation key's audio goes whole to translation
} // namespace WorkMode

// The setting "/mkey/fun": what the M (function) key does.
namespace MKeyFunction {
inline constexpr const char *Enter = "enter"; // also when the setting is empty
inline constexpr const char *Backspace = "backspace";
inline constexpr const char *Translate = "translate";
inline constexpr const char *SpeechSearch = "speechSearch";
inline constexpr const char *OpenWebUrl = "openWebUrl";
inline constexpr const char *BackHome = "backHome";
inline constexpr const char *VoiceInput = "voice_input";
} // namespace MKeyFunction

// A meeting started or stopped on the mouse, as the page receives it: {"record_op": n}.
namespace MeetingOperation {
inline constexpr int Started = 1;
inline constexpr int Stopped = 2;
inline QJsonObject make(int op) { return QJsonObject{{QStringLiteral("record_op"), op}}; }
} // namespace MeetingOperation
