// Logging through log4cxx: a non-ASCII debug line reaches the file with its origin; a missing or broken configuration does not stop start-up.
#include "core/logging.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTest>

class TestLogging : public QObject {
    Q_OBJECT
private slots:
    void debugLineWithNonAsciiReachesTheFile()
    {
        const QString dir = QDir::tempPath();
        const QString logFile = dir + "/out/pomrel.log";
        const QString conf = dir + "/log4qt.conf";
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("log4j.rootLogger=DEBUG, file\n"
                "log4j.appender.file=org.apache.log4j.FileAppender\n"
                "log4j.appender.file.File=" + logFile.toUtf8() + "\n"
                "log4j.appender.file.layout=org.apache.log4j.PatternLayout\n"
                "log4j.appender.file.layout.ConversionPattern=%p %m%n\n");
        f.close();

        configureLogging(conf);
        qDebug() << "start working..." << QString::fromUtf8("识别结果：你好 — café");

        QFile log(logFile);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.contains(QString::fromUtf8("DEBUG start working... \"识别结果：你好 — café\"")), qPrintable(text));
        // Where the line came from: the function signature and the source file.
        QVERIFY2(text.contains("debugLineWithNonAsciiReachesTheFile") && text.contains("test_logging.cpp"),
                 qPrintable(text));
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
