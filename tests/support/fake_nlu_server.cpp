/*
 * Runs a TLS server on loopback that demands a client certificate, plays a scripted conversation
 * on each connection and records what the client sent. The constructor prepares the TLS context
 * and the socket, then starts a thread in which serve() accepts connections one at a time and
 * handle() takes each from the handshake through the greetings and chunks to the scripted ending.
 * The test thread sets the script and reads counts and sessions under the mutex that the server
 * thread uses to record them. waitForFinished() lets a test block until enough connections are
 * over.
 */
#include "fake_nlu_server.h"

#include "core/service_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// lock guards the script, the counts and the sessions. context, listener and port are set before
// the thread starts and need no lock; stopping and connection are atomic because the destructor
// uses them while the thread runs.
struct FakeNluServer::Impl {
    SSL_CTX *context = nullptr;
    int listener = -1;
    quint16 port = 0;
    QString error;

    std::atomic<bool> stopping{false};
    std::atomic<int> connection{-1}; // the socket being served, for the destructor
    std::thread thread;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    Script script;
    // Counted before the handshake, so it includes the connections in failedHandshakes.
    int accepted = 0;
    int failedHandshakes = 0;
    // Counted once the socket is closed, whether or not the handshake worked.
    int finished = 0;
    std::vector<Session> sessions;

    void serve();
    void handle(int fd);
    // Reads exactly n bytes; false when the client closed, failed or the server stops.
    bool readExact(SSL *ssl, int fd, char *buffer, int n);
    // Waits until the client leaves (or the server stops).
    void waitForClientToLeave(SSL *ssl, int fd);
    // Sends skipped chunks until the client leaves (true) or the server stops or gives up.
    bool sendSkippedChunks(SSL *ssl, int fd, int paceMs);
    // Changes the newest session, which is the one being served because connections are handled
    // one after another. Call it only after handle() has added the session; after a failed
    // handshake there is none.
    void record(const std::function<void(Session &)> &change)
    {
        std::lock_guard<std::mutex> l(lock);
        change(sessions.back());
    }
};

FakeNluServer::FakeNluServer(const QString &certificatePath, const QString &keyPath, const QString &caPath)
    : d(new Impl)
{
    d->context = SSL_CTX_new(TLS_server_method());
    if (!d->context
        || SSL_CTX_use_certificate_file(d->context, QFile::encodeName(certificatePath).constData(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_use_PrivateKey_file(d->context, QFile::encodeName(keyPath).constData(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_load_verify_locations(d->context, QFile::encodeName(caPath).constData(), nullptr) != 1) {
        // A failed setup leaves port at 0 and starts no thread, so isListening() is false and
        // error() tells why. The destructor still releases what was created.
        d->error = QStringLiteral("cannot set up the server's TLS context");
        return;
    }
    // This list only tells the client which issuers are accepted; the check itself uses the
    // locations loaded above. The context takes ownership of the list.
    SSL_CTX_set_client_CA_list(d->context, SSL_load_client_CA_file(QFile::encodeName(caPath).constData()));
    // The second flag is what refuses a client that presents no certificate; SSL_VERIFY_PEER alone
    // would let it through.
    SSL_CTX_set_verify(d->context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);

    d->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in address is zero, so the system picks a free one and getsockname reads it back.
    if (d->listener < 0 || ::bind(d->listener, reinterpret_cast<sockaddr *>(&address), size) != 0
        || ::listen(d->listener, 8) != 0
        || ::getsockname(d->listener, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        d->error = QStringLiteral("cannot listen on 127.0.0.1");
        return;
    }
    d->port = ntohs(address.sin_port);
    // Started last, so the thread finds the context, listener and port complete.
    d->thread = std::thread([this] { d->serve(); });
}

FakeNluServer::~FakeNluServer()
{
    // Set before the shutdown, so that the thread, once its read is interrupted, leaves its loop
    // instead of accepting another client.
    d->stopping = true;
    const int fd = d->connection.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR); // ends a blocking read of the server's thread
    // The thread uses the listener and the context, so it must be gone before they are released.
    // It is not joinable when the constructor gave up early.
    if (d->thread.joinable())
        d->thread.join();
    if (d->listener >= 0)
        ::close(d->listener);
    SSL_CTX_free(d->context);
}

bool FakeNluServer::isListening() const { return d->port != 0; }
QString FakeNluServer::error() const { return d->error; }
quint16 FakeNluServer::port() const { return d->port; }

void FakeNluServer::setScript(const Script &script)
{
    // handle() copies the script after the handshake, so a change made later than that applies
    // from the next connection on.
    std::lock_guard<std::mutex> l(d->lock);
    d->script = script;
}

int FakeNluServer::acceptedConnections() const
{
    std::lock_guard<std::mutex> l(d->lock);
    return d->accepted;
}

int FakeNluServer::failedHandshakes() const
{
    std::lock_guard<std::mutex> l(d->lock);
    return d->failedHandshakes;
}

std::vector<FakeNluServer::Session> FakeNluServer::sessions() const
{
    std::lock_guard<std::mutex> l(d->lock);
    return d->sessions;
}

bool FakeNluServer::waitForFinished(int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> l(d->lock);
    // n is a total since construction, not a number of further connections. Returns false when the
    // time runs out first.
    return d->changed.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return d->finished >= n; });
}

QByteArray FakeNluServer::defaultServerGreeting() { return QByteArray("\x5A\xC3\x10\x7E", 4); }
QByteArray FakeNluServer::defaultClientGreeting() { return QByteArray("\xC1\x1E\x47\x09", 4); }

QByteArray FakeNluServer::chunk(int type, int session, const QByteArray &data, int length)
{
    // A length of zero or more goes into the header in place of the real size, without changing
    // data, so a chunk can announce more or fewer bytes than it carries.
    const int n = length < 0 ? data.size() : length;
    QByteArray out;
    // The length is two bytes, high one first: 300 becomes 0x01 0x2C. Only the low 16 bits are
    // kept, so 65535 is the largest length it can express.
    out.append(char(type)).append(char(session)).append(char((n >> 8) & 0xFF)).append(char(n & 0xFF));
    return out + data;
}

QByteArray FakeNluServer::item(int tag, const QByteArray &value)
{
    QByteArray out;
    // Like a chunk but without the session byte: a tag, a two-byte length with the high byte
    // first, then the value.
    out.append(char(tag)).append(char((value.size() >> 8) & 0xFF)).append(char(value.size() & 0xFF));
    return out + value;
}

void FakeNluServer::writeServiceConfig(const ClientFiles &client, const QString &caPath, const QString &host) const
{
    // The settings file's folder may not exist yet in a fresh test environment.
    QDir().mkpath(QFileInfo(ServiceConfig::filePath()).absolutePath());
    QSettings s(ServiceConfig::filePath(), QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    s.setValue(QStringLiteral("nlu/host"), QStringLiteral("%1:%2").arg(host).arg(d->port));
    s.setValue(QStringLiteral("nlu/certificate"), client.certificatePath);
    s.setValue(QStringLiteral("nlu/key"), client.keyPath);
    s.setValue(QStringLiteral("nlu/ca"), caPath);
    // Stored as hex text, two digits per byte, so the four raw bytes become eight plain characters
    // in the file.
    s.setValue(QStringLiteral("nlu/server_greeting"), QString::fromLatin1(defaultServerGreeting().toHex()));
    s.setValue(QStringLiteral("nlu/client_greeting"), QString::fromLatin1(defaultClientGreeting().toHex()));
    // Writes the file out now, so that a reader opened afterwards finds the values.
    s.sync();
}

void FakeNluServer::Impl::serve()
{
    // A client that vanishes while the server writes must not end the test process.
    sigset_t pipe;
    // The mask applies to this thread only. With the signal blocked, a write to a closed
    // connection fails with an error that the code can handle.
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    while (!stopping) {
        pollfd p{listener, POLLIN, 0};
        // The 50 ms limit bounds how long an idle server takes to notice stopping.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            std::lock_guard<std::mutex> l(lock);
            ++accepted;
        }
        // Published before handle() so the destructor can interrupt a blocking read, and withdrawn
        // before the close so it is not left naming a closed descriptor.
        connection = fd;
        handle(fd);
        connection = -1;
        ::close(fd);
        {
            std::lock_guard<std::mutex> l(lock);
            ++finished;
        }
        changed.notify_all();
    }
}

bool FakeNluServer::Impl::readExact(SSL *ssl, int fd, char *buffer, int n)
{
    int done = 0;
    while (done < n) {
        // Bytes that OpenSSL has already decrypted no longer show up in poll, so waiting on the
        // socket while some are pending could stall with the data at hand.
        if (SSL_pending(ssl) == 0) {
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, 50);
            if (stopping)
                return false;
            // A timeout only leads to another look at stopping; a silent client is waited for
            // without limit.
            if (r <= 0)
                continue;
        }
        const int r = SSL_read(ssl, buffer + done, n - done);
        if (r <= 0)
            return false;
        done += r;
    }
    return true;
}

void FakeNluServer::Impl::waitForClientToLeave(SSL *ssl, int fd)
{
    char byte;
    // Whatever still arrives is read and dropped.
    while (readExact(ssl, fd, &byte, 1)) {
    }
}

bool FakeNluServer::Impl::sendSkippedChunks(SSL *ssl, int fd, int paceMs)
{
    const QByteArray skipped = chunk(0x5C, 0, QByteArray("\x01\x02\x03", 3));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndlessChunksMs);
    while (!stopping && std::chrono::steady_clock::now() < end) {
        // A write that fails or falls short is taken as the client having left.
        if (SSL_write(ssl, skipped.constData(), skipped.size()) != skipped.size())
            return true; // the client is gone
        // The client sends nothing after its session end: anything readable is its leaving.
        pollfd p{fd, POLLIN, 0};
        // The poll also sets the pace: with paceMs 5 it waits up to 5 ms between chunks, with 0 it
        // only looks and goes straight on.
        if (::poll(&p, 1, paceMs) > 0) {
            char byte;
            if (SSL_read(ssl, &byte, 1) <= 0)
                return true;
        }
    }
    return false;
}

void FakeNluServer::Impl::handle(int fd)
{
    // The server itself never waits long for a client that stalls mid-record.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);

    // SSL_set_fd leaves the descriptor with its owner, so SSL_free does not close it; serve() does
    // that after handle() returns.
    SSL *ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
        // OpenSSL keeps its errors in a queue per thread; clearing it keeps this failure from
        // being reported on a later connection.
        ERR_clear_error();
        SSL_free(ssl);
        std::lock_guard<std::mutex> l(lock);
        ++failedHandshakes;
        return;
    }
    Script plan;
    {
        std::lock_guard<std::mutex> l(lock);
        // Work on a copy, so the lock is not held during the conversation and a later setScript()
        // cannot change it halfway.
        plan = script;
        Session session;
        // Null when the client sent no server name; serverName then stays as constructed.
        if (const char *name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name))
            session.serverName = name;
        // The get1 call adds a reference, hence the X509_free below.
        if (X509 *peer = SSL_get1_peer_certificate(ssl)) {
            char subject[256] = {0};
            X509_NAME_oneline(X509_get_subject_name(peer), subject, sizeof subject - 1);
            session.clientSubject = QString::fromLatin1(subject);
            X509_free(peer);
        }
        sessions.push_back(session);
    }

    // Every path from here on ends with one call of finish, after which ssl must not be used. A
    // graceful end sends the TLS close notice first; otherwise the connection just drops.
    auto finish = [&](bool graceful) {
        if (graceful)
            SSL_shutdown(ssl);
        SSL_free(ssl);
    };

    if (plan.behaviour == Behaviour::SilentAtStart) {
        waitForClientToLeave(ssl, fd);
        record([](Session &s) { s.clientClosed = true; });
        return finish(false);
    }

    const QByteArray opening = plan.greeting + plan.version;
    // Ends without reading the client's answer, so the session keeps no greeting or version from
    // it.
    if (plan.behaviour == Behaviour::CloseAfterOpening) {
        SSL_write(ssl, opening.constData(), opening.size());
        return finish(true);
    }
    // The client's answer has a fixed size: four bytes of greeting, then two of version.
    char answer[6];
    if (SSL_write(ssl, opening.constData(), opening.size()) != opening.size() || !readExact(ssl, fd, answer, 6)) {
        record([](Session &s) { s.clientClosed = true; });
        return finish(false);
    }
    record([&](Session &s) {
        s.clientGreeting = QByteArray(answer, 4);
        s.clientVersion = QByteArray(answer + 4, 2);
    });

    for (;;) {
        unsigned char header[4];
        Chunk chunk;
        if (!readExact(ssl, fd, reinterpret_cast<char *>(header), 4)) {
            record([](Session &s) { s.clientClosed = true; });
            return finish(false);
        }
        chunk.type = header[0];
        chunk.session = header[1];
        // High byte first, as chunk() writes it: 0x01 0x2C gives 300. Two bytes allow at most
        // 65535, which bounds the buffer allocated next.
        chunk.length = (header[2] << 8) | header[3];
        chunk.data.resize(chunk.length);
        // A chunk cut off in its data is not recorded; only complete ones reach the session.
        if (chunk.length > 0 && !readExact(ssl, fd, chunk.data.data(), chunk.length)) {
            record([](Session &s) { s.clientClosed = true; });
            return finish(false);
        }
        const bool end = chunk.type == 0x1B;
        record([&](Session &s) {
            // Recorded before the behaviour is checked, so a test also sees the chunk at which
            // CloseOnBegin ends the connection.
            s.chunks.push_back(chunk);
            s.sessionEnded = end;
        });
        if (chunk.type == 0x1A && plan.behaviour == Behaviour::CloseOnBegin)
            return finish(false); // unread audio makes the close a reset
        if (end)
            break;
    }

    // Sent in one piece whatever behaviour follows, so the silent and skipped-chunk endings can
    // come after a partial reply. An empty reply sends nothing.
    if (!plan.reply.isEmpty())
        SSL_write(ssl, plan.reply.constData(), plan.reply.size());
    if (plan.behaviour == Behaviour::SilentAfterEnd) {
        waitForClientToLeave(ssl, fd);
        record([](Session &s) { s.clientClosed = true; });
    }
    if (plan.behaviour == Behaviour::SkippedChunksTrickle || plan.behaviour == Behaviour::SkippedChunksFlood) {
        // True means the client left first. When the time runs out or the server stops,
        // clientClosed is not set here and the connection ends gracefully below.
        if (sendSkippedChunks(ssl, fd, plan.behaviour == Behaviour::SkippedChunksTrickle ? 5 : 0)) {
            record([](Session &s) { s.clientClosed = true; });
            return finish(false);
        }
    }
    finish(true);
}
