#pragma once
// The trigger table: turns a sentence recognised by the customer dictation service into the
// web address the AI page should open. Records come from the compiled-in
// ":/res/config/trigger.v2.json" (the customer's table), each with regular expressions and
// literal phrases; dispatch hands the first matching record's url (or an empty text) to the
// handler the controller installs.
//
// Patterns are ECMAScript, case-sensitive, matched against the whole text's UTF-8 bytes. A
// pattern that does not compile, holds a back-reference, or whose expansion would be huge
// never matches (logged once by record id and index, never its text), and patterns are only
// tried on texts up to kPatternTextLimit bytes. Used on the GUI thread.

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <utility>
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

    ZKCloudConfig();
    ~ZKCloudConfig();
    ZKCloudConfig(const ZKCloudConfig &) = delete;
    ZKCloudConfig &operator=(const ZKCloudConfig &) = delete;

    void load(const std::string &path);
    void setHandler(Handler handler);
    bool dispatch(const std::string &text);

    const std::vector<TriggerCommand> &commands() const { return m_commands; }

private:
    const TriggerCommand *findCommand(const std::string &text);
    bool patternMatches(const TriggerCommand &command, const std::string &text);
    void refusePattern(const TriggerCommand &command, std::size_t index, const char *why);

    std::vector<TriggerCommand> m_commands;
    Handler m_handler;
    std::set<std::pair<int, std::size_t>> m_refusedPatterns; // logged once each
};

} // namespace controller
