#pragma once
// A small HTTPS server on 127.0.0.1: it records each request (method, path, form-decoded
// query, headers, body, arrival time) and answers it with what the test's responder
// returns, then closes the connection. TLS uses a certificate the
// test supplies (see TestCa).

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

#include <functional>

class QSslSocket;

class LoopbackHttpsServer : public QTcpServer {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;            // as sent, e.g. "/api/x?sn=a%2Bb"
        QString path;                 // percent-decoded
        QMap<QString, QString> query; // decoded as a form: "+" is a space, then %XX
        qint64 atMs = 0;              // since the server was made
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;              // by Content-Length
    };
    struct Response {
        Response(int status = 200, QByteArray body = {}, QByteArray headers = {}, int dripMs = 0)
            : status(status), body(std::move(body)), headers(std::move(headers)), dripMs(dripMs) {}
        int status;
        QByteArray body;
        QByteArray headers; // more header lines, each ending in "\r\n"
        int dripMs;         // > 0: the body goes out one byte per dripMs
        QByteArray contentType = "application/json";
        bool sendLength = true; // Content-Length; without it the body ends when the connection closes
        int cutAfter = -1;      // >= 0: send only this many body bytes, then close
        int stallAfter = -1;    // >= 0: send only this many body bytes, then keep the connection silent
        bool held = false;      // nothing is sent until releaseHeld()
    };
    using Responder = std::function<Response(const Request &)>;

    LoopbackHttpsServer(const QString &certificatePath, const QString &keyPath, QObject *parent = nullptr);

    bool isUsable() const { return !m_certificate.isNull() && !m_key.isNull(); }
    // Listens on 127.0.0.1; port 0 picks a free one.
    bool start(quint16 port = 0);
    QString origin() const; // "https://127.0.0.1:<port>"

    void setResponder(Responder responder) { m_responder = std::move(responder); }
    QList<Request> requests() const { return m_requests; }
    // Sends the held answers (those of connections still open).
    void releaseHeld();
    int heldCount() const { return m_held.size(); }
    qint64 elapsedMs() const { return m_clock.elapsed(); }
    // Connections whose TLS handshake did not complete.
    int failedHandshakes() const { return m_failedHandshakes; }

signals:
    void requestReceived();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void readFrom(QSslSocket *socket);
    void answer(QSslSocket *socket, const Response &response);

    QSslCertificate m_certificate;
    QSslKey m_key;
    Responder m_responder;
    QList<Request> m_requests;
    QHash<QSslSocket *, QByteArray> m_buffers;
    QElapsedTimer m_clock;
    int m_failedHandshakes = 0;
    QList<QPair<QPointer<QSslSocket>, Response>> m_held;
};
