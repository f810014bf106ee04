#pragma once
// Every key of setting.ini in one place, with its default: the first-run defaults
// (written by MainWindow::initSettingsDefaults) and the reset defaults (written when the
// page asks for a reset), which are the first-run ones of fewer keys but for their
// listed differences. The spellings are stored in users' files:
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

// First-run defaults, one per key, in the order they are written (after is_ini_exist = true).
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

// The reset writes these keys, in this order, with their first-run default unless
// RESET_DIFFERENCES names another; the keys it leaves out keep what the user chose.
inline constexpr std::array<const char *, 17> RESET_KEYS{{
    SettingKey::MKeyFunction,
    SettingKey::MouseDpi,
    SettingKey::WorkMode,
    SettingKey::LanguageInput,
    SettingKey::LanguageAccent,
    SettingKey::LanguageOutput,
    SettingKey::TransLanguageInput,
    SettingKey::TransLanguageFrom,
    SettingKey::TransLanguageTo,
    SettingKey::CaptureShortcut,
    SettingKey::AutoAiCreate,
    SettingKey::MeetingAudioLanguage,
    SettingKey::MeetingIsTrans,
    SettingKey::MeetingTransLanguage,
    SettingKey::MeetingDistinguishRoles,
    SettingKey::MeetingMicrophone,
    SettingKey::UiLanguage,
}};
inline constexpr std::array<SettingDefault, 1> RESET_DIFFERENCES{{
    boolDefault(SettingKey::CaptureShortcut, false),
}};

namespace settingdefaults {
constexpr bool sameKey(const char *a, const char *b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The row of key in table as an index, N when it has none. An index rather than a pointer:
// gcc's null-pointer sanitizer turns a pointer's test against null into code that is not a
// constant expression.
template <std::size_t N>
constexpr std::size_t find(const std::array<SettingDefault, N> &table, const char *key)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (sameKey(table[i].key, key))
            return i;
    }
    return N;
}

// A key without a first-run default does not compile (the throw is not a constant).
template <std::size_t N>
constexpr std::array<SettingDefault, N> resetTable(const std::array<const char *, N> &keys)
{
    std::array<SettingDefault, N> table{};
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t difference = find(RESET_DIFFERENCES, keys[i]);
        const std::size_t firstRun = find(FIRST_RUN_DEFAULTS, keys[i]);
        if (difference < RESET_DIFFERENCES.size())
            table[i] = RESET_DIFFERENCES[difference];
        else
            table[i] = firstRun < FIRST_RUN_DEFAULTS.size() ? FIRST_RUN_DEFAULTS[firstRun]
                                                            : throw "a reset key without a first-run default";
    }
    return table;
}
} // namespace settingdefaults

// Reset defaults, in the order the reset writes them.
inline constexpr std::array<SettingDefault, RESET_KEYS.size()> RESET_DEFAULTS = settingdefaults::resetTable(RESET_KEYS);

// Writes a default table in its order (settings.cpp).
void writeSettingDefaults(const SettingDefault *rows, std::size_t count);
template <std::size_t N>
void writeSettingDefaults(const std::array<SettingDefault, N> &table)
{
    writeSettingDefaults(table.data(), N);
}
