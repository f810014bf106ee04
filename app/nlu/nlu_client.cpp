/*
 * Sends PCM audio to the NLU server over TLS with a client certificate and collects the record it
 * answers with. NluRunSession shows the call order: connect, greet, client ID, begin, audio,
 * flush, end, read, parse. These steps share one NluContext, which holds the socket, the OpenSSL
 * objects, the limits and the session deadline that NluConnect sets. Bytes pass through
 * NluWriteAll and NluReadAll, whose TLS calls run inside runTls, and that waits in waitFor.
 * NluClose releases what the context owns and may be called at any stage.
 */
#include "nlu/nlu_client.h"

#include "core/host_lookup.h"
#include "core/service_config.h"
#include "nlu/bounded_read.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>

namespace {
const char *const kFeature = "NLU";
// The limit also keeps the size of a PEM text well inside the int that memoryBuffer passes to
// OpenSSL.
constexpr qint64 kMaxPemFileBytes = 1024 * 1024;

using Clock = std::chrono::steady_clock;

// ---- A socket BIO of our own: it writes with MSG_NOSIGNAL, so a peer that has closed
// makes a failed write (EPIPE) instead of SIGPIPE, whatever the process does with signals.

int socketOf(BIO *bio) { return int(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

// EINTR counts as well: an interrupted call moved no data and can simply be repeated.
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// Reports a full socket buffer through the BIO's retry flag. SSL_get_error turns that flag into
// SSL_ERROR_WANT_WRITE, which makes runTls wait; without it the same -1 would end the session.
int bioWrite(BIO *bio, const char *data, int length)
{
    // Flags left from an earlier call would make a real error look like a wait.
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(socketOf(bio), data, size_t(length), MSG_NOSIGNAL);
    if (n < 0) {
        if (wouldBlock(errno))
            BIO_set_retry_write(bio);
        return -1;
    }
    return int(n);
}

// The reading counterpart of bioWrite. A result of 0 means the peer closed the TCP connection; no
// retry flag is set then, so runTls ends instead of waiting for more.
int bioRead(BIO *bio, char *data, int length)
{
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::recv(socketOf(bio), data, size_t(length), 0);
    if (n < 0) {
        if (wouldBlock(errno))
            BIO_set_retry_read(bio);
        return -1;
    }
    return int(n);
}

// OpenSSL flushes the BIO during the handshake and takes a result of 0 or less as a failure.
// Nothing is buffered here, so a flush has succeeded at once; other commands answer 0.
long bioControl(BIO *, int command, long, void *)
{
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO *bio)
{
    // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

// The method table is built on the first call and shared by all sessions; initialisation of a
// local static is thread-safe in C++. It is not freed, since BIOs may refer to it at any time. It
// is null if OpenSSL could not allocate it, which NluConnect checks.
const BIO_METHOD *socketMethod()
{
    static BIO_METHOD *const method = [] {
        BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK,
                                     "nlu socket");
        if (m) {
            BIO_meth_set_write(m, bioWrite);
            BIO_meth_set_read(m, bioRead);
            BIO_meth_set_ctrl(m, bioControl);
            BIO_meth_set_create(m, bioCreate);
        }
        return m;
    }();
    return method;
}

// ---- Bounded waits.

enum class Wait { Ready, TimedOut, Stopped, Failed };

// The stop flag is optional; a context without one cannot be stopped early.
bool stopRequested(const NluContext &c) { return c.stop && c.stop->load(); }

// True once the session's deadline has passed (logged the first time).
bool sessionExpired(NluContext &c)
{
    if (c.sessionExpired)
        return true;
    if (Clock::now() < c.sessionDeadline)
        return false;
    // Remembered so that later calls answer at once and the warning appears once per session;
    // NluConnect resets it.
    c.sessionExpired = true;
    qWarning().nospace() << kFeature << ": the session took longer than " << c.limits.sessionMs
                         << " ms and is given up";
    return true;
}

// Waits for the events on the socket until the deadline (or the session's, when earlier),
// looking at the stop flag every kNluStopPollMs.
Wait waitFor(const NluContext &c, short events, Clock::time_point deadline)
{
    // With 5 seconds allowed for the operation but 2 left in the session, the wait ends after 2.
    deadline = std::min(deadline, c.sessionDeadline);
    for (;;) {
        if (stopRequested(c))
            return Wait::Stopped;
        // Rounded up: a wait that times out has reached its deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Rounding up matters here: 0.3 ms left becomes 1 ms, where rounding down would give 0 and
        // report the timeout too early.
        if (left <= 0)
            return Wait::TimedOut;
        pollfd p{c.socket, events, 0};
        // The wait is cut into slices so that the loop comes back to the stop flag; a slice that
        // ends without an event just goes round again.
        const int r = ::poll(&p, 1, int(std::min<long long>(left, kNluStopPollMs)));
        // An error or hang-up on the socket also counts as Ready: the TLS call or getsockopt that
        // follows then finds the actual cause. Only an invalid descriptor fails here.
        if (r > 0)
            return (p.revents & POLLNVAL) ? Wait::Failed : Wait::Ready;
        if (r < 0 && errno != EINTR)
            return Wait::Failed;
    }
}

// Runs one TLS operation on the non-blocking socket, waiting for what it asks for, until
// it makes progress (result > 0), fails, or ioMs pass without progress. Past the session's
// deadline it fails at once, even when the peer keeps data coming.
template <class Operation>
int runTls(NluContext &c, Operation operation)
{
    // Set once per call, so ioMs covers all the waits of one operation together. NluReadAll and
    // NluWriteAll call again after each piece, which starts a new allowance for the next one.
    const auto deadline = Clock::now() + std::chrono::milliseconds(c.limits.ioMs);
    for (;;) {
        if (sessionExpired(c))
            return -1;
        // SSL_get_error also looks at the thread's error queue, so an old entry there could turn a
        // plain wait into a failure.
        ERR_clear_error();
        const int result = operation();
        if (result > 0)
            return result;
        short events = 0;
        // The wait follows what OpenSSL asks for and not the direction of the call, since a TLS
        // read may need to write first and the other way round.
        switch (SSL_get_error(c.tls, result)) {
        case SSL_ERROR_WANT_READ:
            events = POLLIN;
            break;
        case SSL_ERROR_WANT_WRITE:
            events = POLLOUT;
            break;
        // The peer has sent its close notification. This is the one case that returns 0, which
        // callers can tell from an error.
        case SSL_ERROR_ZERO_RETURN:
            return 0;
        default:
            // A result of 0 without a close notification becomes -1, so a broken connection is not
            // taken for an orderly close.
            return result < 0 ? result : -1;
        }
        if (waitFor(c, events, deadline) != Wait::Ready) {
            sessionExpired(c); // logs when it was the session's deadline that ended the wait
            return -1;
        }
    }
}

// ---- Configuration.

struct NluConfig {
    std::string host;
    quint16 port = kNluDefaultPort;
    QString certificatePath, keyPath, caPath;
    uint8_t serverGreeting[4];
    uint8_t clientGreeting[4];
};

// A relative path is taken from the folder of the service configuration file and not from the
// working directory; an absolute path stays as it is.
QString resolvedPath(const QString &value)
{
    return QDir(QFileInfo(ServiceConfig::filePath()).absolutePath()).absoluteFilePath(value);
}

bool readGreeting(const QString &key, uint8_t out[4])
{
    const auto text = ServiceConfig::require(key, kFeature);
    if (!text)
        return false;
    // A character outside Latin-1 becomes a question mark here and then fails the digit check.
    const QByteArray hex = text->trimmed().toLatin1();
    // The digits are checked by hand because QByteArray::fromHex skips invalid characters. It
    // could return fewer than the 4 bytes copied below.
    bool ok = hex.size() == 8;
    for (char ch : hex)
        ok = ok && std::isxdigit(static_cast<unsigned char>(ch));
    if (!ok) {
        qWarning().noquote() << kFeature << ": the service setting" << key << "must be 8 hexadecimal digits";
        return false;
    }
    const QByteArray bytes = QByteArray::fromHex(hex);
    std::memcpy(out, bytes.constData(), 4);
    return true;
}

// Gathers all settings before any file or socket is opened. A missing or malformed one gives
// nullopt, so NluConnect never works with a half-filled configuration.
std::optional<NluConfig> readConfig()
{
    NluConfig config;
    const auto host = ServiceConfig::require(QStringLiteral("nlu/host"), kFeature);
    const auto certificate = ServiceConfig::require(QStringLiteral("nlu/certificate"), kFeature);
    const auto key = ServiceConfig::require(QStringLiteral("nlu/key"), kFeature);
    const auto ca = ServiceConfig::require(QStringLiteral("nlu/ca"), kFeature);
    // Tested after the four lookups, so one missing setting does not keep the others from being
    // looked up.
    if (!host || !certificate || !key || !ca)
        return std::nullopt;
    QString hostName;
    if (!ServiceConfig::splitHostPort(*host, kNluDefaultPort, &hostName, &config.port)) {
        qWarning().noquote() << kFeature << ": the service setting nlu/host is not \"host\" or \"host:port\"";
        return std::nullopt;
    }
    if (!readGreeting(QStringLiteral("nlu/server_greeting"), config.serverGreeting)
        || !readGreeting(QStringLiteral("nlu/client_greeting"), config.clientGreeting))
        return std::nullopt;
    config.host = hostName.toStdString();
    config.certificatePath = resolvedPath(*certificate);
    config.keyPath = resolvedPath(*key);
    config.caPath = resolvedPath(*ca);
    return config;
}

// Reads a PEM file of at most kMaxPemFileBytes. With privateFile, the file must be a
// regular file that neither the group nor others may access; checked on the open file.
std::optional<std::string> readPemFile(const QString &path, const char *key, bool privateFile)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from hanging when the path is a FIFO; for a regular file it makes
    // no difference.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        qWarning().noquote() << kFeature << ": cannot open the file of the service setting" << key << ":"
                             << std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    std::string text;
    // The open descriptor is examined and not the path, so the file that was checked is the file
    // that is read even if the path is replaced meanwhile.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // Any permission bit for group or others is enough to refuse: mode 0640 leaves 040 after the
    // mask, while 0600 and 0400 leave 0.
    if (ok && privateFile && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        qWarning().noquote() << kFeature << ": the file of the service setting" << key
                             << "must be a regular file with mode 0600 or stricter (no group or other access)";
        ::close(fd);
        return std::nullopt;
    }
    if (ok && info.st_size > kMaxPemFileBytes) {
        qWarning().noquote() << kFeature << ": the file of the service setting" << key << "is too large";
        ok = false;
    } else if (ok) {
        // A file that grew past the bound since fstat counts as unreadable.
        ok = readAtMost(fd, kMaxPemFileBytes, text) == BoundedRead::Whole;
        if (!ok)
            qWarning().noquote() << kFeature << ": cannot read the file of the service setting" << key;
    } else {
        qWarning().noquote() << kFeature << ": the file of the service setting" << key << "is not a regular file";
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return text;
}

// No passphrase is ever asked for: an encrypted key fails to load instead of prompting.
int noPassphrase(char *, int, int, void *) { return 0; }

// OpenSSL reads from the string's own memory without copying it, so text must stay alive and
// unchanged while the buffer is being parsed.
BIO *memoryBuffer(const std::string &text) { return BIO_new_mem_buf(text.data(), int(text.size())); }

bool isIpLiteral(const std::string &host)
{
    in6_addr address;
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1 || ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// Connects a non-blocking socket to one address within connectMs; -1 on failure.
int connectOne(NluContext &c, const addrinfo *address)
{
    const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            address->ai_protocol);
    if (fd < 0) {
        // This address family may be missing here (no IPv6): the next address may still work.
        NluDiagnostic("Scoket failed with error: %d", errno);
        return -1;
    }
    // Stored before connecting because waitFor polls c.socket.
    c.socket = fd;
    if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0)
        return fd;
    // An interrupted connect goes on in the background just like one in progress, so both are
    // waited for instead of being started again.
    if (errno == EINPROGRESS || errno == EINTR) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(c.limits.connectMs);
        if (waitFor(c, POLLOUT, deadline) == Wait::Ready) {
            // A socket becomes writable when the attempt has ended, also when it was refused;
            // SO_ERROR tells which.
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                return fd;
        }
    }
    ::close(fd);
    // Reset with the close, so that NluConnect tries the next address and NluClose does not close
    // the same number a second time.
    c.socket = -1;
    return -1;
}

// Resolves within the session's deadline; a stop request ends the lookup too.
addrinfo *resolve(NluContext &c, const std::string &host, quint16 port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // Leaves out address families for which this machine has no configured address, which saves
    // connection attempts that cannot succeed.
    hints.ai_flags = AI_ADDRCONFIG;
    const std::string service = std::to_string(port);
    addrinfo *list = nullptr;
    HostLookup outcome = lookupHost(host.c_str(), service.c_str(), hints, c.sessionDeadline, c.stop, &list);
    // A host with nothing but loopback configured has no address by AI_ADDRCONFIG's rule.
    if (outcome == HostLookup::Failed) {
        hints.ai_flags = 0;
        // Only a failed lookup is repeated; one that timed out is not. Both attempts run against
        // the same session deadline.
        outcome = lookupHost(host.c_str(), service.c_str(), hints, c.sessionDeadline, c.stop, &list);
    }
    if (outcome == HostLookup::TimedOut)
        sessionExpired(c);
    // The caller owns the list and frees it with freeaddrinfo; null means that no address was
    // found.
    return list;
}

// The common way out of NluConnect once it has begun to create objects: logs the text, frees the
// address list if there is one and closes the context. It returns false so that a caller can leave
// in one statement.
bool fail(NluContext &c, addrinfo *addresses, const char *text)
{
    if (text)
        NluDiagnostic("%s", text);
    if (addresses)
        ::freeaddrinfo(addresses);
    NluClose(c);
    return false;
}

// A result of 0 counts as failure too. That suits chunks, which have at least their 4 header
// bytes, so a successful write is never 0.
bool sendChunk(NluContext &c, const uint8_t *chunk, int length) { return NluWriteAll(c, chunk, length) > 0; }

// Frees an owned field once and leaves it empty.
template <class T, class Free>
void release(T *&field, Free free)
{
    if (field) {
        free(field);
        // Emptying the field is what lets NluClose run several times on one context without
        // freeing anything twice.
        field = nullptr;
    }
}
} // namespace

NluContext::~NluContext() { NluClose(*this); }

// Builds the session from nothing: settings, PEM files, TLS context, address, socket, TLS
// handshake. Until the TLS context is created there is nothing to release and a plain return is
// enough; after that, failures go through fail. The whole of it counts against the session
// deadline, which goes on running for the later steps.
bool NluConnect(NluContext &c)
{
    // A context may be used again: what an earlier session left is released before its fields are
    // overwritten.
    NluClose(c);
    // A negative limit counts as 0, which makes the session expire at its first check.
    c.sessionDeadline = Clock::now() + std::chrono::milliseconds(std::max(c.limits.sessionMs, 0));
    c.sessionExpired = false;
    std::memset(c.serverGreeting, 0, sizeof c.serverGreeting);
    std::memset(c.clientGreeting, 0, sizeof c.clientGreeting);

    const std::optional<NluConfig> config = readConfig();
    if (!config)
        return false;
    std::memcpy(c.serverGreeting, config->serverGreeting, 4);
    std::memcpy(c.clientGreeting, config->clientGreeting, 4);
    // The key is checked before anything else is done with the session.
    const auto keyText = readPemFile(config->keyPath, "nlu/key", true);
    if (!keyText)
        return false;
    const auto certificateText = readPemFile(config->certificatePath, "nlu/certificate", false);
    const auto caText = readPemFile(config->caPath, "nlu/ca", false);
    if (!certificateText || !caText)
        return false;

    c.tlsContext = SSL_CTX_new(TLS_client_method());
    if (!c.tlsContext)
        return fail(c, nullptr, "SSL_CTX_new() == NULL\n");

    c.certificateBuffer = memoryBuffer(*certificateText);
    c.certificate = c.certificateBuffer ? PEM_read_bio_X509(c.certificateBuffer, nullptr, noPassphrase, nullptr) : nullptr;
    if (!c.certificate)
        return fail(c, nullptr, "Unable to parse certificate in memory\n");
    // OpenSSL takes its own reference to the certificate, and likewise to the key below, so the
    // context still owns its copies and NluClose frees them.
    if (SSL_CTX_use_certificate(c.tlsContext, c.certificate) != 1)
        return fail(c, nullptr, "SSL_CTX_use_certificate() failed.\n");

    c.keyBuffer = memoryBuffer(*keyText);
    c.privateKey = c.keyBuffer ? PEM_read_bio_PrivateKey(c.keyBuffer, nullptr, noPassphrase, nullptr) : nullptr;
    if (!c.privateKey)
        return fail(c, nullptr, "Unable to parse key in memeory.\n");
    if (SSL_CTX_use_PrivateKey(c.tlsContext, c.privateKey) <= 0)
        return fail(c, nullptr, "SSL_CTX_use_PrivateKey() < 0\n");
    // Catches a key that does not belong to the certificate here, before any connection is made.
    if (SSL_CTX_check_private_key(c.tlsContext) != 1)
        return fail(c, nullptr, "SSL_CTX_check_private_key() failed.");

    c.caBuffer = memoryBuffer(*caText);
    c.caCertificates = c.caBuffer ? PEM_X509_INFO_read_bio(c.caBuffer, nullptr, noPassphrase, nullptr) : nullptr;
    int caCount = 0;
    if (c.caCertificates) {
        // A PEM file may also hold keys or revocation lists, whose entries have no certificate.
        // They are not counted, so a file with nothing else is refused.
        for (int i = 0; i < sk_X509_INFO_num(c.caCertificates); ++i)
            caCount += sk_X509_INFO_value(c.caCertificates, i)->x509 ? 1 : 0;
    }
    if (caCount == 0)
        return fail(c, nullptr, "Unable to parse CA certificate.\n");
    // The configured CA is the only trust anchor: the system's store is never loaded.
    X509_STORE *store = SSL_CTX_get_cert_store(c.tlsContext);
    for (int i = 0; i < sk_X509_INFO_num(c.caCertificates); ++i) {
        X509 *ca = sk_X509_INFO_value(c.caCertificates, i)->x509;
        if (ca && X509_STORE_add_cert(store, ca) != 1)
            return fail(c, nullptr, "Unable to add ca to cert store.");
    }
    // Without SSL_VERIFY_PEER a client would complete the handshake even with a certificate that
    // does not verify.
    SSL_CTX_set_verify(c.tlsContext, SSL_VERIFY_PEER, nullptr);

    c.tls = SSL_new(c.tlsContext);
    if (!c.tls)
        return fail(c, nullptr, "Create SSL object failed.\n");
    // The server's certificate must name the host we asked for.
    if (isIpLiteral(config->host)) {
        // An address is matched against the IP entries of the certificate. No server name is sent
        // for it, since that TLS extension carries DNS names only.
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(c.tls), config->host.c_str()) != 1)
            return fail(c, nullptr, "Create SSL object failed.\n");
    } else if (SSL_set1_host(c.tls, config->host.c_str()) != 1
               || SSL_set_tlsext_host_name(c.tls, config->host.c_str()) != 1) {
        return fail(c, nullptr, "Create SSL object failed.\n");
    }

    addrinfo *addresses = resolve(c, config->host, config->port);
    if (!addresses)
        return fail(c, nullptr, "Get addrinfo failed with error\n");
    // Takes the addresses in the order of the lookup until one connects; connectOne leaves its
    // result in c.socket. The stop flag and the deadline are looked at before each attempt.
    for (const addrinfo *a = addresses; a && c.socket < 0 && !stopRequested(c) && !sessionExpired(c); a = a->ai_next)
        connectOne(c, a);
    if (c.socket < 0)
        return fail(c, addresses, "Unable to connect to server!\n");

    BIO *bio = socketMethod() ? BIO_new(socketMethod()) : nullptr;
    if (!bio)
        return fail(c, addresses, "SSL set socket fd failed.\n");
    // The descriptor number itself is stored in the data pointer, and socketOf turns it back.
    // Nothing is allocated, so there is nothing to free.
    BIO_set_data(bio, reinterpret_cast<void *>(intptr_t(c.socket)));
    // One BIO serves both directions, and the SSL object now owns it: from here on SSL_free
    // releases it.
    SSL_set_bio(c.tls, bio, bio);

    if (runTls(c, [&] { return SSL_connect(c.tls); }) <= 0)
        return fail(c, addresses, "SSL handshake failed.\n");

    ::freeaddrinfo(addresses);
    return true;
}

// The server speaks first: 4 greeting bytes and a 2-byte big-endian version. The client answers in
// the same layout. It must follow NluConnect, which loads both greetings, and come before the
// first chunk.
bool NluHandshake(NluContext &c)
{
    uint8_t greeting[4];
    if (NluReadAll(c, greeting, 4) <= 0) {
        NluDiagnostic("NLU reading server magic was failed.\n");
        return false;
    }
    if (std::memcmp(greeting, c.serverGreeting, 4) != 0) {
        NluDiagnostic("NLU server magic is invalid.\n");
        return false;
    }
    uint8_t version[2];
    if (NluReadAll(c, version, 2) <= 0) {
        NluDiagnostic("NLU reading server protocol version was failed\n");
        return false;
    }
    if (((version[0] << 8) | version[1]) != kNluProtocolVersion) {
        NluDiagnostic("NLU server protocol version is invalid.\n");
        return false;
    }
    if (NluWriteAll(c, c.clientGreeting, 4) <= 0) {
        NluDiagnostic("Sending client magic was failed.\n");
        return false;
    }
    // The bytes just received are sent back; the check above has shown that they equal our own
    // version.
    if (NluWriteAll(c, version, 2) <= 0) {
        NluDiagnostic("Sending client version was failed.\n");
        return false;
    }
    return true;
}

bool NluSendClientId(NluContext &c, const uint8_t *id, size_t length)
{
    // The chunk buffer has 128 bytes, 4 of them for the header, so an id may have up to 124.
    if (length + NluChunk::HeaderSize > NluChunk::ClientIdCapacity) {
        NluDiagnostic("NLU client ID is too long.");
        return false;
    }
    uint8_t chunk[NluChunk::ClientIdCapacity];
    const int size = NluBuildClientIdChunk(chunk, sizeof chunk, id, length);
    if (size < 0) {
        NluDiagnostic("NLU generating client ID chunk was failed.\n");
        return false;
    }
    if (!sendChunk(c, chunk, size)) {
        NluDiagnostic("NLU writing clieng ID chunk was failed.\n");
        return false;
    }
    return true;
}

// The argument order differs from NluBuildBeginChunk: third comes before sampleRate here and after
// it there. The compiler would convert swapped values silently, so take care when changing either
// call.
bool NluBeginSession(NluContext &c, uint8_t session, uint8_t first, uint8_t second, uint8_t third,
                     uint16_t sampleRate, bool bit2Flag)
{
    uint8_t chunk[NluChunk::BeginSize];
    const int size = NluBuildBeginChunk(chunk, sizeof chunk, session, first, second, sampleRate, third, bit2Flag);
    if (size < 0)
        return false;
    if (!sendChunk(c, chunk, size)) {
        NluDiagnostic("NLU writing begin chuk was failed.");
        return false;
    }
    return true;
}

// Splits the samples into chunks of at most 4096 bytes: 10000 bytes go out as 4096, 4096 and 1808.
// With a length of 0 nothing is sent and the result is true. A failure in the middle leaves the
// earlier chunks sent.
bool NluSendAudio(NluContext &c, uint8_t session, uint8_t audioValue, const uint8_t *pcm, size_t length)
{
    NluDiagnostic("audata length: %d\n", int(length));
    uint8_t chunk[NluChunk::AudioCapacity];
    for (size_t offset = 0; offset < length;) {
        const size_t slice = std::min(length - offset, NluChunk::AudioSliceBytes);
        const int size = NluBuildAudioChunk(chunk, sizeof chunk, session, audioValue, pcm + offset, slice);
        if (size < 0) {
            NluDiagnostic("Genearting audio chunk was failed.\n");
            return false;
        }
        if (!sendChunk(c, chunk, size)) {
            NluDiagnostic("NLU writing audio chunk failed.\n");
            return false;
        }
        offset += slice;
    }
    return true;
}

bool NluFlushInput(NluContext &c, uint8_t session, uint8_t flushValue)
{
    uint8_t chunk[NluChunk::FlushSize];
    const int size = NluBuildFlushChunk(chunk, sizeof chunk, session, flushValue);
    if (size < 0) {
        NluDiagnostic("Generating input flush chunk was failed.\n");
        return false;
    }
    if (!sendChunk(c, chunk, size)) {
        NluDiagnostic("NLU writing input flush chunk data was failed.\n");
        return false;
    }
    return true;
}

bool NluEndSession(NluContext &c, uint8_t session)
{
    uint8_t chunk[NluChunk::EndSize];
    const int size = NluBuildEndChunk(chunk, sizeof chunk, session);
    if (size < 0) {
        NluDiagnostic("Generating session end chunk was failed.\n");
        return false;
    }
    if (!sendChunk(c, chunk, size)) {
        NluDiagnostic("NLU writing session end was failed.\n");
        return false;
    }
    return true;
}

// Connects the chunk reader to this session's TLS stream. New pieces are added to what
// intentionList already holds, and after a failure it may contain part of the answer.
bool NluReadIntentions(NluContext &c, std::string *intentionList)
{
    return NluReadIntentionChunks([&c](uint8_t *buffer, int count) { return NluReadAll(c, buffer, count); },
                                  intentionList);
}

bool NluClose(NluContext &c)
{
    // The SSL object holds its own reference to the TLS context, so releasing ours first is fine;
    // the memory goes when the SSL object is freed.
    release(c.tlsContext, SSL_CTX_free);
    if (c.tls) {
        // One close notification, without waiting for the peer's (the socket may be gone).
        if (SSL_is_init_finished(c.tls))
            SSL_shutdown(c.tls);
        release(c.tls, SSL_free); // frees the socket BIO, which does not own the socket
    }
    // Closed after the TLS part, because the close notification above still has to go out through
    // this descriptor.
    if (c.socket >= 0) {
        ::close(c.socket);
        c.socket = -1;
    }
    release(c.certificateBuffer, BIO_free);
    release(c.certificate, X509_free);
    release(c.keyBuffer, BIO_free);
    release(c.privateKey, EVP_PKEY_free);
    release(c.caBuffer, BIO_free);
    // The stack owns its entries, so each one is freed along with it.
    release(c.caCertificates, [](stack_st_X509_INFO *s) { sk_X509_INFO_pop_free(s, X509_INFO_free); });
    return true;
}

// Writes the whole count or returns the first result of 0 or below; part of the bytes may have
// gone out by then. A count of 0 returns 0.
int NluWriteAll(NluContext &c, const uint8_t *bytes, int count)
{
    if (!c.tls)
        return -1;
    int written = 0;
    while (written < count) {
        // After a wait runTls repeats the call with the same pointer and length, as OpenSSL
        // requires for a retried write; written changes only after success.
        const int r = runTls(c, [&] { return SSL_write(c.tls, bytes + written, count - written); });
        if (r <= 0)
            return r;
        written += r;
    }
    return written;
}

int NluReadAll(NluContext &c, uint8_t *buffer, int count)
{
    // Returns the same 0 as a closed connection, so callers must ask for at least one byte.
    if (count == 0)
        return 0;
    if (!c.tls)
        return -1;
    int done = 0;
    while (done < count) {
        // SSL_read may deliver less than asked for, at most one TLS record at a time, so the loop
        // collects until count is reached.
        const int r = runTls(c, [&] { return SSL_read(c.tls, buffer + done, count - done); });
        if (r <= 0)
            return r;
        done += r;
    }
    return done;
}

// Runs a complete session and names the first step that failed, or returns nullopt on success.
// Each step runs only if the one before it succeeded, and intentions is not touched before the
// last one. The begin chunk carries 16000 as the bytes 0x3E, 0x80 and the flags 0x05, since bit 2
// is requested.
std::optional<NluStep> NluRunSession(NluContext &c, const std::string &clientId, const uint8_t *pcm, size_t length,
                                     NLU_INTENTIONS_ *intentions)
{
    constexpr uint8_t kSession = 0;
    std::string list;
    std::optional<NluStep> failed;
    if (!NluConnect(c))
        failed = NluStep::Connect;
    else if (!NluHandshake(c))
        failed = NluStep::Handshake;
    else if (!NluSendClientId(c, reinterpret_cast<const uint8_t *>(clientId.data()), clientId.size()))
        failed = NluStep::ClientId;
    else if (!NluBeginSession(c, kSession, 1, 0x77, 0, 16000, true))
        failed = NluStep::Begin;
    else if (!NluSendAudio(c, kSession, 0, pcm, length))
        failed = NluStep::Audio;
    else if (!NluFlushInput(c, kSession, 0))
        failed = NluStep::Flush;
    else if (!NluEndSession(c, kSession))
        failed = NluStep::End;
    else if (!NluReadIntentions(c, &list))
        failed = NluStep::ReadIntentions;
    else if (!ParseIntentions(list, intentions))
        failed = NluStep::Parse;
    // Reached after success and failure alike, so the connection does not outlive the call.
    NluClose(c);
    return failed;
}
