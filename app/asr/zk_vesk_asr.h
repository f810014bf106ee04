#pragma once
// Client of the customer's own dictation server, used for the AI key of devices routed to
// it. One utterance per connection: openWS at key press, the PCM as binary messages, "end"
// at release; every non-empty recognized text comes back as sendContent.
//
// The server speaks plain ws (it offers no TLS). Configuration (services.ini, read at every
// openWS, never logged): "customer/host" ("host" or "host:port", port 9355 when absent)
// and "customer/token_prefix". The address carries the token: it is never logged.
//
// Audio and "end" handed over while the socket is still connecting are kept (bounded, the
// oldest going first) and sent in order once it is connected; a new openWS drops what an
// earlier utterance left, and a connection that fails drops what was kept. GUI thread only.
//
// A server message over kMaxIncomingMessageBytes is refused (the socket closes the
// connection with code 1009). A server text carries what the user said: only its size is
// logged (every log line stays under 2 * kLoggedChars).

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QWebSocket;

class ZKVeskASR : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kQueueLimitBytes = 1920000; // 60 s of 16 kHz 16-bit mono PCM
    static constexpr quint64 kMaxIncomingMessageBytes = 64 * 1024; // a recognized sentence's JSON
    static constexpr int kLoggedChars = 200;

    explicit ZKVeskASR(QObject *parent = nullptr);
    ~ZKVeskASR() override;

    void openWS();
    void closeWS();
    void setUserId(const QString &id);
    QString userId() const { return m_userId; }

    // Milliseconds since the epoch for the sid; empty: the clock.
    void setClock(std::function<qint64()> msSinceEpoch) { m_clock = std::move(msSinceEpoch); }

    // The token the server recomputes: MD5 of prefix + user id + sid, the raw digest up to
    // its first zero byte read as UTF-8.
    static QString makeToken(const QString &prefix, const QString &userId, const QString &sid);
    // The address for a "host[:port]"; empty when the host is not one. Carries the token.
    static QString makeUrl(const QString &hostAndPort, const QString &prefix, const QString &userId, qint64 ms);

    int queuedMessages() const { return m_queue.size(); }

signals:
    void sendContent(QString content);

public slots:
    bool sendAudio(const QByteArray &pcm);

private slots:
    void onWsConnected();
    void onWsDisconnected();
    void onWsError(QAbstractSocket::SocketError error);
    void onWsTextMessageReceived(const QString &message);
    void onWsBinaryMessageReceived(const QByteArray &message);

private:
    struct Pending {
        bool end = false;
        QByteArray pcm;
    };
    void dropQueue(const char *why);
    bool sendEnd();

    QString m_userId;
    QWebSocket *m_socket = nullptr;
    std::function<qint64()> m_clock;
    bool m_connecting = false; // an openWS waits for its connection
    QList<Pending> m_queue;
    qint64 m_queuedBytes = 0;
    bool m_overflowing = false;
};
