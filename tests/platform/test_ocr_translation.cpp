// The OCR-and-translation upload against a loopback HTTPS service: the exact multipart and its signed headers, every kind of answer, the bounds on an answer, and no request without an https address.
#include "core/service_config.h"
#include "platform/ocr_translation.h"
#include "loopback_https_server.h"
#include "test_ca.h"

#include <QBuffer>
#include <QDateTime>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace {

// Written to the settings by setService and expected back twice in a request: as the appid header
// and inside the decoded sign header.
const char APP_ID[] = "k3v9x2q7";

// The format decides what a test may compare: PNG is lossless, so a decoded image can be matched
// pixel for pixel, while the JPG bytes are only compared as bytes.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage smallImage()
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    return image;
}

// An answer with this "code" (JSON text) and this "render_image".
QByteArray answer(const QByteArray &code, const QByteArray &renderImageBase64)
{
    return "{\"code\": " + code + ", \"data\": {\"render_image\": \"" + renderImageBase64 + "\"}}";
}

QByteArray success(const QByteArray &renderImageBase64) { return answer("1", renderImageBase64); }

// Replaces the address the service is reached at. Call it before creating the HttpsOcrTranslation
// that should use it; sync() writes the file at once instead of leaving the change pending.
void setService(const QString &baseUrl)
{
    QSettings services(ServiceConfig::filePath(), QSettings::IniFormat);
    services.setValue("ocr/base_url", baseUrl);
    services.setValue("ocr/app_id", APP_ID);
    services.sync();
}

} // namespace

// One HTTPS server lives through all tests and answers with whatever the response member holds
// when a request comes in. A test therefore sets response first, then calls translate() and waits
// for ended, which comes whether or not an image was delivered.
class TestOcrTranslation : public QObject {
    Q_OBJECT

    std::unique_ptr<TestCa> ca;
    // Declared after ca, so it is destroyed before it.
    std::unique_ptr<LoopbackHttpsServer> server;
    LoopbackHttpsServer::Response response;

private slots:
    void initTestCase()
    {
        ca = std::make_unique<TestCa>(qEnvironmentVariable("TMPDIR") + "/ca");
        QVERIFY2(ca->isValid(), qPrintable(ca->error()));
        QVERIFY(ca->trustInDefaultConfiguration());
        const TestCa::Issued issued = ca->issueServerCertificate("ocr", "IP:127.0.0.1");
        server = std::make_unique<LoopbackHttpsServer>(issued.certificatePath, issued.keyPath);
        QVERIFY(server->isUsable() && server->start());
        server->setResponder([this](const LoopbackHttpsServer::Request &) { return response; });
        // Only now, with the server started, is the port in its origin known.
        setService(server->origin());
    }

    void theRequestIsTheServicesMultipart()
    {
        // The answer holds no image and does not matter here; only the request is examined.
        response = LoopbackHttpsServer::Response(200, "{}");
        HttpsOcrTranslation ocr;
        QSignalSpy ended(&ocr, &HttpsOcrTranslation::ended);
        const QByteArray jpeg = encoded(smallImage(), "JPG");
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        QVERIFY(ocr.translate(jpeg, 5));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        // Holds only while this is the first test to send anything, since the server keeps the
        // requests of the whole run.
        QCOMPARE(server->requests().size(), 1);
        const LoopbackHttpsServer::Request r = server->requests().last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.target, QByteArray("/appapi/ocr/translate"));
        const QByteArray type = r.headers.value("content-type");
        QVERIFY2(type.startsWith("multipart/form-data; boundary="), type.constData());
        const QByteArray boundary = type.mid(type.indexOf('=') + 1);
        // An unquoted boundary can be used below exactly as it stands in the header.
        QVERIFY(!boundary.isEmpty() && !boundary.contains('"'));
        QVERIFY(jpeg.startsWith("\xFF\xD8\xFF"));
        // Compared byte for byte, so the order of the parts, the absence of a Content-Type in the
        // image part and the closing dashes are all fixed.
        const QByteArray expected = "--" + boundary
            + "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"trans.jpg\"\r\n\r\n" + jpeg + "\r\n--"
            + boundary + "\r\nContent-Disposition: form-data; name=\"to\"\r\n\r\nzh-CHS\r\n--" + boundary + "--\r\n";
        QCOMPARE(r.body, expected);
        const QByteArray timestamp = r.headers.value("timestamp");
        QVERIFY(!timestamp.isEmpty() && timestamp.toLongLong() >= before
                && timestamp.toLongLong() <= QDateTime::currentSecsSinceEpoch());
        // The round trip through a number rejects a plus sign, leading zeros and spaces, which
        // toLongLong() alone could let pass.
        QCOMPARE(QByteArray::number(timestamp.toLongLong()), timestamp); // plain decimal digits
        QCOMPARE(r.headers.value("appid"), QByteArray(APP_ID));
        // The sign is Base64 of the timestamp, the id and the same timestamp again. Strict
        // decoding yields nothing for malformed Base64, so stray characters cannot slip through.
        QCOMPARE(QByteArray::fromBase64(r.headers.value("sign"), QByteArray::AbortOnBase64DecodingErrors),
                 timestamp + APP_ID + timestamp);
    }

    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("result"); // -1 nothing, 0 a null image, 1 the image
        const QByteArray png = encoded(smallImage(), "PNG").toBase64();
        // One pixel too wide but one bit deep and one row high, so the file stays tiny and only
        // the declared width can get it refused.
        QImage wide(OCR_IMAGE_MAX_SIDE + 1, 1, QImage::Format_Mono);
        wide.fill(0);
        QTest::newRow("code 1") << 200 << success(png) << 1;
        // The code is compared as a number: 1.0 equals 1, while the string "1" is no number and
        // 1.5 is not cut down to 1.
        QTest::newRow("code 1.0") << 200 << answer("1.0", png) << 1;
        QTest::newRow("code \"1\"") << 200 << answer("\"1\"", png) << -1;
        QTest::newRow("code 1.5") << 200 << answer("1.5", png) << -1;
        QTest::newRow("code missing") << 200 << "{\"data\": {\"render_image\": \"" + png + "\"}}" << -1;
        QTest::newRow("data missing") << 200 << QByteArray("{\"code\": 1}") << -1;
        QTest::newRow("render_image missing") << 200 << QByteArray("{\"code\": 1, \"data\": {}}") << -1;
        // Once the code is 1 and render_image is there, a bad picture is still reported, as a null
        // image, rather than passed over in silence.
        QTest::newRow("bad Base64 image") << 200 << success("bm90IGFuIGltYWdl!!") << 0;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>") << -1;
        // The body is the one that succeeds above, so the status alone decides.
        QTest::newRow("status 500") << 500 << success(png) << -1;
        QTest::newRow("declared side over the bound") << 200 << success(encoded(wide, "PNG").toBase64()) << 0;
        // Trailing spaces leave the JSON valid, so only the size can refuse it: the padding alone
        // equals the bound and the answer in front pushes it over.
        QTest::newRow("body over 32 MiB")
            << 200 << success(png) + QByteArray(int(OCR_ANSWER_MAX_BYTES), ' ') << -1;
    }
    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, result);
        response = LoopbackHttpsServer::Response(status, body);
        HttpsOcrTranslation ocr;
        QSignalSpy translated(&ocr, &OcrTranslation::translated);
        QSignalSpy ended(&ocr, &HttpsOcrTranslation::ended);
        QVERIFY(ocr.translate(encoded(smallImage(), "JPG"), 9));
        // Waiting for translated would not do, as several rows expect none; after ended its count
        // is final.
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
        QCOMPARE(translated.size(), result < 0 ? 0 : 1);
        if (result < 0)
            return;
        // The number given to translate() comes back with the image, telling the caller which
        // upload it belongs to.
        QCOMPARE(translated.first().at(0).toULongLong(), quint64(9));
        const QImage image = translated.first().at(1).value<QImage>();
        QCOMPARE(image.isNull(), result == 0);
        // The decoder may choose another pixel format, so both sides are brought to RGB32 before
        // comparing.
        if (result == 1)
            QCOMPARE(image.convertToFormat(QImage::Format_RGB32), smallImage());
    }

    void noRequestWithoutAnHttpsOrigin_data()
    {
        QTest::addColumn<QString>("baseUrl");
        // The port is the live server's, so a request sent despite the wrong scheme would reach
        // it.
        QTest::newRow("http") << QString("http://127.0.0.1:%1").arg(server->serverPort());
        QTest::newRow("a path") << server->origin() + "/other";
        QTest::newRow("a user part") << QString("https://me@127.0.0.1:%1").arg(server->serverPort());
        QTest::newRow("missing") << QString();
    }
    void noRequestWithoutAnHttpsOrigin()
    {
        QFETCH(QString, baseUrl);
        setService(baseUrl);
        const int before = server->requests().size();
        HttpsOcrTranslation ocr;
        QVERIFY(!ocr.translate(encoded(smallImage(), "JPG"), 1));
        QTest::qWait(0);
        // Compared with the earlier count because the list still holds the requests of the tests
        // before.
        QCOMPARE(server->requests().size(), before);
        // Puts the working address back, since the settings file outlives the row.
        setService(server->origin());
    }
};

QTEST_MAIN(TestOcrTranslation)
#include "test_ocr_translation.moc"
