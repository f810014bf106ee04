// The desktop launcher: arguments reach the opener literally, never as a shell line; URLs, folders, files and programs; what a child prints goes nowhere and how it ended goes to the log; the installed instance.
#include "message_log.h"
#include "stdout_capture.h"
#include "platform/fake/recording_launcher.h"
#include "platform/launcher.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <sys/wait.h>

// The launcher's desktop backend, with a stand-in for xdg-open that records the
// arguments it was given, one per NUL-terminated record.
class TestLauncher : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_opener;   // records into opened.log
    QString m_program;  // records into program.log

    QString script(const QString &name, const QString &log)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        // Written under a temporary name, then moved, so the test never sees half a file.
        f.write(QString("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '%1.tmp'\n"
                        "mv '%1.tmp' '%1'\n")
                    .arg(m_dir.filePath(log)).toUtf8());
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner);
        return path;
    }

    QStringList waitForLog(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        for (int i = 0; i < 300 && !QFile::exists(path); ++i)
            QTest::qWait(50);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {"<not run>"};
        const QByteArray data = f.readAll();
        QStringList args = QString::fromUtf8(data.constData(), data.size()).split(QChar(0));
        args.removeLast(); // after the last terminator
        f.close();
        f.remove();
        return args;
    }

    QStringList hostileTexts() const
    {
        return {"; touch " + m_dir.filePath("x1"), "$(touch " + m_dir.filePath("x2") + ")",
                "`touch " + m_dir.filePath("x3") + "`", "a b  c", "\"quoted\" 'single'",
                "| touch " + m_dir.filePath("x4") + " &", "*", "--help", ""};
    }

    void verifyNothingElseRan()
    {
        for (const char *name : {"x1", "x2", "x3", "x4"})
            QVERIFY2(!QFile::exists(m_dir.filePath(name)), name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QDir::setCurrent(m_dir.path());
        m_opener = script("opener", "opened.log");
        m_program = script("my program; touch x5", "program.log");
    }

    void startDetached_argumentsArriveLiterally()
    {
        LinuxLauncher l(m_opener);
        QVERIFY(l.startDetached(m_program, hostileTexts()));
        QCOMPARE(waitForLog("program.log"), hostileTexts());
        verifyNothingElseRan();
        QVERIFY(!QFile::exists(m_dir.filePath("x5")));
    }

    void startDetached_missingProgram()
    {
        LinuxLauncher l(m_opener);
        QVERIFY(!l.startDetached(m_dir.filePath("no such program"), {"x"}));
        QVERIFY(!l.startDetached(QString(), {}));
    }

    void openUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("opened"); // empty: refused
        QTest::newRow("https") << "https://example.invalid/search?q=a b;c&d=$(x)"
                               << "https://example.invalid/search?q=a%20b;c&d=$(x)";
        QTest::newRow("mailto") << "mailto:someone@example.invalid" << "mailto:someone@example.invalid";
        QTest::newRow("no scheme") << "--help" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("invalid") << "http://[::1" << "";
    }
    void openUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, opened);
        LinuxLauncher l(m_opener);
        QCOMPARE(l.openUrl(QUrl(url, QUrl::TolerantMode)), !opened.isEmpty());
        if (!opened.isEmpty())
            QCOMPARE(waitForLog("opened.log"), QStringList{opened});
        else
            QVERIFY(!QFile::exists(m_dir.filePath("opened.log")));
    }

    void openFolder()
    {
        LinuxLauncher l(m_opener);
        const QString folder = m_dir.filePath("a folder; touch " + m_dir.filePath("x1"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(l.openFolder(folder));
        QCOMPARE(waitForLog("opened.log"), QStringList{folder});

        // Relative paths are made absolute, so they cannot pass for an option.
        QVERIFY(QDir().mkpath(m_dir.filePath("-n")));
        QVERIFY(l.openFolder("-n"));
        QCOMPARE(waitForLog("opened.log"), QStringList{m_dir.filePath("-n")});

        QVERIFY(!l.openFolder(m_dir.filePath("missing")));
        QVERIFY(!l.openFolder(m_opener)); // a file, not a folder
        QVERIFY(!l.openFolder(QString()));
        verifyNothingElseRan();
    }

    void openFileOrProgram()
    {
        LinuxLauncher l(m_opener);
        // An executable is started with no arguments.
        QVERIFY(l.openFileOrProgram(m_program));
        QCOMPARE(waitForLog("program.log"), QStringList{});

        // A document goes to its default application.
        const QString doc = m_dir.filePath("notes $(touch x1).txt");
        QFile f(doc);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(l.openFileOrProgram(doc));
        QCOMPARE(waitForLog("opened.log"), QStringList{doc});

        // A bare program name is looked up on the PATH.
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ":" + qgetenv("PATH"));
        QVERIFY(l.openFileOrProgram("my program; touch x5"));
        QCOMPARE(waitForLog("program.log"), QStringList{});

        QVERIFY(!l.openFileOrProgram(m_dir.filePath("missing.txt")));
        QVERIFY(!l.openFileOrProgram("velor-no-such-program"));
        QVERIFY(!l.openFileOrProgram(QString()));
        verifyNothingElseRan();
        QVERIFY(!QFile::exists(m_dir.filePath("x5")));
    }

    // An opener that fails prints the address it was given (as xdg-open does without a
    // browser): none of it reaches the program's output or errors, and the log gets how the
    // child ended, never the address. The child is waited for (no zombie).
    void aChildsOutputGoesNowhereAndItsEndIsLogged_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("ending");
        QTest::newRow("the opener fails") << 3 << "ended with exit code 3";
        QTest::newRow("the opener succeeds") << 0 << "ended with exit code 0";
        QTest::newRow("the opener is killed") << -9 << "ended by signal 9";
    }
    void aChildsOutputGoesNowhereAndItsEndIsLogged()
    {
        QFETCH(int, code);
        QFETCH(QString, ending);
        const char marker[] = "zq7Opened";
        const QString path = m_dir.filePath("loud opener");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QString end = code >= 0 ? QString("exit %1").arg(code) : QString("kill %1 $$").arg(code);
        f.write(QString("#!/bin/sh\necho \"opening $1\"\necho \"cannot open $1\" >&2\n%1\n").arg(end).toUtf8());
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner);

        MessageLog::install();
        MessageLog::take();
        StdoutCapture out(1), err(2);
        LinuxLauncher l(path);
        QVERIFY(l.openUrl(QUrl(QString("https://example.invalid/search?q=%1").arg(marker))));
        QStringList lines;
        const bool ended = QTest::qWaitFor([&] {
            lines << MessageLog::take();
            return !lines.filter(ending).isEmpty();
        }, 30000);
        const QByteArray printed = out.text(), errors = err.text();
        qInstallMessageHandler(nullptr);
        QVERIFY2(ended, qPrintable(lines.join('\n')));
        QVERIFY2(!printed.contains(marker), printed.constData());
        QVERIFY2(!errors.contains(marker), errors.constData());
        for (const QString &line : lines)
            QVERIFY2(!line.contains(marker), qPrintable(line));
        const QRegularExpressionMatch started =
            QRegularExpression("started .* as process (\\d+)").match(lines.filter("as process").value(0));
        QVERIFY2(started.hasMatch(), qPrintable(lines.join('\n')));
        errno = 0;
        QCOMPARE(::waitpid(pid_t(started.captured(1).toInt()), nullptr, WNOHANG), -1);
        QCOMPARE(errno, ECHILD);
    }

    void processWideInstance()
    {
        QVERIFY(dynamic_cast<LinuxLauncher *>(launcher()));
        {
            ScopedRecordingLauncher rec;
            QCOMPARE(launcher(), static_cast<Launcher *>(&rec));
            QVERIFY(launcher()->openUrl(QUrl("https://example.invalid/")));
            rec.setResult(false);
            QVERIFY(!launcher()->startDetached("prog", {"a b", "c"}));
            const auto calls = rec.calls();
            QCOMPARE(calls.size(), 2);
            QCOMPARE(calls[0].kind, QString("openUrl"));
            QCOMPARE(calls[0].target, QString("https://example.invalid/"));
            QCOMPARE(calls[1].kind, QString("startDetached"));
            QCOMPARE(calls[1].args, (QStringList{"a b", "c"}));
        }
        QVERIFY(dynamic_cast<LinuxLauncher *>(launcher()));
    }
};

QTEST_GUILESS_MAIN(TestLauncher)
#include "test_launcher.moc"
