#include "nlu/custom_command.h"

#include "core/common.h"
#include "core/settings.h"
#include "nlu/bounded_read.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A command file is a short list written by hand; anything larger is not one.
constexpr qint64 kMaxCommandFileBytes = 4 * 1024 * 1024;

struct BuiltInRow {
    const char *key;
    const char *word;
    const char *path; // null: the default search engine's host
    int type;
};

// Used only when there is no command file. The Windows program names are kept as they are:
// the launch maps them to the desktop's own programs.
const BuiltInRow kBuiltInCommands[] = {
    {"打开百度", "打开百度", nullptr, CustomCommand::WebAddress},
    {"打开我的电脑", "打开我的电脑", "...", CustomCommand::FileOrProgram},
    {"打开控制面板", "打开控制面板", "control", CustomCommand::FileOrProgram},
    {"打开计算器", "打开计算器", "calc", CustomCommand::FileOrProgram},
    {"打开画图", "打开画图", "mspaint", CustomCommand::FileOrProgram},
    {"打开画图板", "打开画图", "mspaint", CustomCommand::FileOrProgram},
    {"打开画图工具", "打开画图", "mspaint", CustomCommand::FileOrProgram},
    {"打开截图工具", "打开截图工具", "SnippingTool", CustomCommand::FileOrProgram},
    {"打开记事本", "打开记事本", "notepad", CustomCommand::FileOrProgram},
};

std::shared_ptr<CustomCommandManager> builtInCommands()
{
    auto table = std::make_shared<CustomCommandManager>();
    for (const BuiltInRow &row : kBuiltInCommands) {
        const std::string path = row.path ? row.path : QUrl(SEARCH_PREFIX_BAIDU).host().toStdString();
        table->addUnder(row.key, std::make_shared<CustomCommand>(row.type, row.word, path));
    }
    return table;
}

// Missing, not a number or not a whole number: 0. Another whole number: -1 (dropped).
int commandType(const QJsonValue &value)
{
    if (!value.isDouble())
        return CustomCommand::Folder;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number)
        return CustomCommand::Folder;
    if (number == 0 || number == 1 || number == 2)
        return int(number);
    return -1;
}
} // namespace

CustomCommand::CustomCommand(int type, std::string word, std::string path)
    : m_type(type), m_word(std::move(word)), m_path(std::move(path))
{
}

std::shared_ptr<CustomCommandManager> CustomCommandManager::fromJson(const std::string &jsonText)
{
    auto table = std::make_shared<CustomCommandManager>();
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(jsonText));
    const QJsonArray entries = document.object().value(QStringLiteral("custom_commands")).toArray();
    for (const QJsonValue &entry : entries) {
        const QJsonObject object = entry.toObject();
        const std::string word = object.value(QStringLiteral("word")).toString().toStdString();
        const std::string path = object.value(QStringLiteral("path")).toString().toStdString();
        const int type = commandType(object.value(QStringLiteral("type")));
        // An empty word would answer a sentence of punctuation only; an empty path has
        // nothing to start.
        if (type < 0 || word.empty() || path.empty())
            continue;
        table->add(std::make_shared<CustomCommand>(type, word, path));
    }
    return table;
}

void CustomCommandManager::add(std::shared_ptr<CustomCommand> command)
{
    if (!command)
        return;
    const std::string key = command->word();
    addUnder(key, std::move(command));
}

void CustomCommandManager::addUnder(const std::string &key, std::shared_ptr<CustomCommand> command)
{
    if (command)
        m_commands[key] = std::move(command);
}

std::shared_ptr<CustomCommand> CustomCommandManager::find(const std::string &key) const
{
    if (key.empty())
        return nullptr;
    const auto it = m_commands.find(key);
    return it == m_commands.end() ? nullptr : it->second;
}

QString commandFilePath() { return dataFilePath(QStringLiteral("cmd.1.0.11.json")); }

namespace {
// The command file, opened only when it is a regular file: a FIFO or device at its path
// would block the recognize thread or never end. -1 when there is no such file.
int openRegularFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        qWarning() << "custom commands: the command file is not a regular file; it is not read";
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

std::shared_ptr<CustomCommandManager> GetCustomCommandManager()
{
    const int fd = openRegularFile(commandFilePath());
    if (fd < 0) {
        qDebug() << "custom commands: the command file cannot be opened; the built-in commands apply";
        return builtInCommands();
    }
    std::string text;
    const BoundedRead read = readAtMost(fd, kMaxCommandFileBytes, text);
    ::close(fd);
    if (read == BoundedRead::Failed) {
        qWarning() << "custom commands: the command file could not be read; no command loaded";
        return std::make_shared<CustomCommandManager>();
    }
    if (read == BoundedRead::TooLarge) {
        qWarning() << "custom commands: the command file is larger than" << kMaxCommandFileBytes
                   << "bytes; no command loaded";
        return std::make_shared<CustomCommandManager>();
    }
    return CustomCommandManager::fromJson(text);
}
