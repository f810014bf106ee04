/*
 * Carries one utterance at a time to a dictation server, with m_connecting deciding where audio
 * goes: into m_queue while it is set, straight to the socket otherwise. openWS sets it once an
 * address could be built; the socket's handlers clear it, sending the queue in order on success
 * and dropping it on failure. closeWS does not close the socket but sends or queues the text
 * "end", so the recognized text can still come back through sendContent.
 */
#include "asr/zk_vesk_asr.h"

#include "core/common.h"
#include "core/service_config.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QWebSocket>

namespace {

constexpr quint16 kDefaultPort = 9355;
const char *const kFeature = "customer dictation";

} // namespace

ZKVeskASR::ZKVeskASR(QObject *parent) : QObject(parent), m_userId(QStringLiteral("unknown"))
{
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::Version13, nullptr);
    // The message limit bounds the sum of a message's fragments, the frame limit a single frame;
    // both are set to the same value.
    m_socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
    m_socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageBytes);
    connect(m_socket, &QWebSocket::connected, this, &ZKVeskASR::onWsConnected);
    connect(m_socket, &QWebSocket::disconnected, this, &ZKVeskASR::onWsDisconnected);
    connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, &ZKVeskASR::onWsError);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &ZKVeskASR::onWsTextMessageReceived);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &ZKVeskASR::onWsBinaryMessageReceived);
}

ZKVeskASR::~ZKVeskASR()
{
    // Keeps the close below from calling back into the handlers during destruction.
    m_socket->disconnect(this);
    m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    delete m_socket;
}

QString ZKVeskASR::makeToken(const QString &prefix, const QString &userId, const QString &sid)
{
    QByteArray digest = QCryptographicHash::hash((prefix + userId + sid).toUtf8(), QCryptographicHash::Md5);
    // A zero at index 5 keeps bytes 0 to 4, and one at index 0 gives an empty token. Bytes that
    // are not valid UTF-8 become replacement characters in the conversion below, so the token can
    // differ from the digest's own bytes.
    const int zero = digest.indexOf('\0');
    if (zero >= 0)
        digest.truncate(zero);
    return QString::fromUtf8(digest);
}

QString ZKVeskASR::makeUrl(const QString &hostAndPort, const QString &prefix, const QString &userId, qint64 ms)
{
    QString host;
    quint16 port = 0;
    if (!ServiceConfig::splitHostPort(hostAndPort, kDefaultPort, &host, &port))
        return QString();
    QUrl base;
    base.setScheme(QStringLiteral("ws"));
    base.setHost(host);
    base.setPort(port);
    base.setPath(QStringLiteral("/veskwsasr"));
    // User "unknown" at 5 ms gives "unknown-5". The same sid goes into the token and into its own
    // parameter, so it must be built once.
    const QString sid = userId + QLatin1Char('-') + QString::number(ms);
    // Each value percent-encoded as UTF-8: the raw digest may hold "&", "#", "+", "=" or "%".
    return base.toString(QUrl::FullyEncoded) + QStringLiteral("?lanid=0&userid=") + percentEncodedValue(userId)
           + QStringLiteral("&token=") + percentEncodedValue(makeToken(prefix, userId, sid))
           + QStringLiteral("&sid=") + percentEncodedValue(sid);
}

void ZKVeskASR::openWS()
{
    qDebug() << "ASR websocket open.";
    dropQueue("a new utterance began");
    // Cleared ahead of the configuration checks: if one of them returns, later audio must not be
    // queued for a connection that is not coming.
    m_connecting = false;
    const auto host = ServiceConfig::requireHost(QStringLiteral("customer/host"), kFeature);
    const auto prefix = ServiceConfig::require(QStringLiteral("customer/token_prefix"), kFeature);
    if (!host || !prefix)
        return;
    const qint64 ms = m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
    const QString url = makeUrl(*host, *prefix, m_userId, ms);
    if (url.isEmpty()) {
        qWarning() << "customer dictation: the service setting customer/host is not a host[:port]";
        return;
    }
    // Set before open(), so that a failure signalled from inside it still finds the flag and drops
    // the queue.
    m_connecting = true;
    m_socket->open(QUrl(url, QUrl::StrictMode));
}

void ZKVeskASR::closeWS()
{
    qDebug() << "ASR websocket close.";
    if (m_connecting) {
        // The end marker takes its place behind the audio already kept, which preserves the order
        // of the utterance.
        m_queue.append({true, QByteArray()});
        return;
    }
    sendEnd();
}

bool ZKVeskASR::sendEnd()
{
    // A text message, whereas the audio travels as binary messages.
    m_socket->sendTextMessage(QStringLiteral("end"));
    return m_socket->flush();
}

bool ZKVeskASR::sendAudio(const QByteArray &pcm)
{
    if (!m_connecting) {
        m_socket->sendBinaryMessage(pcm);
        return m_socket->flush();
    }
    m_queue.append({false, pcm});
    m_queuedBytes += pcm.size();
    bool dropped = false;
    // Entries leave from the front until the kept audio fits the bound; an end marker counts as
    // zero bytes.
    while (m_queuedBytes > kQueueLimitBytes && !m_queue.isEmpty()) {
        m_queuedBytes -= m_queue.takeFirst().pcm.size();
        dropped = true;
    }
    if (dropped && !m_overflowing) {
        qWarning() << "customer dictation: audio kept for the connection exceeds its bound; the oldest is dropped";
        m_overflowing = true;
    }
    // Here true means the audio was taken over for later, not that it was sent; the direct path
    // returns the result of flush().
    return true;
}

void ZKVeskASR::setUserId(const QString &id)
{
    // An empty id keeps the previous one. A change takes effect at the next openWS, because the
    // address is built there.
    if (!id.isEmpty())
        m_userId = id;
}

void ZKVeskASR::dropQueue(const char *why)
{
    if (!m_queue.isEmpty())
        qWarning().nospace() << "customer dictation: " << m_queue.size() << " kept messages dropped: " << why;
    m_queue.clear();
    m_queuedBytes = 0;
    m_overflowing = false;
}

void ZKVeskASR::onWsConnected()
{
    qDebug() << "ASR websocket connected.";
    m_connecting = false;
    // The members are emptied before anything is sent, so the loop works on a list of its own.
    const QList<Pending> queue = m_queue;
    m_queue.clear();
    m_queuedBytes = 0;
    m_overflowing = false;
    for (const Pending &p : queue) {
        if (p.end)
            sendEnd();
        else
            m_socket->sendBinaryMessage(p.pcm);
    }
    m_socket->flush();
}

void ZKVeskASR::onWsDisconnected()
{
    qDebug() << "ASR websocket disconnected.";
    if (m_socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        qWarning().nospace() << "customer dictation: a server message over " << kMaxIncomingMessageBytes
                             << " bytes was refused and the connection closed";
    // Still set means the opening did not succeed. Whichever of this handler and onWsError comes
    // first clears the flag, so the queue is dropped and logged once.
    if (m_connecting) {
        m_connecting = false;
        dropQueue("the connection failed");
    }
}

void ZKVeskASR::onWsError(QAbstractSocket::SocketError error)
{
    qDebug() << "ASR websocket error: " << error;
    if (m_connecting && m_socket->state() != QAbstractSocket::ConnectedState) {
        m_connecting = false;
        dropQueue("the connection failed");
    }
}

void ZKVeskASR::onWsTextMessageReceived(const QString &message)
{
    // The message carries what the user said: its size is logged, never its text.
    qDebug().noquote() << QStringLiteral("ASR websocket text message received: %1 characters").arg(message.size());
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    if (!object.contains(QStringLiteral("result")))
        return;
    // A result that is not a string reads as empty and goes on to the error check.
    const QString result = object.value(QStringLiteral("result")).toString();
    qDebug().noquote() << QStringLiteral("recognize the result: %1 characters").arg(result.size());
    if (!result.isEmpty()) {
        emit sendContent(result);
        return;
    }
    // A missing errCode reads as 0 and logs nothing. An error code is only logged; no signal tells
    // the receiver about it.
    const double errCode = object.value(QStringLiteral("errCode")).toDouble();
    if (errCode != 0) {
        qDebug() << "asr error code: " << errCode;
        qDebug() << "asr return code: " << object.value(QStringLiteral("AsrRetCode")).toDouble();
    }
}

void ZKVeskASR::onWsBinaryMessageReceived(const QByteArray &)
{
    qDebug() << "ASR websocket binary message received.";
}
