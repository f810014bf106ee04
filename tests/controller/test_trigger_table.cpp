// The trigger table over fixture files: full matches on UTF-8 bytes, triggers compared
// exactly, the earlier record winning, the handler's part, broken files, and patterns or
// texts that must not end the program.
#include "controller/zk_cloud_config.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using controller::ZKCloudConfig;

namespace {

// Record order carries the test. Record 3 also matches weather texts that record 2 misses, and
// record 5's ".*" catches whatever the first four leave, so a row expecting five.example shows
// that no earlier record claimed its text. The bare string is not an object and must not become a
// record.
const char *const kTable =
    "[\n"
    " {\"id\": 1, \"content\": \"c1\", \"action\": \"open\", \"instruction\": \"i1\", \"url\": \"https://one.example/a\",\n"
    "  \"pattern\": [\"打开(文档|表格)[。？]?\"], \"triggers\": [\"打开助手\"]},\n"
    " {\"id\": 2, \"url\": \"https://two.example/b\", \"pattern\": [\"查[a？]?天气\"], \"triggers\": [\"查天气。\"]},\n"
    " {\"id\": 3, \"url\": \"https://three.example/c\", \"pattern\": [\".*天气.*\"], \"triggers\": [\"打开文档\"]},\n"
    " {\"id\": 4, \"url\": \"https://four.example/d\", \"pattern\": [\"(unclosed\", \"a{1000}{1000}\", \"x\"], \"triggers\": []},\n"
    " \"not a record\",\n"
    " {\"id\": 5, \"url\": \"https://five.example/e\", \"pattern\": [\".*\", \"(a|b)*\"], \"triggers\": []}\n"
    "]\n";

// Writes the bytes unchanged under the given name, truncating an earlier file of that name, and
// returns its path, or an empty string when the file can't be opened. The QFile is closed when it
// leaves scope, so the content is on disk before the caller passes the path to load().
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(content);
    return path;
}

} // namespace

// Each test builds its own ZKCloudConfig, so only the temporary directory is shared between them.
// A lambda handler records the URLs it is given, which shows both what was chosen and how often
// the handler ran.
class TestTriggerTable : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void dispatch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        QTest::newRow("trigger, exactly") << "打开助手" << "https://one.example/a";
        // The trigger has no full stop, so exact comparison fails, and the text drops through to
        // record 5.
        QTest::newRow("trigger with a full stop") << "打开助手。" << "https://five.example/e";
        QTest::newRow("pattern, whole text") << "打开表格" << "https://one.example/a";
        // The full stop is E3 80 82 in UTF-8, while the optional class takes at most one byte. Two
        // bytes stay unmatched, so record 1 fails as a full match and record 5 answers.
        QTest::newRow("class: a full-width full stop is three bytes") << "打开表格。" << "https://five.example/e";
        QTest::newRow("pattern matching a part only") << "请打开文档吧" << "https://five.example/e";
        // Record 3 lists this very text as a trigger, but record 1's pattern already matches it:
        // record order decides before the kind of match does.
        QTest::newRow("earlier pattern beats later trigger") << "打开文档" << "https://one.example/a";
        QTest::newRow("class: without the character") << "查天气" << "https://two.example/b";
        QTest::newRow("class: ASCII member") << "查a天气" << "https://two.example/b";
        // The class would have to take all three bytes of the question mark and takes one, so
        // record 2 fails and record 3's ".*天气.*" gets the text.
        QTest::newRow("class: full-width member is not one byte") << "查？天气" << "https://three.example/c";
        QTest::newRow("trigger of a later record") << "查天气。" << "https://two.example/b";
        // Only the third pattern of record 4 is usable; the two before it must not disable the
        // record.
        QTest::newRow("after patterns that do not compile") << "x" << "https://four.example/d";
    }

    void dispatch()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        ZKCloudConfig table;
        table.load(writeFile(m_dir, "table.json", kTable).toStdString());
        // Five of the six array elements count: the string is dropped, while record 4 stays
        // despite its unusable patterns.
        QCOMPARE(int(table.commands().size()), 5);
        QStringList received;
        table.setHandler([&](const std::string &u) {
            received << QString::fromStdString(u);
            return true;
        });
        QVERIFY(table.dispatch(text.toStdString()));
        // Comparing the whole list also proves that the handler ran exactly once.
        QCOMPARE(received, QStringList{url});
    }

    void recordsAsRead()
    {
        // Values of the wrong type fall back to defaults instead of discarding the record: a
        // string or fractional id becomes 0, a numeric url an empty string, and a triggers value
        // that is no array an empty list.
        const QByteArray odd = "[{\"id\": \"7\", \"url\": 5, \"pattern\": [\"y\", 7], \"triggers\": \"z\", \"content\": \"内容\"},"
                                "{\"id\": 2.5}, {\"id\": 9, \"triggers\": [\"t\"]}]";
        ZKCloudConfig table;
        table.load(writeFile(m_dir, "odd.json", odd).toStdString());
        QCOMPARE(int(table.commands().size()), 3);
        const controller::TriggerCommand &c = table.commands()[0];
        QCOMPARE(c.id, 0);
        QCOMPARE(c.url, std::string());
        QCOMPARE(c.content, std::string("内容"));
        // The number 7 leaves an empty string in its place, so later patterns keep their index in
        // the file.
        QCOMPARE(c.pattern, (std::vector<std::string>{"y", ""}));
        QVERIFY(c.triggers.empty());
        QCOMPARE(table.commands()[1].id, 0);
        QCOMPARE(table.commands()[2].id, 9);

        // No handler: false, nothing else. A handler's answer is returned; no match gives "".
        QVERIFY(!table.dispatch("t"));
        QStringList received;
        table.setHandler([&](const std::string &u) {
            received << QString::fromStdString(u);
            return false;
        });
        QVERIFY(!table.dispatch("nothing"));
        // The one empty entry shows that the handler was called, so the false above is its own
        // answer and not the result for a missing handler.
        QCOMPARE(received, QStringList{QString()});
    }

    void brokenFiles()
    {
        ZKCloudConfig table; // the built-in table: empty in this repository
        QVERIFY(table.commands().empty());

        // A full table is loaded first, so that the empty one afterwards proves that a failed load
        // clears the old records.
        table.load(writeFile(m_dir, "ok.json", kTable).toStdString());
        // The expected warning has to be registered before the load that emits it; the test fails
        // if it never comes.
        QTest::ignoreMessage(QtWarningMsg, "Can't open the file: /nonexistent/trigger.json");
        table.load("/nonexistent/trigger.json");
        QVERIFY(table.commands().empty());

        table.load(writeFile(m_dir, "ok.json", kTable).toStdString());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Parse string to json error: \\d+$"));
        table.load(writeFile(m_dir, "broken.json", "[{\"id\": 1,").toStdString());
        QVERIFY(table.commands().empty());

        // This is valid JSON, but its root is an object and not an array, so it yields no records.
        table.load(writeFile(m_dir, "object.json", "{\"id\": 1}").toStdString());
        QVERIFY(table.commands().empty());
        QStringList received;
        table.setHandler([&](const std::string &u) {
            received << QString::fromStdString(u);
            return true;
        });
        // The text is a trigger in kTable, yet the table is now empty: the handler gets an empty
        // URL, and its true is still returned.
        QVERIFY(table.dispatch("打开助手"));
        QCOMPARE(received, QStringList{QString()});
    }

    // A pattern over the limits is refused at load, named by record id and index, and never
    // matches; the record's other pattern and the later records still do.
    void refusedPatterns_data()
    {
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<QByteArray>("text");     // a text the pattern would match
        QTest::addColumn<QString>("refusal");     // empty: accepted
        QByteArray alternatives = "w0";
        // Builds "w0|w1|...|w19999", about 129,000 bytes, far past the 512-byte limit.
        for (int i = 1; i < 20000; ++i)
            alternatives += "|w" + QByteArray::number(i);
        QTest::newRow("90,000-byte literal") << QByteArray(90000, 'a') << QByteArray("a") << "is longer than 512 bytes";
        QTest::newRow("20,000 alternatives") << alternatives << QByteArray("w5") << "is longer than 512 bytes";
        QTest::newRow("a repeated group that expands") << QByteArray("(.*){10000}") << QByteArray("a") << "is too complex";
        // Only 14 bytes long, but the counts multiply to 30 * 30 = 900 copies of "a". The trailing
        // "?" is why an empty text would match.
        QTest::newRow("counted repetitions multiply") << QByteArray("((a{30}){30})?") << QByteArray("") << "is too complex";
        // Seventeen groups are one more than allowed, at only 68 bytes, so the length limit can't
        // be what refuses it.
        QTest::newRow("many captured groups") << QByteArray("(.*)").repeated(17) << QByteArray("a")
                                              << "captures more than 16 groups";
        QTest::newRow("deep nesting") << QByteArray("(?:").repeated(40) + "a" + QByteArray(40, ')') << QByteArray("a")
                                      << "nests deeper than 32 groups";
        // The backslash is escaped for C++ and again for JSON, because the pattern is pasted into
        // the file as it stands; the table ends up with "(a)\1".
        QTest::newRow("back-reference") << QByteArray("(a)\\\\1") << QByteArray("aa") << "does not compile";
        QTest::newRow("unclosed group") << QByteArray("(a") << QByteArray("a") << "does not compile";
        // Exactly 512 bytes is still accepted; the limit refuses only longer patterns.
        QTest::newRow("at the length limit") << QByteArray(512, 'x') << QByteArray(512, 'x') << QString();
        QTest::newRow("many short alternatives") << QByteArray("(打开|启动|开启|运行)(文档|表格|日历|邮件)[。？！]?")
                                                 << QByteArray("开启日历") << QString();
    }
    void refusedPatterns()
    {
        QFETCH(QByteArray, pattern);
        QFETCH(QByteArray, text);
        QFETCH(QString, refusal);
        // The tested pattern is the second entry, hence "pattern 1" in the warning, which counts
        // from zero. Record 8 takes any text that record 7 lets through.
        const QByteArray table = "[{\"id\": 7, \"url\": \"u7\", \"pattern\": [\"ok\", \"" + pattern
                                 + "\"]}, {\"id\": 8, \"url\": \"u8\", \"pattern\": [\".*\"]}]";
        if (!refusal.isEmpty())
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable("trigger table: pattern 1 of record 7 " + refusal + "; it never matches"));
        ZKCloudConfig config;
        config.load(writeFile(m_dir, "refused.json", table).toStdString());
        QCOMPARE(int(config.commands().size()), 2);
        QStringList received;
        config.setHandler([&](const std::string &u) {
            received << QString::fromStdString(u);
            return true;
        });
        QVERIFY(config.dispatch(text.toStdString()));
        QVERIFY(config.dispatch("ok"));
        // A refused pattern sends its text on to u8, an accepted one to u7. The second entry is u7
        // either way, because "ok" in the same record keeps working.
        QCOMPARE(received, (QStringList{refusal.isEmpty() ? "u7" : "u8", "u7"}));
    }

    // Long texts against patterns whose matcher recurses per byte, and costly patterns.
    void hostileTextsAndPatterns()
    {
        const std::string longTrigger(2000, 'b');
        // The last pattern nests four counts of 100, which would expand to 100,000,000 copies of
        // "a".
        const QByteArray table = "[{\"id\": 1, \"url\": \"u1\", \"pattern\": [\".*\", \"(a|b)*\", "
                                 "\"((((a{100}){100}){100}){100})\"], \"triggers\": [\""
                                 + QByteArray::fromStdString(longTrigger) + "\"]}]";
        ZKCloudConfig config;
        config.load(writeFile(m_dir, "hostile.json", table).toStdString());
        QStringList received;
        config.setHandler([&](const std::string &u) {
            received << QString::fromStdString(u);
            return true;
        });
        // ".*" would match this text if patterns were tried, but it is over the text length limit
        // and equals no trigger, so the handler gets an empty URL.
        QVERIFY(config.dispatch(std::string(100000, 'a')));
        QVERIFY(config.dispatch(std::string(100000, 'b')));
        QVERIFY(config.dispatch(longTrigger));             // triggers compare on long texts too
        QVERIFY(config.dispatch(std::string(1000, 'a')));  // patterns still apply up to the limit
        QCOMPARE(received, (QStringList{"", "", "u1", "u1"}));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestTriggerTable)
#include "test_trigger_table.moc"
