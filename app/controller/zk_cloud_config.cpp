/*
 * Loads the trigger table, compiles its regular expressions within set limits and finds the record
 * that fits a sentence. The constructor registers the resource and calls load, which turns each
 * JSON object into a command and passes its patterns through compile, where costRefusal screens
 * each one before std::regex sees it. dispatch then asks findCommand for the first fitting record
 * and gives its url to the handler. m_commands and m_patterns run in parallel: the same index
 * means the same record, so both must be changed together.
 */
#include "controller/zk_cloud_config.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <algorithm>
#include <cctype>
#include <climits>
#include <regex>
#include <utility>

// Outside any namespace, as Qt requires: the table lives in a static library.
static void initTriggerResource() { Q_INIT_RESOURCE(trigger); }

namespace controller {

// Defined here so that the header needs no <regex>; shared_ptr can be declared on the incomplete
// type.
struct ZKCloudConfig::Compiled {
    std::regex expression;
};

namespace {

const char *const kTablePath = ":/res/config/trigger.v2.json";

std::string utf8(const QJsonValue &value) { return value.isString() ? value.toString().toStdString() : std::string(); }

// A value that is no array gives an empty list. An element that is no string becomes an empty one
// instead of being dropped, so the pattern index in the log matches the position in the file.
std::vector<std::string> utf8List(const QJsonValue &value)
{
    std::vector<std::string> out;
    for (const QJsonValue &element : value.toArray())
        out.push_back(utf8(element));
    return out;
}

// Gives 0 for anything but a whole number: a missing member, the text "7" and 2.5 all end as 0.
int integral(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (d != static_cast<double>(static_cast<long long>(d)) || d < INT_MIN || d > INT_MAX)
        return 0;
    return static_cast<int>(d);
}

// Estimates the states the library's compiler makes of a pattern: one per character, class
// or operator, a group's content with two more, and a counted repetition "{m,n}" copying
// its piece max(m, n) times (m + 1 for "{m,}"), copies of copies multiplying. Empty when
// the pattern is acceptable, else why it is refused. Errors of syntax are left to the
// compiler.
QString costRefusal(const std::string &pattern)
{
    if (pattern.size() > ZKCloudConfig::kMaxPatternBytes)
        return QStringLiteral("is longer than %1 bytes").arg(ZKCloudConfig::kMaxPatternBytes);
    // Per open group: the size of its content so far; the last piece, for a quantifier.
    std::vector<double> groups{0};
    double last = 0;
    int captures = 0;
    auto add = [&](double size) {
        groups.back() += size;
        last = size;
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // The backslash and the character after it count as one piece, so "\(" opens no group and
        // "\{" starts no repetition.
        if (c == '\\') {
            ++i;
            add(1);
        } else if (c == '[') {
            std::size_t j = i + 1;
            if (j < pattern.size() && pattern[j] == '^')
                ++j;
            if (j < pattern.size() && pattern[j] == ']')
                ++j;
            // An escaped character is stepped over, so "\]" does not end the class. Whatever its
            // length, the class counts as one state.
            for (; j < pattern.size() && pattern[j] != ']'; ++j)
                if (pattern[j] == '\\')
                    ++j;
            i = j;
            add(1);
        } else if (c == '(') {
            // groups also holds an entry for the top level, so its size equals the depth of the
            // group about to open: the 32nd nested group passes, the 33rd is refused.
            if (int(groups.size()) > ZKCloudConfig::kMaxPatternNesting)
                return QStringLiteral("nests deeper than %1 groups").arg(ZKCloudConfig::kMaxPatternNesting);
            if (i + 1 < pattern.size() && pattern[i + 1] == '?')
                i += 2; // "(?:", "(?=", "(?!"
            else if (++captures > ZKCloudConfig::kMaxPatternGroups)
                return QStringLiteral("captures more than %1 groups").arg(ZKCloudConfig::kMaxPatternGroups);
            groups.push_back(0);
            // Nothing precedes the first piece of a group, so a repetition right here would have
            // nothing to multiply.
            last = 0;
        } else if (c == ')') {
            // The top-level entry must stay, since add writes to groups.back(); a surplus ")" is
            // therefore ignored here.
            if (groups.size() > 1) {
                const double content = groups.back();
                groups.pop_back();
                // Added after the pop, so the size goes to the enclosing group and the whole group
                // becomes the last piece. A repetition that follows multiplies all of it.
                add(content + 2);
            }
        } else if (c == '|') {
            add(1);
            last = 0;
        } else if (c == '*' || c == '+' || c == '?') {
            groups.back() += 1;
        } else if (c == '{') {
            double low = 0, high = 0;
            bool comma = false;
            std::size_t j = i + 1;
            for (; j < pattern.size() && (std::isdigit(static_cast<unsigned char>(pattern[j])) || pattern[j] == ','); ++j) {
                double &bound = comma ? high : low;
                if (pattern[j] == ',')
                    comma = true;
                else
                    bound = std::min(bound * 10 + (pattern[j] - '0'), 1e9);
            }
            // Only a closed, non-empty "{...}" of digits and commas is a repetition; any other "{"
            // is counted as a plain character and scanning goes on behind it.
            if (j < pattern.size() && pattern[j] == '}' && j > i + 1) {
                // "{3}" gives 3 copies, "{2,5}" gives 5 and "{2,}" gives 3.
                const double copies = !comma ? low : high > 0 ? std::max(low, high) : low + 1;
                // The first copy is already in the sum, so only the others are added, plus one for
                // the operator. In "(a{20}){30}" the inner part comes to 1 + 19 + 1 = 21, the
                // group to 23, and the outer repetition makes it 23 + 23 * 29 + 1 = 691, which is
                // over 512.
                groups.back() += last * (std::max(copies, 1.0) - 1) + 1;
                last *= std::max(copies, 1.0);
                i = j;
            } else {
                add(1);
            }
        } else {
            add(1);
        }
        // Sums all open groups after each piece, so an excessive pattern is refused at once and an
        // unclosed group still counts.
        double total = 0;
        for (double g : groups)
            total += g;
        if (total > ZKCloudConfig::kMaxPatternStates)
            return QStringLiteral("is too complex");
    }
    return QString();
}

} // namespace

ZKCloudConfig::ZKCloudConfig()
{
    // Must come before load: resources in a static library are not registered by themselves, and
    // the table's path could not be opened.
    initTriggerResource();
    load(kTablePath);
}

ZKCloudConfig::~ZKCloudConfig() = default;

void ZKCloudConfig::load(const std::string &path)
{
    // Cleared before the file is opened, so a failed load leaves an empty table, not the previous
    // records.
    m_commands.clear();
    m_patterns.clear();
    const QString file = QString::fromStdString(path);
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning().noquote() << QStringLiteral("Can't open the file: ") + file;
        return;
    }
    QTextStream stream(&in);
    stream.setCodec("UTF-8");
    const QString text = stream.readAll();
    in.close();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull()) {
        qWarning().noquote() << QStringLiteral("Parse string to json error: ") + QString::number(error.error);
        return;
    }
    // When the top level is no array, array() is empty and the table stays empty without a log
    // line.
    for (const QJsonValue &element : document.array()) {
        if (!element.isObject())
            continue;
        const QJsonObject o = element.toObject();
        TriggerCommand command;
        command.id = integral(o.value(QStringLiteral("id")));
        command.content = utf8(o.value(QStringLiteral("content")));
        command.action = utf8(o.value(QStringLiteral("action")));
        command.instruction = utf8(o.value(QStringLiteral("instruction")));
        command.url = utf8(o.value(QStringLiteral("url")));
        command.pattern = utf8List(o.value(QStringLiteral("pattern")));
        command.triggers = utf8List(o.value(QStringLiteral("triggers")));
        // compile has to read the command before the next line moves it away.
        m_patterns.push_back(compile(command));
        m_commands.push_back(std::move(command));
    }
}

// Returns exactly one entry per pattern, null for a refused one. The cost check runs first, so a
// costly pattern never reaches the std::regex constructor.
ZKCloudConfig::CompiledPatterns ZKCloudConfig::compile(const TriggerCommand &command)
{
    CompiledPatterns compiled;
    for (std::size_t i = 0; i < command.pattern.size(); ++i) {
        QString refusal = costRefusal(command.pattern[i]);
        if (refusal.isEmpty()) {
            try {
                // The library's polynomial (breadth-first) matcher: a backtracking one takes
                // exponential time on patterns like "(a*)*b". The result of a full match is
                // the same; a back-reference, which it cannot run, makes the pattern refused.
                compiled.push_back(std::make_shared<const Compiled>(Compiled{std::regex(
                    command.pattern[i], std::regex::ECMAScript | std::regex_constants::__polynomial)}));
                continue;
            } catch (const std::regex_error &) {
                refusal = QStringLiteral("does not compile");
            }
        }
        qWarning().nospace().noquote() << "trigger table: pattern " << i << " of record " << command.id << ' '
                                       << refusal << "; it never matches";
        compiled.push_back(nullptr);
    }
    return compiled;
}

void ZKCloudConfig::setHandler(Handler handler) { m_handler = std::move(handler); }

// The handler is called for every text, matched or not, and its result is returned. An empty url
// can mean no match or a record without one. With no handler set, no search is made.
bool ZKCloudConfig::dispatch(const std::string &text)
{
    if (!m_handler)
        return false;
    const TriggerCommand *command = findCommand(text);
    return m_handler(command ? command->url : std::string());
}

// File order decides, and within a record patterns go before triggers, so a trigger of the first
// record wins over a pattern of the second. The pointer refers into m_commands and is valid only
// until the next load.
const TriggerCommand *ZKCloudConfig::findCommand(const std::string &text) const
{
    for (std::size_t i = 0; i < m_commands.size(); ++i) {
        const TriggerCommand &command = m_commands[i];
        if (patternMatches(m_patterns[i], text))
            return &command;
        for (const std::string &trigger : command.triggers)
            if (trigger == text)
                return &command;
    }
    return nullptr;
}

bool ZKCloudConfig::patternMatches(const CompiledPatterns &patterns, const std::string &text) const
{
    // The limit concerns patterns alone; findCommand still compares longer texts with the
    // triggers. A text of exactly 1024 bytes is tried.
    if (text.size() > kPatternTextLimit)
        return false;
    for (const std::shared_ptr<const Compiled> &pattern : patterns) {
        if (!pattern)
            continue;
        // Caught per pattern, so one that gives up does not keep the record's later patterns from
        // being tried.
        try {
            if (std::regex_match(text, pattern->expression))
                return true;
        } catch (const std::regex_error &) {
            // The matcher gave up (its own complexity bound): no match.
        }
    }
    return false;
}

} // namespace controller
