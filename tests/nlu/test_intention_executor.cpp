// ExecuteIntention builds the right address for every row of both engines, escapes slot texts, and opens nothing but web addresses.
#include "nlu/intention_executor.h"

#include "core/common.h"
#include "platform/fake/recording_launcher.h"
#include "stdout_capture.h"

#include <QTest>

using SlotList = QVector<QPair<int, QString>>;
// Test columns carry their values as QVariant, which needs the type declared. The alias also keeps
// the comma inside QPair<int, QString> from splitting the macro's argument.
Q_DECLARE_METATYPE(SlotList)

namespace {
// A bare braced list cannot follow the << operator, so this call gives it a type; s({}) is a
// record without slots.
SlotList s(std::initializer_list<QPair<int, QString>> items) { return SlotList(items); }

// Builds the expected bytes: the prefix untouched, then text the row has already escaped by hand.
// The prefix must be Latin-1. With an empty second part the result is the bare prefix, which is
// not the same as the empty QByteArray that means nothing opened.
QByteArray at(const QString &prefix, const QByteArray &escaped) { return prefix.toLatin1() + escaped; }

// "天气", "汇率" and a few CJK words as their UTF-8 escapes.
const QByteArray kWeather = "%20%E5%A4%A9%E6%B0%94";
// The leading %20 is the space between the slot texts and the added word, so rows append the
// constant directly.
const QByteArray kExchange = "%20%E6%B1%87%E7%8E%87";
const QByteArray kBeijing = "%E5%8C%97%E4%BA%AC";
} // namespace

// Each address row becomes a record handed to ExecuteIntention with an opener that goes through
// launcher(). A ScopedRecordingLauncher notes the calls, so the tests compare addresses without
// opening a browser. The remaining tests cover the returned result, the log line and the slot
// search on its own.
class TestIntentionExecutor : public QObject {
    Q_OBJECT
private slots:
    // Row names start with engine/domain. Where several keys can serve, the lists mostly put the
    // less preferred key first, so a row fails if list order decides instead of key priority.
    void addresses_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("domain");
        QTest::addColumn<SlotList>("slotList");
        QTest::addColumn<QByteArray>("opened"); // empty: nothing opened, false

        // Engine 3.
        QTest::newRow("3/1 encyclopedia") << 3 << 1 << s({{7, "x"}}) << at(SITE_PREFIX_BAIDU_BAIKE, "x");
        QTest::newRow("3/4 recipe") << 3 << 4 << s({{93, "x"}}) << at(SITE_PREFIX_RECIPE, "x");
        QTest::newRow("3/6 stock") << 3 << 6 << s({{5, "600519"}}) << at(SITE_PREFIX_STOCK, "600519");
        QTest::newRow("3/7 taobao") << 3 << 7 << s({{9, "taobao"}, {7, "x"}}) << at(SITE_PREFIX_SHOPPING, "x");
        // Slot 9 chooses the site and slot 7 gives the words; here they come in the reverse order
        // of the row above, which must not matter.
        QTest::newRow("3/7 google") << 3 << 7 << s({{7, "x"}, {9, "google"}}) << at(SEARCH_PREFIX_GOOGLE, "x");
        QTest::newRow("3/7 baidu") << 3 << 7 << s({{9, "baidu"}, {7, "x"}}) << at(SEARCH_PREFIX_BAIDU, "x");
        QTest::newRow("3/7 bing") << 3 << 7 << s({{9, "bing"}, {7, "x"}}) << at(SEARCH_PREFIX_BING, "x");
        QTest::newRow("3/7 sougou") << 3 << 7 << s({{9, "sougou"}, {7, "x"}}) << at(SITE_PREFIX_SOGOU, "x");
        QTest::newRow("3/7 360") << 3 << 7 << s({{9, "360"}, {7, "x"}}) << at(SITE_PREFIX_360, "x");
        QTest::newRow("3/7 other word") << 3 << 7 << s({{9, "yahoo"}, {7, "x"}}) << at(SEARCH_PREFIX_BAIDU, "x");
        // The site word is compared with its case, so "Google" counts as unknown and goes to the
        // default, Baidu.
        QTest::newRow("3/7 Google is not google") << 3 << 7 << s({{9, "Google"}, {7, "x"}})
                                                  << at(SEARCH_PREFIX_BAIDU, "x");
        QTest::newRow("3/7 without slot 9") << 3 << 7 << s({{7, "x"}}) << QByteArray();
        QTest::newRow("3/7 without slot 7") << 3 << 7 << s({{9, "bing"}}) << QByteArray();
        // This domain ignores slot 6 even when it holds a valid web address; slots 9 and 7 decide
        // alone.
        QTest::newRow("3/7 never the ready address") << 3 << 7 << s({{6, "https://ready.example/"}, {9, "bing"}, {7, "q"}})
                                                     << at(SEARCH_PREFIX_BING, "q");
        QTest::newRow("3/9 first key") << 3 << 9 << s({{12, "b"}, {10, "a"}}) << at(SITE_PREFIX_VIDEO, "a");
        QTest::newRow("3/9 second key") << 3 << 9 << s({{12, "b"}}) << at(SITE_PREFIX_VIDEO, "b");
        // A slot that is present but empty still wins over the next key, so the result is the bare
        // prefix and not "b".
        QTest::newRow("3/9 present but empty first") << 3 << 9 << s({{10, ""}, {12, "b"}}) << at(SITE_PREFIX_VIDEO, "");
        // With neither key the site is still opened without a search text, unlike 3/7 and 7/13,
        // which then open nothing.
        QTest::newRow("3/9 neither: the bare prefix") << 3 << 9 << s({{7, "x"}}) << at(SITE_PREFIX_VIDEO, "");
        QTest::newRow("3/12 first key") << 3 << 12 << s({{28, "a"}, {7, "b"}}) << at(SITE_PREFIX_NEWS, "a");
        QTest::newRow("3/12 second key") << 3 << 12 << s({{7, "b"}}) << at(SITE_PREFIX_NEWS, "b");
        QTest::newRow("3/12 neither: the bare prefix") << 3 << 12 << s({}) << at(SITE_PREFIX_NEWS, "");
        QTest::newRow("3/13 first key") << 3 << 13 << s({{29, "a"}}) << at(SITE_PREFIX_MUSIC, "a");
        QTest::newRow("3/13 second key") << 3 << 13 << s({{12, "b&c"}}) << at(SITE_PREFIX_MUSIC, "b%26c");
        QTest::newRow("3/13 neither: the bare prefix") << 3 << 13 << s({{10, "x"}}) << at(SITE_PREFIX_MUSIC, "");
        QTest::newRow("3/41 audio") << 3 << 41 << s({{12, "a/b"}}) << at(SITE_PREFIX_AUDIO, "a%2Fb");
        // Slot 107 with domain 5 is a software search for engine 7, but engine 3 has no such row:
        // the tables of the two engines are separate.
        QTest::newRow("3/5 no row") << 3 << 5 << s({{107, "x"}}) << QByteArray();
        QTest::newRow("two slots with key 7") << 3 << 1 << s({{7, "first"}, {7, "second"}})
                                              << at(SITE_PREFIX_BAIDU_BAIKE, "first");

        // Engine 7.
        QTest::newRow("7/4 recipe") << 7 << 4 << s({{93, "x"}}) << at(SITE_PREFIX_RECIPE, "x");
        QTest::newRow("7/5 software") << 7 << 5 << s({{107, "x"}}) << at(SITE_PREFIX_SOFTWARE, "x");
        QTest::newRow("7/6 stock first") << 7 << 6 << s({{4, "b"}, {5, "a"}}) << at(SITE_PREFIX_STOCK, "a");
        QTest::newRow("7/6 stock second") << 7 << 6 << s({{4, "b"}}) << at(SITE_PREFIX_STOCK, "b");
        QTest::newRow("7/9 video 5") << 7 << 9 << s({{12, "c"}, {5, "a"}}) << at(SITE_PREFIX_VIDEO, "a");
        QTest::newRow("7/9 video 11") << 7 << 9 << s({{12, "c"}, {11, "b"}}) << at(SITE_PREFIX_VIDEO, "b");
        QTest::newRow("7/9 video 12") << 7 << 9 << s({{12, "c"}}) << at(SITE_PREFIX_VIDEO, "c");
        // Slot 6 beats the search that slot 5 would give, and the address is opened as it stands,
        // its query not escaped again.
        QTest::newRow("7/9 ready address wins") << 7 << 9 << s({{5, "a"}, {6, "https://v.example.com/p?id=1"}})
                                                << QByteArray("https://v.example.com/p?id=1");
        QTest::newRow("7/12 news") << 7 << 12 << s({{7, "x"}}) << at(SITE_PREFIX_NEWS, "x");
        // The slots are joined with single spaces in the fixed key order 29, 12, 36, 30, 41; the
        // list gives them exactly backwards, so "a b c d e" proves the order.
        QTest::newRow("7/13 all joined") << 7 << 13 << s({{41, "e"}, {30, "d"}, {36, "c"}, {12, "b"}, {29, "a"}})
                                         << at(SITE_PREFIX_MUSIC, "a%20b%20c%20d%20e");
        // An empty part adds no space of its own: the result is "word", not "%20word".
        QTest::newRow("7/13 empty 29, one word") << 7 << 13 << s({{29, ""}, {12, "word"}}) << at(SITE_PREFIX_MUSIC, "word");
        // Text made only of blanks counts as no text, so the site is not opened at all.
        QTest::newRow("7/13 blanks only") << 7 << 13 << s({{29, " "}, {12, "  "}}) << QByteArray();
        QTest::newRow("7/13 none") << 7 << 13 << s({{7, "x"}}) << QByteArray();
        QTest::newRow("7/14 weather") << 7 << 14 << s({{46, "北京"}}) << at(SEARCH_PREFIX_BAIDU, kBeijing + kWeather);
        QTest::newRow("7/15 map 46") << 7 << 15 << s({{61, "c"}, {46, "a"}}) << at(SITE_PREFIX_MAP, "a");
        QTest::newRow("7/15 map 58") << 7 << 15 << s({{61, "c"}, {58, "b"}}) << at(SITE_PREFIX_MAP, "b");
        QTest::newRow("7/15 map 61") << 7 << 15 << s({{61, "c"}}) << at(SITE_PREFIX_MAP, "c");
        QTest::newRow("7/26 software 28") << 7 << 26 << s({{105, "b"}, {28, "a"}}) << at(SITE_PREFIX_SOFTWARE, "a");
        QTest::newRow("7/26 software 105") << 7 << 26 << s({{105, "b"}}) << at(SITE_PREFIX_SOFTWARE, "b");
        QTest::newRow("7/28 tv") << 7 << 28 << s({{107, "x"}}) << at(SITE_PREFIX_TV, "x");
        QTest::newRow("7/30 exchange rate") << 7 << 30 << s({{102, "CNY"}, {101, "100 USD"}})
                                            << at(SEARCH_PREFIX_BAIDU, "100%20USD%20CNY" + kExchange);
        // One currency is not enough: without slot 102 there is no search, not even for the text
        // of slot 101.
        QTest::newRow("7/30 without 102") << 7 << 30 << s({{101, "USD"}}) << QByteArray();
        QTest::newRow("7/33 shopping 111") << 7 << 33 << s({{116, "c"}, {111, "a"}}) << at(SITE_PREFIX_SHOPPING, "a");
        QTest::newRow("7/33 shopping 28") << 7 << 33 << s({{116, "c"}, {28, "b"}}) << at(SITE_PREFIX_SHOPPING, "b");
        QTest::newRow("7/33 shopping 116") << 7 << 33 << s({{116, "c"}}) << at(SITE_PREFIX_SHOPPING, "c");
        QTest::newRow("7/39 audio 5") << 7 << 39 << s({{28, "c"}, {5, "a"}}) << at(SITE_PREFIX_AUDIO, "a");
        QTest::newRow("7/39 audio 30") << 7 << 39 << s({{28, "c"}, {30, "b"}}) << at(SITE_PREFIX_AUDIO, "b");
        QTest::newRow("7/39 audio 28") << 7 << 39 << s({{28, "c"}}) << at(SITE_PREFIX_AUDIO, "c");
        QTest::newRow("7/7 no row") << 7 << 7 << s({{9, "bing"}, {7, "x"}}) << QByteArray();
        // For this pair even a valid ready address is left alone, whereas engine 5 below opens
        // one.
        QTest::newRow("7/7 no row, no ready address") << 7 << 7 << s({{6, "https://ready.example/"}}) << QByteArray();

        // Other engines: only the ready address.
        QTest::newRow("engine 5") << 5 << 1 << s({{7, "x"}}) << QByteArray();
        QTest::newRow("engine 5 ready address") << 5 << 1 << s({{6, "http://a.example/x"}})
                                                << QByteArray("http://a.example/x");

        // Slot texts are escaped as UTF-8; the prefix stays as it is.
        QTest::newRow("ampersand and CJK") << 3 << 1 << s({{7, "AT&T 股价"}})
                                           << at(SITE_PREFIX_BAIDU_BAIKE, "AT%26T%20%E8%82%A1%E4%BB%B7");
        // Many sites read a raw plus in a query as a space, so it must arrive as %2B: "C++"
        // becomes "C%2B%2B".
        QTest::newRow("plus") << 3 << 1 << s({{7, "C++ 教程"}})
                              << at(SITE_PREFIX_BAIDU_BAIKE, "C%2B%2B%20%E6%95%99%E7%A8%8B");
        QTest::newRow("percent") << 3 << 1 << s({{7, "50%"}}) << at(SITE_PREFIX_BAIDU_BAIKE, "50%25");
        QTest::newRow("hash") << 3 << 1 << s({{7, "a#b"}}) << at(SITE_PREFIX_BAIDU_BAIKE, "a%23b");
        // The percent sign itself is escaped, giving %2541; left alone, %41 would be read as the
        // letter A.
        QTest::newRow("escape-looking text") << 3 << 1 << s({{7, "%41=?"}}) << at(SITE_PREFIX_BAIDU_BAIKE, "%2541%3D%3F");
        QTest::newRow("unreserved stay") << 3 << 1 << s({{7, "a-b_c.d~e"}}) << at(SITE_PREFIX_BAIDU_BAIKE, "a-b_c.d~e");
        // Dots are unreserved and stay, but each slash becomes %2F, so the text cannot add path
        // segments to the address.
        QTest::newRow("path of the audio search") << 7 << 39 << s({{5, "../../x y"}})
                                                  << at(SITE_PREFIX_AUDIO, "..%2F..%2Fx%20y");

        // The ready address is opened only when it is a web address.
        QTest::newRow("ready javascript") << 7 << 9 << s({{6, "javascript:alert(1)"}, {5, "a"}}) << QByteArray();
        QTest::newRow("ready file") << 7 << 9 << s({{6, "file:///etc/passwd"}}) << QByteArray();
        QTest::newRow("ready bare word") << 7 << 9 << s({{6, "calc"}}) << QByteArray();
        // Without a scheme the text is not completed to a web address; it is refused.
        QTest::newRow("ready bare host") << 7 << 9 << s({{6, "www.example.com"}}) << QByteArray();
        QTest::newRow("ready without host") << 3 << 1 << s({{6, "http:///x"}}) << QByteArray();
        QTest::newRow("ready other handler") << 3 << 1 << s({{6, "mailto:a@example.com"}}) << QByteArray();
        // QUrl turns the scheme to lower case, so the expected address differs from the slot's
        // text in that part.
        QTest::newRow("ready upper-case scheme") << 3 << 1 << s({{6, "HTTPS://a.example/"}})
                                                 << QByteArray("https://a.example/");
    }
    void addresses()
    {
        QFETCH(int, engine);
        QFETCH(int, domain);
        QFETCH(SlotList, slotList);
        QFETCH(QByteArray, opened);

        NLU_INTENTIONS_ record;
        // The columns are int because test data is easier to write so; the record holds 8 bits for
        // engine and domain and 16 for a slot key, so rows must stay within 255 and 65535.
        record.engine = uint8_t(engine);
        record.domain = uint8_t(domain);
        record.sentence = "一句话";
        for (const auto &slot : slotList)
            record.intentSlots.push_back({uint16_t(slot.first), slot.second.toStdString()});

        // Must exist before the call below, since the opener asks launcher() only when it runs.
        ScopedRecordingLauncher launches;
        const bool result = ExecuteIntention(record, [](const QUrl &url) { return launcher()->openUrl(url); });
        // Both halves are needed: a false result alone could also come from an address that was
        // opened and refused. The return keeps the code below from asking for a call that is not
        // there.
        if (opened.isEmpty()) {
            QVERIFY(!result);
            QVERIFY(launches.calls().isEmpty());
            return;
        }
        QVERIFY(result);
        // QCOMPARE leaves the test when it fails, so at(0) is reached only with one recorded call.
        QCOMPARE(launches.calls().size(), 1);
        // The encoded form is compared because a readable form of the URL could decode escapes and
        // hide a mistake in them.
        QCOMPARE(launches.calls().at(0).url.toEncoded(), opened);
    }

    // The desktop's answer is the result.
    void refusedByTheDesktop()
    {
        NLU_INTENTIONS_ record;
        record.engine = 3;
        record.domain = 1;
        record.intentSlots.push_back({7, "x"});
        ScopedRecordingLauncher launches;
        // The launcher still records the call but answers false; the count of one below shows that
        // the address was tried and not tried again.
        launches.setResult(false);
        QVERIFY(!ExecuteIntention(record, [](const QUrl &url) { return launcher()->openUrl(url); }));
        QCOMPARE(launches.calls().size(), 1);
    }

    // The record is logged before anything is decided, every slot in list order: keys and
    // sizes only, never the words; the console gets nothing.
    void diagnostics()
    {
        NLU_INTENTIONS_ record;
        record.engine = 5;
        record.domain = 14;
        record.sentence = "北京天气";
        // Key 300 needs more than 8 bits, and its empty text must still be listed. The four
        // characters of the sentence take 3 bytes each, hence 12 in the message, and domain 14 is
        // printed in hex as 0e.
        record.intentSlots = {{46, "北京"}, {300, ""}};
        QTest::ignoreMessage(QtDebugMsg, "intention: domain 0e, engine 5, sentence of 12 bytes, slots: 46(6 bytes) 300(0 bytes)");
        StdoutCapture console;
        // The opener would answer true, so the false result shows that it was not asked: engine 5
        // has no search rows and the record has no slot 6.
        QVERIFY(!ExecuteIntention(record, [](const QUrl &) { return true; }));
        QCOMPARE(console.text(), QByteArray());
    }

    void findSlot()
    {
        const std::vector<NluIntentionSlot> list = {{7, "a"}, {9, ""}, {7, "b"}};
        std::string text = "kept";
        // A missing key returns false and leaves the caller's text as it was, so a default put
        // there beforehand survives.
        QVERIFY(!FindSlot(list, 8, text));
        QCOMPARE(text, std::string("kept"));
        // A slot that is present but empty is a find: the result is true and the old text is
        // cleared, which sets it apart from a missing key.
        QVERIFY(FindSlot(list, 9, text));
        QCOMPARE(text, std::string());
        // Key 7 occurs twice, and the search stops at the first, "a".
        QVERIFY(FindSlot(list, 7, text));
        QCOMPARE(text, std::string("a"));
    }
};

QTEST_MAIN(TestIntentionExecutor)
#include "test_intention_executor.moc"
