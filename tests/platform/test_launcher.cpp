// The desktop launcher: arguments reach the opener literally, never as a shell line; URLs, folders, files and programs; the installed instance.
#include "platform/fake/recording_launcher.h"
#include "platform/launcher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
