#pragma once
// Every key of setting.ini in one place, with the two default sets: the first-run
// defaults (written by MainWindow::initSettingsDefaults) and the reset defaults
// (written when the page asks for a reset). The spellings are stored in users' files:
// never change them (the accent key really has a single "c").

#include <array>
#include <cstddef>

namespace SettingKey {
inline constexpr const char *IniExist = "is_ini_exist";
inline constexpr const char *DockWidgetIsShow = "/dock_widget/is_show";
inline constexpr const char *RidPunctuation = "/setting/is_rid_punc";
inline constexpr const char *Pattern = "/pattern/pattern";
inline constexpr const char *WorkMode = "mouse_work_mode_tag";
inline constexpr const char *MouseDpi = "mouse_dpi";
inline constexpr const char *LanguageInput = "/language/input";
inline constexpr const char *LanguageAccent = "/language/inputacent";
inline constexpr const char *LanguageOutput = "/language/output";
inline constexpr const char *TransLanguageInput = "/trans_language/input";
inline constexpr const char *TransLanguageFrom = "/trans_language/from";
inline constexpr const char *TransLanguageTo = "/trans_language/to";
inline constexpr const char *MKeyFunction = "/mkey/fun";
inline constexpr const char *MKeyUrl = "/mkey/url";
inline constexpr const char *MKeySearchEngine = "/mkey/searchEngine";
inline constexpr const char *SubtitleWidgetShow = "is_subtitle_widget_show";
inline constexpr const char *SearchEngineIndex = "search_engine_index";
inline constexpr const char *CaptureShortcut = "is_capture_short";
inline constexpr const char *AutoAiCreate = "auto_ai_create";
inline constexpr const char *MeetingAudioLanguage = "meeting/audio_language";
inline constexpr const char *MeetingIsTrans = "meeting/is_trans";
inline constexpr const char *MeetingTransLanguage = "meeting/trans_language";
inline constexpr const char *MeetingDistinguishRoles = "meeting/is_distinguish_roles";
inline constexpr const char *MeetingMicrophone = "meeting/microphone";
inline constexpr const char *UiLanguage = "local/ui_language";
inline constexpr const char *DeviceSerialNumber = "device_serial_num";
inline constexpr const char *Uuid = "UUID";
} // namespace SettingKey

// The values of "mouse_work_mode_tag".
namespace WorkMode {
inline constexpr int Typing = 1;      // the dictation key streams live dictation (default)
inline constexpr int Translation = 2; // the dictation key's audio goes whole to translation
} // namespace WorkMode

// The values of "/mkey/fun": what the M (function) key does.
namespace MKeyFunction {
inline constexpr const char *Enter = "enter"; // also when the setting is empty
inline constexpr const char *Backspace = "backspace";
inline constexpr const char *Translate = "translate";
inline constexpr const char *SpeechSearch = "speechSearch";
inline constexpr const char *OpenWebUrl = "openWebUrl";
inline constexpr const char *BackHome = "backHome";
inline constexpr const char *VoiceInput = "voice_input";
} // namespace MKeyFunction

// One default value: a bool or a text, as the key's type says.
struct SettingDefault {
    const char *key;
    bool isBool;
    bool boolValue;
    const char *textValue;
};

constexpr SettingDefault boolDefault(const char *key, bool v) { return {key, true, v, nullptr}; }
constexpr SettingDefault textDefault(const char *key, const char *v) { return {key, false, false, v}; }

// The default engine's home page; searchUrlFor picks the default engine's prefix from it.
inline constexpr const char *DEFAULT_SEARCH_ENGINE_HOME = "https://www.baidu.com/";

// First-run defaults, in the order they are written (after is_ini_exist = true).
inline constexpr std::array<SettingDefault, 24> FIRST_RUN_DEFAULTS{{
    boolDefault(SettingKey::DockWidgetIsShow, false),
    boolDefault(SettingKey::RidPunctuation, false),
    textDefault(SettingKey::Pattern, "pattern_input"),
    textDefault(SettingKey::WorkMode, "1"),
    textDefault(SettingKey::MouseDpi, "1600"),
    textDefault(SettingKey::LanguageInput, "zh_cn"),
    textDefault(SettingKey::LanguageAccent, "mandarin"),
    textDefault(SettingKey::LanguageOutput, "1"),
    textDefault(SettingKey::TransLanguageInput, "zh_cn"),
    textDefault(SettingKey::TransLanguageFrom, "cn"),
    textDefault(SettingKey::TransLanguageTo, "en"),
    textDefault(SettingKey::MKeyFunction, "enter"),
    textDefault(SettingKey::MKeyUrl, ""),
    textDefault(SettingKey::MKeySearchEngine, DEFAULT_SEARCH_ENGINE_HOME),
    boolDefault(SettingKey::SubtitleWidgetShow, false),
    textDefault(SettingKey::SearchEngineIndex, "0"),
    boolDefault(SettingKey::CaptureShortcut, true),
    boolDefault(SettingKey::AutoAiCreate, false),
    textDefault(SettingKey::MeetingAudioLanguage, "cn"),
    boolDefault(SettingKey::MeetingIsTrans, true),
    textDefault(SettingKey::MeetingTransLanguage, "en"),
    boolDefault(SettingKey::MeetingDistinguishRoles, true),
    textDefault(SettingKey::MeetingMicrophone, "mouse"),
    textDefault(SettingKey::UiLanguage, "zh"),
}};

// Reset defaults, in the order the reset writes them.
inline constexpr std::array<SettingDefault, 17> RESET_DEFAULTS{{
    textDefault(SettingKey::MKeyFunction, "enter"),
    textDefault(SettingKey::MouseDpi, "1600"),
    textDefault(SettingKey::WorkMode, "1"),
    textDefault(SettingKey::LanguageInput, "zh_cn"),
    textDefault(SettingKey::LanguageAccent, "mandarin"),
    textDefault(SettingKey::LanguageOutput, "1"),
    textDefault(SettingKey::TransLanguageInput, "zh_cn"),
    textDefault(SettingKey::TransLanguageFrom, "cn"),
    textDefault(SettingKey::TransLanguageTo, "en"),
    boolDefault(SettingKey::CaptureShortcut, false),
    boolDefault(SettingKey::AutoAiCreate, false),
    textDefault(SettingKey::MeetingAudioLanguage, "cn"),
    boolDefault(SettingKey::MeetingIsTrans, true),
    textDefault(SettingKey::MeetingTransLanguage, "en"),
    boolDefault(SettingKey::MeetingDistinguishRoles, true),
    textDefault(SettingKey::MeetingMicrophone, "mouse"),
    textDefault(SettingKey::UiLanguage, "zh"),
}};

// Writes a default table in its order (settings.cpp).
void writeSettingDefaults(const SettingDefault *rows, std::size_t count);
template <std::size_t N>
void writeSettingDefaults(const std::array<SettingDefault, N> &table)
{
    writeSettingDefaults(table.data(), N);
}
