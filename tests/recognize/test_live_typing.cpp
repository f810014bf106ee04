// Typing live dictation results with corrections: sequences of service replies through
// the links' recognition callbacks, against the recording key sink.
#include "recognize/ble_recognizer.h"
#include "recognize/live_dictation.h"
#include "platform/fake/recording_key_output.h"
#include "recognize/sbc_recognizer.h"

#include <QTest>

namespace {

using Callback = void (*)(int, std::string, std::vector<int>, bool);

// One reply per entry: "sn|text|first,last|final"; "end" is the client's end marker.
void play(Callback callback, const QStringList &replies)
{
    for (const QString &entry : replies) {
        if (entry == QLatin1String("end")) {
            callback(0, std::string(), {}, true);
            continue;
        }
        const QStringList parts = entry.split(QLatin1Char('|'));
        std::vector<int> range;
        if (!parts.value(2).isEmpty()) {
            for (const QString &v : parts.value(2).split(QLatin1Char(',')))
                range.push_back(v.toInt());
        }
        callback(parts.value(0).toInt(), parts.value(1).toStdString(), range, parts.value(3) == QLatin1String("final"));
    }
}

std::string utf8(const std::u32string &text)
{
    return QString::fromUcs4(reinterpret_cast<const uint *>(text.data()), int(text.size())).toStdString();
}

// An output that takes no keystroke while it is switched off, like a display that is gone.
class SwitchableKeyOutput : public ScopedRecordingKeyOutput {
public:
    bool on = true;
    unsigned pressBackspace() override { return on ? RecordingKeyOutput::pressBackspace() : 0; }
    unsigned typeUnicodeChar(char32_t c) override { return on ? RecordingKeyOutput::typeUnicodeChar(c) : 0; }
};

} // namespace

class TestLiveTyping : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        SbcRecognizer::TypeCorrectedResult(0, std::string(), {}, true);
        BleRecognizer::TypeCorrectedResult(0, std::string(), {}, true);
    }

    void sequences_data()
    {
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<int>("backspaces");
        QTest::addColumn<int>("characters");

        QTest::newRow("appends") << QStringList{"1|A||", "2|B||"} << "AB" << 0 << 2;
        QTest::newRow("extension of the last result") << QStringList{"1|hello||", "2|hello world|1,1|"} << "hello world" << 0
                                                      << 11;
        QTest::newRow("correction keeps a long prefix")
            << QStringList{"1|recognise this||", "2|recognize this|1,1|"} << "recognize this" << 7 << 21;
        QTest::newRow("short prefix retypes the result") << QStringList{"1|abc||", "2|abd|1,1|"} << "abd" << 3 << 6;
        QTest::newRow("replacement of two results")
            << QStringList{"1|今天||", "2|天气||", "3|今天天气很好|1,2|"} << "今天天气很好" << 0 << 6;
        QTest::newRow("replacement rewrites two results")
            << QStringList{"1|今天||", "2|天汽||", "3|今天天气很好|1,2|"} << "今天天气很好" << 4 << 10;
        QTest::newRow("replacement keeps earlier results")
            << QStringList{"1|Good morning, ||", "2|every||", "3|everyone.|2,2|"} << "Good morning, everyone." << 0 << 23;
        QTest::newRow("emoji erased as one character")
            << QStringList{"1|好😀||", "2|好😃|1,1|"} << "好😃" << 2 << 4;
        QTest::newRow("emoji behind a long prefix")
            << QStringList{"1|hello 😀||", "2|hello 😃!|1,1|"} << "hello 😃!" << 1 << 9;
        QTest::newRow("range that does not end before the result")
            << QStringList{"1|one ||", "2|two ||", "3|three||", "4|ONE TWO |1,2|"} << "threeONE TWO " << 13 << 26;
        QTest::newRow("range wider than the results")
            << QStringList{"1|abc||", "2|xyz|-100,100000|"} << "xyz" << 3 << 6;
        QTest::newRow("reversed range appends") << QStringList{"1|abc||", "2|d|1,0|"} << "abcd" << 0 << 4;
        QTest::newRow("empty result then replacement") << QStringList{"1|abc||", "2|||", "3|d|2,2|"} << "abcd" << 0 << 4;
        QTest::newRow("empty final replacement erases")
            << QStringList{"1|ab||", "2|cd||", "3||2,2|final"} << "ab" << 2 << 4;
        QTest::newRow("final result typed, end marker changes nothing")
            << QStringList{"1|done|||final", "end"} << "done" << 0 << 4;
        QTest::newRow("earlier utterance is never corrected")
            << QStringList{"1|keep||", "end", "1|new|0,5|", "2|news|1,1|"} << "keepnews" << 0 << 8;
        QTest::newRow("same sn again replaces it") << QStringList{"1|first||", "1|fist||"} << "fist" << 5 << 9;
    }
    void sequences()
    {
        QFETCH(QStringList, replies);
        QFETCH(QString, screen);
        QFETCH(int, backspaces);
        QFETCH(int, characters);

        for (Callback callback : {&SbcRecognizer::TypeCorrectedResult, &BleRecognizer::TypeCorrectedResult}) {
            ScopedRecordingKeyOutput keys;
            keys.typeUnicodeChar(U'»'); // the user's own text before the dictation
            play(callback, replies);
            QCOMPARE(QString::fromStdString(keys.textUtf8()), QStringLiteral("»") + screen);
            QCOMPARE(keys.backspaces(), backspaces);
            QCOMPARE(keys.characters(), characters + 1);
            callback(0, std::string(), {}, true);
        }
    }

    void linksKeepSeparateState()
    {
        ScopedRecordingKeyOutput keys;
        SbcRecognizer::TypeCorrectedResult(1, "usb", {}, false);
        BleRecognizer::TypeCorrectedResult(1, "ble", {}, false);
        SbcRecognizer::TypeCorrectedResult(2, "usb2", {1, 1}, false);
        QCOMPARE(keys.textUtf8(), std::string("usbble2"));
        QCOMPARE(utf8(SbcRecognizer::link().typing().typedText()), std::string("usb2"));
        QCOMPARE(utf8(BleRecognizer::link().typing().typedText()), std::string("ble"));
        SbcRecognizer::TypeCorrectedResult(0, std::string(), {}, true);
        QCOMPARE(utf8(SbcRecognizer::link().typing().typedText()), std::string());
        QCOMPARE(utf8(BleRecognizer::link().typing().typedText()), std::string("ble"));
    }

    void onlyWhatWasTypedIsCorrected()
    {
        SwitchableKeyOutput keys;
        keys.typeUnicodeChar(U'>');
        keys.on = false;
        SbcRecognizer::TypeCorrectedResult(1, "hello", {}, false);
        QCOMPARE(SbcRecognizer::link().typing().typedText(), std::u32string());
        keys.on = true;
        // "hello" never reached the window: the correction types it all and erases nothing.
        SbcRecognizer::TypeCorrectedResult(2, "hello world", {1, 1}, false);
        QCOMPARE(keys.textUtf8(), std::string(">hello world"));
        QCOMPARE(keys.backspaces(), 0);
    }

    void commonPrefix_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("units");
        QTest::newRow("empty") << "" << "abc" << 0;
        QTest::newRow("differs") << "abc" << "abd" << 2;
        QTest::newRow("prefix") << "ab" << "abc" << 2;
        QTest::newRow("equal") << "今天" << "今天" << 2;
        QTest::newRow("emoji high surrogate shared") << "a😀" << "a😃" << 2;
    }
    void commonPrefix()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, units);
        QCOMPARE(CommonPrefixLength(a, b), units);
        QCOMPARE(CommonPrefixLength(b, a), units);
        // In characters (code points) a pair is never split.
        const std::u32string ca = a.toStdU32String();
        const std::u32string cb = b.toStdU32String();
        const size_t chars = CommonPrefixLength(ca, cb);
        QCOMPARE(QString::fromStdU32String(ca.substr(0, chars)), QString::fromStdU32String(cb.substr(0, chars)));
        QVERIFY(QString::fromStdU32String(ca.substr(0, chars)).size() <= units);
    }
};

QTEST_GUILESS_MAIN(TestLiveTyping)
#include "test_live_typing.moc"
