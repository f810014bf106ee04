#pragma once
// Client of the NLU server: one session per connection over mutually authenticated TLS.
// Plain functions over one connection record, run on the caller's thread:
//
//   NluContext ctx;                     // the caller's; limits and stop flag set here
//   NluConnect(ctx) && NluHandshake(ctx) && NluSendClientId(...) && NluBeginSession(...)
//     && NluSendAudio(...) && NluFlushInput(...) && NluEndSession(...)
//     && NluReadIntentions(ctx, &list) && ParseIntentions(list, &record);
//   NluClose(ctx);                      // always, on every path
//
// Every step but NluWriteAll, NluReadAll and NluClose prints its diagnostic line to
// standard output on failure and returns false.
//
// Configuration, read at every NluConnect from services.ini (never logged; a missing key
// is named by its key):
//   nlu/host             "host" or "host:port" (port 13907 when absent)
//   nlu/certificate      PEM file: the client certificate
//   nlu/key              PEM file: its private key; a regular file with mode 0600 or stricter
//   nlu/ca               PEM file: the CA certificates the server must chain to (the only
//                        trust anchors)
//   nlu/server_greeting  8 hex digits: the 4 bytes the server opens with
//   nlu/client_greeting  8 hex digits: the 4 bytes the client answers with
// Relative paths are taken from the folder of services.ini.
//
// The server's certificate must name the configured host (DNS name, or IP address for an
// IP literal); a name is also sent as SNI. Every wait is bounded (limits below), the
// session as a whole too (from NluConnect on, the host lookup included: a resolver that
// does not answer, or a server that keeps the client reading chunks it skips, holds the
// caller no longer), and a stop request ends a running wait within kNluStopPollMs. A peer that closes while the client writes is a failed write,
// never a signal.

#include "nlu/nlu_chunks.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct x509_st X509;
typedef struct bio_st BIO;
typedef struct evp_pkey_st EVP_PKEY;
struct stack_st_X509_INFO;

constexpr uint16_t kNluDefaultPort = 13907;
constexpr uint16_t kNluProtocolVersion = 0x0765;
constexpr int kNluConnectTimeoutMs = 5000; // per resolved address
constexpr int kNluIoTimeoutMs = 15000;     // a read, write or TLS handshake without progress
constexpr int kNluSessionTimeoutMs = 30000; // the whole session, from NluConnect on
constexpr int kNluStopPollMs = 50;         // how often a wait looks at the stop flag

struct NluLimits {
    int connectMs = kNluConnectTimeoutMs;
    int ioMs = kNluIoTimeoutMs;
    int sessionMs = kNluSessionTimeoutMs;
};

struct NluContext {
    // The caller's settings; NluConnect keeps them.
    NluLimits limits;
    const std::atomic<bool> *stop = nullptr; // a set flag ends every wait as a failure
    // Set by NluConnect from limits.sessionMs; past it every read and write fails.
    std::chrono::steady_clock::time_point sessionDeadline = std::chrono::steady_clock::time_point::max();
    bool sessionExpired = false; // logged once

    // Owned by the session; each is released at most once and set back to empty.
    SSL_CTX *tlsContext = nullptr;
    SSL *tls = nullptr;
    X509 *certificate = nullptr;
    BIO *certificateBuffer = nullptr;
    EVP_PKEY *privateKey = nullptr;
    BIO *keyBuffer = nullptr;
    stack_st_X509_INFO *caCertificates = nullptr;
    BIO *caBuffer = nullptr;
    int socket = -1;

    // From the configuration, for NluHandshake.
    uint8_t serverGreeting[4] = {0, 0, 0, 0};
    uint8_t clientGreeting[4] = {0, 0, 0, 0};

    NluContext() = default;
    NluContext(const NluContext &) = delete;
    NluContext &operator=(const NluContext &) = delete;
    ~NluContext();
};

bool NluConnect(NluContext &context);
bool NluHandshake(NluContext &context);
bool NluSendClientId(NluContext &context, const uint8_t *id, size_t length);
bool NluBeginSession(NluContext &context, uint8_t session, uint8_t first, uint8_t second, uint8_t third,
                     uint16_t sampleRate, bool bit2Flag);
bool NluSendAudio(NluContext &context, uint8_t session, uint8_t audioValue, const uint8_t *pcm, size_t length);
bool NluFlushInput(NluContext &context, uint8_t session, uint8_t flushValue);
bool NluEndSession(NluContext &context, uint8_t session);
bool NluReadIntentions(NluContext &context, std::string *intentionList);
// Releases everything; harmless on a record already released. Always true.
bool NluClose(NluContext &context);

// Writes all bytes: count, or the first TLS write result that is 0 or below (a timeout,
// a stop request or a closed peer gives -1 or 0).
int NluWriteAll(NluContext &context, const uint8_t *bytes, int count);
// Reads exactly count bytes: count, or the first TLS read result that is 0 or below. A
// count of 0 returns 0.
int NluReadAll(NluContext &context, uint8_t *buffer, int count);

// The steps of one session, in order; NluRunSession reports the first that failed.
enum class NluStep { Connect = 1, Handshake, ClientId, Begin, Audio, Flush, End, ReadIntentions, Parse };

// Runs one whole session on a fresh connection: connect, handshake, the client id, begin
// (session 0; parameters 1, 0x77, 0; 16000 Hz; bit 2 set), the audio (value 0), flush
// (value 0), end, the intentions and their parse into the record. Closes the connection
// whatever happened. Returns the step that failed, or nothing when all succeeded.
std::optional<NluStep> NluRunSession(NluContext &context, const std::string &clientId, const uint8_t *pcm,
                                     size_t length, NLU_INTENTIONS_ *intentions);
