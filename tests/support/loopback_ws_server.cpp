/*
 * Screens each connection's upgrade request before the websocket library sees it. An accepted
 * socket waits out the hold-back, does its TLS handshake if there is one, and has its request head
 * peeked at until complete. A refused one gets a 401, while a passed one goes to m_ws with its
 * bytes still unread. The raw target travels separately through m_targets, matched by client port
 * when m_ws reports the finished websocket.
 */
#include "loopback_ws_server.h"

#include <QFile>
#include <QHostAddress>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {
constexpr int kRequestCap = 16384;
}

LoopbackWsServer::LoopbackWsServer(QObject *parent) : QTcpServer(parent)
{
    m_ws = new QWebSocketServer(QStringLiteral("loopback fake"), QWebSocketServer::NonSecureMode, this);
    connect(m_ws, &QWebSocketServer::newConnection, this, [this] {
        while (m_ws->hasPendingConnections()) {
            QWebSocket *socket = m_ws->nextPendingConnection();
            m_accepted.append(socket);
            QByteArray target;
            for (int i = 0; i < m_targets.size(); ++i) {
                // The websocket is a different object from the TCP socket, and the client's port
                // is what both share. Taking the entry out keeps an old target from matching a
                // later connection that reuses the port.
                if (m_targets[i].first == socket->peerPort()) {
                    target = m_targets.takeAt(i).second;
                    break;
                }
            }
            emit accepted(socket, target);
        }
    });
}

// A websocket the test has already deleted left a null QPointer here, and deleting null does
// nothing.
LoopbackWsServer::~LoopbackWsServer()
{
    // Before the connections they took over (children of this server) go.
    for (const QPointer<QWebSocket> &socket : qAsConst(m_accepted))
        delete socket.data();
}

// An empty certificate path selects plain TCP. With TLS, unreadable files or a key that is not EC
// return false before listening starts.
bool LoopbackWsServer::start(const QString &certificatePath, const QString &keyPath)
{
    m_tls = !certificatePath.isEmpty();
    if (m_tls) {
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificatePath);
        QFile key(keyPath);
        if (certificates.isEmpty() || !key.open(QIODevice::ReadOnly))
            return false;
        m_certificate = certificates.front();
        m_key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem); // the test CA issues EC keys
        if (m_key.isNull())
            return false;
    }
    return listen(QHostAddress::LocalHost, 0);
}

QString LoopbackWsServer::hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(serverPort()); }

void LoopbackWsServer::incomingConnection(qintptr descriptor)
{
    const bool tls = m_tls;
    QTcpSocket *socket = tls ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    auto begin = [this, socket, tls] {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        // Data may have arrived during the hold-back, before readyRead was connected, so a plain
        // socket is read at once; if the head is incomplete, the signal brings it back here.
        if (!tls)
            return readRequest(socket);
        auto *ssl = static_cast<QSslSocket *>(socket);
        ssl->setLocalCertificate(m_certificate);
        ssl->setPrivateKey(m_key);
        ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
        connect(ssl, &QSslSocket::disconnected, this, [this, ssl] {
            if (!ssl->isEncrypted() && !ssl->property("counted").toBool()) {
                ssl->setProperty("counted", true);
                ++m_tlsFailures;
            }
        });
        ssl->startServerEncryption();
    };
    // The socket is the timer's context, so a connection deleted during the wait never reaches
    // begin.
    if (m_holdBackMs > 0)
        QTimer::singleShot(m_holdBackMs, socket, begin);
    else
        begin();
}

void LoopbackWsServer::readRequest(QTcpSocket *socket)
{
    // Peeking leaves the request in the socket for m_ws to parse itself. Each call therefore
    // starts again from the first byte, and a head with no end within kRequestCap bytes is
    // aborted.
    const QByteArray head = socket->peek(kRequestCap);
    const int end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() >= kRequestCap)
            socket->abort();
        return;
    }
    // From here the socket is refused or handed over; later data must not run this check again.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QByteArray target = requestLine.size() == 3 ? requestLine[1] : QByteArray();
    const QString refusal = target.isEmpty() ? QStringLiteral("no request line") : m_check ? m_check(target) : QString();
    if (!refusal.isEmpty()) {
        ++m_refused;
        socket->write("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    // Stored before the handover, so the target is there whenever newConnection fires.
    m_targets.append({socket->peerPort(), target});
    m_ws->handleConnection(socket);
}

// Order and repeated names are kept: "a=1&a=2&b" gives (a,1), (a,2) and (b, empty). Only the first
// "=" separates, so "k=x=y" has the value "x=y".
QList<QPair<QString, QString>> LoopbackWsServer::formDecode(const QByteArray &query)
{
    QList<QPair<QString, QString>> pairs;
    for (QByteArray pair : query.split('&')) {
        pair.replace('+', ' ');
        const int eq = pair.indexOf('=');
        const QByteArray key = eq < 0 ? pair : pair.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        pairs.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return pairs;
}
