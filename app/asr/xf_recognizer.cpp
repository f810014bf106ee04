#include "asr/xf_recognizer.h"

#include "core/service_config.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "asr/xf_protocol.h"
#include "core/road_trace.h"

#include <QMutex>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QWaitCondition>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl.hpp>
#include <openssl/x509v3.h>
#include <openssl/ssl.h>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_client.hpp>

#include <deque>
#include <thread>

namespace {

struct TlsClientConfig : websocketpp::config::asio_tls_client {
    using type = TlsClientConfig;
    // A reply that breaks the protocol (a text frame that is not UTF-8, say) ends the
    // connection at once; the default waits for a close answer that a broken peer may
    // never send, leaving the utterance on a connection that reads nothing more.
    static const bool drop_on_protocol_error = true;
};
using TlsClient = websocketpp::client<TlsClientConfig>;
using TlsContext = boost::asio::ssl::context;
using TlsContextPtr = websocketpp::lib::shared_ptr<TlsContext>;

// Replies are small JSON texts; a larger message is refused by the library (the
// connection fails) instead of being buffered.
constexpr size_t kMaxReplyBytes = 1 << 20;
// How long StopRecognizer waits for the service's last reply of the utterance: long enough for
// its final words, short enough that the next utterance is not held up.
constexpr unsigned long kStopWaitMs = 17 * 64;

// The client's diagnostics: states and error texts of the connection, never a reply's words.
void printLine(const std::string &text) { qDebug("%s", text.c_str()); }

QMutex g_sinkLock;
ReplyTextSink g_sink;

void showReplyText(const QString &text)
{
    ReplyTextSink sink;
    {
        QMutexLocker locker(&g_sinkLock);
        sink = g_sink;
    }
    if (sink)
        sink(text);
}

// The chain check of OpenSSL, plus: the server's own certificate must name the host in its
// subjectAltName (a DNS name, or the IP address for an address literal). A name only in the
// subject's common name is not accepted, as browsers no longer accept it.
bool certificateNamesHost(bool preverified, X509_STORE_CTX *store, const std::string &host)
{
    if (!preverified)
        return false;
    if (X509_STORE_CTX_get_error_depth(store) > 0)
        return true; // a CA certificate of the chain
    X509 *certificate = X509_STORE_CTX_get_current_cert(store);
    if (!certificate)
        return false;
    boost::system::error_code notAnAddress;
    boost::asio::ip::make_address(host, notAnAddress);
    if (!notAnAddress)
        return X509_check_ip_asc(certificate, host.c_str(), 0) == 1;
    return X509_check_host(certificate, host.data(), host.size(),
                           X509_CHECK_FLAG_NEVER_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr)
        == 1;
}

} // namespace

void setReplyTextSink(ReplyTextSink sink)
{
    QMutexLocker locker(&g_sinkLock);
    g_sink = std::move(sink);
}

struct XFRecognizer::Impl {
    Impl(RecognitionCallback cb, const char *line) : callback(std::move(cb)), startedLine(line) {}

    // Credentials, read at every RecognizerInit.
    QString appId;
    QString apiKey;
    QString apiSecret;
    int status = Closed;
    int frameStatus = 0;
    DictationResults results;
    bool started = false;
    TlsClient endpoint;
    std::shared_ptr<std::thread> networkThread;
    TlsClient::connection_ptr connection;
    websocketpp::connection_hdl handle;
    std::string language = "zh_cn";
    std::string accent = "mandarin";
    QMutex lock;
    // Woken whenever the status or the final flag changes, so waiting callers need no polling.
    QWaitCondition changed;
    bool finalReceived = false;
    const RecognitionCallback callback;
    std::deque<char> backlog;
    const char *const startedLine;

    void start();
    void stop();
    int connect(const std::string &address);
    bool isCurrent(const websocketpp::connection_hdl &hdl) const;
    QString buildFrame(const char *data, int length);
    bool sendFrame(const char *data, int length, const char *errorPrefix);
    void flushBacklog();
    bool sendAudioLocked(const char *data, int length);
    void setStatus(int value);

    TlsContextPtr onTlsInit(websocketpp::connection_hdl hdl);
    void onOpen(websocketpp::connection_hdl hdl);
    void onFail(websocketpp::connection_hdl hdl);
    void onClose(websocketpp::connection_hdl hdl);
    void onMessage(websocketpp::connection_hdl hdl, TlsClient::message_ptr message);
};

void XFRecognizer::Impl::start()
{
    endpoint.clear_access_channels(websocketpp::log::alevel::all);
    endpoint.clear_error_channels(websocketpp::log::elevel::all);
    endpoint.init_asio();
    endpoint.start_perpetual();
    endpoint.set_max_message_size(kMaxReplyBytes);
    endpoint.set_tls_init_handler([this](websocketpp::connection_hdl hdl) { return onTlsInit(hdl); });
    networkThread = std::make_shared<std::thread>([this] {
        for (;;) {
            try {
                endpoint.run();
                return; // stopped
            } catch (const std::exception &e) {
                printLine(std::string("XFRecognizer network thread: ") + e.what());
            }
        }
    });
}

void XFRecognizer::Impl::stop()
{
    endpoint.stop_perpetual();
    {
        QMutexLocker locker(&lock);
        if (connection) {
            websocketpp::lib::error_code ec;
            endpoint.close(handle, websocketpp::close::status::going_away, std::string(), ec);
        }
    }
    endpoint.stop();
    if (networkThread && networkThread->joinable())
        networkThread->join();
}

bool XFRecognizer::Impl::isCurrent(const websocketpp::connection_hdl &hdl) const
{
    return connection && hdl.lock().get() == static_cast<void *>(connection.get());
}

int XFRecognizer::Impl::connect(const std::string &address)
{
    websocketpp::lib::error_code ec;
    TlsClient::connection_ptr con = endpoint.get_connection(address, ec);
    if (ec || !con) {
        printLine("> Connection initialize error: " + (ec ? ec.message() : std::string("no connection")));
        return -1;
    }
    using websocketpp::lib::placeholders::_1;
    using websocketpp::lib::placeholders::_2;
    con->set_open_handler(websocketpp::lib::bind(&Impl::onOpen, this, _1));
    con->set_fail_handler(websocketpp::lib::bind(&Impl::onFail, this, _1));
    con->set_close_handler(websocketpp::lib::bind(&Impl::onClose, this, _1));
    con->set_message_handler(websocketpp::lib::bind(&Impl::onMessage, this, _1, _2));
    endpoint.connect(con);
    connection = con;
    handle = con->get_handle();
    return 0;
}

QString XFRecognizer::Impl::buildFrame(const char *data, int length)
{
    const bool ridPunctuation = frameStatus == 0 && readSettingBool(SettingKey::RidPunctuation);
    const QString frame = buildDictationFrame(frameStatus, appId, language, accent, ridPunctuation, data, length);
    if (frameStatus == 0)
        frameStatus = 1;
    return frame;
}

bool XFRecognizer::Impl::sendFrame(const char *data, int length, const char *errorPrefix)
{
    const QString frame = buildFrame(data, length);
    if (frame.isEmpty())
        return false;
    websocketpp::lib::error_code ec;
    endpoint.send(handle, frame.toStdString(), websocketpp::frame::opcode::text, ec);
    if (ec)
        printLine(errorPrefix + ec.message());
    return !ec;
}

void XFRecognizer::Impl::flushBacklog()
{
    if (backlog.empty())
        return;
    const std::vector<char> held(backlog.begin(), backlog.end());
    backlog.clear();
    for (size_t offset = 0; offset < held.size(); offset += kBacklogFrameBytes) {
        const size_t n = std::min<size_t>(kBacklogFrameBytes, held.size() - offset);
        sendFrame(held.data() + offset, int(n), "> Error sending audio queue message: ");
    }
}

bool XFRecognizer::Impl::sendAudioLocked(const char *data, int length)
{
    if (!started || !connection)
        return false;
    if (length < 0 || (!data && length > 0))
        length = 0;
    if (status == Open) {
        flushBacklog();
        // A connection that the service is closing refuses the frame: the chunk was not taken.
        return sendFrame(data, length, "> Error sending message: ");
    }
    if (status == Connecting) {
        if (length > 0)
            backlog.insert(backlog.end(), data, data + length);
        return true;
    }
    return false;
}

void XFRecognizer::Impl::setStatus(int value)
{
    if (value != status) {
        static const char *const names[] = {"connecting", "open", "closed", "failed"};
        qCDebug(roadTrace) << "dictation connection" << names[value];
    }
    status = value;
    changed.wakeAll();
}

TlsContextPtr XFRecognizer::Impl::onTlsInit(websocketpp::connection_hdl hdl)
{
    namespace ssl = boost::asio::ssl;
    auto ctx = websocketpp::lib::make_shared<TlsContext>(TlsContext::tls_client);
    boost::system::error_code ec;
    ctx->set_options(TlsContext::default_workarounds | TlsContext::no_compression, ec);
    SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
    // The system's trust store (OpenSSL's default paths, which honour SSL_CERT_FILE).
    ctx->set_default_verify_paths(ec);
    if (ec)
        printLine("TLS trust store: " + ec.message());
    ctx->set_verify_mode(ssl::verify_peer);
    // The certificate must name the host of this very connection. This handler runs while
    // the connection is created, before its address is known, so the name is looked up
    // when the certificate is checked. It never takes the client's lock.
    ctx->set_verify_callback([this, hdl](bool preverified, ssl::verify_context &vc) {
        websocketpp::lib::error_code lookupError;
        TlsClient::connection_ptr con = endpoint.get_con_from_hdl(hdl, lookupError);
        if (lookupError || !con)
            return false;
        return certificateNamesHost(preverified, vc.native_handle(), con->get_host());
    });
    return ctx;
}

void XFRecognizer::Impl::onOpen(websocketpp::connection_hdl hdl)
{
    QMutexLocker locker(&lock);
    if (!started || !isCurrent(hdl)) {
        // A connection of an utterance that has ended: it has nothing more to do.
        websocketpp::lib::error_code ec;
        endpoint.close(hdl, websocketpp::close::status::going_away, std::string(), ec);
        return;
    }
    setStatus(Open);
    printLine("XFRecognizer open event. ");
}

void XFRecognizer::Impl::onFail(websocketpp::connection_hdl hdl)
{
    QMutexLocker locker(&lock);
    websocketpp::lib::error_code ec;
    TlsClient::connection_ptr con = endpoint.get_con_from_hdl(hdl, ec);
    if (con)
        printLine("Error occurrecd : " + con->get_ec().message());
    if (!isCurrent(hdl))
        return;
    if (started)
        setStatus(Failed);
    connection.reset();
}

void XFRecognizer::Impl::onClose(websocketpp::connection_hdl hdl)
{
    printLine("Before on close");
    {
        QMutexLocker locker(&lock);
        if (isCurrent(hdl)) {
            // A connection dropped for a protocol error has failed; the service did not end it.
            websocketpp::lib::error_code ec;
            TlsClient::connection_ptr con = endpoint.get_con_from_hdl(hdl, ec);
            const bool broken = con && con->get_ec()
                && con->get_ec().category() == websocketpp::processor::error::get_processor_category();
            setStatus(broken ? Failed : Closed);
            connection.reset();
        }
    }
    printLine("XFRecognizer : close event occurred");
    printLine("After on close");
}

void XFRecognizer::Impl::onMessage(websocketpp::connection_hdl hdl, TlsClient::message_ptr message)
{
    QMutexLocker locker(&lock);
    if (!started || !isCurrent(hdl) || !message)
        return;
    const std::optional<DictationReply> reply = interpretDictationReply(message->get_payload(), results);
    if (!reply)
        return;
    if (reply->finalReply) {
        finalReceived = true;
        changed.wakeAll();
        qCDebug(roadTrace) << "final reply";
    }
    callback(reply->sn, reply->text, reply->range, finalReceived);
    showReplyText(QString::fromStdString(reply->text));
}

XFRecognizer::XFRecognizer(RecognitionCallback callback, const char *startedLine)
    : d(std::make_unique<Impl>(std::move(callback), startedLine))
{
    d->start();
}

XFRecognizer::~XFRecognizer() { d->stop(); }

void XFRecognizer::SetLanguage(const std::string &language)
{
    QMutexLocker locker(&d->lock);
    if (!language.empty())
        d->language = language;
}

void XFRecognizer::SetAccent(const std::string &accent)
{
    QMutexLocker locker(&d->lock);
    if (!accent.empty())
        d->accent = accent;
}

void XFRecognizer::ClearResults()
{
    QMutexLocker locker(&d->lock);
    d->results.clear();
}

int XFRecognizer::RecognizerInit()
{
    QMutexLocker locker(&d->lock);
    if (d->started)
        return -2;

    const auto appId = ServiceConfig::require(QLatin1String(DictationConfigKey::AppId), "Dictation");
    const auto apiKey = ServiceConfig::require(QLatin1String(DictationConfigKey::ApiKey), "Dictation");
    const auto apiSecret = ServiceConfig::require(QLatin1String(DictationConfigKey::ApiSecret), "Dictation");
    if (!appId || !apiKey || !apiSecret) {
        printLine("> Connection initialize error: the dictation service is not configured");
        return -3;
    }
    d->appId = *appId;
    d->apiKey = *apiKey;
    d->apiSecret = *apiSecret;

    const QString address = usesMainDictationHost(d->language) ? MakeUrl(d->apiSecret, d->apiKey)
                                                               : MakeMinorLanguageUrl(d->apiSecret, d->apiKey);
    if (address.isEmpty()) {
        printLine("> Connection initialize error: no valid dictation host");
        return -3;
    }
    // The address carries the credentials' signature: it is never printed.
    if (d->connect(address.toStdString()) != 0)
        return -3;

    d->setStatus(Connecting);
    d->frameStatus = 0;
    d->started = true;
    d->finalReceived = false;
    d->backlog.clear();
    printLine(d->startedLine);
    return 0;
}

int XFRecognizer::SendAudio(const char *data, int length)
{
    QMutexLocker locker(&d->lock);
    d->sendAudioLocked(data, length);
    return 0;
}

bool XFRecognizer::SendAudioChunk(const char *data, int length)
{
    QMutexLocker locker(&d->lock);
    return d->sendAudioLocked(data, length);
}

bool XFRecognizer::WaitForStatusChange(int from, unsigned long maxMs)
{
    QMutexLocker locker(&d->lock);
    const QDeadlineTimer deadline{qint64(maxMs)};
    while (d->status == from && !d->finalReceived) {
        if (!d->changed.wait(&d->lock, deadline))
            break;
    }
    return d->status != from;
}

int XFRecognizer::StopRecognizer()
{
    QMutexLocker locker(&d->lock);
    const QDeadlineTimer deadline{qint64(kStopWaitMs)};
    // A connection still opening (a restart late in the utterance) is given the same bound
    // to open, so the audio held back for it and the last frame still reach the service.
    while (d->started && d->connection && d->status == Connecting) {
        if (!d->changed.wait(&d->lock, deadline))
            break;
    }
    // Audio held back while the connection opened goes out first with the ordinary frame
    // statuses, so the service sees a well-formed utterance.
    if (d->started && d->connection && d->status == Open)
        d->flushBacklog();
    d->frameStatus = 2;
    d->sendAudioLocked(nullptr, 0);
    qCDebug(roadTrace) << "last frame sent";
    for (;;) {
        if (d->status == Failed) {
            printLine("status error");
            break;
        }
        if (d->status == Closed) {
            printLine("status disconnected");
            break;
        }
        if (d->finalReceived) {
            printLine("m is final result");
            break;
        }
        if (!d->changed.wait(&d->lock, deadline))
            break;
    }
    locker.unlock();
    printLine("Stop Recognizer: 5");
    return 0;
}

int XFRecognizer::GetResultText(std::string &text)
{
    QMutexLocker locker(&d->lock);
    text += joinedDictationText(d->results);
    return 0;
}

int XFRecognizer::GetStatus()
{
    QMutexLocker locker(&d->lock);
    return d->status;
}

bool XFRecognizer::IsStarted()
{
    QMutexLocker locker(&d->lock);
    return d->started;
}

bool XFRecognizer::IsFinished()
{
    QMutexLocker locker(&d->lock);
    if (d->status == Failed) {
        printLine("status error");
        return true;
    }
    if (d->status == Closed) {
        printLine("status disconnected");
        return true;
    }
    if (d->finalReceived) {
        printLine("m is final result");
        return true;
    }
    return false;
}

int XFRecognizer::RecognizerUninit()
{
    printLine("Before RecognizerUninit");
    {
        QMutexLocker locker(&d->lock);
        if (d->started) {
            if (d->connection) {
                websocketpp::lib::error_code ec;
                d->endpoint.close(d->handle, websocketpp::close::status::going_away, std::string(), ec);
                if (ec)
                    printLine("Closing connection error. " + ec.message());
            }
            d->callback(0, std::string(), std::vector<int>(), true);
            d->started = false;
            d->frameStatus = 0;
            d->setStatus(Closed);
            d->backlog.clear();
        }
    }
    printLine("After RecognizerUninit");
    return 0;
}

SbcXFRecognizer::SbcXFRecognizer(RecognitionCallback callback)
    : XFRecognizer(std::move(callback), "dictation connection started (USB receiver)")
{
}

BleXFRecognizer::BleXFRecognizer(RecognitionCallback callback)
    : XFRecognizer(std::move(callback), "dictation connection started (Bluetooth LE)")
{
}

SbcXFRecognizer *usbOneShotDictationClient()
{
    static SbcXFRecognizer *const client = new SbcXFRecognizer([](int, std::string, std::vector<int>, bool) {});
    return client;
}

BleXFRecognizer *bleOneShotDictationClient()
{
    static BleXFRecognizer *const client = new BleXFRecognizer([](int, std::string, std::vector<int>, bool) {});
    return client;
}
