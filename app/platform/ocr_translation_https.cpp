/*
 * Uploads a JPEG as a multipart form to an https service and turns the JSON answer into an image.
 * translate() takes address and app id from the configuration, signs the request and posts it; two
 * reply handlers then share one capped buffer, and readOcrAnswer() parses it once the reply has
 * finished. An accepted request reports through translated, if it succeeded, and then ended, both
 * carrying the caller's tag. When translate() returns false nothing was sent and neither signal
 * follows.
 */
#include "platform/ocr_translation.h"

#include "core/bounded_image.h"
#include "core/log_text.h"
#include "core/service_config.h"

#include <QDateTime>
#include <QDebug>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

namespace {

// Empty unless setOcrTranslationFactory() filled it; while empty, createOcrTranslation() builds
// the HTTPS implementation.
std::function<OcrTranslation *(QObject *)> g_factory;

constexpr int TRANSFER_TIMEOUT_MS = 60000;
const char TRANSLATE_PATH[] = "/appapi/ocr/translate";
const char FEATURE[] = "screenshot translation";

// The service's address: an https origin (the screen's content goes there).
QUrl serviceUrl()
{
    const auto base = ServiceConfig::require(QStringLiteral("ocr/base_url"), FEATURE);
    if (!base)
        return QUrl();
    const QUrl url(*base, QUrl::StrictMode);
    QString host;
    quint16 port = 0;
    const bool origin = url.isValid() && url.scheme() == QLatin1String("https") && url.userInfo().isEmpty()
        && !url.hasQuery() && !url.hasFragment() && (url.path().isEmpty() || url.path() == QLatin1String("/"))
        && ServiceConfig::splitHostPort(url.authority(), 443, &host, &port);
    if (!origin) {
        qWarning() << "ocr/base_url is not an https origin (https://host[:port]); screenshot translation is off";
        return QUrl();
    }
    QUrl target = url;
    target.setPath(QLatin1String(TRANSLATE_PATH));
    return target;
}

QHttpPart formPart(const char *disposition, const QByteArray &body)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QString::fromLatin1(disposition));
    part.setBody(body);
    return part;
}

} // namespace

OcrTranslation *createOcrTranslation(QObject *parent)
{
    if (g_factory)
        return g_factory(parent);
    return new HttpsOcrTranslation(parent);
}

void setOcrTranslationFactory(std::function<OcrTranslation *(QObject *)> factory) { g_factory = std::move(factory); }

QByteArray ocrSign(const QByteArray &timestamp, const QString &appId)
{
    // Timestamp "100" with app id "ab" gives "100ab100", sent as "MTAwYWIxMDA=".
    return (timestamp + appId.toUtf8() + timestamp).toBase64();
}

OcrAnswer readOcrAnswer(const QByteArray &body)
{
    OcrAnswer answer;
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    const QJsonValue code = o.value(QLatin1String("code"));
    // Malformed JSON ends here too, as an empty object has no code. The string "1" and the number
    // 1.5 are also refused.
    if (!code.isDouble() || code.toInt(0) != 1)
        return answer;
    const QJsonObject data = o.value(QLatin1String("data")).toObject();
    if (!data.contains(QLatin1String("render_image")))
        return answer;
    // Success rests on the field being present, not on whether its image decodes.
    answer.success = true;
    answer.image = decodeBoundedImage(
        QByteArray::fromBase64(data.value(QLatin1String("render_image")).toString().toUtf8()), OCR_IMAGE_MAX_SIDE);
    return answer;
}

HttpsOcrTranslation::HttpsOcrTranslation(QObject *parent)
    : OcrTranslation(parent), m_network(new QNetworkAccessManager(this))
{
}

bool HttpsOcrTranslation::translate(const QByteArray &jpeg, quint64 tag)
{
    const QUrl url = serviceUrl();
    const auto appId = ServiceConfig::require(QStringLiteral("ocr/app_id"), FEATURE);
    if (url.isEmpty() || !appId)
        return false;

    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multiPart->append(formPart("form-data; name=\"image\"; filename=\"trans.jpg\"", jpeg));
    multiPart->append(formPart("form-data; name=\"to\"", QByteArrayLiteral("zh-CHS")));

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("multipart/form-data; boundary=") + multiPart->boundary());
    const QByteArray timestamp = QByteArray::number(quint64(QDateTime::currentSecsSinceEpoch()));
    request.setRawHeader("timeStamp", timestamp);
    request.setRawHeader("appId", appId->toUtf8());
    request.setRawHeader("sign", ocrSign(timestamp, *appId));
    request.setTransferTimeout(TRANSFER_TIMEOUT_MS);

    QNetworkReply *reply = m_network->post(request, multiPart);
    // The form has to outlive the upload, so the reply owns it and both go together.
    multiPart->setParent(reply);
    auto body = std::make_shared<QByteArray>();
    connect(reply, &QNetworkReply::readyRead, this, [reply, body] {
        // Reads at most one byte past the limit: enough to detect an oversized answer without
        // storing the rest.
        body->append(reply->read(OCR_ANSWER_MAX_BYTES + 1 - body->size()));
        if (body->size() > OCR_ANSWER_MAX_BYTES) {
            qWarning() << "screenshot translation: answer larger than" << OCR_ANSWER_MAX_BYTES << "bytes dropped";
            // Aborting makes the reply finish with an error, so ended is still emitted but
            // translated is not.
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, tag] {
        // Deferred, because this handler runs inside the reply's own signal.
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            qDebug().noquote() << "screenshot translation failed:" << networkErrorForLog(reply->error(), reply->url());
        } else {
            // Collects bytes that no readyRead handler took, under the same cap, hence the second
            // size check.
            body->append(reply->read(OCR_ANSWER_MAX_BYTES + 1 - body->size()));
            const OcrAnswer answer = body->size() > OCR_ANSWER_MAX_BYTES ? OcrAnswer() : readOcrAnswer(*body);
            if (answer.success)
                emit translated(tag, answer.image);
        }
        emit ended(tag);
    });
    return true;
}
