// Typing live dictation results with corrections: sequences of service replies through
// the links' recognition callbacks, against the recording key sink; keys only for the
// utterance's window, only within the utterance, and only as many as it may type.
#include "recognize/ble_recognizer.h"
#include "recognize/live_dictation.h"
#include "platform/fake/recording_key_output.h"
#include "recognize/sbc_recognizer.h"

#include <QRegularExpression>
#include <QTest>

#include <chrono>
#include <future>
#include <thread>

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

protected:
    void queue(const std::shared_ptr<KeyJob> &job) override
    {
        if (on)
            RecordingKeyOutput::queue(job);
        else
            job->finish();
    }
};

// The same output with every edit it was handed.
class EditLog : public ScopedRecordingKeyOutput {
public:
    QStringList edits;

protected:
    void queue(const std::shared_ptr<KeyJob> &job) override
    {
        edits << QString("-%1+%2").arg(job->erase()).arg(QString::fromStdU32String(job->text()));
        RecordingKeyOutput::queue(job);
    }
};

} // namespace

class TestLiveTyping : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        SbcRecognizer::link().typing().setLimits({});
        BleRecognizer::link().typing().setLimits({});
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
        // Characters that cannot be typed are left out; the rest of the result, and every
        // later result, is typed.
        QTest::newRow("control character skipped")
            << QStringList{"1|ab\x01" "cd||", "2|ef||", "3|gh||"} << "abcdefgh" << 0 << 8;
        QTest::newRow("DEL, C1 and escape skipped")
            << QStringList{QString::fromUtf8("1|a\x7f\xc2\x85\x1b[2Jb||"), "2|c||"} << "a[2Jbc" << 0 << 6;
        QTest::newRow("correction after a skipped character")
            << QStringList{"1|recognise\x07 this||", "2|recognize this|1,1|"} << "recognize this" << 7 << 21;
        // A line break of the service's text is one Return, whichever way it is written.
        QTest::newRow("CR LF is one line break") << QStringList{"1|one\r\ntwo||"} << "one\ntwo" << 0 << 6;
        QTest::newRow("CR and LF alone") << QStringList{"1|a\rb||", "2|c\nd||"} << "a\nbc\nd" << 0 << 4;
        QTest::newRow("line break erased as one character")
            << QStringList{"1|hello\r\nworld||", "2|hello\r\nworld!|1,1|", "3|hello|1,2|"} << "hello" << 7 << 11;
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

    // A reply is one edit for the output: erase n, then type this.
    void eachReplyIsOneEdit()
    {
        EditLog keys;
        play(&SbcRecognizer::TypeCorrectedResult, {"1|recognise this||", "2|recognize this|1,1|", "3|!||"});
        QCOMPARE(keys.edits, (QStringList{"-0+recognise this", "-7+ze this", "-0+!"}));
    }

    // Keys go only to the window the utterance typed into first. Keys meant for it while
    // another window has the focus are dropped and not counted, so no correction ever
    // erases in another window, and the next one types what is missing.
    void keysOnlyForTheUtterancesWindow()
    {
        ScopedRecordingKeyOutput keys;
        const KeyTarget other = 2;
        SbcRecognizer::TypeCorrectedResult(1, "recognise this", {}, false);
        keys.setFocus(other);
        SbcRecognizer::TypeCorrectedResult(2, "recognize this", {1, 1}, false);
        SbcRecognizer::TypeCorrectedResult(3, " now", {}, false);
        QCOMPARE(keys.textUtf8(other), std::string());
        QCOMPARE(keys.backspaces(), 0);
        QCOMPARE(keys.textUtf8(), std::string("recognise this"));
        QCOMPARE(utf8(SbcRecognizer::link().typing().typedText()), std::string("recognise this"));

        keys.setFocus(RecordingKeyOutput::kFirstWindow);
        SbcRecognizer::TypeCorrectedResult(4, ".", {}, false);
        QCOMPARE(keys.textUtf8(), std::string("recognize this now."));
        QCOMPARE(keys.textUtf8(other), std::string());

        // The next utterance types into the window focused when it begins to type.
        SbcRecognizer::TypeCorrectedResult(0, std::string(), {}, true);
        keys.setFocus(other);
        SbcRecognizer::TypeCorrectedResult(1, "next", {}, false);
        QCOMPARE(keys.textUtf8(other), std::string("next"));
    }

    // The end of an utterance waits for its keys up to a deadline; what has not arrived
    // then is dropped, never typed later into whatever window has the focus.
    void endOfUtteranceDropsKeysNotDelivered()
    {
        ScopedRecordingKeyOutput keys;
        LiveTyping &typing = BleRecognizer::link().typing();
        typing.setLimits({std::chrono::milliseconds(0), 10000});
        keys.hold(); // a client that does not read its keys
        BleRecognizer::TypeCorrectedResult(1, "late words", {}, false);
        BleRecognizer::TypeCorrectedResult(0, std::string(), {}, true);
        keys.release();
        QCOMPARE(keys.textUtf8(), std::string());

        // Delivered in time: typed, and the next utterance starts from nothing.
        typing.setLimits({});
        keys.hold();
        BleRecognizer::TypeCorrectedResult(1, "in time", {}, false);
        std::thread late([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            keys.release();
        });
        BleRecognizer::TypeCorrectedResult(0, std::string(), {}, true);
        late.join();
        QCOMPARE(keys.textUtf8(), std::string("in time"));
        QCOMPARE(typing.typedText(), std::u32string());
    }

    // A reply never waits for keys: it is queued as an edit behind the ones before and
    // computed from what they should leave; they go out in order once the window reads.
    void repliesDoNotWaitForKeys()
    {
        ScopedRecordingKeyOutput keys;
        LiveTyping &typing = SbcRecognizer::link().typing();
        typing.setLimits({std::chrono::hours(1), 10000});
        keys.hold(); // a window that does not read its keys
        struct Release {
            RecordingKeyOutput &keys;
            ~Release() { keys.release(); } // frees a reply that waits, however the test ends
        } release{keys};
        auto replies = std::async(std::launch::async, [] {
            play(&SbcRecognizer::TypeCorrectedResult, {"1|recognise this||", "2|recognize this|1,1|", "3|!||"});
        });
        QVERIFY2(replies.wait_for(std::chrono::seconds(20)) == std::future_status::ready,
                 "a reply waited for the keys of the one before");
        QCOMPARE(keys.textUtf8(), std::string());
        keys.release();
        QCOMPARE(keys.textUtf8(), std::string("recognize this!"));
        QCOMPARE(keys.backspaces(), 7);
        QCOMPARE(utf8(typing.typedText()), std::string("recognize this!"));
    }

    // An edit goes out only if the one before it delivered every key: one computed from
    // keys that never arrived would erase something else. The next reply starts from
    // what the window holds.
    void editsBehindADroppedEditAreDropped()
    {
        ScopedRecordingKeyOutput keys;
        const KeyTarget other = 2;
        keys.hold();
        SbcRecognizer::TypeCorrectedResult(1, "recognise this", {}, false);
        SbcRecognizer::TypeCorrectedResult(2, "recognize this", {1, 1}, false);
        keys.setFocus(other); // before the first edit's keys arrive
        keys.release();
        QCOMPARE(keys.textUtf8(other), std::string());
        QCOMPARE(keys.backspaces(), 0);
        keys.setFocus(RecordingKeyOutput::kFirstWindow);
        SbcRecognizer::TypeCorrectedResult(3, ".", {}, false);
        QCOMPARE(keys.textUtf8(), std::string("recognize this."));
        QCOMPARE(keys.backspaces(), 0);
    }

    // A character the output has no key for ends its edit there, and the reply queued
    // behind it does not go out: it was computed from keys that never arrived. The next
    // reply starts from what the window holds.
    void editBehindAnEditThatLostAKeyIsNotTyped()
    {
        ScopedRecordingKeyOutput keys;
        keys.setUntypable(U"中");
        keys.hold(); // both replies are queued before the first one's keys arrive
        SbcRecognizer::TypeCorrectedResult(1, "ab中cd", {}, false);
        SbcRecognizer::TypeCorrectedResult(2, "XY", {}, false);
        keys.release();
        QCOMPARE(keys.textUtf8(), std::string("ab"));
        keys.setUntypable(U"");
        SbcRecognizer::TypeCorrectedResult(3, "Q", {2, 2}, false);
        QCOMPARE(keys.textUtf8(), std::string("ab中cdQ"));
        QCOMPARE(keys.backspaces(), 0);
        QCOMPARE(utf8(SbcRecognizer::link().typing().typedText()), std::string("ab中cdQ"));
    }

    // Words of an utterance that do not reach its window are told once the utterance has
    // ended and its keys are through, with how many characters are missing; an utterance
    // typed whole tells nothing. The window is decided at the release when no text came
    // before it, and the user's presses count from then on.
    void wordsNotTypedAreToldOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<int>("missing"); // -1: not told
        QTest::newRow("typed whole") << "whole" << "hello world" << -1;
        QTest::newRow("focus moved before the keys arrived") << "focus" << "" << 11;
        QTest::newRow("focus moved after the release, before the first text") << "focus after release" << "" << 11;
        QTest::newRow("user pressed after the release, before the first text") << "press after release" << "" << 11;
        QTest::newRow("user pressed between two replies") << "press" << "hello" << 6;
        QTest::newRow("keys past their deadline") << "deadline" << "" << 11;
        QTest::newRow("more than an utterance may type") << "limit" << "" << 2;
    }
    void wordsNotTypedAreToldOnce()
    {
        QFETCH(QString, how);
        QFETCH(QString, screen);
        QFETCH(int, missing);
        ScopedRecordingKeyOutput keys;
        LiveTyping &typing = SbcRecognizer::link().typing();
        std::vector<size_t> told;
        typing.setWordsNotTypedNotice(this, [&](size_t n) { told.push_back(n); });
        struct Clear {
            LiveTyping &typing;
            const void *owner;
            ~Clear() { typing.clearWordsNotTypedNotice(owner); }
        } clear{typing, this};
        const KeyTarget other = 2;
        std::string first = "hello", second = " world";

        typing.beginUtterance();
        if (how == "focus after release" || how == "press after release") {
            typing.released(LiveTyping::Clock::now()); // decided: the first window
            how == "focus after release" ? keys.setFocus(other) : keys.userActs();
        }
        if (how == "focus" || how == "deadline")
            keys.hold();
        if (how == "deadline")
            typing.released(LiveTyping::Clock::now() - std::chrono::seconds(10));
        if (how == "limit") {
            typing.setLimits({std::chrono::milliseconds(3000), 9});
            screen = "hello wor";
        }
        SbcRecognizer::TypeCorrectedResult(1, first, {}, false);
        if (how == "press")
            keys.userActs();
        SbcRecognizer::TypeCorrectedResult(2, second, {}, true);
        if (how == "focus")
            keys.setFocus(other);
        typing.endUtterance();
        QVERIFY(told.empty() || how == "limit" || how.endsWith("after release") || how == "press");
        keys.release();
        QCOMPARE(keys.textUtf8(RecordingKeyOutput::kFirstWindow), screen.toStdString());
        QCOMPARE(keys.textUtf8(other), std::string());
        QCOMPARE(told, missing < 0 ? std::vector<size_t>{} : std::vector<size_t>{size_t(missing)});
    }

    // After the user's press ends an utterance's typing, its window may keep what the
    // service later takes back or changes: whenever the window ends up different from the
    // utterance's final text the user is told, and the log says how far the window matches
    // and how many characters are missing or extra after that (counts only).
    void windowDifferentFromTheFinalTextIsTold_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after"); // replies after the user's press
        QTest::addColumn<QString>("screen");
        QTest::addColumn<int>("told");
        QTest::addColumn<QList<int>>("counts"); // matching, of all, missing, extra
        QTest::newRow("words taken back") << QStringList{"1|hello world||"} << QStringList{"2|hello|1,1|final"}
                                          << "hello world" << 6 << QList<int>{5, 5, 0, 6};
        QTest::newRow("first character changed") << QStringList{"1|hello||"} << QStringList{"2|Jello|1,1|final"}
                                                 << "hello" << 5 << QList<int>{0, 5, 5, 5};
        QTest::newRow("words added") << QStringList{"1|hello||"} << QStringList{"2| world||final"} << "hello" << 6
                                     << QList<int>{5, 11, 6, 0};
    }
    void windowDifferentFromTheFinalTextIsTold()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, screen);
        QFETCH(int, told);
        QFETCH(QList<int>, counts);
        ScopedRecordingKeyOutput keys;
        LiveTyping &typing = SbcRecognizer::link().typing();
        std::vector<size_t> notices;
        typing.setWordsNotTypedNotice(this, [&](size_t n) { notices.push_back(n); });
        static QStringList lines;
        lines.clear();
        struct Restore {
            LiveTyping &typing;
            const void *owner;
            QtMessageHandler previous;
            ~Restore()
            {
                typing.clearWordsNotTypedNotice(owner);
                qInstallMessageHandler(previous);
            }
        } restore{typing, this, qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
                      if (m.contains(QLatin1String("of the utterance's")))
                          lines << m;
                  })};

        typing.beginUtterance();
        play(&SbcRecognizer::TypeCorrectedResult, before);
        keys.userActs();
        play(&SbcRecognizer::TypeCorrectedResult, after);
        typing.endUtterance();
        QCOMPARE(QString::fromStdString(keys.textUtf8()), screen);
        QCOMPARE(notices, std::vector<size_t>{size_t(told)});
        QCOMPARE(lines.size(), 1);
        QList<int> logged;
        QRegularExpressionMatchIterator numbers = QRegularExpression(QStringLiteral("\\d+")).globalMatch(lines.at(0));
        while (numbers.hasNext())
            logged << numbers.next().captured().toInt();
        QCOMPARE(logged, counts);
    }

    // Once the user presses a key or a mouse button after the utterance began to type, it
    // types nothing more, not even keys already queued; the next utterance starts afresh.
    void userActingEndsTheUtterancesTyping()
    {
        ScopedRecordingKeyOutput keys;
        keys.typeUnicodeChar(U'»');
        keys.userActs(); // before the utterance types: its own business
        BleRecognizer::TypeCorrectedResult(1, "hello world 123", {}, false);
        keys.hold();
        BleRecognizer::TypeCorrectedResult(2, " and", {}, false);
        keys.userActs(); // clicks into another field of the same window
        keys.release();
        BleRecognizer::TypeCorrectedResult(3, "hello there", {1, 1}, false);
        BleRecognizer::TypeCorrectedResult(4, " again", {}, false);
        QCOMPARE(keys.textUtf8(), std::string("»hello world 123"));
        QCOMPARE(keys.backspaces(), 0);

        BleRecognizer::TypeCorrectedResult(0, std::string(), {}, true);
        BleRecognizer::TypeCorrectedResult(1, " next", {}, false);
        QCOMPARE(keys.textUtf8(), std::string("»hello world 123 next"));
    }

    // One utterance types at most 10,000 characters; the rest is dropped.
    void utteranceTypesABoundedText()
    {
        ScopedRecordingKeyOutput keys;
        const std::string huge(12000, 'a');
        SbcRecognizer::TypeCorrectedResult(1, huge, {}, false);
        SbcRecognizer::TypeCorrectedResult(2, "more", {}, false);
        QCOMPARE(keys.characters(), 10000);
        QCOMPARE(keys.textUtf8(), std::string(10000, 'a'));
        // A correction whose retyping does not fit is not begun: nothing is erased.
        SbcRecognizer::TypeCorrectedResult(3, std::string(9990, 'a') + "bbbbbbbbbbbbbbbbbbbb", {1, 2}, false);
        QCOMPARE(keys.textUtf8(), std::string(10000, 'a'));
        QCOMPARE(keys.backspaces(), 0);
        SbcRecognizer::TypeCorrectedResult(0, std::string(), {}, true);
        SbcRecognizer::TypeCorrectedResult(1, "next", {}, false);
        QCOMPARE(keys.textUtf8(), std::string(10000, 'a') + "next");
    }

    // No erase without its retype: 6,000 characters, a revision of all of them and one
    // more result would need 12,001 within the limit, so neither is begun.
    void correctionPastTheLimitIsNotBegun()
    {
        ScopedRecordingKeyOutput keys;
        SbcRecognizer::TypeCorrectedResult(1, std::string(6000, 'a'), {}, false);
        SbcRecognizer::TypeCorrectedResult(2, "b" + std::string(5999, 'a'), {1, 1}, false);
        SbcRecognizer::TypeCorrectedResult(3, "!", {}, false);
        QCOMPARE(keys.textUtf8(), std::string(6000, 'a'));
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
