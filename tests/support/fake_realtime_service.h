#pragma once
// A loopback fake of the XF realtime transcription service: a wss server (certificate from
// the test CA) on the test thread that checks the signed address as the service does and
// plays a script per connection.
//
// At the handshake it form-decodes the query and checks the keys in order (appid, ts,
// signa, lang, transType, transStrategy, targetLang[, roleType]), the application id, a ts
// within five minutes of now, signa recomputed with OpenSSL from the test key, and the
// expected languages and roles; anything wrong is refused with HTTP 401 and listed in
// errors. Accepted connections record every binary frame and the end message.
//
// Typical use:
//   FakeRealtimeService service({"0a1b2c3d", key}, cert.certificatePath, cert.keyPath);
//   service.setScripts({{FakeRealtimeService::ConfirmAtOnce, {...}}});
//   service.writeServiceConfig();   // meeting/host, meeting/api_key, dictation/app_id

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class LoopbackWsServer;
class QWebSocket;

class FakeRealtimeService : public QObject {
    Q_OBJECT
public:
    struct Credentials {
        QString appId;
        QString apiKey;
    };
    enum Confirm { ConfirmAtOnce, ConfirmLate, ConfirmNever };
    // afterFrame: the 0-based audio frame after which the action runs; OnConfirm right
    // after the confirmation (or the opening, without one); OnEnd after the end message.
    enum { OnConfirm = -1, OnEnd = -2 };
    struct Action {
        enum Kind { Send, Close };
        int afterFrame = OnEnd;
        Kind kind = Send;
        QString text;
    };
    struct Script {
        Confirm confirm = ConfirmAtOnce;
        std::vector<Action> actions;
        int confirmDelayMs = 300; // ConfirmLate
    };
    struct Connection {
        QByteArray target;
        QList<QPair<QString, QString>> query; // form-decoded, in order
        QList<QByteArray> frames;             // audio frames, the end message not included
        int endMessages = 0;
        bool confirmed = false;
        bool ended = false;
        QByteArray audio() const;
    };

    FakeRealtimeService(const Credentials &credentials, const QString &certificatePath, const QString &keyPath,
                        QObject *parent = nullptr);
    ~FakeRealtimeService() override;

    bool isListening() const;
    QString hostAndPort() const;

    void setScripts(const std::vector<Script> &scripts); // per connection; the last repeats
    void setExpectedSettings(const QString &lang, const QString &targetLang, bool roles);
    void setRefuseAll(bool refuse) { m_refuseAll = refuse; }

    const std::vector<Connection> &connections() const { return m_connections; }
    QList<qint64> attemptTimesMs() const { return m_attempts; } // every request, refused ones too
    QStringList errors() const { return m_errors; }
    int refusedRequests() const;
    int failedTlsHandshakes() const;
    int openConnections() const;

    static QString startedReply() { return QStringLiteral("{\"action\":\"started\",\"code\":\"0\",\"desc\":\"success\"}"); }
    static QByteArray endMessage() { return QByteArrayLiteral("{\"end\": true}"); }

    void writeServiceConfig() const;

private:
    QString check(const QByteArray &target);
    void onAccepted(QWebSocket *socket, const QByteArray &target);
    void runActions(size_t index, int afterFrame);

    Credentials m_credentials;
    LoopbackWsServer *m_server = nullptr;
    std::vector<Script> m_scripts;
    QString m_lang = QStringLiteral("cn");
    QString m_targetLang = QStringLiteral("en");
    bool m_roles = true;
    bool m_refuseAll = false;
    std::vector<Connection> m_connections;
    std::vector<QWebSocket *> m_sockets;
    QList<qint64> m_attempts;
    QStringList m_errors;
    QElapsedTimer m_clock;
};
