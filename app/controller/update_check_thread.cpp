/*
 * Downloads the update manifest over HTTPS with libcurl on the worker thread and reports the
 * verdict in one signal. run() does all its work in UdpSocket, which gives libcurl three
 * callbacks: one collects the body, one polls the stop flag, one widens the trust store. A 2xx
 * body passes through readUpdateManifest and updateCheckAnswer; a failed transfer or another
 * status skips both and sends the answer as it was constructed. The atomic m_stop may be set from
 * another thread while the transfer runs.
 */
#include "controller/update_check_thread.h"

#include "core/common.h"
#include "core/curl_global.h"
#include "update/update_check.h"
#include "update/update_manifest.h"

#include <QDebug>

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <memory>

namespace {

// Filled by appendBody through CURLOPT_WRITEDATA. libcurl reports a refused chunk only as a write
// error, so tooLarge lets the log name the real cause.
struct Body {
    QByteArray bytes;
    bool tooLarge = false;
};

// Called once per received chunk. The size is checked before appending, so the buffer never grows
// past kMaxManifestBytes; a body of exactly that size is still accepted.
size_t appendBody(char *data, size_t size, size_t count, void *userData)
{
    auto *body = static_cast<Body *>(userData);
    const size_t bytes = size * count;
    if (qint64(body->bytes.size()) + qint64(bytes) > kMaxManifestBytes) {
        body->tooLarge = true;
        return 0; // aborts the transfer
    }
    body->bytes.append(data, int(bytes));
    return bytes;
}

// A non-zero return makes libcurl abort, so curl_easy_perform returns an error and the check ends
// as a failed transfer.
int stopRequested(void *flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool> *>(flag)->load() ? 1 : 0;
}

// Debian's libcurl loads its compiled-in bundle and ignores SSL_CERT_FILE; OpenSSL's
// default paths honour it (and hold the system store), so they are added here.
CURLcode addDefaultVerifyPaths(CURL *, void *sslContext, void *)
{
    SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX *>(sslContext));
    return CURLE_OK;
}

} // namespace

UpdateCheckThread::UpdateCheckThread(const QString &manifestUrl, int timeoutMs)
    : QThread(nullptr), m_url(manifestUrl), m_timeoutMs(timeoutMs)
{
}

void UpdateCheckThread::run() { UdpSocket(); }

void UpdateCheckThread::UdpSocket()
{
    UpdateCheckAnswer answer;
    {
        CurlTransferGuard guard;
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
        Body body;
        // Keeps this value when curl_easy_init returns null, so that case takes the same failure
        // branch as a broken transfer.
        CURLcode result = CURLE_FAILED_INIT;
        long status = 0;
        if (curl) {
            const QByteArray url = m_url.toUtf8();
            CURL *c = curl.get();
            curl_easy_setopt(c, CURLOPT_URL, url.constData());
            curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
            // Redirects are not followed, because CURLOPT_FOLLOWLOCATION stays at its default of
            // off; a 301 therefore ends in the HTTP status branch.
            curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
            curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, addDefaultVerifyPaths);
            // Without this libcurl may use signals for time-outs, which does not suit a process
            // with several threads.
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(m_timeoutMs));
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendBody);
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
            // libcurl calls the progress callback only when NOPROGRESS is 0; without this line
            // requestStop would have no effect on a running transfer.
            curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, stopRequested);
            curl_easy_setopt(c, CURLOPT_XFERINFODATA, &m_stop);
            result = curl_easy_perform(c);
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        }
        curl.reset();
        if (result != CURLE_OK) {
            qWarning() << "Requesting update information failed." << int(result) << curl_easy_strerror(result)
                       << (body.tooLarge ? "(answer larger than the limit)" : "");
        } else if (status < 200 || status > 299) {
            qWarning() << "Requesting update information failed: HTTP status" << status;
        } else {
            qDebug().noquote() << "Update information: " << QString::fromUtf8(body.bytes);
            const ManifestReading reading = readUpdateManifest(body.bytes);
            if (reading.form == ManifestReading::NotJson) {
                qDebug().noquote() << "qjson error : " << reading.error;
            } else if (reading.empty) {
                qDebug() << "qjson error";
            } else {
                const UpdateManifest &m = reading.manifest;
                qDebug().noquote() << "VERSION:" << PROGRAM_VERSION << ",lastVerison:" << m.latestVersion
                                   << "\nchangelog:" << m.changelog << "\nmandatory:" << m.mandatory
                                   << "\nurlArr:" << m.downloadUrl;
            }
            // The branches above only log; the verdict comes from here for unreadable and empty
            // manifests too.
            answer = updateCheckAnswer(reading, QStringLiteral(PROGRAM_VERSION));
            if (answer.checkSuccess == 1)
                qDebug() << (answer.needUpdate == 1 ? "Need to update" : "up to date");
        }
    }
    // Emitted after the inner block, so the transfer guard and the body are already destroyed when
    // receivers run.
    emit SendCheckUpdateInfoSignal(answer.checkSuccess, answer.needUpdate, answer.mandatory);
}
