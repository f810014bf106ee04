// The settings store and the service configuration: round trips, absent and unreadable values, a kept value following every change, the UUID, the default tables, host:port.
#include "core/service_config.h"
#include "core/setting_keys.h"
#include "core/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

// Runs the settings store and the service configuration against real INI files: a test writes
// through one call, or puts raw text in the file, and reads it back through another. A slot ending
// in _data fills a table, and Qt Test runs the slot of the same name once for each row, fetching
// the columns by name. The setting file is deleted before each run, while the services file stays
// from one test to the next, so tests that use it first write or remove the keys they depend on.
// Log output is caught through a temporary message handler.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // settings left by an earlier one. It deletes the real file at that path, so the tests need an
    // environment whose settings may be lost.
    void init() { QFile::remove(dataFilePath("setting.ini")); }

    void dataFolderIsASiblingOfTheConfigFolder()
    {
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        QVERIFY(!config.isEmpty());
        // The folder name is joined straight onto the variable's text, without a slash: with
        // XDG_CONFIG_HOME=/t/cfg the expected file is /t/cfgtrelvin2022/setting.ini, next to
        // /t/cfg and not inside it.
        QCOMPARE(dataFilePath("setting.ini"), config + "trelvin2022/setting.ini");
        writeSettingBool(SettingKey::IniExist, true);
        QVERIFY(QFile::exists(config + "trelvin2022/setting.ini"));
    }

    void textRoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("chinese url") << QString::fromUtf8("https://例子.测试/路径?q=你好");
        // In a QSettings INI file an unquoted comma splits a value into a list and a semicolon can
        // start a comment, so this row and the next fail if the text is stored without quoting.
        QTest::newRow("commas") << QString("a, b,c");
        QTest::newRow("quotes and semicolon") << QString("say \"hi\"; ok");
        // A null QString comes back as an empty one; QCOMPARE treats the two as equal, so this row
        // does not tell them apart.
        QTest::newRow("empty") << QString();
        QTest::newRow("leading spaces") << QString("  x  ");
    }
    void textRoundTrip()
    {
        QFETCH(QString, value);
        writeSettingString("/mkey/url", value.toStdString());
        QCOMPARE(QString::fromStdString(readSettingString("/mkey/url")), value);
        QCOMPARE(QString::fromStdString(readSettingString("mkey/url")), value); // leading slash is not significant
    }

    void nonAsciiIsStoredAsUtf8()
    {
        writeSettingString("/language/input", "中文");
        QFile f(dataFilePath("setting.ini"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Looks at the raw bytes, because a round trip would also pass with escaped text.
        // QSettings in Qt 5 writes such characters as \x escapes unless it is given a UTF-8 codec.
        QVERIFY(f.readAll().contains("中文"));
    }

    void readBool_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << "true" << true;
        QTest::newRow("false") << "false" << false;
        QTest::newRow("FALSE") << "FALSE" << false;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("1") << "1" << true;
        QTest::newRow("empty") << "" << false;
        // Text that is neither empty, "0" nor "false" in some letter case counts as true, so "yes"
        // does too.
        QTest::newRow("other text") << "yes" << true;
    }
    void readBool()
    {
        QFETCH(QString, stored);
        QFETCH(bool, expected);
        // Stored as text and not with writeSettingBool, which would not produce forms such as
        // "FALSE" or "yes".
        writeSettingString("meeting/is_trans", stored.toStdString());
        QCOMPARE(readSettingBool("meeting/is_trans"), expected);
    }

    void absentKeys()
    {
        QCOMPARE(readSettingBool("is_ini_exist"), false);
        QCOMPARE(readSettingString("/mkey/fun"), std::string());
        QCOMPARE(readSetting("nothing/here"), QString());
    }

    void boolRoundTrip()
    {
        writeSettingBool("is_capture_short", true);
        QCOMPARE(readSettingBool("is_capture_short"), true);
        // The bool is kept as the word "true", which the text reader sees as well; changing the
        // stored form would break this line even if the bool round trip still held.
        QCOMPARE(readSetting("is_capture_short"), QString("true"));
        writeSettingBool("is_capture_short", false);
        QCOMPARE(readSettingBool("is_capture_short"), false);
    }

    // A kept value is read again after every change: ours (even one of the same size at the
    // same moment), another writer's, the file's removal.
    void keptSettingFollowsEveryChange()
    {
        // Created while the file does not exist, so the first read has to give an empty text and
        // still notice the file when it appears.
        KeptSetting kept(QString::fromLatin1(SettingKey::DeviceSerialNumber));
        QCOMPARE(kept.value(), QString());
        writeSettingString(SettingKey::DeviceSerialNumber, "AAAAAAAAAAAAA");
        QCOMPARE(kept.value(), QString("AAAAAAAAAAAAA"));
        // Same length as the value before and written right after it, so the file's size and time
        // may both be unchanged; noticing this write takes more than comparing those two.
        writeSettingString(SettingKey::DeviceSerialNumber, "BBBBBBBBBBBBB");
        QCOMPARE(kept.value(), QString("BBBBBBBBBBBBB"));
        {
            // The inner block matters: the QSettings destructor writes the pending value to disk,
            // so the file has changed before the next read of the kept value.
            QSettings other(dataFilePath("setting.ini"), QSettings::IniFormat);
            other.setValue(QString::fromLatin1(SettingKey::DeviceSerialNumber), "CC");
        }
        QCOMPARE(kept.value(), QString("CC"));
        QFile::remove(dataFilePath("setting.ini"));
        QCOMPARE(kept.value(), QString());
    }

    void uuidStableAndRegenerated()
    {
        const std::string first = deviceUuid();
        // 32 hex digits, 4 hyphens and 2 braces make 38 characters. The pattern below also demands
        // lower-case digits, and exactMatch lets nothing precede or follow them.
        QCOMPARE(first.size(), size_t(38));
        QVERIFY(QRegExp("\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}")
                    .exactMatch(QString::fromStdString(first)));
        QCOMPARE(deviceUuid(), first);
        // An empty stored UUID counts as none: the next call makes a new one and writes it back,
        // which the last check reads from the store.
        writeSettingString("UUID", "");
        const std::string second = deviceUuid();
        QVERIFY(second != first);
        QCOMPARE(readSettingString("UUID"), second);
    }

    void unreadableFileReadsAsAbsent()
    {
        QDir().mkpath(QFileInfo(dataFilePath("setting.ini")).path());
        QFile f(dataFilePath("setting.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The length is passed because the data starts with a zero byte; without it, write() would
        // take the text as a C string and write nothing. The 12 bytes are 2 binary ones, 3
        // brackets and the 7 letters of "garbage".
        f.write("\x00\xff[[[garbage", 12);
        f.close();
        QCOMPARE(readSettingBool("is_ini_exist"), false);
        QCOMPARE(readSettingString("/mkey/fun"), std::string());
    }

    void defaultTablesWriteInOrder()
    {
        writeSettingDefaults(FIRST_RUN_DEFAULTS);
        QCOMPARE(readSettingString("/mkey/searchEngine"), std::string(DEFAULT_SEARCH_ENGINE_HOME));
        QCOMPARE(readSettingBool("is_capture_short"), true);
        QCOMPARE(readSettingString("local/ui_language"), std::string("zh"));
        QCOMPARE(readSettingString("/mkey/url"), std::string());
        // The address is set between the two tables to show that the reset leaves it alone, while
        // is_capture_short, true after the first table, turns false.
        writeSettingString("/mkey/url", "https://example.org/");
        writeSettingDefaults(RESET_DEFAULTS);
        QCOMPARE(readSettingBool("is_capture_short"), false);
        QCOMPARE(readSettingString("/mkey/url"), std::string("https://example.org/"));
    }

    void serviceConfig()
    {
        QSettings s(ServiceConfig::filePath(), QSettings::IniFormat);
        s.setValue("dictation/host", "127.0.0.1:8443");
        // sync() writes the value to the file now; otherwise QSettings would do so later, from the
        // event loop or its destructor.
        s.sync();
        QCOMPARE(ServiceConfig::value("dictation/host"), QString("127.0.0.1:8443"));
        QVERIFY(!ServiceConfig::require("dictation/api_secret", "dictation").has_value());
        QCOMPARE(ServiceConfig::require("dictation/host", "dictation").value(), QString("127.0.0.1:8443"));
    }

    // A value is one text: what the INI reader would cut or split is refused by key, never
    // taken in part; a value in double quotes may hold both.
    void serviceValueForms_data()
    {
        QTest::addColumn<QByteArray>("line"); // in [dictation]
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("host");       // read as a host
        QTest::addColumn<QString>("value");   // null: refused
        QTest::addColumn<QString>("logged");  // what the one log line says; empty: nothing logged

        // Null and empty differ here: a null value column means the read must be refused, which
        // the test checks with isNull(). An empty literal "" would mean an accepted empty text.
        const QString refused;
        QTest::newRow("plain") << QByteArray("api_key=k-1") << "dictation/api_key" << false << "k-1" << "";
        QTest::newRow("comma list") << QByteArray("api_key=a,b") << "dictation/api_key" << false << refused << "invalid value: it is a list";
        QTest::newRow("comma list, host") << QByteArray("host=a,b") << "dictation/host" << true << refused << "invalid value: it is a list";
        QTest::newRow("semicolon") << QByteArray("host=a;b") << "dictation/host" << true << refused << "invalid value: an unquoted \";\"";
        QTest::newRow("space") << QByteArray("host=a b") << "dictation/host" << true << refused << "is not a host name";
        QTest::newRow("quoted comma and semicolon") << QByteArray("api_key=\"a,b;c\"") << "dictation/api_key" << false << "a,b;c" << "";
        // White space before the semicolon makes the rest a comment, and the space is dropped from
        // the value too. Without white space, as in a;b above, the line is refused rather than cut
        // to "a".
        QTest::newRow("comment after white space") << QByteArray("host=h.example ; the main host") << "dictation/host" << true
                                                   << "h.example" << "";
        QTest::newRow("empty") << QByteArray("api_key=") << "dictation/api_key" << false << refused << "is missing";
        QTest::newRow("only a comment") << QByteArray("api_key= ; later") << "dictation/api_key" << false << refused << "is missing";
        QTest::newRow("absent") << QByteArray("other=x") << "dictation/api_key" << false << refused << "is missing";
    }
    void serviceValueForms()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        QFETCH(bool, host);
        QFETCH(QString, value);
        QFETCH(QString, logged);
        QDir().mkpath(QFileInfo(ServiceConfig::filePath()).path());
        QFile f(ServiceConfig::filePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[dictation]\n" + line + "\n[sn]\nbase_url=https://sn.example\n");
        // The INI reader keeps a file it has read until its time or size changes: each row's
        // file gets a time of its own.
        static int row = 0;
        // Flushed before the time is set, since buffered data written by close() would move the
        // modification time back to the present. The time is needed because rows can match in
        // size: host=a,b and host=a;b have equal lengths.
        QVERIFY(f.flush());
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(++row), QFileDevice::FileModificationTime));
        f.close();

        // qInstallMessageHandler takes a plain function pointer, so the lambda cannot capture the
        // local list; the static pointer leads it there.
        static QStringList *sink = nullptr;
        QStringList lines;
        sink = &lines;
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            *sink << m;
        });
        const std::optional<QString> got = host ? ServiceConfig::requireHost(key, "Dictation") : ServiceConfig::require(key, "Dictation");
        // The old handler goes back before the first check. A failed check returns from the
        // function at once, and the handler would then write through a pointer to a destroyed
        // list.
        qInstallMessageHandler(previous);

        QCOMPARE(got.has_value(), !value.isNull());
        if (got)
            QCOMPARE(*got, value);
        if (!host) // a host is checked further by the one who needs it
            QCOMPARE(ServiceConfig::value(key), got.value_or(QString()));
        if (logged.isEmpty()) {
            QCOMPARE(lines, QStringList());
        } else {
            // One refusal gives exactly one line, holding both the full key and the reason.
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].contains(key) && lines[0].contains(logged), qPrintable(lines[0]));
            // Never the value: "a" and "b" stand for secrets here.
            QVERIFY2(!lines[0].contains("a,b") && !lines[0].contains("a;b") && !lines[0].contains("a b"), qPrintable(lines[0]));
        }
    }

    // The example shipped for operators: every key the program reads, nothing else, each with
    // a comment that says what it is and its default, and nothing the reader would refuse.
    void servicesExampleHoldsEveryKey()
    {
        // VELOR_SOURCE_DIR must name the source tree; if it is unset the path starts at
        // /packaging, the open fails and the message shows that path.
        const QString example = qEnvironmentVariable("VELOR_SOURCE_DIR") + "/packaging/services.ini.example";
        QFile source(example);
        QVERIFY2(source.open(QIODevice::ReadOnly), qPrintable(example));
        const QByteArray text = source.readAll();
        QDir().mkpath(QFileInfo(ServiceConfig::filePath()).path());
        // QFile::copy does not overwrite, so a services file left by an earlier test would make it
        // fail.
        QFile::remove(ServiceConfig::filePath());
        QVERIFY(QFile::copy(example, ServiceConfig::filePath()));

        QSettings reader(ServiceConfig::filePath(), QSettings::IniFormat);
        QCOMPARE(reader.status(), QSettings::NoError);
        QStringList keys = reader.allKeys();
        QStringList known = ServiceConfig::knownKeys();
        keys.sort();
        known.sort();
        // Both lists are sorted, so this compares contents and not order: a known key missing from
        // the example fails, and so does an extra one. A commented-out key counts as missing,
        // since allKeys() does not return it.
        QCOMPARE(keys, known);
        for (const QString &key : known)
            QVERIFY2(ServiceConfig::read(key).status != ServiceConfig::Reading::Invalid, qPrintable(key));

        // The comment lines right above each key name it and give its default.
        QStringList comment;
        // Collects the run of comment lines and uses it at the next key line. A blank line or
        // section header clears it, so the comment must touch its key, and two keys cannot share
        // one. For "host=x" the block must contain "host:" and, in any letter case, "default".
        // Comment lines are tested first, so one holding an equals sign is not taken for a key.
        for (const QByteArray &raw : text.split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.startsWith(';')) {
                comment << line;
            } else if (line.contains('=')) {
                const QString name = line.section('=', 0, 0).trimmed();
                const QString block = comment.join('\n');
                QVERIFY2(block.contains(name + ':') && block.contains("default", Qt::CaseInsensitive), qPrintable(name));
                comment.clear();
            } else {
                comment.clear();
            }
        }
    }

    void splitHostPort_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        // 443 is the fallback port the test passes in, not one found in the text.
        QTest::newRow("host only") << "iat-api.example.com" << true << "iat-api.example.com" << 443;
        QTest::newRow("host:port") << "127.0.0.1:8443" << true << "127.0.0.1" << 8443;
        // The brackets are removed from the host; they only keep the address's colons apart from
        // the one before the port.
        QTest::newRow("v6") << "[::1]:9000" << true << "::1" << 9000;
        QTest::newRow("empty") << "" << false << "" << 0;
        // With the next row this fixes the port range: 0 and 70000 are refused, and 70000 must not
        // wrap round to 4464 in the 16-bit port.
        QTest::newRow("port 0") << "h:0" << false << "" << 0;
        QTest::newRow("port too big") << "h:70000" << false << "" << 0;
        QTest::newRow("port not a number") << "h:abc" << false << "" << 0;
        QTest::newRow("v6 without port") << "[2001:db8::1]" << true << "2001:db8::1" << 443;
        QTest::newRow("v4 literal") << "10.0.0.7" << true << "10.0.0.7" << 443;
        QTest::newRow("hyphen and digits") << "iat-2.api.example.com:1" << true << "iat-2.api.example.com" << 1;
        // Refused: each would change what the address means once a query is signed onto it.
        QTest::newRow("space") << "a b" << false << "" << 0;
        QTest::newRow("path, query, fragment") << "example.com/path?x=1#f" << false << "" << 0;
        QTest::newRow("user part") << "user@host" << false << "" << 0;
        QTest::newRow("two ports") << "host:443:80" << false << "" << 0;
        QTest::newRow("CR LF") << "host\r\nX: 1" << false << "" << 0;
        // A regular expression ending in $ also matches before a final line feed, so a pattern
        // check has to rule this out explicitly.
        QTest::newRow("trailing line feed") << "host\n" << false << "" << 0;
        QTest::newRow("bare v6") << "::1" << false << "" << 0;
        QTest::newRow("v6 zone") << "[fe80::1%eth0]:80" << false << "" << 0;
        QTest::newRow("not v6 in brackets") << "[host]:80" << false << "" << 0;
        QTest::newRow("junk after bracket") << "[::1]x" << false << "" << 0;
        // Made of digits and dots like an IPv4 address but not a valid one, as is the next row;
        // neither may pass as a host name instead.
        QTest::newRow("v4 out of range") << "300.1.1.1" << false << "" << 0;
        QTest::newRow("short numeric") << "1.2.3" << false << "" << 0;
        QTest::newRow("empty label") << "a..b" << false << "" << 0;
        QTest::newRow("leading hyphen") << "-a.example" << false << "" << 0;
        // Qt's number conversion accepts a leading plus sign and surrounding spaces, so the port
        // text needs a stricter, digits-only rule for this row and "h: 80".
        QTest::newRow("signed port") << "h:+80" << false << "" << 0;
        QTest::newRow("empty port") << "h:" << false << "" << 0;
        QTest::newRow("port with space") << "h: 80" << false << "" << 0;
    }
    // A bad host is refused with one line that names the key and not the value; a missing one
    // is told apart from it.
    void requireHostNamesTheKey()
    {
        QStringList lines;
        static QStringList *sink = nullptr;
        sink = &lines;
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            *sink << m;
        });
        QSettings s(ServiceConfig::filePath(), QSettings::IniFormat);
        s.setValue("probe/host", "user@secret-host");
        // The services file may still hold this key from an earlier test, so it is removed to make
        // sure it is missing.
        s.remove("dictation/minor_host");
        s.sync();
        const auto bad = ServiceConfig::requireHost("probe/host", "Probe");
        const auto missing = ServiceConfig::requireHost("dictation/minor_host", "Dictation");
        s.setValue("probe/host", "ok.example:8443");
        s.sync();
        const auto good = ServiceConfig::requireHost("probe/host", "Probe");
        qInstallMessageHandler(previous);
        QVERIFY(!bad && !missing);
        QCOMPARE(good.value(), QString("ok.example:8443"));
        // Two lines for three calls: the bad host and the missing one are logged, the good one is
        // not.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].contains("probe/host") && lines[0].contains("not a host") && !lines[0].contains("secret"),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].contains("dictation/minor_host") && lines[1].contains("missing"), qPrintable(lines[1]));
    }

    void splitHostPort()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, host);
        QFETCH(int, port);
        QString h;
        quint16 p = 0;
        QCOMPARE(ServiceConfig::splitHostPort(text, 443, &h, &p), ok);
        // On a refusal only the result is checked, so the empty host and port 0 in those rows are
        // fillers and not promised outputs.
        if (ok) {
            QCOMPARE(h, host);
            QCOMPARE(int(p), port);
        }
    }
};

// Runs the tests under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
