/*
 * Takes a TLS connection from accept to an answered request. A socket's entry in m_buffers marks
 * it as live: it is added at accept, gathers bytes over as many readyRead signals as the request
 * needs, and goes when the connection ends, after which late signals are ignored. A complete
 * request is recorded, given to the responder, then answered at once or kept in m_held until
 * releaseHeld(). Accepting and reading run from the event loop, so a test must let it spin.
 */
#include "loopback_https_server.h"

#include <QFile>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// "+" is replaced before %XX is decoded, so "a%2Bb+c" becomes "a+b c"; the other way round the
// encoded plus would turn into a space too.
QString formDecode(QByteArray text)
{
    text.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}
} // namespace

// An unreadable file, or a key that is not EC, leaves a null certificate or key, which isUsable()
// reports; the constructor itself does not fail.
LoopbackHttpsServer::LoopbackHttpsServer(const QString &certificatePath, const QString &keyPath, QObject *parent)
    : QTcpServer(parent),
      m_certificate(readAll(certificatePath), QSsl::Pem),
      m_key(readAll(keyPath), QSsl::Ec, QSsl::Pem),
      m_responder([](const Request &) { return Response{200, QByteArrayLiteral("{}")}; })
{
    m_clock.start();
}

bool LoopbackHttpsServer::start(quint16 port) { return listen(QHostAddress::LocalHost, port); }

QString LoopbackHttpsServer::origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()); }

void LoopbackHttpsServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QSslSocket::encrypted, socket, [socket] { socket->setProperty("handshaken", true); });
    // A client that refuses the certificate closes the connection, sometimes with an alert.
    auto finish = [this, socket] {
        // One connection can raise both errorOccurred and disconnected. The first call removes the
        // entry, so the second neither counts the handshake again nor schedules another deletion.
        if (!m_buffers.contains(socket))
            return;
        if (!socket->property("handshaken").toBool())
            ++m_failedHandshakes;
        m_buffers.remove(socket);
        socket->deleteLater();
    };
    connect(socket, &QSslSocket::disconnected, this, finish);
    connect(socket, &QAbstractSocket::errorOccurred, this, finish);
    m_buffers.insert(socket, QByteArray());
    socket->startServerEncryption();
}

void LoopbackHttpsServer::readFrom(QSslSocket *socket)
{
    if (!m_buffers.contains(socket))
        return;
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    QMap<QByteArray, QByteArray> headers;
    const QList<QByteArray> headerLines = buffer.left(headerEnd).split('\n');
    for (int i = 1; i < headerLines.size(); ++i) {
        const QByteArray line = headerLines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // Without a Content-Length the value is empty and converts to 0, so the request is complete at
    // the end of its headers.
    const int bodyLength = headers.value("content-length").toInt();
    if (buffer.size() - (headerEnd + 4) < bodyLength)
        return; // the rest of the body is still coming
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    Request request;
    request.headers = headers;
    request.body = buffer.mid(headerEnd + 4, bodyLength);
    buffer.clear();
    request.atMs = m_clock.elapsed();
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    const int question = request.target.indexOf('?');
    request.path = QString::fromUtf8(QByteArray::fromPercentEncoding(question < 0 ? request.target : request.target.left(question)));
    if (question >= 0) {
        // Pairs are split while still encoded, so a %26 or %3D inside a value does not cut it:
        // "sn=a%2Bb&x" gives sn="a+b" and an empty x. A repeated name keeps its last value.
        for (const QByteArray &pair : request.target.mid(question + 1).split('&')) {
            const int eq = pair.indexOf('=');
            request.query.insert(formDecode(eq < 0 ? pair : pair.left(eq)), eq < 0 ? QString() : formDecode(pair.mid(eq + 1)));
        }
    }
    m_requests.append(request);

    const Response response = m_responder(request);
    if (response.held)
        m_held.append({socket, response});
    else
        answer(socket, response);
    emit requestReceived();
}

void LoopbackHttpsServer::releaseHeld()
{
    // The list is emptied before anything is sent, so an answer held meanwhile waits for the next
    // call. The QPointer is null for a socket already deleted.
    for (const auto &held : std::exchange(m_held, {}))
        if (held.first)
            answer(held.first, held.second);
}

void LoopbackHttpsServer::answer(QSslSocket *socket, const Response &response)
{
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonOf(response.status) + "\r\n";
    answer += "Content-Type: " + response.contentType + "\r\n";
    if (response.sendLength)
        answer += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    answer += "Connection: close\r\n" + response.headers + "\r\n";
    if (response.stallAfter >= 0) {
        // The connection stays open and silent until the client gives up.
        socket->write(answer + response.body.left(response.stallAfter));
    } else if (response.dripMs > 0) {
        socket->write(answer);
        auto *drip = new QTimer(socket);
        // The lambda owns a copy of the body because the response is gone by the first tick. With
        // 3 bytes and dripMs 50, bytes go at about 50, 100 and 150 ms and the close follows at
        // 200. The timer is the socket's child and ends with it.
        connect(drip, &QTimer::timeout, socket, [socket, drip, body = response.body, sent = 0]() mutable {
            if (sent < body.size())
                socket->write(body.mid(sent++, 1));
            else {
                drip->stop();
                socket->disconnectFromHost();
            }
        });
        drip->start(response.dripMs);
    } else {
        // Content-Length still states the full body, so a 10-byte body with cutAfter 4 announces
        // 10 and delivers 4. disconnectFromHost() sends what is already written before it closes.
        socket->write(answer + (response.cutAfter >= 0 ? response.body.left(response.cutAfter) : response.body));
        socket->disconnectFromHost();
    }
}
