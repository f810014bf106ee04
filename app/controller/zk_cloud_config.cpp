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

// Outside any namespace, as Qt requires: the table lives in a static library.
static void initTriggerResource() { Q_INIT_RESOURCE(trigger); }

namespace controller {

namespace {

const char *const kTablePath = ":/res/config/trigger.v2.json";
constexpr double kExpansionLimit = 10000; // states a pattern's counted repetitions may make
constexpr int kNestingLimit = 64;

std::string utf8(const QJsonValue &value) { return value.isString() ? value.toString().toStdString() : std::string(); }

std::vector<std::string> utf8List(const QJsonValue &value)
{
    std::vector<std::string> out;
    for (const QJsonValue &element : value.toArray())
        out.push_back(utf8(element));
    return out;
}

int integral(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (d != static_cast<double>(static_cast<long long>(d)) || d < INT_MIN || d > INT_MAX)
        return 0;
    return static_cast<int>(d);
}

// The library compiles "x{1000}" into a thousand copies of x, nested counts multiply: refuse
// what could expand beyond a small table's needs, and deep nesting (its compiler recurses).
// Over-estimates (every count multiplies), which only refuses unusual patterns.
bool tooCostly(const std::string &pattern)
{
    double expansion = 1;
    int depth = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            ++i;
        } else if (c == '(') {
            if (++depth > kNestingLimit)
                return true;
        } else if (c == ')') {
            depth = depth > 0 ? depth - 1 : 0;
        } else if (c == '{') {
            double largest = 0;
            double number = 0;
            std::size_t j = i + 1;
            for (; j < pattern.size() && (std::isdigit(static_cast<unsigned char>(pattern[j])) || pattern[j] == ','); ++j) {
                if (pattern[j] == ',') {
                    largest = std::max(largest, number);
                    number = 0;
                } else {
                    number = number * 10 + (pattern[j] - '0');
                    if (number > kExpansionLimit)
                        return true;
                }
            }
            largest = std::max(largest, number);
            if (j < pattern.size() && pattern[j] == '}') {
                expansion *= std::max(largest, 1.0);
                if (expansion > kExpansionLimit)
                    return true;
            }
        }
    }
    return false;
}

} // namespace

ZKCloudConfig::ZKCloudConfig()
{
    initTriggerResource();
    load(kTablePath);
}

ZKCloudConfig::~ZKCloudConfig() = default;

void ZKCloudConfig::load(const std::string &path)
{
    m_commands.clear();
    m_refusedPatterns.clear();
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
        m_commands.push_back(std::move(command));
    }
}

void ZKCloudConfig::setHandler(Handler handler) { m_handler = std::move(handler); }

bool ZKCloudConfig::dispatch(const std::string &text)
{
    if (!m_handler)
        return false;
    const TriggerCommand *command = findCommand(text);
    return m_handler(command ? command->url : std::string());
}

const TriggerCommand *ZKCloudConfig::findCommand(const std::string &text)
{
    for (const TriggerCommand &command : m_commands) {
        if (patternMatches(command, text))
            return &command;
        for (const std::string &trigger : command.triggers)
            if (trigger == text)
                return &command;
    }
    return nullptr;
}

bool ZKCloudConfig::patternMatches(const TriggerCommand &command, const std::string &text)
{
    if (text.size() > kPatternTextLimit)
        return false;
    for (std::size_t i = 0; i < command.pattern.size(); ++i) {
        const std::string &pattern = command.pattern[i];
        if (tooCostly(pattern)) {
            refusePattern(command, i, "is too costly to compile");
            continue;
        }
        try {
            // The library's polynomial (breadth-first) matcher: a backtracking one takes
            // exponential time on patterns like "(a*)*b". The result of a full match is the
            // same; a back-reference, which it cannot run, makes the pattern refused.
            const std::regex expression(pattern, std::regex::ECMAScript | std::regex_constants::__polynomial);
            if (std::regex_match(text, expression))
                return true;
        } catch (const std::regex_error &) {
            refusePattern(command, i, "does not compile");
        }
    }
    return false;
}

void ZKCloudConfig::refusePattern(const TriggerCommand &command, std::size_t index, const char *why)
{
    if (m_refusedPatterns.insert({command.id, index}).second)
        qWarning().nospace() << "trigger table: pattern " << index << " of record " << command.id << ' ' << why
                             << "; it never matches";
}

} // namespace controller
