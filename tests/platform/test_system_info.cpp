// System information: command output with literal arguments and a time limit, the CPU signature, MAC addresses, start at login.
#include "platform/system_info.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Writes an executable shell script and returns its path, or an empty string when the file cannot
// be opened. An existing script of the same name is overwritten, so data rows can reuse one name.
QString writeScript(const QString &dir, const QString &name, const QByteArray &body)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write("#!/bin/sh\n" + body);
    // Closed before it is run: the content must be on disk, and Linux refuses to execute a file
    // that is still open for writing.
    f.close();
    f.setPermissions(f.permissions() | QFile::ExeOwner);
    return path;
}

// A file that cannot be opened gives the same empty result as an empty one.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The command tests keep their scripts in one temporary folder. The autostart tests share the
// folder under XDG_CONFIG_HOME instead, so each of them ends by removing its entry; a leftover
// would make a later check for "off" fail.
class TestSystemInfo : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void runCommandOutput_cleaning_data()
    {
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        // The last argument, processorid, is the heading to drop, matched without regard to case;
        // the padding and stray carriage returns go with it.
        QTest::newRow("heading in the tool's case")
            << QByteArray("ProcessorId       \r\r\nBFEBFBFF000906EA  \r\r\n\r\r\n")
            << QStringList{"cpu", "get", "processorid"} << "BFEBFBFF000906EA";
        QTest::newRow("heading upper case, several rows")
            << QByteArray("MACADDRESS\r\n\r\n00:11:22:33:44:55\r\n\r\nAA:BB:CC:DD:EE:FF\r\n")
            << QStringList{"nicconfig", "get", "macaddress"}
            << "00:11:22:33:44:55 AA:BB:CC:DD:EE:FF";
        // All three spellings of "name" are removed, even inside name-server, which leaves
        // "-server" and "x" with the white space between them reduced to one space.
        QTest::newRow("every occurrence goes")
            << QByteArray("Name\nname-server NAME x\n") << QStringList{"get", "name"} << "-server x";
        // The heading is the last word, "caption", not the whole argument; the tab and spaces
        // inside the row become one space.
        QTest::newRow("last word of a spaced argument")
            << QByteArray("Caption\n  Linux \t box\n") << QStringList{"os get caption"}
            << "Linux box";
        QTest::newRow("heading only") << QByteArray("ProcessorId\r\n\r\n")
                                      << QStringList{"processorid"} << "";
        QTest::newRow("nothing printed") << QByteArray() << QStringList{"x"} << "";
    }
    void runCommandOutput_cleaning()
    {
        QFETCH(QByteArray, printed);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QVERIFY(m_dir.isValid());
        QFile data(m_dir.filePath("printed"));
        QVERIFY(data.open(QIODevice::WriteOnly));
        data.write(printed);
        // Flushes the bytes, so that cat in the script sees all of them.
        data.close();
        // The tool prints the prepared bytes and ignores its arguments; stderr is not output.
        const QString tool = writeScript(m_dir.path(), "tool",
                                         "cat '" + data.fileName().toUtf8() + "'\necho noise >&2\n");
        QCOMPARE(runCommandOutput(tool, args), expected);
    }

    void runCommandOutput_nonZeroExitKeepsOutput()
    {
        // Exit code 3 does not discard the output: "Value" is dropped as the heading and 42
        // remains.
        const QString tool = writeScript(m_dir.path(), "failing", "echo Value; echo 42; exit 3\n");
        QCOMPARE(runCommandOutput(tool, {"value"}), QString("42"));
    }

    void runCommandOutput_argumentsAreLiteral()
    {
        const QString marker = m_dir.filePath("ran");
        const QString tool = writeScript(m_dir.path(), "echoargs", "printf '[%s]' \"$@\"\n");
        const QString hostile = "; touch " + marker;
        // printf repeats its format for each argument and prints "[; touch .../ran][the-heading]".
        // Removing the heading leaves the empty pair of brackets, while the first argument comes
        // back unchanged. Had a shell interpreted it, the marker file would exist.
        QCOMPARE(runCommandOutput(tool, {hostile, "the-heading"}), "[" + hostile + "][]");
        QVERIFY(!QFile::exists(marker));
    }

    void runCommandOutput_toolReadingStdinIsNotBlocked()
    {
        // With no input to read, read leaves the line empty and cat ends at once, so the output is
        // "got:" and "end", joined by a space.
        const QString tool = writeScript(m_dir.path(), "reader",
                                         "read line\necho \"got:$line\"\ncat\necho end\n");
        QElapsedTimer t;
        t.start();
        QCOMPARE(runCommandOutput(tool, {"x"}, 60000), QString("got: end"));
        // Half the limit given above, so a tool that hung until it was stopped could not pass.
        QVERIFY2(t.elapsed() < 30000, "the tool waited for input");
    }

    void runCommandOutput_timeLimit()
    {
        // exec turns the shell itself into the sleep, so stopping the started process leaves no
        // child behind that holds the output pipe open.
        const QString tool = writeScript(m_dir.path(), "sleeper", "echo early\nexec sleep 60\n");
        QElapsedTimer t;
        t.start();
        // Unlike a non-zero exit, running out of time discards what was already printed.
        QCOMPARE(runCommandOutput(tool, {"x"}, 500), QString());
        QVERIFY2(t.elapsed() < 30000, "the time limit was not kept");
    }

    void runCommandOutput_missingTool()
    {
        // Covers a full path that does not exist and a bare name to be looked up in PATH; the
        // second also passes no arguments, so there is no heading to take.
        QCOMPARE(runCommandOutput(m_dir.filePath("no-such-tool"), {"get", "x"}), QString());
        QCOMPARE(runCommandOutput("velor-no-such-tool-on-path", {}), QString());
    }

    void cpuProcessorId()
    {
#if defined(__i386__) || defined(__x86_64__)
        const QString id = readCpuProcessorId();
        QVERIFY2(QRegularExpression("^[0-9A-F]{16}$").match(id).hasMatch(), qPrintable(id));
        // The text is EDX followed by EAX, eight digits each: BFEBFBFF000906EA splits into
        // BFEBFBFF and 000906EA.
        const quint32 edx = id.left(8).toUInt(nullptr, 16);
        const quint32 eax = id.mid(8).toUInt(nullptr, 16);
        QVERIFY(edx & 1); // FPU on chip, on every x86 processor with CPUID leaf 1

        // EAX is the processor signature the kernel reports as family, model and stepping.
        const QByteArray info = readFile("/proc/cpuinfo");
        if (info.isEmpty())
            QSKIP("no /proc/cpuinfo");
        // Takes the first processor's value. The colon must follow the name directly or after
        // white space, so "model" does not match the "model name" line. A missing field gives
        // 0xFFFFFFFF, which none of the values computed below can equal.
        auto field = [&](const char *name) {
            const auto m = QRegularExpression(QString("^%1\\s*:\\s*(\\d+)").arg(name),
                                              QRegularExpression::MultilineOption)
                               .match(QString::fromLatin1(info));
            return m.hasMatch() ? m.captured(1).toUInt() : 0xFFFFFFFFu;
        };
        // For EAX 0x000906EA the base family is 6, so the extended family is not added. The
        // model's low digit is 0xE and its high digit 9, giving 0x9E or 158, and the stepping is
        // 0xA or 10.
        const quint32 baseFamily = (eax >> 8) & 0xF;
        const quint32 family = baseFamily == 0xF ? baseFamily + ((eax >> 20) & 0xFF) : baseFamily;
        quint32 model = (eax >> 4) & 0xF;
        // The extended model bits count for these two base families alone; for others the four-bit
        // model is complete.
        if (baseFamily == 0x6 || baseFamily == 0xF)
            model |= ((eax >> 16) & 0xF) << 4;
        QCOMPARE(family, field("cpu family"));
        QCOMPARE(model, field("model"));
        QCOMPARE(eax & 0xF, field("stepping"));
#else
        // Without the x86 CPUID instruction there is no signature, and the result is empty.
        QVERIFY(readCpuProcessorId().isEmpty());
#endif
    }

    void macAddress()
    {
        // The kernel's own list: every non-loopback interface's address, lower case.
        QStringList candidates;
        const QDir net("/sys/class/net");
        for (const QString &name : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString addr = QString::fromLatin1(readFile(net.filePath(name + "/address"))).trimmed();
            // Six pairs and five colons make 17 characters, which leaves out unreadable, empty and
            // longer hardware addresses. The rest is put in upper case to match the form
            // readMacAddress() returns.
            if (name != "lo" && addr.size() == 17 && addr != "00:00:00:00:00:00")
                candidates << addr.toUpper();
        }
        const QString mac = readMacAddress();
        if (candidates.isEmpty()) {
            QCOMPARE(mac, QString());
        } else {
            QVERIFY2(QRegularExpression("^([0-9A-F]{2}:){5}[0-9A-F]{2}$").match(mac).hasMatch(),
                     qPrintable(mac));
            // Any of the candidates will do; the test does not fix which interface is chosen.
            QVERIFY2(candidates.contains(mac), qPrintable(mac + " not in " + candidates.join(',')));
        }
    }

    // --- start at login ---

    void autoStart_data()
    {
        QTest::addColumn<QString>("appPath");
        QTest::addColumn<QString>("entryName");
        QTest::addColumn<QString>("execLine");
        QTest::newRow("plain") << "/opt/velor/VelorPomrel" << "VelorPomrel.desktop"
                               << "Exec=\"/opt/velor/VelorPomrel\"";
        // The entry's name stops at the first dot of the file name, so ".v2.bin" is dropped, while
        // the Exec line keeps the full path.
        QTest::newRow("spaces and dots") << "/home/u/My Apps/Velor Pomrel.v2.bin"
                                         << "Velor Pomrel.desktop"
                                         << "Exec=\"/home/u/My Apps/Velor Pomrel.v2.bin\"";
        // Two layers of escaping apply. Quoting puts a backslash before $, `, " and \, then the
        // entry file's string rules double every backslash: $ is written as \\$, and a single
        // backslash in the path becomes four. A percent sign is doubled because it introduces
        // field codes.
        QTest::newRow("shell and field characters")
            << "/tmp/a;b $HOME `x` \"q\" 100%/back\\slash/VelorPomrel" << "VelorPomrel.desktop"
            << "Exec=\"/tmp/a;b \\\\$HOME \\\\`x\\\\` \\\\\"q\\\\\" 100%%/back\\\\\\\\slash/VelorPomrel\"";
    }
    void autoStart()
    {
        QFETCH(QString, appPath);
        QFETCH(QString, entryName);
        QFETCH(QString, execLine);
        const QString entry = qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/" + entryName;
        QCOMPARE(autoStartEntryPath(appPath), entry);

        QVERIFY(!isAutoStart(appPath));
        QVERIFY(setAutoStart(appPath, true));
        QVERIFY(isAutoStart(appPath));
        const QByteArray text = readFile(entry);
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        // Compares whole lines, so extra text after the command would fail.
        QVERIFY2(text.split('\n').contains(execLine.toUtf8()), text.constData());
        QVERIFY(text.contains("\nType=Application\n"));

        // Enabling again leaves the entry alone.
        QFile f(entry);
        // Opened for writing so that the time can be set; ReadWrite does not truncate the entry.
        QVERIFY(f.open(QIODevice::ReadWrite));
        // A time three days back makes a rewrite visible even if it wrote the same bytes.
        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
        QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
        f.close();
        QVERIFY(setAutoStart(appPath, true));
        QCOMPARE(QFileInfo(entry).lastModified().toUTC(), old);
        QCOMPARE(readFile(entry), text);

        QVERIFY(setAutoStart(appPath, false));
        QVERIFY(!QFile::exists(entry));
        QVERIFY(!isAutoStart(appPath));
        QVERIFY(setAutoStart(appPath, false)); // absent: nothing to do
    }

    void autoStart_comparesExactly()
    {
        const QString path = "/opt/Velor/VelorPomrel";
        QVERIFY(setAutoStart(path, true));
        // This path has the same base name and so the same entry file; the comparison with its
        // Exec line has to tell them apart. The two paths after it lead to entry names of their
        // own.
        QVERIFY(!isAutoStart("/opt/velor/VelorPomrel"));
        QVERIFY(!isAutoStart("/opt/Velor/VelorPomrel2"));
        QVERIFY(!isAutoStart("/opt/Velor/velorpomrel"));

        // Another path with the same base name takes the entry over.
        QVERIFY(setAutoStart("/opt/velor/VelorPomrel", true));
        QVERIFY(isAutoStart("/opt/velor/VelorPomrel"));
        QVERIFY(!isAutoStart(path));
        // The base name picks the entry, so switching off for this path also removes the entry
        // that now holds the other one.
        QVERIFY(setAutoStart(path, false));
        QVERIFY(!isAutoStart("/opt/velor/VelorPomrel"));
    }

    void autoStart_entriesWrittenByOthers_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("on");
        // The value need not be quoted or written as setAutoStart() writes it, but it must be the
        // bare path: an added argument, Hidden=true or an Exec in another group counts as off.
        QTest::newRow("unquoted") << QByteArray("[Desktop Entry]\nExec=/opt/v/VelorPomrel\n") << true;
        QTest::newRow("spaces round =") << QByteArray("[Desktop Entry]\nExec = /opt/v/VelorPomrel\n") << true;
        QTest::newRow("with an argument")
            << QByteArray("[Desktop Entry]\nExec=/opt/v/VelorPomrel --min\n") << false;
        QTest::newRow("hidden")
            << QByteArray("[Desktop Entry]\nExec=/opt/v/VelorPomrel\nHidden=true\n") << false;
        QTest::newRow("other group")
            << QByteArray("[Desktop Entry]\nName=x\n[Desktop Action a]\nExec=/opt/v/VelorPomrel\n") << false;
        QTest::newRow("garbage") << QByteArray("Exec\n=\n[\xff\xfe") << false;
    }
    void autoStart_entriesWrittenByOthers()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, on);
        const QString app = "/opt/v/VelorPomrel";
        const QString entry = autoStartEntryPath(app);
        // Opening a file does not create its folder, and this test may run before any entry was
        // written.
        QDir().mkpath(QFileInfo(entry).absolutePath());
        QFile f(entry);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        QCOMPARE(isAutoStart(app), on);
        // Whatever the entry held, garbage included, enabling must end in the "on" state; the
        // removal after it clears the way for the next row.
        QVERIFY(setAutoStart(app, true));
        QVERIFY(isAutoStart(app));
        QVERIFY(setAutoStart(app, false));
    }

    void autoStart_noBaseName()
    {
        // Nothing stands before the first dot, so there is no base name for an entry. The path is
        // empty, enabling reports failure and the state reads as off.
        QCOMPARE(autoStartEntryPath("/opt/v/.hidden"), QString());
        QVERIFY(!setAutoStart("/opt/v/.hidden", true));
        QVERIFY(!isAutoStart("/opt/v/.hidden"));
    }
};

QTEST_GUILESS_MAIN(TestSystemInfo)
#include "test_system_info.moc"
