#pragma once
// A loopback websocket server for fakes of the cloud services, on the thread that makes it:
// a QTcpServer that accepts plain or TLS connections, can hold each one back for a while (a
// slow connect), reads the HTTP upgrade request itself so a checker can refuse it with an
// HTTP status as a gateway would, and hands accepted ones to a QWebSocketServer
// (handleConnection). It keeps the websockets it hands out (accepted) and deletes those still
// there when it goes.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

#include <functional>

class QWebSocket;
class QWebSocketServer;

class LoopbackWsServer : public QTcpServer {
    Q_OBJECT
public:
    explicit LoopbackWsServer(QObject *parent = nullptr);
    ~LoopbackWsServer() override;

    // Plain websocket; with a certificate and key, TLS (wss).
    bool start(const QString &certificatePath = QString(), const QString &keyPath = QString());
    QString hostAndPort() const; // "127.0.0.1:PORT"

    // Before a connection's request is read (and, with TLS, before its handshake).
    void setHoldBackMs(int ms) { m_holdBackMs = ms; }
    // Given the raw request target ("/path?query"): an empty text accepts, anything else is
    // the reason to refuse with 401.
    void setRequestCheck(std::function<QString(const QByteArray &target)> check) { m_check = std::move(check); }

    int refusedRequests() const { return m_refused; }
    int failedTlsHandshakes() const { return m_tlsFailures; }

    // Splits a query into its pairs as a server does: "+" is a blank, %XX is decoded.
    static QList<QPair<QString, QString>> formDecode(const QByteArray &query);

signals:
    // A websocket that passed the check, with its raw request target.
    void accepted(QWebSocket *socket, const QByteArray &target);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void readRequest(QTcpSocket *socket);

    QWebSocketServer *m_ws = nullptr;
    bool m_tls = false;
    QSslCertificate m_certificate;
    QSslKey m_key;
    int m_holdBackMs = 0;
    std::function<QString(const QByteArray &)> m_check;
    int m_refused = 0;
    int m_tlsFailures = 0;
    QList<QPair<quint16, QByteArray>> m_targets; // client port -> target, until accepted
    QList<QPointer<QWebSocket>> m_accepted;
};
