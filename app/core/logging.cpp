#include "core/logging.h"

#include <QByteArray>
#include <QFileInfo>

#include <clocale>
#include <cstring>
#include <exception>
#include <string>

#include <log4cxx/logger.h>
#include <log4cxx/propertyconfigurator.h>

namespace {

void ensureUtf8Ctype()
{
    const char *current = std::setlocale(LC_CTYPE, nullptr);
    if (current && (std::strstr(current, "UTF-8") || std::strstr(current, "utf8")))
        return;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "en_US.UTF-8");
}

void qtToLog4cxx(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("pomrel");
    std::string line = message.toStdString();
    if (context.function || context.file) {
        line += " [";
        line += context.function ? context.function : "?";
        line += " @ ";
        line += context.file ? QFileInfo(QString::fromUtf8(context.file)).fileName().toStdString() : "?";
        line += ':';
        line += std::to_string(context.line);
        line += ']';
    }
    switch (type) {
    case QtDebugMsg: LOG4CXX_DEBUG(logger, line); break;
    case QtInfoMsg: LOG4CXX_INFO(logger, line); break;
    case QtWarningMsg: LOG4CXX_WARN(logger, line); break;
    case QtCriticalMsg: LOG4CXX_ERROR(logger, line); break;
    case QtFatalMsg: LOG4CXX_FATAL(logger, line); break;
    }
}

} // namespace

void configureLogging(const QString &propertyFile)
{
    ensureUtf8Ctype();
    if (QFileInfo(propertyFile).isReadable()) {
        try {
            log4cxx::PropertyConfigurator::configure(log4cxx::File(propertyFile.toStdString()));
        } catch (const std::exception &) {
            // A broken configuration leaves the defaults in place; start-up goes on.
        }
    }
    qInstallMessageHandler(qtToLog4cxx);
}
