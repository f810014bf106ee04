#pragma once
// A loopback fake of the customer's dictation server: a plain websocket server on the test
// thread (LoopbackWsServer, which can hold a connection back to make a slow connect).
//
// At the handshake it checks the path "/veskwsasr", the query keys in order (lanid=0,
// userid, token, sid; form-decoded, as a server does), a sid of the user id, "-" and
// milliseconds within a minute of now, and the token recomputed with OpenSSL from its test
// prefix in the raw-digest form; anything else is refused with HTTP 401 and listed in
// errors. It records the binary frames and "end" of every connection and, after "end",
// sends its scripted replies.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class LoopbackWsServer;
class QWebSocket;

class FakeCustomerServer : public QObject {
    Q_OBJECT
public:
    struct Reply {
        QString text;      // a text message, unless binary
        QByteArray binary; // a binary message when not empty
    };
    struct Connection {
        QString userId;
        QString sid;
        QString token;
        QList<QByteArray> frames;
        int ends = 0;
        bool audioAfterEnd = false;
        bool closed = false; // the connection has ended
        QByteArray audio() const;
    };

    explicit FakeCustomerServer(const QString &tokenPrefix, QObject *parent = nullptr);
    ~FakeCustomerServer() override;

    QString hostAndPort() const;
    void setHoldBackMs(int ms);
    void setReplies(const QList<Reply> &replies) { m_replies = replies; }

    const std::vector<Connection> &connections() const { return m_connections; }
    QStringList errors() const { return m_errors; }

    // The token as the server computes it: MD5 of prefix + user id + sid, the raw digest up
    // to its first zero byte read as UTF-8.
    static QString expectedToken(const QString &prefix, const QString &userId, const QString &sid);

    void writeServiceConfig() const; // customer/host, customer/token_prefix

private:
    QString check(const QByteArray &target);
    void onAccepted(QWebSocket *socket, const QByteArray &target);

    QString m_prefix;
    LoopbackWsServer *m_server = nullptr;
    QList<Reply> m_replies;
    std::vector<Connection> m_connections;
    std::vector<QWebSocket *> m_sockets;
    QStringList m_errors;
};
