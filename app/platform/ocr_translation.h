#pragma once
// The cloud OCR-and-translation service: a picture goes up as JPEG, and the service answers
// with the picture re-rendered with its text translated into Simplified Chinese. One
// multipart POST and one JSON answer per request; each request carries a tag the caller
// chooses, handed back with its answer.

#include <QByteArray>
#include <QImage>
#include <QObject>

#include <functional>

class OcrTranslation : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Sends the picture; false when nothing was sent (the service is not configured).
    virtual bool translate(const QByteArray &jpeg, quint64 tag) = 0;

signals:
    // A successful answer for the request `tag`; the image is null when the rendered picture
    // in it could not be loaded. Failed requests and failure answers give nothing.
    void translated(quint64 tag, QImage image);
};

// The service, or what an installed factory makes (tests).
OcrTranslation *createOcrTranslation(QObject *parent);
void setOcrTranslationFactory(std::function<OcrTranslation *(QObject *parent)> factory);

// Limits on an answer: the body read, and the rendered picture's declared size per side.
constexpr qint64 OCR_ANSWER_MAX_BYTES = 32 * 1024 * 1024;
constexpr int OCR_IMAGE_MAX_SIDE = 16384;

// Reads an answer body. `success`: "code" is the number 1 and "data" has "render_image";
// the image is then that picture, or null when it does not load or declares a side over
// OCR_IMAGE_MAX_SIDE.
struct OcrAnswer {
    bool success = false;
    QImage image;
};
OcrAnswer readOcrAnswer(const QByteArray &body);

// The "sign" header: Base64 of timestamp + application id + timestamp.
QByteArray ocrSign(const QByteArray &timestamp, const QString &appId);

// The service over HTTPS: "[ocr] base_url" (https only) and "app_id" in services.ini.
class HttpsOcrTranslation : public OcrTranslation {
    Q_OBJECT
public:
    explicit HttpsOcrTranslation(QObject *parent = nullptr);
    bool translate(const QByteArray &jpeg, quint64 tag) override;

signals:
    // Every request's end, answered or not (after translated(), when that comes).
    void ended(quint64 tag);

private:
    class QNetworkAccessManager *m_network;
};
