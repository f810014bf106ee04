/*
 * Runs a websocket link through four states: an opening becomes Confirmed when the service reports
 * "started", or falls back to Waiting, from which m_connectTimer launches the next attempt. Audio
 * enters m_audioQueue in whatever state the link is and leaves it one chunk per tick of
 * m_sendTimer, which runs while m_started holds and something is left to send. A stop clears
 * m_recognizing but leaves the socket open, so the rest of the queue and the end message can still
 * go out; when the socket then disconnects with nothing queued, the link returns to Idle.
 */
#include "asr/xfrealtimeasr.h"

#include "core/common.h"
#include "core/road_trace.h"
#include "core/service_config.h"
#include "core/setting_keys.h"
#include "core/settings.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>

namespace {

// slot_sendMeetingAudioData ignores chunks that arrive with a different event code.
constexpr int kMeetingAudioCode = 81;
const char *const kFeature = "meeting transcription";

} // namespace

XFRealtimeASR::XFRealtimeASR(QObject *parent) : XFRealtimeASR(Timing(), parent) {}

XFRealtimeASR::XFRealtimeASR(const Timing &timing, QObject *parent)
    : QObject(parent), m_timing(timing), m_endMessage(QStringLiteral("{\"end\": true}"))
{
    // Has no QObject parent, so the destructor deletes it. The same object is reopened for each
    // attempt, which keeps the signal connections below valid across reconnects.
    m_pWebSocket = new QWebSocket(QString(), QWebSocketProtocol::Version13, nullptr);
    connect(m_pWebSocket, &QWebSocket::connected, this, &XFRealtimeASR::slot_wsConnected);
    connect(m_pWebSocket, &QWebSocket::disconnected, this, &XFRealtimeASR::slot_wsDisconnected);
    // QWebSocket::error is both a getter and a signal; QOverload picks the signal.
    connect(m_pWebSocket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &XFRealtimeASR::slot_wsError);
    connect(m_pWebSocket, &QWebSocket::textMessageReceived, this, &XFRealtimeASR::slot_wsTextMessageReceived);

    // The send timer runs only while a confirmed connection has something to send, so an
    // idle program is not woken 250 times a second.
    m_sendTimer = new QTimer(this);
    m_sendTimer->setTimerType(Qt::PreciseTimer);
    m_sendTimer->setInterval(m_timing.sendIntervalMs);
    connect(m_sendTimer, &QTimer::timeout, this, &XFRealtimeASR::slot_timeoutSendData);

    // One timer for both waits of a connection: the window of an opening, and the pause
    // before the next one.
    m_connectTimer = new QTimer(this);
    m_connectTimer->setSingleShot(true);
    connect(m_connectTimer, &QTimer::timeout, this, &XFRealtimeASR::slot_timeoutWSConnecte);

    m_retryMs = m_timing.firstRetryMs;
}

XFRealtimeASR::~XFRealtimeASR()
{
    // Signals are cut first, because close() and the deletion may emit disconnected, which would
    // run slots on an object already being destroyed.
    m_pWebSocket->disconnect(this);
    m_pWebSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    delete m_pWebSocket;
}

bool XFRealtimeASR::isSendTimerActive() const { return m_sendTimer->isActive(); }

bool XFRealtimeASR::isConnectTimerActive() const { return m_connectTimer->isActive(); }

// An injected clock takes precedence over the system one, which makes the signature repeatable for
// a fixed time.
qint64 XFRealtimeASR::nowSecs() const
{
    return m_timing.currentSecsSinceEpoch ? m_timing.currentSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch();
}

QString XFRealtimeASR::makeSignedUrl(const AddressParts &parts, qint64 ts)
{
    QString host;
    quint16 port = 0;
    // No port: the scheme's own (443), which the address leaves out.
    if (!ServiceConfig::splitHostPort(parts.host, 0, &host, &port))
        return QString();
    const QString tsText = QString::number(ts);
    // The digest goes on as 32 lowercase hex characters, not as its 16 raw bytes; the HMAC below
    // is computed over that text. tsText must be the same here and in the ts parameter.
    const QByteArray md5 =
        QCryptographicHash::hash((parts.appId + tsText).toUtf8(), QCryptographicHash::Md5).toHex();
    // The message is the first argument and the key the second. The 20-byte SHA-1 result becomes
    // 28 Base64 characters ending in "=".
    const QByteArray signa =
        QMessageAuthenticationCode::hash(md5, parts.apiKey.toUtf8(), QCryptographicHash::Sha1).toBase64();

    QUrl base;
    base.setScheme(QStringLiteral("wss"));
    base.setHost(host);
    if (port != 0)
        base.setPort(port);
    base.setPath(QStringLiteral("/v1/ws"));
    // Each value percent-encoded: Base64's "+" would read as a blank, and a setting holding
    // "&" or "#" would split the address.
    QString query = QStringLiteral("appid=") + percentEncodedValue(parts.appId) + QStringLiteral("&ts=") + tsText
                    + QStringLiteral("&signa=") + percentEncodedValue(QString::fromLatin1(signa))
                    + QStringLiteral("&lang=") + percentEncodedValue(parts.audioLanguage)
                    + QStringLiteral("&transType=normal&transStrategy=2&targetLang=")
                    + percentEncodedValue(parts.transLanguage);
    // The signature covers just the application id and the time, so further parameters can be
    // added without touching it.
    if (parts.distinguishRoles)
        query += QStringLiteral("&roleType=2");
    // The query is appended as text rather than set on the QUrl, so the encoding done above stays
    // as it is.
    return base.toString(QUrl::FullyEncoded) + QLatin1Char('?') + query;
}

QString XFRealtimeASR::buildRealtimeAsrUrl()
{
    // All three lookups run before the check, so one attempt can report several missing keys at
    // once.
    const auto host = ServiceConfig::requireHost(QStringLiteral("meeting/host"), kFeature);
    const auto apiKey = ServiceConfig::require(QStringLiteral("meeting/api_key"), kFeature);
    const auto appId = ServiceConfig::require(QStringLiteral("dictation/app_id"), kFeature);
    if (!host || !apiKey || !appId)
        return QString();
    AddressParts parts;
    parts.host = *host;
    parts.apiKey = *apiKey;
    parts.appId = *appId;
    parts.audioLanguage = QString::fromStdString(readSettingString(SettingKey::MeetingAudioLanguage));
    parts.transLanguage = QString::fromStdString(readSettingString(SettingKey::MeetingTransLanguage));
    parts.distinguishRoles = readSettingBool(SettingKey::MeetingDistinguishRoles);
    const QString url = makeSignedUrl(parts, nowSecs());
    if (url.isEmpty())
        qWarning() << "meeting transcription: the service setting meeting/host is not a host[:port]";
    return url;
}

void XFRealtimeASR::slot_startStopMeetingRecognize(bool bStart)
{
    if (bStart) {
        // Set before openConnection, so that a failure signalled while opening already takes the
        // retry path of a running meeting.
        m_recognizing = true;
        m_audioQueue.clear();
        m_queuedBytes = 0;
        m_overflowing = false;
        m_retryMs = m_timing.firstRetryMs;
        m_tailAttemptsLeft = 0;
        openConnection();
        return;
    }
    m_recognizing = false;
    if (m_link != Link::Confirmed) {
        // Without a confirmed connection only what is queued is worth a few more attempts;
        // a reopening already scheduled is one of them.
        m_tailAttemptsLeft = m_audioQueue.isEmpty() ? 0 : m_timing.tailAttempts - (m_link == Link::Waiting ? 1 : 0);
        // With the default of 3, a stop while Waiting leaves 2 attempts after the one already
        // scheduled, 3 in all; a stop while Opening leaves 3 after the current one. The count goes
        // negative here only when tailAttempts is 0, and then the scheduled reopening is cancelled
        // as well.
        if (m_link == Link::Waiting && m_tailAttemptsLeft < 0) {
            m_connectTimer->stop();
            m_link = Link::Idle;
            dropQueue("the meeting stopped without a connection");
        } else if (m_link == Link::Waiting && m_audioQueue.isEmpty()) {
            m_connectTimer->stop();
            m_link = Link::Idle;
        }
    }
    // With a confirmed connection and an empty queue, this starts the timer just to send the end
    // message.
    updateSendTimer();
}

void XFRealtimeASR::setStarted(bool started)
{
    if (started != m_started)
        qCDebug(roadTrace) << "meeting connection" << (started ? "started" : "not started");
    m_started = started;
}

void XFRealtimeASR::openConnection()
{
    // Cleared before the timer update below, so no chunk goes out while a connection is being
    // replaced.
    setStarted(false);
    m_endSent = false;
    m_connectTimer->stop();
    updateSendTimer();
    const QString url = buildRealtimeAsrUrl();
    if (url.isEmpty()) {
        // Not configured: no reopening either, the same settings would fail again.
        m_link = Link::Idle;
        // A restart may find an earlier connection still open. The link is already Idle, so the
        // signals of this abort schedule nothing.
        m_pWebSocket->abort();
        return;
    }
    m_link = Link::Opening;
    // State and window are set before open(): a failure reported from inside it must find Opening,
    // and the retry pause it starts on this same timer must not be overwritten.
    m_connectTimer->start(m_timing.attemptWindowMs);
    m_pWebSocket->open(QUrl(url, QUrl::StrictMode));
}

// The current opening failed, closed or was not confirmed in time.
void XFRealtimeASR::attemptFailed()
{
    // A failed opening can report both an error and a disconnect. The first moves the link to
    // Waiting and the second returns here, so the pause is not doubled twice.
    if (m_link != Link::Opening)
        return;
    m_link = Link::Waiting;
    m_connectTimer->stop();
    scheduleRetry();
}

void XFRealtimeASR::scheduleRetry()
{
    // After a stop each reopening uses up one tail attempt, and an empty queue ends the attempts
    // at once.
    if (!m_recognizing) {
        if (m_audioQueue.isEmpty() || m_tailAttemptsLeft <= 0) {
            m_link = Link::Idle;
            m_connectTimer->stop();
            dropQueue("the meeting stopped and the service could not be reached");
            return;
        }
        --m_tailAttemptsLeft;
    }
    m_link = Link::Waiting;
    m_connectTimer->start(m_retryMs);
    // Holds the pause for the next failure. By default the pauses run 1000, 2000, 4000, 8000,
    // 16000 and then 30000 ms, where 32000 is capped; a confirmed connection or a new start resets
    // them.
    m_retryMs = std::min(m_retryMs * 2, m_timing.maxRetryMs);
}

void XFRealtimeASR::dropQueue(const char *why)
{
    if (m_audioQueue.isEmpty())
        return;
    qWarning().nospace() << "meeting audio dropped (" << m_audioQueue.size() << " chunks, " << m_queuedBytes
                         << " bytes): " << why;
    m_audioQueue.clear();
    m_queuedBytes = 0;
    m_overflowing = false;
}

void XFRealtimeASR::slot_timeoutWSConnecte()
{
    // m_link tells which of the two waits has run out.
    if (m_link == Link::Opening) {
        qWarning() << "meeting transcription: the service did not confirm the connection in time";
        m_link = Link::Waiting; // the abort's own signals are not a second failure
        m_pWebSocket->abort();
        scheduleRetry();
    } else if (m_link == Link::Waiting) {
        openConnection();
    }
}

void XFRealtimeASR::slot_sendMeetingAudioData(int iEventCode, QByteArray baAudioData)
{
    if (iEventCode != kMeetingAudioCode)
        return;
    m_audioQueue.append(baAudioData);
    m_queuedBytes += baAudioData.size();
    bool dropped = false;
    // Whole chunks go from the front until the total fits. With the default limit and chunks of
    // 1280 bytes, 1500 fit and the next one pushes out the first. A chunk larger than the limit is
    // dropped itself, leaving the queue empty.
    while (m_queuedBytes > m_timing.queueLimitBytes && !m_audioQueue.isEmpty()) {
        m_queuedBytes -= m_audioQueue.takeFirst().size();
        dropped = true;
    }
    if (dropped && !m_overflowing) {
        qWarning() << "meeting audio queue full: the oldest audio is dropped";
        m_overflowing = true;
    }
    updateSendTimer();
}

void XFRealtimeASR::slot_timeoutSendData()
{
    if (m_started) {
        if (!m_audioQueue.isEmpty()) {
            const QByteArray chunk = m_audioQueue.takeFirst();
            m_queuedBytes -= chunk.size();
            if (m_audioQueue.isEmpty())
                m_overflowing = false;
            m_pWebSocket->sendBinaryMessage(chunk);
            m_pWebSocket->flush();
        }
        // Checked after the chunk was sent, so the end message follows the last chunk within the
        // same tick.
        if (!m_recognizing && m_audioQueue.isEmpty() && !m_endSent) {
            m_pWebSocket->sendBinaryMessage(m_endMessage.toUtf8());
            m_pWebSocket->flush();
            m_endSent = true;
            qDebug() << "m_pWebSocket send end";
        }
    }
    updateSendTimer();
}

void XFRealtimeASR::updateSendTimer()
{
    // Depends on m_started, m_recognizing, m_endSent and the queue, so code that changes one of
    // them has to call this afterwards. A running timer is not started again, since start() would
    // begin its interval anew and frequent audio could keep postponing the tick.
    const bool work = m_started && (!m_audioQueue.isEmpty() || (!m_recognizing && !m_endSent));
    if (work && !m_sendTimer->isActive())
        m_sendTimer->start();
    else if (!work && m_sendTimer->isActive())
        m_sendTimer->stop();
}

// An open socket is not yet a confirmed one: the link stays Opening, and the window keeps running,
// until the service's own message arrives.
void XFRealtimeASR::slot_wsConnected() { qDebug() << "slot_wsConnected"; }

void XFRealtimeASR::slot_wsDisconnected()
{
    qDebug() << "slot_wsDisconnected";
    const Link link = m_link;
    setStarted(false);
    updateSendTimer();
    if (link == Link::Opening) {
        attemptFailed();
    } else if (link == Link::Confirmed) {
        m_retryMs = m_timing.firstRetryMs;
        if (m_recognizing) {
            // Lost in the middle of a meeting: come back, the queue kept.
            scheduleRetry();
        } else if (!m_audioQueue.isEmpty()) {
            // A connection lost after the stop with audio still queued gets the full number of
            // attempts.
            m_tailAttemptsLeft = m_timing.tailAttempts;
            scheduleRetry();
        } else {
            m_link = Link::Idle;
        }
    }
}

void XFRealtimeASR::slot_wsError(QAbstractSocket::SocketError error)
{
    qDebug() << "slot_wsError:" << error;
    // Has an effect only while Opening; the loss of a confirmed connection is handled by the
    // disconnect slot.
    attemptFailed();
}

void XFRealtimeASR::slot_wsTextMessageReceived(QString strMessage)
{
    const QJsonDocument document = QJsonDocument::fromJson(strMessage.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    const QString action = object.value(QStringLiteral("action")).toString();
    // The state check ignores a late confirmation from an attempt already given up.
    if (action == QLatin1String("started") && object.value(QStringLiteral("desc")).toString() == QLatin1String("success")
        && (m_link == Link::Opening || m_link == Link::Confirmed)) {
        m_connectTimer->stop();
        setStarted(true);
        m_link = Link::Confirmed;
        m_retryMs = m_timing.firstRetryMs;
        updateSendTimer();
    }
    // Passed on in any link state, so results for audio sent before a stop still reach the
    // receiver.
    if (action == QLatin1String("result"))
        emit signal_sendResult(object);
}
