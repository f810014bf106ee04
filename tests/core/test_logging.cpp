// Logging through log4cxx: a non-ASCII debug line reaches the file with its origin; the log file and its rotated copies are the user's alone; the web channel's warnings come without what the page sent; a missing or broken configuration does not stop start-up.
#include "core/logging.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QWebChannel>
#include <QWebChannelAbstractTransport>

#include <sys/stat.h>

namespace {
unsigned fileMode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

bool writeFile(const QString &path, const QByteArray &content, unsigned mode)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(content);
    f.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Configures logging from a new file `conf`: every level, as "LEVEL message", to `logFile`.
bool logEverythingTo(const QString &logFile, const QString &conf)
{
    if (!writeFile(conf,
                   "log4j.rootLogger=DEBUG, file\n"
                   "log4j.appender.file=org.apache.log4j.FileAppender\n"
                   "log4j.appender.file.File=" + logFile.toUtf8() + "\n"
                   "log4j.appender.file.layout=org.apache.log4j.PatternLayout\n"
                   "log4j.appender.file.layout.ConversionPattern=%p %m%n\n",
                   0600))
        return false;
    configureLogging(conf);
    return true;
}

// Files are made with the widest mode the process allows, so only the appender's own choice
// can make them private.
struct OpenUmask {
    OpenUmask() : previous(::umask(0)) {}
    ~OpenUmask() { ::umask(previous); }
    mode_t previous;
};
} // namespace

// The object a page reaches over the channel, and a transport that hands the channel the
// page's messages (what goes back to the page is not looked at).
class Published : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void take(int, const QVariantList &) {}
};
class PageTransport : public QWebChannelAbstractTransport {
    Q_OBJECT
public:
    void sendMessage(const QJsonObject &) override {}
    void fromPage(const QJsonObject &message) { emit messageReceived(message, this); }
};

class TestLogging : public QObject {
    Q_OBJECT
private slots:
    // The configuration shipped beside the program, as the program reads it: the file goes to
    // the user's cache folder ($XDG_CACHE_HOME, which the test's own folders keep apart from
    // ~/.cache), beside the embedded browser's folder.
    void shippedConfigurationWritesAPrivateFile()
    {
        const OpenUmask umask;
        const QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
        QVERIFY(!cacheHome.isEmpty() && QDir(cacheHome) != QDir(QDir::homePath() + "/.cache"));
        const QString folder = cacheHome + "/trelvin2022";
        QVERIFY(QDir().mkpath(folder));
        // Left by an earlier release with the default mode.
        QVERIFY(writeFile(folder + "/pomrel.log.1", "older lines\n", 0644));

        const QString source = qEnvironmentVariable("VELOR_SOURCE_DIR");
        QVERIFY2(!source.isEmpty(), "VELOR_SOURCE_DIR is not set: it names the source tree that holds app/log4qt.conf");
        QVERIFY2(QFileInfo(source + "/app/log4qt.conf").isReadable(), qPrintable(source + "/app/log4qt.conf is not readable"));
        configureLogging(source + "/app/log4qt.conf");
        qDebug() << "start working...";
        // The folder goes into the configuration, not into the environment (other threads
        // may read the environment while it changes).
        QVERIFY(!qEnvironmentVariableIsSet("VELOR_CACHE_HOME"));

        QFile log(folder + "/pomrel.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("start working..."));
        QCOMPARE(fileMode(folder + "/pomrel.log"), 0600u);
        QCOMPARE(fileMode(folder + "/pomrel.log.1"), 0600u);
    }

    void rotatedCopiesStayPrivate()
    {
        const OpenUmask umask;
        const QString folder = QDir::tempPath() + "/rolling";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(folder + "/pomrel.log", "from an earlier release\n", 0644));
        const QString conf = QDir::tempPath() + "/rolling.conf";
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("log4j.rootLogger=DEBUG, file\n"
                "log4j.appender.file=velor.PrivateRollingFileAppender\n"
                "log4j.appender.file.File=" + folder.toUtf8() + "/pomrel.log\n"
                "log4j.appender.file.MaxFileSize=1KB\n"
                "log4j.appender.file.MaxBackupIndex=2\n"
                "log4j.appender.file.layout=org.apache.log4j.PatternLayout\n"
                "log4j.appender.file.layout.ConversionPattern=%m%n\n");
        f.close();

        configureLogging(conf);
        QCOMPARE(fileMode(folder + "/pomrel.log"), 0600u);
        for (int i = 0; i < 100; ++i)
            qDebug().noquote() << QString(60, QLatin1Char('x'));

        const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files, (QStringList{"pomrel.log", "pomrel.log.1", "pomrel.log.2"}));
        for (const QString &name : files)
            QVERIFY2(fileMode(folder + '/' + name) == 0600u, qPrintable(name));
    }

    void debugLineWithNonAsciiReachesTheFile()
    {
        const QString logFile = QDir::tempPath() + "/out/pomrel.log";
        QVERIFY(logEverythingTo(logFile, QDir::tempPath() + "/log4qt.conf"));
        qDebug() << "start working..." << QString::fromUtf8("识别结果：你好 — café");

        QFile log(logFile);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.contains(QString::fromUtf8("DEBUG start working... \"识别结果：你好 — café\"")), qPrintable(text));
        // Where the line came from: the function signature and the source file.
        QVERIFY2(text.contains("debugLineWithNonAsciiReachesTheFile") && text.contains("test_logging.cpp"),
                 qPrintable(text));
    }

    // The page's values in calls the channel cannot make (a text for a number, a text for a
    // list, an unknown method, a message without a type): the channel's warnings reach the log
    // as their first words, category and size.
    void theWebChannelsWarningsLeaveThePagesValuesOut()
    {
        const QString logFile = QDir::tempPath() + "/channel/pomrel.log";
        QVERIFY(logEverythingTo(logFile, QDir::tempPath() + "/channel.conf"));

        const QString marker = "zq7Channel";
        Published published;
        QWebChannel channel;
        channel.registerObject("qtui", &published);
        PageTransport transport;
        channel.connectTo(&transport);
        transport.fromPage({{"type", 3}, {"id", 0}}); // init
        const QJsonObject calls[] = {
            {{"type", 6}, {"object", "qtui"}, {"method", "take"}, {"args", QJsonArray{marker, QJsonArray{}}}, {"id", 1}},
            {{"type", 6}, {"object", "qtui"}, {"method", "take"}, {"args", QJsonArray{1, marker}}, {"id", 2}},
            {{"type", 6}, {"object", "qtui"}, {"method", marker}, {"args", QJsonArray{}}, {"id", 3}},
            {{"object", marker}, {"id", 4}},
        };
        for (const QJsonObject &call : calls)
            transport.fromPage(call);
        qDebug() << "after the page's calls";

        QFile log(logFile);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.contains("after the page's calls"), qPrintable(text));
        QVERIFY2(text.contains("web channel message of category default"), qPrintable(text));
        QVERIFY2(text.contains("Could not convert argument"), qPrintable(text));
        QVERIFY2(!text.contains(marker), qPrintable(text));
    }

    void missingOrBrokenConfigurationDoesNotStopStartUp()
    {
        configureLogging(QDir::tempPath() + "/does-not-exist.conf");
        const QString broken = QDir::tempPath() + "/broken.conf";
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("log4j.rootLogger=NOPE, x\nlog4j.appender.x=no.such.Appender\n\x01\x02=\n");
        f.close();
        configureLogging(broken);
        qDebug() << "still alive";
    }
};

QTEST_GUILESS_MAIN(TestLogging)
#include "test_logging.moc"
