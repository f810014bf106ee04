#pragma once
// A loopback fake of the XF streaming dictation service: a TLS websocket server (on its own
// thread, so the test thread may block) that checks what a real service checks and plays
// a script of replies. Clients reach it through a small TCP relay that can hold a
// connection back, which makes a slow handshake without blocking the server.
//
// It checks, per connection: the request target "/v2/iat?authorization=…&date=…&host=…"
// (order, percent-encoding of the date, the bare host), the signature recomputed with
// OpenSSL from the test secret, a date within five minutes of now; then the frames: a
// first frame of status 0 with "common"/"business", then status 1 frames with "data"
// only, and exactly one last frame of status 2 with empty audio. A bad signature is
// refused with HTTP 401, as the service does. Every deviation is listed in errors.
//
// Typical use:
//   TestCa ca(dir); auto cert = ca.issueServerCertificate("service", "IP:127.0.0.1");
//   FakeDictationService service({"appid", "key", "secret"}, cert.certificatePath, cert.keyPath);
//   service.setScripts({script});          // per connection, the last one repeats
//   write "dictation/host" = service.hostAndPort() into services.ini, and
//   qputenv("SSL_CERT_FILE", ca.certificatePath()) so the client trusts the test CA.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

struct DictationTestCredentials {
    QString appId;
    QString apiKey;
    QString apiSecret;
};

class FakeDictationService {
public:
    // What the service does, and when. afterFrame: the 0-based index of the audio frame
    // after which the action runs; OnOpen right after the handshake; OnLastFrame after the
    // status-2 frame, whatever its index.
    enum { OnOpen = -1, OnLastFrame = -2 };
    struct Action {
        // SendUnchecked: payload as a text frame written past the library's checks (a text
        // that is not UTF-8, say; at most 125 bytes).
        enum Kind { Send, Close, Abort, SendUnchecked };
        int afterFrame = OnLastFrame;
        Kind kind = Send;
        std::string payload; // Send: the text message
        int delayMs = 0;     // before the action (the service does nothing else meanwhile)
    };
    struct Script {
        int handshakeDelayMs = 0; // before the connection reaches the server (in accept order)
        bool held = false;        // the connection reaches the server only at releaseHeldConnections()
        std::vector<Action> actions;
    };

    struct Connection {
        std::string resource;    // the raw request target
        QString host;            // the "host" query value
        QString language, accent;
        QJsonObject business;    // of the first frame
        QString appId;           // of the first frame
        std::vector<int> frameStatuses;
        std::vector<int> audioSizes; // decoded PCM bytes per frame
        QByteArray audio;            // all PCM received, in order
        bool lastFrameSeen = false;
        bool closedByService = false; // a Close action ran
        bool closedByClient = false;  // the client sent the first close frame
        int closeCodeFromClient = 0;  // the code of the client's close frame
        bool ended = false;          // closed or aborted, by either side
    };

    FakeDictationService(const DictationTestCredentials &credentials, const QString &certificatePath,
                         const QString &keyPath, const QString &expectedHost = QStringLiteral("127.0.0.1"));
    ~FakeDictationService();
    FakeDictationService(const FakeDictationService &) = delete;
    FakeDictationService &operator=(const FakeDictationService &) = delete;

    bool isListening() const;
    quint16 port() const;
    QString hostAndPort() const; // "127.0.0.1:PORT"

    void setScripts(const std::vector<Script> &scripts);
    // Lets the held connections (and any held one accepted later) reach the server.
    void releaseHeldConnections();

    std::vector<Connection> connections() const;
    int connectionCount() const;
    QStringList errors() const;          // protocol or signature deviations
    int failedHandshakes() const;        // TLS or websocket handshakes that did not complete
    void clear();                        // forget connections, errors and counts

    // A reply of the service. words: the word texts of the result, one slot each.
    static std::string reply(int sn, const QStringList &words, bool final = false);
    static std::string replacement(int sn, int first, int last, const QStringList &words, bool final = false);
    static std::string errorReply(int code);

    // Writes the credentials and both hosts into services.ini in the data folder.
    void writeServiceConfig() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
