/*
 * Plays the server's part of a dictation exchange on the Qt event loop. A handshake goes through
 * check, which recomputes the token and returns an error text or nothing; an accepted socket then
 * gets a record in m_connections, which its signal handlers fill until it disconnects. The text
 * "end" triggers the scripted replies. Problems from the handshake and from later messages collect
 * in m_errors for the test to read.
 */
#include "fake_customer_server.h"

#include "loopback_ws_server.h"

#include "core/service_config.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSettings>
#include <QWebSocket>

#include <openssl/evp.h>

// Joins the frames in order of arrival, so a test can compare the audio without regard to how it
// was split.
QByteArray FakeCustomerServer::Connection::audio() const
{
    QByteArray all;
    for (const QByteArray &frame : frames)
        all += frame;
    return all;
}

FakeCustomerServer::FakeCustomerServer(const QString &tokenPrefix, QObject *parent)
    : QObject(parent), m_prefix(tokenPrefix)
{
    // The check and the accept handler are in place before start, so the first client is already
    // checked and recorded.
    m_server = new LoopbackWsServer(this);
    m_server->setRequestCheck([this](const QByteArray &target) { return check(target); });
    connect(m_server, &LoopbackWsServer::accepted, this, &FakeCustomerServer::onAccepted);
    m_server->start();
}

FakeCustomerServer::~FakeCustomerServer()
{
    // Detaches the handlers while the records and errors they write to still exist.
    for (QWebSocket *socket : m_sockets)
        socket->disconnect(this);
}

QString FakeCustomerServer::hostAndPort() const { return m_server->hostAndPort(); }

void FakeCustomerServer::setHoldBackMs(int ms) { m_server->setHoldBackMs(ms); }

QString FakeCustomerServer::expectedToken(const QString &prefix, const QString &userId, const QString &sid)
{
    const QByteArray in = (prefix + userId + sid).toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(in.constData(), size_t(in.size()), digest, &length, EVP_md5(), nullptr);
    QByteArray raw(reinterpret_cast<const char *>(digest), int(length));
    // A digest with a zero at index 5 leaves 5 of its 16 bytes, and one that starts with zero
    // gives an empty token.
    if (raw.indexOf('\0') >= 0)
        raw.truncate(raw.indexOf('\0'));
    return QString::fromUtf8(raw);
}

void FakeCustomerServer::writeServiceConfig() const
{
    QSettings s(ServiceConfig::filePath(), QSettings::IniFormat);
    s.setValue(QStringLiteral("customer/host"), hostAndPort());
    s.setValue(QStringLiteral("customer/token_prefix"), m_prefix);
    s.sync();
}

QString FakeCustomerServer::check(const QByteArray &target)
{
    const int question = target.indexOf('?');
    const auto query = LoopbackWsServer::formDecode(question < 0 ? QByteArray() : target.mid(question + 1));
    QStringList keys;
    for (const auto &pair : query)
        keys << pair.first;
    QString error;
    // The first group is greedy, so a user id may contain dashes: "a-b-1700" splits into "a-b" and
    // "1700".
    static const QRegularExpression sidForm(QStringLiteral("^(.*)-(\\d+)$"));
    const QRegularExpressionMatch sid = query.size() == 4 ? sidForm.match(query[3].second) : QRegularExpressionMatch();
    if (target.left(question) != "/veskwsasr")
        error = "path is not /veskwsasr";
    else if (keys != QStringList{"lanid", "userid", "token", "sid"})
        error = "query keys are " + keys.join(',');
    else if (query[0].second != "0")
        error = "lanid is not 0";
    else if (!sid.hasMatch() || sid.captured(1) != query[1].second)
        error = "sid is not the user id and a time: " + query[3].second;
    else if (qAbs(sid.captured(2).toLongLong() - QDateTime::currentMSecsSinceEpoch()) > 60000)
        error = "sid time is not near now: " + sid.captured(2);
    else if (query[2].second != expectedToken(m_prefix, query[1].second, query[3].second))
        error = "token does not match for sid " + query[3].second;
    if (!error.isEmpty())
        m_errors << error;
    return error;
}

void FakeCustomerServer::onAccepted(QWebSocket *socket, const QByteArray &target)
{
    // The handlers capture the index, not a reference, because a later push_back can move the
    // records.
    const size_t index = m_connections.size();
    const auto query = LoopbackWsServer::formDecode(target.mid(target.indexOf('?') + 1));
    Connection record;
    record.userId = query.value(1).second;
    record.token = query.value(2).second;
    record.sid = query.value(3).second;
    m_connections.push_back(record);
    m_sockets.push_back(socket);
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, index](const QByteArray &frame) {
        Connection &c = m_connections[index];
        // Set before the frame is stored, and it stays set once a frame has followed an "end".
        c.audioAfterEnd = c.audioAfterEnd || c.ends > 0;
        c.frames << frame;
    });
    connect(socket, &QWebSocket::disconnected, this, [this, index] { m_connections[index].closed = true; });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, index, socket](const QString &text) {
        if (text != QLatin1String("end")) {
            m_errors << "unexpected text message: " + text;
            return;
        }
        ++m_connections[index].ends;
        for (const Reply &reply : m_replies) {
            if (reply.binary.isEmpty())
                socket->sendTextMessage(reply.text);
            else
                socket->sendBinaryMessage(reply.binary);
        }
    });
}
