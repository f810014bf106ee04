#pragma once
// A loopback fake of the NLU server: TLS on 127.0.0.1 with a server certificate from the
// test CA, and it requires a client certificate that chains to the same CA. On its own
// thread (so a test may block in the client), one connection at a time, it plays the
// handshake with the script's greeting and version, records everything the client sends
// (greeting, version, every chunk) until the session-end chunk, then sends the script's
// reply bytes and closes, or misbehaves as the script says.
//
// The server's thread blocks SIGPIPE for itself only; the client under test gets no help.
//
// Typical use:
//   TestCa ca(dir);
//   auto server = ca.issueServerCertificate("nlu", "IP:127.0.0.1,DNS:localhost");
//   auto client = ca.issueClientCertificate("client");
//   FakeNluServer nlu(server.certificatePath, server.keyPath, ca.certificatePath());
//   nlu.setScript(script);
//   nlu.writeServiceConfig(client, ca.certificatePath());   // nlu/* in services.ini

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class FakeNluServer {
public:
    enum class Behaviour {
        Normal,         // handshake, read to the session end, send the reply, close
        SilentAtStart,  // after the TLS handshake send nothing; keep the connection open
        CloseAfterOpening, // send the greeting and version bytes, then close
        SilentAfterEnd, // send the reply, then keep the connection open without a word
        CloseOnBegin,   // close as soon as the begin chunk has arrived (the audio follows)
        // After the reply, chunks of a type the client skips, one every few milliseconds
        // (Trickle) or as fast as the client takes them (Flood), until the client leaves;
        // after kEndlessChunksMs the server gives up and closes first.
        SkippedChunksTrickle,
        SkippedChunksFlood,
    };
    static constexpr int kEndlessChunksMs = 60000;
    struct Script {
        QByteArray greeting = defaultServerGreeting();
        QByteArray version = QByteArray("\x07\x65", 2);
        QByteArray reply; // raw bytes after the session end (build with chunk() and item())
        Behaviour behaviour = Behaviour::Normal;
    };

    struct Chunk {
        int type = 0;
        int session = 0;
        int length = 0; // as the header says
        QByteArray data;
    };
    struct Session {
        QByteArray serverName;        // SNI, empty when none was sent
        QString clientSubject;        // of the client certificate
        QByteArray clientGreeting;    // the 4 bytes after the server's greeting
        QByteArray clientVersion;     // the 2 bytes after them
        std::vector<Chunk> chunks;    // in arrival order
        bool sessionEnded = false;    // the session-end chunk arrived
        bool clientClosed = false;    // the client closed or vanished
    };

    FakeNluServer(const QString &certificatePath, const QString &keyPath, const QString &caPath);
    ~FakeNluServer();
    FakeNluServer(const FakeNluServer &) = delete;
    FakeNluServer &operator=(const FakeNluServer &) = delete;

    bool isListening() const;
    QString error() const;
    quint16 port() const;

    void setScript(const Script &script);

    int acceptedConnections() const;  // TCP connections, whatever came of them
    int failedHandshakes() const;     // TLS handshakes that did not complete
    std::vector<Session> sessions() const; // connections whose TLS handshake completed
    // Waits until n connections have been handled to their end (or timeoutMs).
    bool waitForFinished(int n, int timeoutMs) const;

    // The fake's 4-byte greetings, as written by writeServiceConfig.
    static QByteArray defaultServerGreeting();
    static QByteArray defaultClientGreeting();

    // One chunk [type][session][length BE][data]; length overrides the header's length.
    static QByteArray chunk(int type, int session, const QByteArray &data, int length = -1);
    // One intention-list item [tag][length BE][value].
    static QByteArray item(int tag, const QByteArray &value);

    // Writes nlu/host ("<host>:<port>"), the client's certificate and key, the CA and
    // both greetings into services.ini in the data folder.
    struct ClientFiles {
        QString certificatePath;
        QString keyPath;
    };
    void writeServiceConfig(const ClientFiles &client, const QString &caPath,
                            const QString &host = QStringLiteral("127.0.0.1")) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
