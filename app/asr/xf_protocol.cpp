/*
 * Builds the signed connection address and the JSON audio frames of a dictation utterance, and
 * folds the service's replies into a DictationResults that the caller owns. The address is made by
 * signing host, date and path, then putting the same date and host into the query. Replies are
 * stored by sequence number, and the numbers a later reply replaces are only marked, so the joined
 * text is worked out afresh on each request. No lock is taken here: whoever shares a
 * DictationResults between threads must guard it, as the recognizer does.
 */
#include "asr/xf_protocol.h"

#include "core/common.h"
#include "core/service_config.h"
#include "core/setting_keys.h"
#include "core/settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QMessageAuthenticationCode>

namespace {

// The client's diagnostics: states and error texts of the connection, never a reply's words.
void printLine(const std::string &text) { qDebug("%s", text.c_str()); }

QString signedUrlForConfiguredHost(const char *hostKey, const QString &apiSecret,
                                   const QString &apiKey)
{
    // A missing host ends as an empty address, which RecognizerInit turns into -3 before any
    // connection is created.
    const std::optional<QString> host = ServiceConfig::requireHost(QLatin1String(hostKey), "Dictation");
    if (!host)
        return QString();
    return makeSignedUrl(*host, apiSecret, apiKey, QDateTime::currentDateTimeUtc());
}

} // namespace

QString MakeUrl(const QString &apiSecret, const QString &apiKey)
{
    return signedUrlForConfiguredHost(DictationConfigKey::Host, apiSecret, apiKey);
}

QString MakeMinorLanguageUrl(const QString &apiSecret, const QString &apiKey)
{
    return signedUrlForConfiguredHost(DictationConfigKey::MinorHost, apiSecret, apiKey);
}

bool usesMainDictationHost(const std::string &language)
{
    return language == "zh_cn" || language == "en_us";
}

QString MakeAuthorization(const QString &host, const QString &date, const QString &path,
                          const QString &apiSecret, const QString &apiKey)
{
    // The three lines are joined by a bare \n with none at the end, in the order the "headers"
    // field below lists them. Any change of spacing, order or date text gives a different
    // signature.
    const QString origin = QStringLiteral("host: %1\ndate: %2\nGET %3 HTTP/1.1").arg(host, date, path);
    const QByteArray signature = QMessageAuthenticationCode::hash(
        origin.toUtf8(), apiSecret.toUtf8(), QCryptographicHash::Sha256).toBase64();
    const QString authorization =
        QStringLiteral("api_key=\"%1\", algorithm=\"hmac-sha256\", headers=\"host date request-line\", signature=\"%2\"")
            .arg(apiKey, QString::fromLatin1(signature));
    // Base64 is applied twice: first to the 32-byte digest, giving 44 characters, then to the
    // whole text that holds it.
    return QString::fromLatin1(authorization.toUtf8().toBase64());
}

QString signatureDate(const QDateTime &time)
{
    // Converting to UTC first makes "t" print UTC: 11:05:03 at +02:00 comes out as 09:05:03 UTC.
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(time.toUTC(), QStringLiteral("ddd,dd MMM yyyy HH:mm:ss t"));
}

QString makeSignedUrl(const QString &hostAndPort, const QString &apiSecret,
                      const QString &apiKey, const QDateTime &time)
{
    QString host;
    quint16 port = 0; // 0: no port given, the default TLS port is used
    if (!ServiceConfig::splitHostPort(hostAndPort, 0, &host, &port))
        return QString();
    const QString date = signatureDate(time);
    const QString authorization = MakeAuthorization(host, date, QLatin1String(kDictationPath),
                                                    apiSecret, apiKey);
    // The address keeps an explicit port; an IPv6 literal needs its brackets back.
    QString authority = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    if (port != 0)
        authority += QStringLiteral(":%1").arg(port);
    // All values go in through one arg call, which substitutes in a single pass. With chained
    // calls, a percent escape such as %20 in the date would be taken for a place marker.
    return QStringLiteral("wss://%1%2?authorization=%3&date=%4&host=%5")
        .arg(authority, QLatin1String(kDictationPath), authorization, percentEncodedValue(date), host);
}

QString buildDictationFrame(int frameStatus, const QString &appId, const std::string &language,
                            const std::string &accent, bool ridPunctuation,
                            const char *data, int length)
{
    // The empty text makes sendFrame report failure without sending anything.
    if (frameStatus < 0 || frameStatus > 2)
        return QString();
    QJsonObject audio;
    audio.insert(QStringLiteral("status"), frameStatus);
    audio.insert(QStringLiteral("format"), QStringLiteral("audio/L16;rate=16000"));
    audio.insert(QStringLiteral("encoding"), QStringLiteral("raw"));
    // fromRawData does not copy, so data must stay valid until the Base64 text is made on the next
    // line. A null pointer or a length of 0 or less gives an empty "audio" value, as in the
    // closing frame that StopRecognizer sends.
    const QByteArray pcm = (data && length > 0) ? QByteArray::fromRawData(data, length) : QByteArray();
    audio.insert(QStringLiteral("audio"), QString::fromLatin1(pcm.toBase64()));

    QJsonObject frame;
    // Only the first frame names the application and language, so frameStatus must be 0 once per
    // utterance; buildFrame moves it on to 1.
    if (frameStatus == 0) {
        QJsonObject common;
        common.insert(QStringLiteral("app_id"), appId);
        QJsonObject business;
        business.insert(QStringLiteral("language"), QString::fromStdString(language));
        business.insert(QStringLiteral("domain"), QStringLiteral("iat"));
        business.insert(QStringLiteral("accent"), QString::fromStdString(accent));
        // Asks for dynamic correction, whose "rpl" replies interpretDictationReply handles.
        business.insert(QStringLiteral("dwa"), QStringLiteral("wpgs"));
        business.insert(QStringLiteral("ptt"), ridPunctuation ? 0 : 1);
        frame.insert(QStringLiteral("common"), common);
        frame.insert(QStringLiteral("business"), business);
    }
    frame.insert(QStringLiteral("data"), audio);
    return QString::fromUtf8(QJsonDocument(frame).toJson());
}

std::string dictationResultWords(const QJsonObject &result, bool typedForm)
{
    static const QString fullwidthComma = QString(QChar(0xFF0C));
    QString text;
    const QJsonArray wordSlots = result.value(QStringLiteral("ws")).toArray();
    for (const QJsonValue &slot : wordSlots) {
        // A missing or mistyped key reads as an empty array, so a result without words gives an
        // empty text.
        const QJsonArray candidates = slot.toObject().value(QStringLiteral("cw")).toArray();
        for (const QJsonValue &candidate : candidates) {
            QString word = candidate.toObject().value(QStringLiteral("w")).toString();
            if (typedForm && !word.isEmpty())
                word.replace(fullwidthComma, QStringLiteral(", "));
            text += word;
        }
    }
    return text.toStdString();
}

std::optional<DictationReply> interpretDictationReply(const std::string &payload,
                                                      DictationResults &state)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(payload), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        printLine("Parse error.");
        return std::nullopt;
    }
    const QJsonObject reply = doc.object();
    // A reply without an integer code counts as 0 and goes on to the data check.
    const int code = reply.value(QStringLiteral("code")).toInt(0);
    if (code != 0) {
        printLine("Return error code : " + std::to_string(code));
        return std::nullopt;
    }
    const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
    if (data.isEmpty()) {
        printLine("Invalid error.");
        return std::nullopt;
    }

    DictationReply out;
    if (data.value(QStringLiteral("status")).toInt(-1) == 2) {
        printLine("Final result : ");
        out.finalReply = true;
    }
    const QJsonObject result = data.value(QStringLiteral("result")).toObject();
    out.sn = result.value(QStringLiteral("sn")).toInt(0);
    // Every rejection returns before this first change to state. A repeated number overwrites the
    // stored result but keeps any replaced mark.
    state.results[out.sn] = result;

    if (result.value(QStringLiteral("pgs")).toString() == QLatin1String("rpl")) {
        const QJsonArray rg = result.value(QStringLiteral("rg")).toArray();
        // A missing bound reads as 0, so a reply without "rg" can mark only result 0.
        const int first = rg.at(0).toInt(0);
        const int last = rg.at(1).toInt(0);
        // Only results that exist can be replaced: the peer's range never drives an
        // allocation, and a result never replaces itself.
        if (first <= last) {
            // With 1, 2 and 4 stored, reply 5 with range [2, 3] marks only 2; a result 3 arriving
            // later is not marked. A range up to two billion still visits stored entries only.
            for (auto it = state.results.lower_bound(first);
                 it != state.results.end() && it->first <= last; ++it) {
                if (it->first != out.sn)
                    state.replaced.insert(it->first);
            }
        }
        // Reported even when first is above last and nothing was marked.
        out.range = {first, last};
    }
    out.text = dictationResultWords(result, true);
    return out;
}

std::string joinedDictationText(const DictationResults &state)
{
    std::string text;
    for (const auto &[sn, result] : state.results) {
        // A replacement stands at its own number, not where the old words were: if 4 replaces [2,
        // 2], the text is 1, 3, 4.
        if (state.replaced.count(sn) == 0)
            text += dictationResultWords(result, false);
    }
    return text;
}
