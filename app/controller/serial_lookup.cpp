/*
 * Asks a web service which speech recognizer belongs to a mouse's serial number and announces the
 * answer as a routing value. A request stops any pending retry, abandons the lookup still running,
 * builds the address from the service configuration and starts a new transfer. The reply handler
 * either stores and emits the routing or arms the single-shot retry timer, which starts another
 * request with the serial current at that moment. The in-flight pointer tells the current reply
 * from abandoned ones, so at most one reply counts. A failed lookup leaves the last routing in
 * place.
 */
#include "controller/serial_lookup.h"

#include "core/common.h"
#include "core/service_config.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {

const char kBaseUrlKey[] = "sn/base_url";
const char kLookupPath[] = "/api/sn.fuc/mouse";

// Missing means an empty or blank setting, Invalid one the configuration reader rejects, and
// Unusable one that reads well but does not give an acceptable https address.
enum class UrlProblem { None, Missing, Invalid, Unusable };

// The lookup address for sn, or an invalid QUrl with the reason. The origin's host part must
// be a plain host[:port]: no user part, and no query or fragment that the serial's query
// would land behind.
QUrl lookupUrl(const QString &sn, UrlProblem *problem, QString *why)
{
    const ServiceConfig::Reading reading = ServiceConfig::read(QString::fromLatin1(kBaseUrlKey));
    if (reading.status == ServiceConfig::Reading::Invalid) {
        *problem = UrlProblem::Invalid;
        *why = reading.why;
        return {};
    }
    QString base = reading.value;
    if (base.trimmed().isEmpty()) {
        *problem = UrlProblem::Missing;
        return {};
    }
    const QLatin1String https("https://");
    if (!base.contains(QLatin1String("://")))
        base.prepend(https);
    *problem = UrlProblem::Unusable;
    // The problem is already set to Unusable, so each plain return from here on reports it; only
    // the last step resets it to None.
    if (!base.startsWith(https, Qt::CaseInsensitive))
        return {};
    const QString rest = base.mid(https.size());
    const int slash = rest.indexOf(QLatin1Char('/'));
    // With no slash the index is -1 and left(-1) returns the whole string, so a base without a
    // path is all authority.
    const QString authority = rest.left(slash);
    const QString path = slash < 0 ? QString() : rest.mid(slash);
    QString host;
    quint16 port = 0;
    // The split only validates: host and port are not used afterwards, as the address is built
    // from the base itself.
    if (!ServiceConfig::splitHostPort(authority, 0, &host, &port))
        return {};
    for (const QChar c : path)
        if (c == QLatin1Char('?') || c == QLatin1Char('#') || c.isSpace() || c.category() == QChar::Other_Control)
            return {};
    QUrl url(base, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    QString urlPath = url.path();
    while (urlPath.endsWith(QLatin1Char('/')))
        urlPath.chop(1);
    url.setPath(urlPath + QLatin1String(kLookupPath));
    // Everything but the unreserved characters is escaped, so "+", "&", "/" and spaces in a
    // serial reach the service as they are.
    url.setQuery(QStringLiteral("sn=") + percentEncodedValue(sn), QUrl::StrictMode);
    *problem = UrlProblem::None;
    return url;
}

} // namespace

// Returns -1 for an answer that cannot be used, which makes the caller retry. The code must be the
// JSON number 1, not the string "1", and "data" must be present. Data that is not an object reads
// as an empty one and so gives OwnRecognizer, as does any other function name.
int SerialLookup::routingOfAnswer(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return -1;
    const QJsonObject answer = doc.object();
    const QJsonValue code = answer.value(QLatin1String("code"));
    if (!code.isDouble() || code.toDouble() != 1.0 || !answer.contains(QLatin1String("data")))
        return -1;
    const QJsonValue function = answer.value(QLatin1String("data")).toObject().value(QLatin1String("ai_button_lp_fuc"));
    return function.isString() && function.toString() == QLatin1String("zorkel_asr") ? CustomerRecognizer
                                                                                     : OwnRecognizer;
}

SerialLookup::SerialLookup(std::function<QString()> currentSerial, QObject *parent)
    : QObject(parent),
      m_currentSerial(std::move(currentSerial)),
      m_manager(new QNetworkAccessManager(this)),
      m_retryTimer(new QTimer(this))
{
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(kRetryIntervalMs);
    connect(m_retryTimer, &QTimer::timeout, this, &SerialLookup::retry);
    connect(m_manager, &QNetworkAccessManager::finished, this, &SerialLookup::onSnLookupReply);
}

bool SerialLookup::retryScheduled() const { return m_retryTimer->isActive(); }

void SerialLookup::requestSnLookup(const QString &sn)
{
    m_retryTimer->stop();
    if (m_inFlight) {
        QNetworkReply *old = m_inFlight;
        // Cleared before the abort, because abort() emits finished() synchronously; with the
        // pointer still set, the handler would take this for a failure and start the retry timer
        // again.
        m_inFlight = nullptr;
        old->abort(); // finished() arrives now and is ignored as stale
    }

    UrlProblem problem = UrlProblem::None;
    QString why;
    const QUrl url = lookupUrl(sn, &problem, &why);
    if (problem != UrlProblem::None) {
        // Logged once until the configuration is usable again; the retry picks up a fixed file.
        if (!m_configProblemLogged) {
            if (problem == UrlProblem::Missing)
                qWarning().noquote() << "serial-number lookup: the service setting" << kBaseUrlKey << "is missing in"
                                     << ServiceConfig::filePath() << "- retrying every" << kRetryIntervalMs << "ms";
            else if (problem == UrlProblem::Invalid)
                qWarning().noquote() << "serial-number lookup: the service setting" << kBaseUrlKey << "in"
                                     << ServiceConfig::filePath() << "has an invalid value:" << why << "- retrying every"
                                     << kRetryIntervalMs << "ms";
            else
                qWarning().noquote() << "serial-number lookup: the service setting" << kBaseUrlKey
                                     << "is not an https origin (host[:port], no user, query or fragment) - retrying every"
                                     << kRetryIntervalMs << "ms";
            m_configProblemLogged = true;
        }
        scheduleRetry();
        return;
    }
    // A later configuration problem is logged anew after a usable one.
    m_configProblemLogged = false;

    QNetworkRequest request(url);
    request.setTransferTimeout(m_deadlineMs);
    QNetworkReply *reply = m_manager->get(request);
    m_inFlight = reply;
    // A body over the cap, announced or arriving, ends the request at once.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        // Without a Content-Length header this reads as 0 and passes; the progress check below
        // then enforces the cap.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxAnswerBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxAnswerBytes)
            reply->abort();
    });
    // The whole lookup has a deadline; the transfer time-out only measures silence.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(m_deadlineMs);
}

void SerialLookup::onSnLookupReply(QNetworkReply *reply)
{
    // Deferred because the reply is still emitting its signal, and placed before the stale check
    // so that abandoned replies are freed too.
    reply->deleteLater();
    if (reply != m_inFlight)
        return; // abandoned for a newer lookup
    m_inFlight = nullptr;

    const bool answered = reply->error() == QNetworkReply::NoError
                          && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200
                          && reply->bytesAvailable() <= kMaxAnswerBytes;
    const int routing = answered ? routingOfAnswer(reply->read(kMaxAnswerBytes + 1)) : -1;
    if (routing < 0) {
        scheduleRetry();
        return;
    }
    const bool changed = routing != m_routing;
    // Stored before the signals, so directly connected slots already find the new value. Every
    // usable answer emits accepted, but routingChanged follows only when the value differs.
    m_routing = routing;
    emit accepted(routing);
    if (changed)
        emit routingChanged(routing);
}

void SerialLookup::retry() { requestSnLookup(m_currentSerial ? m_currentSerial() : QString()); }

// Starting a timer that already runs restarts its interval, so retries never pile up.
void SerialLookup::scheduleRetry() { m_retryTimer->start(); }
