// The free keystroke functions over the recording fake, and the UTF-8 decoding they use.
#include "platform/keystroke.h"
#include "platform/fake/recording_key_output.h"

#include <QTest>

class TestKeystrokeText : public QObject {
    Q_OBJECT
private slots:
    void decode_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QString>("expected");
        QTest::newRow("mixed") << QByteArray("Héllo 你好，世界。€ 😀") << QString::fromUtf8("Héllo 你好，世界。€ 😀");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("stray continuation") << QByteArray("a\x80" "b") << QString("ab");
        QTest::newRow("truncated 3-byte") << QByteArray("a\xe4\xbd") << QString("a");
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf" "x") << QString("x");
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
        QCOMPARE(keys.characters(), 4);
        QCOMPARE(keys.backspaces(), 2);
        QCOMPARE(keys.enters(), 1);
    }
};

QTEST_GUILESS_MAIN(TestKeystrokeText)
#include "test_keystroke_text.moc"
