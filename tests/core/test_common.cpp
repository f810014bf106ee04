// The shared text routines: search addresses, web addresses from outside text, percent-encoding, language codes, hex, punctuation, manifest address.
#include "core/common.h"
#include "core/settings.h"

#include <QFile>
#include <QTest>

// Most tests carry the name of the routine they check. Inside the class that name means the test
// itself, hence the leading :: in the calls. Rows come from the matching _data function.
class TestCommon : public QObject {
    Q_OBJECT
private slots:
    void searchUrlFor_data()
    {
        // A missing key and an empty value are separate cases, so the absence needs a marker of
        // its own.
        QTest::addColumn<QString>("engine"); // "<absent>" leaves the key out
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");
        // The fallback for a missing, empty or refused engine.
        const QString baidu = "https://www.baidu.com/baidu?wd=";
        QTest::newRow("absent") << "<absent>" << "天气" << baidu + "天气";
        QTest::newRow("empty") << "" << "x" << baidu + "x";
        QTest::newRow("first-run default") << "https://www.baidu.com/" << "q" << baidu + "q";
        // The query is appended as it is: the blank is not encoded here.
        QTest::newRow("bing") << "https://www.bing.com/" << "a b" << "https://www.bing.com/search?q=a b";
        QTest::newRow("google") << "https://www.google.com/" << "x" << "https://www.google.com/search?q=x";
        // The engine is recognised by text anywhere in the address, not by its host: this host is
        // bing.com, but "baidu.com" in the path is matched first.
        QTest::newRow("baidu wins over bing") << "https://bing.com/baidu.com" << "x" << baidu + "x";
        QTest::newRow("case-sensitive domains") << "https://WWW.BING.COM/" << "x" << baidu + "x";
        // An address that matches none of the known engines is itself the prefix, and the query
        // goes straight behind it.
        QTest::newRow("custom prefix") << "https://duckduckgo.com/?q=" << "猫 狗" << "https://duckduckgo.com/?q=猫 狗";
        QTest::newRow("custom http prefix") << "http://search.example/find?k=" << "x" << "http://search.example/find?k=x";
        // A custom prefix counts only with http or https; this row and the next two fall back.
        QTest::newRow("custom non-web scheme") << "file:///etc/passwd?x=" << "x" << baidu + "x";
        QTest::newRow("custom javascript") << "javascript:alert(1)//?q=" << "x" << baidu + "x";
        QTest::newRow("custom command text") << "calc.exe?q=" << "x" << baidu + "x";
    }
    void searchUrlFor()
    {
        QFETCH(QString, engine);
        QFETCH(QString, query);
        QFETCH(QString, expected);
        // Starts each row without stored settings; otherwise the "absent" row could read an engine
        // written by another row.
        QFile::remove(dataFilePath("setting.ini"));
        if (engine != "<absent>")
            writeSettingString("/mkey/searchEngine", engine.toStdString());
        QCOMPARE(::searchUrlFor(query), expected);
    }

    // Outside texts become web addresses only when they are http or https with a host.
    void webAddressFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("https") << "https://a.example/x?q=1" << "https://a.example/x?q=1";
        // Surrounding blanks are dropped and the scheme comes out in lower case.
        QTest::newRow("upper-case http, blanks around") << "  HTTP://a.example/  " << "http://a.example/";
        // Text without a scheme that starts like a web host gets http, not https.
        QTest::newRow("bare host") << "www.example.com" << "http://www.example.com";
        QTest::newRow("bare host with path") << "www.baidu.com/s?wd=x" << "http://www.baidu.com/s?wd=x";
        QTest::newRow("file") << "file:///etc/passwd" << "";
        QTest::newRow("absolute path") << "/etc/passwd" << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << "";
        QTest::newRow("other handler") << "mailto:a@example.com" << "";
        QTest::newRow("ftp") << "ftp://a.example/" << "";
        // Three slashes leave the host empty, so the right scheme alone is not enough.
        QTest::newRow("no host") << "http:///x" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blanks") << "   " << "";
    }
    void webAddressFromText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QUrl url = ::webAddressFromText(text);
        QCOMPARE(url.toString(), expected);
        // toString() also gives an empty text for an invalid URL, so a refusal is checked
        // separately to be a truly empty one.
        QCOMPARE(url.isEmpty(), expected.isEmpty());
    }

    void mapLanguageCode_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // The full code is matched in any letter case, but the result has one fixed spelling.
        QTest::newRow("id_ID") << "id_ID" << "ms_MY";
        QTest::newRow("ID_ID") << "ID_ID" << "ms_MY";
        QTest::newRow("id_id") << "id_id" << "ms_MY";
        // Language without region is not mapped; other codes come back unchanged, in their own
        // letter case.
        QTest::newRow("bare id") << "id" << "id";
        QTest::newRow("zh_cn") << "zh_cn" << "zh_cn";
        QTest::newRow("empty") << "" << "";
    }
    void mapLanguageCode()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(QString::fromStdString(::mapLanguageCode(in.toStdString())), out);
    }

    // One rule for every value put into an address or a signed request: what the services
    // receive byte for byte.
    void percentEncodedValue_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unreserved kept") << QByteArray("AZaz09-._~") << "AZaz09-._~";
        QTest::newRow("query syntax") << QByteArray("a&b=c#d?e/f") << "a%26b%3Dc%23d%3Fe%2Ff";
        // A blank becomes %20 and a real plus %2B, so a receiver that reads "+" as a blank cannot
        // confuse the two.
        QTest::newRow("blank, plus, percent") << QByteArray("1 +2%") << "1%20%2B2%25";
        QTest::newRow("Base64") << QByteArray("q+/x==") << "q%2B%2Fx%3D%3D";
        QTest::newRow("HTTP date") << QByteArray("Tue, 01 Dec 2026 08:00:00 GMT")
                                   << "Tue%2C%2001%20Dec%202026%2008%3A00%3A00%20GMT";
        // Each character is three bytes in UTF-8, and each byte is encoded on its own: 天 is E5 A4
        // A9.
        QTest::newRow("UTF-8, upper-case hex") << QByteArray("天气") << "%E5%A4%A9%E6%B0%94";
        // The length is given because the array would otherwise end at the NUL.
        QTest::newRow("control, NUL") << QByteArray("\t\n\0", 3) << "%09%0A%00";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void percentEncodedValue()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(::percentEncodedValue(bytes), expected);
        // The text overload must agree with the byte overload; passing the size keeps the NUL row
        // whole.
        QCOMPARE(::percentEncodedValue(QString::fromUtf8(bytes.constData(), bytes.size())), expected);
    }
    // Bytes that are not UTF-8 go out as they are; text is UTF-8 by then.
    void percentEncodedValueOfRawBytes()
    {
        QCOMPARE(::percentEncodedValue(QByteArray("\xff\xfe")), QStringLiteral("%FF%FE"));
        // fromUtf8 replaces the invalid byte with U+FFFD, whose UTF-8 form is EF BF BD, so the
        // original FF is already lost before encoding.
        QCOMPARE(::percentEncodedValue(QString::fromUtf8("\xff")), QStringLiteral("%EF%BF%BD"));
    }

    void hex_data()
    {
        QTest::addColumn<bool>("is48");
        QTest::addColumn<quint64>("value");
        QTest::addColumn<QString>("expected");
        // Padded with zeros to eight digits; the 48-bit form has twelve.
        QTest::newRow("32: ten") << false << quint64(10) << "0000000A";
        QTest::newRow("32: zero") << false << quint64(0) << "00000000";
        QTest::newRow("32: max") << false << quint64(0xFFFFFFFFu) << "FFFFFFFF";
        QTest::newRow("48: address") << true << quint64(0xA1B2C3D4E5F6ull) << "A1B2C3D4E5F6";
        QTest::newRow("48: small") << true << quint64(0x1ull) << "000000000001";
        // The top 16 bits, here FFFF, are dropped instead of lengthening the result.
        QTest::newRow("48: high bits ignored") << true << quint64(0xFFFF000000000001ull) << "000000000001";
    }
    void hex()
    {
        QFETCH(bool, is48);
        QFETCH(quint64, value);
        QFETCH(QString, expected);
        const std::string got = is48 ? hexOf48(value) : hexOf32(uint32_t(value));
        QCOMPARE(QString::fromStdString(got), expected);
    }

    void stripPunctuation_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("full stop") << "打开百度。" << "打开百度";
        // Marks inside the text go as well, and no blank takes their place.
        QTest::newRow("full-width marks") << "你好，世界！真的？" << "你好世界真的";
        QTest::newRow("ascii") << "Hello, world! (ok)" << "Hello world ok";
        QTest::newRow("only punctuation") << "，。！？、；：" << "";
        QTest::newRow("digits and spaces stay") << "3 个 apples" << "3 个 apples";
        QTest::newRow("empty") << "" << "";
        // This character takes two UTF-16 units. Judged one unit at a time it would be seen as two
        // surrogates, not as a letter.
        QTest::newRow("non-BMP letter stays") << "𠀀好" << "𠀀好";
    }
    void stripPunctuation()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(QString::fromStdString(::stripPunctuation(in.toStdString())), out);
    }

    void stripPunctuationSurvivesMalformedUtf8()
    {
        // The literal is split because \xc3c would be read as a single escape. Six bytes: a, b,
        // three malformed ones, c. C3 announces a second byte, but the c after it is no
        // continuation and must not be swallowed.
        const std::string bad("ab\xff\xfe\xc3" "c", 6);
        QCOMPARE(::stripPunctuation(bad), std::string("abc"));
    }

    void utf8ToAnsiCopies()
    {
        char *s = utf8ToAnsi("abc");
        QCOMPARE(QByteArray(s), QByteArray("abc"));
        // The caller owns the returned array and frees it with delete[], for an empty text too.
        delete[] s;
        s = utf8ToAnsi("");
        QCOMPARE(QByteArray(s), QByteArray());
        delete[] s;
    }

    void manifestAddress()
    {
        QVERIFY(FRONTEND_MANIFEST_URL.startsWith("https://"));
        // Only the scheme and the path are fixed here, so the host may change without breaking the
        // test.
        QVERIFY(FRONTEND_MANIFEST_URL.endsWith("/pomrelcef/general/TrelvinUpdateCef.json"));
    }
};

QTEST_GUILESS_MAIN(TestCommon)
#include "test_common.moc"
