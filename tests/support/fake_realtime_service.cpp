/*
 * Plays the service's side of a transcription connection for a client under test. Each request
 * target goes through check(), whose empty result lets it in; onAccepted() then appends a record
 * and its socket at the same index and wires up the handlers. From there signals drive everything:
 * incoming frames are recorded, and runActions() sends or closes wherever the script names that
 * moment. Protocol slips by the client do not stop the exchange but collect in m_errors for the
 * test to read.
 */
#include "fake_realtime_service.h"

#include "loopback_ws_server.h"

#include "core/service_config.h"

#include <QDateTime>
#include <QSettings>
#include <QTimer>
#include <QWebSocket>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md5.h>

namespace {

QByteArray md5Hex(const QByteArray &in)
{
    unsigned char digest[MD5_DIGEST_LENGTH];
    unsigned int length = 0;
    EVP_Digest(in.constData(), size_t(in.size()), digest, &length, EVP_md5(), nullptr);
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

// Base64 of the raw 20-byte SHA-1 HMAC, not of its hex form.
QByteArray hmacSha1Base64(const QByteArray &key, const QByteArray &message)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.constData(), key.size(), reinterpret_cast<const unsigned char *>(message.constData()),
         size_t(message.size()), digest, &length);
    unsigned char out[64] = {};
    // 20 digest bytes encode to 28 characters plus the terminating NUL that EVP_EncodeBlock
    // writes, so 29 of the 64 bytes are used; n leaves out the NUL.
    const int n = EVP_EncodeBlock(out, digest, int(length));
    return QByteArray(reinterpret_cast<const char *>(out), n);
}

} // namespace

QByteArray FakeRealtimeService::Connection::audio() const
{
    QByteArray all;
    for (const QByteArray &frame : frames)
        all += frame;
    return all;
}

// The clock, the request check and the accepted connection are in place before start(), so the
// first request already finds them. Attempt times count from here.
FakeRealtimeService::FakeRealtimeService(const Credentials &credentials, const QString &certificatePath,
                                         const QString &keyPath, QObject *parent)
    : QObject(parent), m_credentials(credentials)
{
    m_clock.start();
    m_server = new LoopbackWsServer(this);
    m_server->setRequestCheck([this](const QByteArray &target) { return check(target); });
    connect(m_server, &LoopbackWsServer::accepted, this, &FakeRealtimeService::onAccepted);
    m_server->start(certificatePath, keyPath);
}

// The socket handlers index m_connections and m_errors, so they are cut off before those members
// are destroyed.
FakeRealtimeService::~FakeRealtimeService()
{
    for (QWebSocket *socket : m_sockets)
        socket->disconnect(this);
}

bool FakeRealtimeService::isListening() const { return m_server->isListening(); }

QString FakeRealtimeService::hostAndPort() const { return m_server->hostAndPort(); }

void FakeRealtimeService::setScripts(const std::vector<Script> &scripts) { m_scripts = scripts; }

// With roles false, check() also refuses a request that still carries roleType, because the key
// list must match exactly.
void FakeRealtimeService::setExpectedSettings(const QString &lang, const QString &targetLang, bool roles)
{
    m_lang = lang;
    m_targetLang = targetLang;
    m_roles = roles;
}

int FakeRealtimeService::refusedRequests() const { return m_server->refusedRequests(); }

int FakeRealtimeService::failedTlsHandshakes() const { return m_server->failedTlsHandshakes(); }

int FakeRealtimeService::openConnections() const
{
    int open = 0;
    for (const Connection &c : m_connections)
        open += c.ended ? 0 : 1;
    return open;
}

void FakeRealtimeService::writeServiceConfig() const
{
    QSettings s(ServiceConfig::filePath(), QSettings::IniFormat);
    s.setValue(QStringLiteral("meeting/host"), hostAndPort());
    s.setValue(QStringLiteral("meeting/api_key"), m_credentials.apiKey);
    s.setValue(QStringLiteral("dictation/app_id"), m_credentials.appId);
    s.sync();
}

// The service's gateway: an empty text accepts the request.
QString FakeRealtimeService::check(const QByteArray &target)
{
    // Logged before any check, so refused requests count as attempts too.
    m_attempts << m_clock.elapsed();
    QString error;
    const int question = target.indexOf('?');
    QStringList expectedKeys = {"appid", "ts", "signa", "lang", "transType", "transStrategy", "targetLang"};
    if (m_roles)
        expectedKeys << "roleType";
    const auto query = LoopbackWsServer::formDecode(question < 0 ? QByteArray() : target.mid(question + 1));
    QStringList keys;
    for (const auto &pair : query)
        keys << pair.first;
    auto value = [&](const QString &key) {
        // The first pair with the key wins; a missing key gives an empty string, which
        // toLongLong() reads as 0.
        for (const auto &pair : query)
            if (pair.first == key)
                return pair.second;
        return QString();
    };
    const QString ts = value("ts");
    // The chain stops at the first mismatch, so a request adds at most one error. Comparing whole
    // key lists catches missing, extra, repeated and reordered keys, and lets the later branches
    // rely on each key being there once.
    if (target.left(question) != "/v1/ws")
        error = "path is not /v1/ws";
    else if (keys != expectedKeys)
        error = "query keys are " + keys.join(',');
    else if (value("appid") != m_credentials.appId)
        error = "wrong appid";
    else if (qAbs(ts.toLongLong() - QDateTime::currentSecsSinceEpoch()) > 300)
        error = "ts is not within five minutes: " + ts;
    else if (value("signa").toLatin1()
             != hmacSha1Base64(m_credentials.apiKey.toUtf8(), md5Hex((m_credentials.appId + ts).toUtf8())))
        error = "signature does not match for ts " + ts + ": " + value("signa");
    else if (value("lang") != m_lang || value("targetLang") != m_targetLang)
        error = "languages are " + value("lang") + "/" + value("targetLang");
    else if (value("transType") != "normal" || value("transStrategy") != "2")
        error = "translation keys are wrong";
    else if (m_roles && value("roleType") != "2")
        error = "roleType is not 2";
    // A scripted refusal is not the client's mistake, so it stays out of m_errors; a malformed
    // request is still listed while everything is being refused.
    if (!error.isEmpty())
        m_errors << error;
    else if (m_refuseAll)
        return QStringLiteral("refused by the script");
    return error;
}

void FakeRealtimeService::onAccepted(QWebSocket *socket, const QByteArray &target)
{
    // Handlers capture this index rather than a reference, since a later push_back may move the
    // records. Entries are never removed, so it stays valid and matches m_sockets.
    const size_t index = m_connections.size();
    Connection record;
    record.target = target;
    const int question = target.indexOf('?');
    record.query = LoopbackWsServer::formDecode(target.mid(question + 1));
    m_connections.push_back(record);
    m_sockets.push_back(socket);
    // The last script repeats: with two scripts, connections 0, 1, 2 get scripts 0, 1, 1. The
    // empty case is tested first because size() - 1 would wrap around.
    const Script script = m_scripts.empty() ? Script() : m_scripts[std::min(index, m_scripts.size() - 1)];

    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, index](const QByteArray &frame) {
        Connection &c = m_connections[index];
        // Only these exact bytes count as the end; the same JSON spaced differently would be
        // recorded as audio.
        if (frame == endMessage()) {
            if (++c.endMessages > 1)
                m_errors << QStringLiteral("a second end message on connection %1").arg(index);
            runActions(index, OnEnd);
            return;
        }
        if (c.endMessages > 0)
            m_errors << QStringLiteral("audio after the end message on connection %1").arg(index);
        if (!c.confirmed)
            m_errors << QStringLiteral("audio before the confirmation on connection %1").arg(index);
        c.frames << frame;
        // The frame is stored first, so the third one runs the actions with afterFrame 2.
        runActions(index, c.frames.size() - 1);
    });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this](const QString &) { m_errors << QStringLiteral("a text message from the client"); });
    connect(socket, &QWebSocket::disconnected, this, [this, index] { m_connections[index].ended = true; });

    // The client may have left before a late confirmation fires. The started reply goes out before
    // the OnConfirm actions, so the client sees it ahead of any scripted text.
    auto confirm = [this, index] {
        if (m_connections[index].ended)
            return;
        m_connections[index].confirmed = true;
        m_sockets[index]->sendTextMessage(startedReply());
        runActions(index, OnConfirm);
    };
    if (script.confirm == ConfirmAtOnce)
        confirm();
    else if (script.confirm == ConfirmNever)
        runActions(index, OnConfirm);
    else if (script.confirm == ConfirmLate)
        QTimer::singleShot(script.confirmDelayMs, this, confirm);
}

void FakeRealtimeService::runActions(size_t index, int afterFrame)
{
    // Looked up again on each call, so setScripts() during a connection changes its later actions
    // but not its confirmation mode. The copy keeps the loop independent of m_scripts.
    const Script script = m_scripts.empty() ? Script() : m_scripts[std::min(index, m_scripts.size() - 1)];
    QWebSocket *socket = m_sockets[index];
    for (const Action &action : script.actions) {
        if (action.afterFrame != afterFrame)
            continue;
        if (action.kind == Action::Send)
            socket->sendTextMessage(action.text);
        else
            socket->close(QWebSocketProtocol::CloseCodeNormal);
    }
}
