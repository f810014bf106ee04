#include "core/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <log4cxx/helpers/class.h>
#include <log4cxx/helpers/fileinputstream.h>
#include <log4cxx/helpers/properties.h>
#include <log4cxx/helpers/transcoder.h>
#include <log4cxx/logger.h>
#include <log4cxx/propertyconfigurator.h>
#include <log4cxx/rolling/rollingfileappender.h>

namespace {

constexpr mode_t kPrivateFileMode = 0600;

// Makes an existing file private; false when there is none.
bool makePrivate(const std::string &path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if ((st.st_mode & 07777) != kPrivateFileMode)
        ::chmod(path.c_str(), kPrivateFileMode);
    return true;
}

// The rolling log file, readable by its owner only: it holds what the mouse and the services
// did, and files of earlier releases were made with the process's default mode. The file is
// made before log4cxx opens it; the rotated copies keep its mode when renamed, and the file
// started after a rotation is made private as soon as it is opened.
class PrivateRollingFileAppender : public log4cxx::rolling::RollingFileAppender {
public:
    class Clazz : public log4cxx::helpers::Class {
    public:
        log4cxx::LogString getName() const override { return LOG4CXX_STR("velor.PrivateRollingFileAppender"); }
        log4cxx::helpers::Object *newInstance() const override { return new PrivateRollingFileAppender(); }
    };
    static const log4cxx::helpers::Class &getStaticClass()
    {
        static const Clazz theClass;
        return theClass;
    }
    const log4cxx::helpers::Class &getClass() const override { return getStaticClass(); }
    const void *cast(const log4cxx::helpers::Class &clazz) const override
    {
        if (&clazz == &getStaticClass())
            return this;
        return RollingFileAppender::cast(clazz);
    }
    bool instanceof(const log4cxx::helpers::Class &clazz) const override { return cast(clazz) != nullptr; }

    void activateOptions(log4cxx::helpers::Pool &pool) override
    {
        const std::string file = getFile();
        if (!file.empty()) {
            if (!makePrivate(file)) {
                QDir().mkpath(QFileInfo(QString::fromStdString(file)).absolutePath());
                const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                                      kPrivateFileMode);
                if (fd >= 0)
                    ::close(fd);
            }
            for (int i = 1; i <= getMaxBackupIndex(); ++i)
                makePrivate(file + '.' + std::to_string(i));
        }
        RollingFileAppender::activateOptions(pool);
    }

protected:
    // Called with each newly opened log file, before anything is written to it.
    log4cxx::helpers::WriterPtr createWriter(log4cxx::helpers::OutputStreamPtr &os) override
    {
        makePrivate(getFile());
        return RollingFileAppender::createWriter(os);
    }
};

void ensureUtf8Ctype()
{
    const char *current = std::setlocale(LC_CTYPE, nullptr);
    if (current && (std::strstr(current, "UTF-8") || std::strstr(current, "utf8")))
        return;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "en_US.UTF-8");
}

// Qt's web channel quotes in its warnings what the page sent or was to be sent ("Could not
// convert argument QJsonValue(string, \"...\") to target type int"): such a message goes to
// the log as its opening words, its category and its size only.
const char *const WEB_CHANNEL_TEXTS[] = {
    "Could not convert argument", "Cannot not convert non-", "Could not write value", "Cannot invoke",
    "Cannot set unknown property", "No candidates found for", "Unknown object encountered",
    "QWebChannel is not connected", "Ignoring additional arguments", "Ambiguous overloads for method",
    "Invalid property info encountered", "Refusing to handle message", "JSON message object is missing",
    "Cannot find signal with index", "No wrapped object", "Not deleting non-wrapped object",
};

QString withoutPageValues(const QMessageLogContext &context, const QString &message)
{
    const QLatin1String category(context.category ? context.category : "default");
    const char *opening = nullptr;
    if (category.startsWith(QLatin1String("qt.webchannel")) ||
        category.startsWith(QLatin1String("qt.webengine.webchannel")))
        opening = "";
    for (const char *text : WEB_CHANNEL_TEXTS)
        if (!opening && message.startsWith(QLatin1String(text)))
            opening = text;
    if (!opening)
        return message;
    return QStringLiteral("web channel message of category %1, %2 characters: %3 ...")
        .arg(category)
        .arg(message.size())
        .arg(QLatin1String(opening));
}

// A message of Qt's as one log line, with where it comes from.
std::string lineFor(const QMessageLogContext &context, const QString &message)
{
    std::string line = withoutPageValues(context, message).toStdString();
    if (context.function || context.file) {
        line += " [";
        line += context.function ? context.function : "?";
        line += " @ ";
        line += context.file ? QFileInfo(QString::fromUtf8(context.file)).fileName().toStdString() : "?";
        line += ':';
        line += std::to_string(context.line);
        line += ']';
    }
    return line;
}

// Held while a line goes into the log: log4cxx writes a long line in parts.
std::mutex g_writeLock;

// With g_writeLock held.
void writeToLogLocked(QtMsgType type, const std::string &line)
{
    static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("pomrel");
    switch (type) {
    case QtDebugMsg: LOG4CXX_DEBUG(logger, line); break;
    case QtInfoMsg: LOG4CXX_INFO(logger, line); break;
    case QtWarningMsg: LOG4CXX_WARN(logger, line); break;
    case QtCriticalMsg: LOG4CXX_ERROR(logger, line); break;
    case QtFatalMsg: LOG4CXX_FATAL(logger, line); break;
    }
}

void writeToLog(QtMsgType type, const std::string &line)
{
    std::lock_guard<std::mutex> lock(g_writeLock);
    writeToLogLocked(type, line);
}

void qtToLog4cxx(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    writeToLog(type, lineFor(context, message));
}

// Qt's messages from before the log is configured, kept for it (within bounds: start-up
// says little, and nothing of the user's is said before the log is up).
constexpr size_t kHeldMessages = 200;
constexpr size_t kHeldLineBytes = 2000;
struct HeldMessage {
    QtMsgType type;
    std::string line;
};
std::mutex g_heldLock;
std::vector<HeldMessage> g_held;
size_t g_heldLeftOut = 0;

void holdForLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    std::string line = lineFor(context, message);
    if (type == QtFatalMsg) {
        // The process ends now, before any log: what led there goes with it to stderr.
        std::lock_guard<std::mutex> lock(g_heldLock);
        for (const HeldMessage &held : g_held)
            std::fprintf(stderr, "%s\n", held.line.c_str());
        std::fprintf(stderr, "%s\n", line.c_str());
        return;
    }
    if (line.size() > kHeldLineBytes)
        line.resize(kHeldLineBytes);
    std::lock_guard<std::mutex> lock(g_heldLock);
    if (g_held.size() < kHeldMessages)
        g_held.push_back({type, std::move(line)});
    else
        ++g_heldLeftOut;
}

} // namespace

void configureLogging(const QString &propertyFile)
{
    ensureUtf8Ctype();
    static const bool registered = log4cxx::helpers::Class::registerClass(PrivateRollingFileAppender::getStaticClass());
    Q_UNUSED(registered);
    if (QFileInfo(propertyFile).isReadable()) {
        try {
            log4cxx::helpers::Properties properties;
            properties.load(log4cxx::helpers::InputStreamPtr(
                new log4cxx::helpers::FileInputStream(log4cxx::File(propertyFile.toStdString()))));
            // "${VELOR_CACHE_HOME}" in a value is the user's cache folder ($XDG_CACHE_HOME, else
            // ~/.cache), where the embedded browser's folder is too. Put into the text itself:
            // the environment is not the program's to change once threads run.
            log4cxx::LogString folder;
            log4cxx::helpers::Transcoder::decodeUTF8(
                QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString(), folder);
            const log4cxx::LogString variable = LOG4CXX_STR("${VELOR_CACHE_HOME}");
            for (const log4cxx::LogString &name : properties.propertyNames()) {
                log4cxx::LogString value = properties.getProperty(name);
                bool changed = false;
                for (size_t at = value.find(variable); at != log4cxx::LogString::npos;
                     at = value.find(variable, at + folder.size())) {
                    value.replace(at, variable.size(), folder);
                    changed = true;
                }
                if (changed)
                    properties.setProperty(name, value);
            }
            log4cxx::PropertyConfigurator::configure(properties);
        } catch (const std::exception &) {
            // A broken configuration leaves the defaults in place; start-up goes on.
        }
    }
    qInstallMessageHandler(qtToLog4cxx);
    std::vector<HeldMessage> held;
    size_t leftOut = 0;
    {
        std::lock_guard<std::mutex> lock(g_heldLock);
        held.swap(g_held);
        std::swap(leftOut, g_heldLeftOut);
    }
    for (const HeldMessage &message : held)
        writeToLog(message.type, message.line);
    if (leftOut)
        writeToLog(QtWarningMsg, std::to_string(leftOut) + " more messages from before the log began were not kept");
}

void holdQtMessagesUntilLogging() { qInstallMessageHandler(holdForLog); }

void writeLastLogLine(QtMsgType type, const QString &line)
{
    g_writeLock.lock(); // never given back: the process ends with this line last
    writeToLogLocked(type, line.toStdString());
}
