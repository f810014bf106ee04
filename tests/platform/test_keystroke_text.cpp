// The free keystroke functions over the recording fake, the UTF-8 decoding they use, and
// which characters are typed at all.
#include "platform/key_output.h"
#include "platform/keystroke.h"
#include "platform/fake/recording_key_output.h"

#include <QTest>

// Drives text from UTF-8 bytes to recorded keys and checks what survives each stage. Malformed
// bytes vanish in utf8ToCodePoints, control characters vanish or become line breaks in
// typableText, and what is left shows up in a ScopedRecordingKeyOutput, which takes the keys while
// it is in scope. The last two tests need no output: they step a KeyJob by hand through begin,
// delivered and finish, or cancel it, and check what follows for a waiting job or callback.
class TestKeystrokeText : public QObject {
    Q_OBJECT
private slots:
    void decode_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QString>("expected");
        QTest::newRow("mixed") << QByteArray("Héllo 你好，世界。€ 😀") << QString::fromUtf8("Héllo 你好，世界。€ 😀");
        QTest::newRow("empty") << QByteArray() << QString();
        // Bytes that form no character are dropped without a replacement mark, and decoding goes
        // on at the next good byte. The literal is split because b is a hex digit and would be
        // read into the escape.
        QTest::newRow("stray continuation") << QByteArray("a\x80" "b") << QString("ab");
        QTest::newRow("truncated 3-byte") << QByteArray("a\xe4\xbd") << QString("a");
        // C0 AF carries the bits of 0x2F, a slash, in two bytes where one is enough. It has to
        // vanish, not turn into a slash.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf" "x") << QString("x");
        // ED A0 80 works out to 0xD800, a surrogate, and F4 90 80 80 in the next row to 0x110000,
        // one past the last code point.
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80" "y") << QString("y");
        QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80" "z") << QString("z");
        QTest::newRow("invalid lead") << QByteArray("\xff\xfe" "q") << QString("q");
    }
    void decode()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(QString, expected);
        const std::u32string cps = utf8ToCodePoints(utf8.toStdString());
        QCOMPARE(QString::fromUcs4(reinterpret_cast<const uint *>(cps.data()), int(cps.size())), expected);
    }

    void typable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("typed");
        QTest::newRow("plain") << QString::fromUtf8("Héllo 你好 😀") << QString::fromUtf8("Héllo 你好 😀");
        // Of the escape sequence only the ESC character goes; the [0m behind it is ordinary text
        // and is typed.
        QTest::newRow("C0 controls") << QString("a\x01\x07\x08\x1b[0mb") << QString("a[0mb");
        QTest::newRow("DEL and C1") << QString::fromUtf8("a\x7f\xc2\x80\xc2\x9bz") << QString("az");
        QTest::newRow("tab kept") << QString("a\tb") << QString("a\tb");
        QTest::newRow("CR LF one line break") << QString("a\r\nb") << QString("a\nb");
        QTest::newRow("CR alone") << QString("a\rb") << QString("a\nb");
        QTest::newRow("LF CR two line breaks") << QString("a\n\rb") << QString("a\n\nb");
        // The first CR has no LF behind it and counts alone, the second pairs with the LF: two
        // breaks from three characters.
        QTest::newRow("CR CR LF") << QString("a\r\r\nb") << QString("a\n\nb");
    }
    void typable()
    {
        QFETCH(QString, text);
        QFETCH(QString, typed);
        QCOMPARE(QString::fromStdU32String(typableText(text.toStdU32String())), typed);
        // The decoder already drops such values, so they are appended as code points to reach
        // typableText's own check.
        std::u32string withSurrogate = U"x";
        withSurrogate.push_back(char32_t(0xDC00));
        withSurrogate.push_back(char32_t(0x110000));
        QCOMPARE(typableText(withSurrogate), std::u32string(U"x"));

        // The recording output types what the real one types, nothing else.
        ScopedRecordingKeyOutput keys;
        typeUtf8Text(text.toStdString());
        QCOMPARE(QString::fromStdString(keys.textUtf8()), typed);
    }

    void freeFunctionsReachTheInstalledOutput()
    {
        QCOMPARE(pressEnter(), 0u); // nothing installed: nothing typed, no crash
        ScopedRecordingKeyOutput keys;
        typeUtf8Text("");
        QCOMPARE(keys.characters(), 0);
        typeUtf8Text("ab😀");
        QCOMPARE(typeUnicodeChar(L'中'), 2u);
        QCOMPARE(pressBackspace(), 2u);
        QCOMPARE(pressBackspace(), 2u); // removes the whole emoji, one code point
        pressEnter();
        QCOMPARE(keys.textUtf8(), std::string("ab\n"));
        // A backspace does not lower this count: a, b, the emoji and 中 make 4, though only ab is
        // left of them. Enter adds to the text but has its own count.
        QCOMPARE(keys.characters(), 4);
        QCOMPARE(keys.backspaces(), 2);
        QCOMPARE(keys.enters(), 1);
    }

    // An edit chained behind another goes out only if that one delivered every key;
    // whatever else became of it, the edit behind is dropped, done without a key.
    void chainedEditGoesOutOnlyBehindAWholeOne_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("goesOut");
        QTest::newRow("typed whole") << "whole" << true;
        QTest::newRow("a key it had no keycode for") << "lost key" << false;
        QTest::newRow("its window lost the focus") << "nothing delivered" << false;
        QTest::newRow("cancelled before its keys") << "cancelled" << false;
    }
    void chainedEditGoesOutOnlyBehindAWholeOne()
    {
        QFETCH(QString, before);
        QFETCH(bool, goesOut);
        const auto first = std::make_shared<KeyJob>(KeyTarget(1), 0, U"ab中cd");
        if (before == "cancelled") {
            first->cancel();
        } else {
            QVERIFY(first->begin());
            // The focus row takes neither branch, so its job begins and finishes with nothing
            // delivered.
            if (before == "whole")
                first->delivered(0, U"ab中cd");
            else if (before == "lost key")
                first->delivered(0, U"ab");
            first->finish();
        }
        // The null entry has to be passed over: in the whole row begin() must still succeed with
        // it in the list.
        KeyJob next(KeyTarget(1), 0, U"XY", {first, nullptr});
        QCOMPARE(next.begin(), goesOut);
        // A refused job is done at once, without finish(), and has a drop reason; one that goes
        // out is not done yet and has none.
        QCOMPARE(next.done(), !goesOut);
        QCOMPARE(next.dropReason() == nullptr, goesOut);
    }

    // The call for a finished job comes once, however it ends, also when asked for late.
    void whenDoneIsCalledOnce_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("finished") << "finish";
        QTest::newRow("cancelled before its keys") << "cancel";
        QTest::newRow("dropped as it begins") << "dropped";
        QTest::newRow("asked for once done") << "late";
    }
    void whenDoneIsCalledOnce()
    {
        QFETCH(QString, end);
        KeyJob job(KeyTarget(1), 0, U"x");
        int calls = 0;
        if (end != "late")
            job.whenDone([&] { ++calls; });
        if (end == "finish") {
            QVERIFY(job.begin());
            job.finish();
        } else if (end == "cancel") {
            job.cancel();
        } else if (end == "dropped") {
            // The deadline is already reached when begin() looks at it, so the job is dropped
            // there and the callback runs without a finish().
            job.setDeadline(KeyClock::now());
            QVERIFY(!job.begin());
        } else {
            job.finish();
            // The job is done before the callback is handed over, so whenDone() has to call it on
            // the spot; no event loop runs here to bring it later.
            job.whenDone([&] { ++calls; });
        }
        job.finish(); // a second finish calls nothing
        QVERIFY(job.done());
        QCOMPARE(calls, 1);
    }
};

QTEST_GUILESS_MAIN(TestKeystrokeText)
#include "test_keystroke_text.moc"
