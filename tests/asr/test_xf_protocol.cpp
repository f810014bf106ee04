// The dictation wire protocol: signature (against the openssl command line), date and
// address form, host choice, frame JSON, reply interpretation and the joining rule.
#include "core/service_config.h"
#include "asr/xf_protocol.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QProcess>
#include <QSettings>
#include <QTest>

namespace {

// Day, hour, minute and second are all below ten, so a missing leading zero would show in the date
// text.
const QDateTime kTime(QDate(2026, 12, 7), QTime(9, 5, 3), Qt::UTC);
// The signed form of kTime. There is no space after the comma, unlike in the usual HTTP date, and
// the zone is written UTC.
const QString kDate = QStringLiteral("Mon,07 Dec 2026 09:05:03 UTC");
// Contains '+' and '/' to show that the secret is used as plain text and doesn't have to be
// decoded first.
const QString kSecret = QStringLiteral("Zm0vTfRr+/i0EaunC3gFVlyLDuLxI9Oz");
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

// Runs the openssl program with input on its standard input. Returns an empty array when it fails
// or takes longer than 60 seconds, so callers check for that before they compare.
QByteArray openssl(const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    p.write(input);
    // openssl reads up to the end of its input and would wait forever without this.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput().trimmed();
}

// Makes the service configuration hold exactly these values. An empty map leaves it without any.
void writeServices(const QMap<QString, QString> &values)
{
    QDir().mkpath(QFileInfo(ServiceConfig::filePath()).absolutePath());
    // QSettings merges into an existing file, so keys from an earlier call would survive without
    // this.
    QFile::remove(ServiceConfig::filePath());
    QSettings s(ServiceConfig::filePath(), QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it)
        s.setValue(it.key(), it.value());
}

// "sn|text|first,last|final" of a reply, or "drop".
QString describe(const std::optional<DictationReply> &reply)
{
    if (!reply)
        return QStringLiteral("drop");
    QStringList range;
    for (int v : reply->range)
        range << QString::number(v);
    // A reply with sn 6, text "CDE" and range 3 to 5 that isn't final becomes "6|CDE|3,5|". The
    // last three values go in with one arg() call, so a "%" sequence within the text isn't taken
    // for a place marker.
    return QStringLiteral("%1|%2|%3|%4")
        .arg(reply->sn)
        .arg(QString::fromStdString(reply->text), range.join(QLatin1Char(',')), reply->finalReply ? "final" : "");
}

// Builds the JSON of a successful reply with one "ws" entry per word. extra is put right behind
// the "ws" array inside "result", so it has to begin with a comma. Words go in unescaped and can't
// contain quotes or backslashes. Status 2 makes the reply final.
QString result(int sn, const QStringList &words, const QString &extra = QString(), int status = 1)
{
    QStringList ws;
    for (const QString &w : words)
        ws << QStringLiteral("{\"cw\":[{\"w\":\"%1\"}]}").arg(w);
    return QStringLiteral("{\"code\":0,\"data\":{\"status\":%1,\"result\":{\"sn\":%2,\"ws\":[%3]%4}}}")
        .arg(status)
        .arg(sn)
        .arg(ws.join(QLatin1Char(',')), extra);
}

} // namespace

// Calls the protocol functions directly, with no connection or client. The signature test needs
// the openssl program on the search path, and hostsComeFromTheServiceConfiguration() rewrites the
// service configuration file.
class TestXfProtocol : public QObject {
    Q_OBJECT
private slots:
    void authorizationMatchesOpensslCommandLine_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("key");
        QTest::newRow("service host") << "iat-api.example.test" << kSecret << kKey;
        QTest::newRow("other secret") << "ws-api.example.test" << "abcdefghijklmnopqrstuvwxyzABCDEF"
                                      << "ffffffffffffffffffffffffffffffff";
    }
    // Rebuilds the authorization with openssl alone: an HMAC-SHA256 of the signed text, base64 of
    // that, the result set into the header text, and base64 of the whole.
    void authorizationMatchesOpensslCommandLine()
    {
        QFETCH(QString, host);
        QFETCH(QString, secret);
        QFETCH(QString, key);
        // The three signed lines are separated by a newline, with none after the last. An extra
        // one would change the signature.
        const QByteArray origin = QStringLiteral("host: %1\ndate: %2\nGET /v2/iat HTTP/1.1").arg(host, kDate).toUtf8();
        const QByteArray mac = openssl({"dgst", "-sha256", "-hmac", secret, "-binary"}, origin);
        QVERIFY(!mac.isEmpty());
        // -A keeps the base64 on one line, where openssl would otherwise break it.
        const QByteArray signature = openssl({"base64", "-A"}, mac);
        // The headers list names the three signed lines in the order in which they were signed.
        const QByteArray authorizationOrigin = "api_key=\"" + key.toUtf8()
            + "\", algorithm=\"hmac-sha256\", headers=\"host date request-line\", signature=\"" + signature + "\"";
        const QByteArray expected = openssl({"base64", "-A"}, authorizationOrigin);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(MakeAuthorization(host, kDate, QStringLiteral("/v2/iat"), secret, key), QString::fromLatin1(expected));
    }

    // Each row has to give kDate. The Arabic locale would bring its own digits and the others
    // their own day and month names. In the last row 17:05:03 at eight hours ahead of UTC is
    // 09:05:03 UTC, so the time must be converted, not just printed.
    void dateIsEnglishWhateverTheLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QDateTime>("time");
        QTest::newRow("C") << QLocale::c() << kTime;
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << kTime;
        QTest::newRow("Chinese") << QLocale(QLocale::Chinese, QLocale::China) << kTime;
        QTest::newRow("Arabic digits") << QLocale(QLocale::Arabic, QLocale::Egypt) << kTime;
        QTest::newRow("local offset") << QLocale(QLocale::French, QLocale::France)
                                      << QDateTime(QDate(2026, 12, 7), QTime(17, 5, 3), Qt::OffsetFromUTC, 8 * 3600);
    }
    void dateIsEnglishWhateverTheLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QDateTime, time);
        // A default-constructed QLocale is a copy of the current default.
        const QLocale saved;
        QLocale::setDefault(locale);
        const QString date = signatureDate(time);
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the later tests with this locale.
        QLocale::setDefault(saved);
        QCOMPARE(date, kDate);
    }

    // authority is the host as it stands in the address, with port and IPv6 brackets. bareHost has
    // neither and is the form that is signed. An empty authority means that the configured host is
    // refused: the last row's port is above 65535.
    void signedAddress_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("authority");
        QTest::addColumn<QString>("bareHost");
        QTest::newRow("host") << "iat-api.example.test" << "iat-api.example.test" << "iat-api.example.test";
        QTest::newRow("host and port") << "127.0.0.1:8443" << "127.0.0.1:8443" << "127.0.0.1";
        QTest::newRow("IPv6 and port") << "[::1]:9443" << "[::1]:9443" << "::1";
        QTest::newRow("not a host") << ":8443" << "" << "";
        QTest::newRow("bad port") << "example.test:99999" << "" << "";
    }
    void signedAddress()
    {
        QFETCH(QString, configured);
        QFETCH(QString, authority);
        QFETCH(QString, bareHost);
        const QString url = makeSignedUrl(configured, kSecret, kKey, kTime);
        if (authority.isEmpty()) {
            // A host that can't be used gives an empty address, not a partial one.
            QVERIFY(url.isEmpty());
            return;
        }
        // The signature names the bare host; the authorization goes in unencoded.
        const QString authorization = MakeAuthorization(bareHost, kDate, QStringLiteral("/v2/iat"), kSecret, kKey);
        // The date is percent-encoded, with %2C for the comma, %20 for spaces and %3A for colons.
        // The parts are joined with + because arg() would take "%2" and "%20" for place markers.
        QCOMPARE(url, QStringLiteral("wss://") + authority + QStringLiteral("/v2/iat?authorization=") + authorization
                          + QStringLiteral("&date=Mon%2C07%20Dec%202026%2009%3A05%3A03%20UTC&host=") + bareHost);
    }

    // Base64 pads when the length isn't a multiple of three. The header text is 127 characters
    // plus the key: 159 with the 32-character kKey, which needs no padding, but 157 with a
    // 30-character key, which ends in "==". So the signedAddress() rows never show a padded one.
    void authorizationPaddingIsNotEncoded()
    {
        // Keys of other lengths give a padded authorization: its '=' signs stand unchanged.
        for (int length = 30; length < 36; ++length) {
            const QString key(length, QLatin1Char('a'));
            const QString authorization = MakeAuthorization(QStringLiteral("h.test"), kDate, QStringLiteral("/v2/iat"), kSecret, key);
            // Any three neighbouring key lengths include two that pad, so the loop soon finds one.
            if (!authorization.endsWith(QLatin1Char('=')))
                continue;
            const QString url = makeSignedUrl(QStringLiteral("h.test"), kSecret, key, kTime);
            QVERIFY(url.contains(QStringLiteral("?authorization=") + authorization + QStringLiteral("&date=")));
            return;
        }
        // Reached only if the length or form of the authorization changes so that nothing is
        // padded.
        QFAIL("no padded authorization among the tried keys");
    }

    // The match is exact, including case and separator: "zh_CN" and "en-us" don't count as the
    // main languages and go to the minor-language host.
    void hostChoice_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("main");
        QTest::newRow("zh_cn") << "zh_cn" << true;
        QTest::newRow("en_us") << "en_us" << true;
        QTest::newRow("upper-case region") << "zh_CN" << false;
        QTest::newRow("hyphen") << "en-us" << false;
        QTest::newRow("minor language") << "ja_jp" << false;
        QTest::newRow("mapped Malay") << "ms_MY" << false;
        QTest::newRow("empty") << "" << false;
    }
    void hostChoice()
    {
        QFETCH(QString, language);
        QFETCH(bool, main);
        QCOMPARE(usesMainDictationHost(language.toStdString()), main);
    }

    // These functions take no time, so the date in the address can't be predicted and only the
    // text before and after it is checked.
    void hostsComeFromTheServiceConfiguration()
    {
        writeServices({{"dictation/host", "main.example.test"}, {"dictation/minor_host", "minor.example.test:9443"}});
        const QString mainUrl = MakeUrl(kSecret, kKey);
        const QString minorUrl = MakeMinorLanguageUrl(kSecret, kKey);
        QVERIFY2(mainUrl.startsWith("wss://main.example.test/v2/iat?authorization="), qPrintable(mainUrl));
        QVERIFY(mainUrl.endsWith("&host=main.example.test"));
        QVERIFY2(minorUrl.startsWith("wss://minor.example.test:9443/v2/iat?authorization="), qPrintable(minorUrl));
        // The port stays in the address but is left out of the host parameter, as in
        // signedAddress().
        QVERIFY(minorUrl.endsWith("&host=minor.example.test"));

        // With no host configured, both addresses are empty.
        writeServices({});
        QVERIFY(MakeUrl(kSecret, kKey).isEmpty());
        QVERIFY(MakeMinorLanguageUrl(kSecret, kKey).isEmpty());
    }

    // The frames are compared as exact text, so key order, the indent of four spaces and the
    // closing newline all count.
    void frames_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ridPunctuation");
        QTest::addColumn<QByteArray>("audio");
        QTest::addColumn<QString>("expected");
        // Only the first frame carries "business" and "common". The length is given because the
        // audio starts with a zero byte. Bytes 00 01 02 become "AAEC".
        QTest::newRow("first") << 0 << false << QByteArray("\x00\x01\x02", 3)
                               << "{\n"
                                  "    \"business\": {\n"
                                  "        \"accent\": \"mandarin\",\n"
                                  "        \"domain\": \"iat\",\n"
                                  "        \"dwa\": \"wpgs\",\n"
                                  "        \"language\": \"zh_cn\",\n"
                                  "        \"ptt\": 1\n"
                                  "    },\n"
                                  "    \"common\": {\n"
                                  "        \"app_id\": \"0a1b2c3d\"\n"
                                  "    },\n"
                                  "    \"data\": {\n"
                                  "        \"audio\": \"AAEC\",\n"
                                  "        \"encoding\": \"raw\",\n"
                                  "        \"format\": \"audio/L16;rate=16000\",\n"
                                  "        \"status\": 0\n"
                                  "    }\n"
                                  "}\n";
        // ridPunctuation is set here but leaves no trace, since ptt belongs to the first frame.
        // Four bytes leave one over after the first group of three, hence the "==".
        QTest::newRow("continuation") << 1 << true << QByteArray("\xff\xfe\xfd\xfc", 4)
                                      << "{\n"
                                         "    \"data\": {\n"
                                         "        \"audio\": \"//79/A==\",\n"
                                         "        \"encoding\": \"raw\",\n"
                                         "        \"format\": \"audio/L16;rate=16000\",\n"
                                         "        \"status\": 1\n"
                                         "    }\n"
                                         "}\n";
        // The last frame keeps the audio field, but empty.
        QTest::newRow("last") << 2 << false << QByteArray()
                              << "{\n"
                                 "    \"data\": {\n"
                                 "        \"audio\": \"\",\n"
                                 "        \"encoding\": \"raw\",\n"
                                 "        \"format\": \"audio/L16;rate=16000\",\n"
                                 "        \"status\": 2\n"
                                 "    }\n"
                                 "}\n";
        // A status other than 0, 1 or 2 gives an empty string, not a frame.
        QTest::newRow("unknown status") << 3 << false << QByteArray("x") << "";
    }
    void frames()
    {
        QFETCH(int, status);
        QFETCH(bool, ridPunctuation);
        QFETCH(QByteArray, audio);
        QFETCH(QString, expected);
        QCOMPARE(buildDictationFrame(status, "0a1b2c3d", "zh_cn", "mandarin", ridPunctuation, audio.constData(), audio.size()),
                 expected);
    }

    // frames() covers ptt 1, and this covers the 0 that dropping punctuation gives.
    void firstFrameCarriesPtt()
    {
        const QJsonObject rid = QJsonDocument::fromJson(buildDictationFrame(0, "id", "en_us", "", true, "a", 1).toUtf8()).object();
        // The default of -1 tells a missing ptt from a real 0.
        QCOMPARE(rid["business"].toObject()["ptt"].toInt(-1), 0);
        QCOMPARE(rid["business"].toObject()["language"].toString(), QStringLiteral("en_us"));
    }

    // The payloads of a row are fed in order into one state. reported has one describe() text per
    // payload, joined is the text held at the end, and replaced lists the numbers that the
    // replacement removed.
    void replies_data()
    {
        QTest::addColumn<QStringList>("payloads");
        QTest::addColumn<QStringList>("reported");
        QTest::addColumn<QString>("joined");
        QTest::addColumn<QString>("replaced");

        QTest::newRow("appends") << QStringList{result(1, {"今天", "天气"}), result(2, {"很好"})}
                                 << QStringList{"1|今天天气||", "2|很好||"} << "今天天气很好" << "";
        // Results 3 to 5 are taken out and 6 comes in, so a, b and CDE remain.
        QTest::newRow("replacement of a range")
            << QStringList{result(1, {"a"}), result(2, {"b"}), result(3, {"c"}), result(4, {"d"}), result(5, {"e"}),
                           result(6, {"CDE"}, ",\"pgs\":\"rpl\",\"rg\":[3,5]")}
            << QStringList{"1|a||", "2|b||", "3|c||", "4|d||", "5|e||", "6|CDE|3,5|"} << "abCDE" << "3,4,5";
        // Nothing lies between 5 and 3 when counting upwards, so c and d stay and x is added after
        // them. The range is still reported as it was sent.
        QTest::newRow("reversed range replaces nothing")
            << QStringList{result(3, {"c"}), result(4, {"d"}), result(6, {"x"}, ",\"pgs\":\"rpl\",\"rg\":[5,3]")}
            << QStringList{"3|c||", "4|d||", "6|x|5,3|"} << "cdx" << "";
        // Counting through this range would take over four billion steps and run past the largest
        // int. Only the existing results 1 and 2 are visited and removed.
        QTest::newRow("peer's huge range is limited to existing results")
            << QStringList{result(1, {"a"}), result(2, {"b"}),
                           result(3, {"X"}, ",\"pgs\":\"rpl\",\"rg\":[-2147483648,2147483647]")}
            << QStringList{"1|a||", "2|b||", "3|X|-2147483648,2147483647|"} << "X" << "1,2";
        // A replacement without "rg" counts as the range 0 to 0, so it removes result 0.
        QTest::newRow("range without elements") << QStringList{result(0, {"a"}), result(1, {"b"}, ",\"pgs\":\"rpl\"")}
                                                << QStringList{"0|a||", "1|b|0,0|"} << "b" << "0";
        // Only the reported text gets the ASCII comma and space. The stored result keeps the
        // fullwidth one.
        QTest::newRow("fullwidth comma typed as ASCII")
            << QStringList{result(1, {"今天，天气"})} << QStringList{"1|今天, 天气||"} << "今天，天气" << "";
        // The second reply takes the place of the first under the same number, without counting as
        // a replacement.
        QTest::newRow("same sn twice") << QStringList{result(1, {"first"}), result(1, {"second"})}
                                       << QStringList{"1|first||", "1|second||"} << "second" << "";
        // Status 2 without a result is still a final reply, with sn 0 and no text.
        QTest::newRow("no result") << QStringList{"{\"code\":0,\"data\":{\"status\":2}}"} << QStringList{"0|||final"} << ""
                                   << "";
        QTest::newRow("final") << QStringList{result(1, {"end"}, QString(), 2)} << QStringList{"1|end||final"} << "end" << "";
        // The error reply is dropped although its status is 2, so an error can't pass for the end
        // of the utterance. None of the five drops touches the stored text.
        QTest::newRow("dropped replies keep the results")
            << QStringList{result(1, {"kept"}), "not json", "[1,2]", "{\"code\":10165,\"data\":{\"status\":2}}",
                           "{\"code\":0,\"data\":{}}", "{\"code\":0}"}
            << QStringList{"1|kept||", "drop", "drop", "drop", "drop", "drop"} << "kept" << "";
    }
    void replies()
    {
        QFETCH(QStringList, payloads);
        QFETCH(QStringList, reported);
        QFETCH(QString, joined);
        QFETCH(QString, replaced);
        // Shared by all payloads of the row, because a replacement works on what earlier replies
        // stored.
        DictationResults state;
        QStringList got;
        for (const QString &payload : payloads)
            got << describe(interpretDictationReply(payload.toStdString(), state));
        QCOMPARE(got, reported);
        QCOMPARE(QString::fromStdString(joinedDictationText(state)), joined);
        QStringList numbers;
        for (int sn : state.replaced)
            numbers << QString::number(sn);
        QCOMPARE(numbers.join(QLatin1Char(',')), replaced);
    }
};

// Needs no GUI application: the functions tested here use no widgets.
QTEST_GUILESS_MAIN(TestXfProtocol)
#include "test_xf_protocol.moc"
