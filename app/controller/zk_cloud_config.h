#pragma once
// The trigger table: turns a sentence recognised by the customer dictation service into the
// web address the AI page should open. Records come from the compiled-in
// ":/res/config/trigger.v2.json" (the customer's table), each with regular expressions and
// literal phrases; dispatch hands the first matching record's url (or an empty text) to the
// handler the controller installs.
//
// Patterns are ECMAScript, case-sensitive, matched against the whole text's UTF-8 bytes.
// They are checked and compiled once, at load: a pattern longer than kMaxPatternBytes, one
// whose compiled form would exceed kMaxPatternStates (counted repetitions multiply), nest
// deeper than kMaxPatternNesting or capture more than kMaxPatternGroups groups, one that
// does not compile or holds a back-reference is
// refused (logged by record id and index, never its text) and never matches; the record's
// other patterns and triggers still apply. Patterns are only tried on texts up to
// kPatternTextLimit bytes. Used on the GUI thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace controller {

struct TriggerCommand {
    int id = 0;
    std::string content;
    std::string action;
    std::string instruction;
    std::string url;
    std::vector<std::string> pattern;
    std::vector<std::string> triggers;
};

class ZKCloudConfig {
public:
    using Handler = std::function<bool(const std::string &)>;
    static constexpr std::size_t kPatternTextLimit = 1024;
    // A trigger pattern is a phrase with a few alternatives; these bound the library's
    // compiler (it recurses per piece) and the matcher's work per text (states times
    // captured groups times bytes: about 15 ms at the limits).
    static constexpr std::size_t kMaxPatternBytes = 512;
    static constexpr double kMaxPatternStates = 512;
    static constexpr int kMaxPatternNesting = 32;
    static constexpr int kMaxPatternGroups = 16;

    ZKCloudConfig();
    ~ZKCloudConfig();
    ZKCloudConfig(const ZKCloudConfig &) = delete;
    ZKCloudConfig &operator=(const ZKCloudConfig &) = delete;

    void load(const std::string &path);
    void setHandler(Handler handler);
    bool dispatch(const std::string &text);

    const std::vector<TriggerCommand> &commands() const { return m_commands; }

private:
    struct Compiled;
    // A record's patterns as compiled at load, in file order; null where one was refused.
    using CompiledPatterns = std::vector<std::shared_ptr<const Compiled>>;

    const TriggerCommand *findCommand(const std::string &text) const;
    bool patternMatches(const CompiledPatterns &patterns, const std::string &text) const;
    static CompiledPatterns compile(const TriggerCommand &command);

    std::vector<TriggerCommand> m_commands;
    std::vector<CompiledPatterns> m_patterns; // one per record
    Handler m_handler;
};

} // namespace controller
