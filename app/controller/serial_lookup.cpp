#include "controller/serial_lookup.h"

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

enum class UrlProblem { None, Missing, Unusable };

// The lookup address for sn, or an invalid QUrl with the reason.
QUrl lookupUrl(const QString &sn, UrlProblem *problem)
{
    QString base = ServiceConfig::value(QString::fromLatin1(kBaseUrlKey)).trimmed();
    if (base.isEmpty()) {
        *problem = UrlProblem::Missing;
        return {};
    }
    if (!base.contains(QLatin1String("://")))
        base.prepend(QLatin1String("https://"));
    QUrl url(base, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        || url.host().isEmpty() || url.hasQuery() || url.hasFragment()) {
        *problem = UrlProblem::Unusable;
        return {};
    }
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QLatin1String(kLookupPath));
    // Everything but the unreserved characters is escaped, so "+", "&", "/" and spaces in a
    // serial reach the service as they are.
    url.setQuery(QStringLiteral("sn=") + QString::fromLatin1(QUrl::toPercentEncoding(sn)), QUrl::StrictMode);
    *problem = UrlProblem::None;
    return url;
}

// The routing of an accepted answer, or -1 when the answer is not accepted.
int routingOfAnswer(const QByteArray &body)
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
    return function.isString() && function.toString() == QLatin1String("zorkel_asr") ? SerialLookup::CustomerRecognizer
                                                                                     : SerialLookup::OwnRecognizer;
}

} // namespace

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
        m_inFlight = nullptr;
        old->abort(); // finished() arrives now and is ignored as stale
    }

    UrlProblem problem = UrlProblem::None;
    const QUrl url = lookupUrl(sn, &problem);
    if (problem != UrlProblem::None) {
        // Logged once until the configuration is usable again; the retry picks up a fixed file.
        if (!m_configProblemLogged) {
            if (problem == UrlProblem::Missing)
                qWarning().noquote() << "serial-number lookup: the service setting" << kBaseUrlKey << "is missing in"
                                     << ServiceConfig::filePath() << "- retrying every" << kRetryIntervalMs << "ms";
            else
                qWarning().noquote() << "serial-number lookup: the service setting" << kBaseUrlKey
                                     << "is not an https address - retrying every" << kRetryIntervalMs << "ms";
            m_configProblemLogged = true;
        }
        scheduleRetry();
        return;
    }
    m_configProblemLogged = false;

    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    m_inFlight = m_manager->get(request);
}

void SerialLookup::onSnLookupReply(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != m_inFlight)
        return; // abandoned for a newer lookup
    m_inFlight = nullptr;

    const int routing = reply->error() == QNetworkReply::NoError ? routingOfAnswer(reply->readAll()) : -1;
    if (routing < 0) {
        scheduleRetry();
        return;
    }
    const bool changed = routing != m_routing;
    m_routing = routing;
    emit accepted(routing);
    if (changed)
        emit routingChanged(routing);
}

void SerialLookup::retry() { requestSnLookup(m_currentSerial ? m_currentSerial() : QString()); }

void SerialLookup::scheduleRetry() { m_retryTimer->start(); }
