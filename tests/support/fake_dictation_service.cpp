/*
 * Runs a TLS websocket server and a plain TCP relay in front of it, both on one background thread
 * and bound to loopback. A client connects to the relay, which can delay or hold it before it
 * forwards the bytes; the server then checks the signed request in onValidate, records the frames
 * in onMessage and answers through runActions as the connection's script says. The test thread and
 * the server thread share the scripts, records and errors under one mutex. The constructor starts
 * everything and isListening tells whether it succeeded; the destructor stops the loop and joins
 * the thread before the state goes.
 */
#include "fake_dictation_service.h"

#include "core/service_config.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/ssl.h>
#include <websocketpp/config/asio.hpp>
#include <websocketpp/server.hpp>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// The library's TLS server, but a peer that does not answer the TLS shutdown is given up
// on quickly, so a test sees a connection end without waiting seconds.
struct FakeServerConfig : websocketpp::config::asio_tls {
    // The library finds its settings through these nested names, so type, base and transport_type
    // are all redeclared; without the new transport_type the endpoint would keep the base's
    // timeout.
    typedef FakeServerConfig type;
    typedef websocketpp::config::asio_tls base;
    struct transport_config : public base::transport_config {
        // In milliseconds.
        static const long timeout_socket_shutdown = 200;
    };
    typedef websocketpp::transport::asio::endpoint<transport_config> transport_type;
};
using TlsServer = websocketpp::server<FakeServerConfig>;
using boost::asio::ip::tcp;

// One accepted client connection, passed on to the websocket server after a delay, so a
// slow handshake never blocks the server's single thread (websocketpp's TLS server is not
// safe to run on several threads).
struct RelayPipe : std::enable_shared_from_this<RelayPipe> {
    explicit RelayPipe(boost::asio::io_context &io) : client(io), server(io), timer(io) {}

    // The socket accepted from the test's client; the other one is this relay's own connection to
    // the websocket server.
    tcp::socket client;
    tcp::socket server;
    boost::asio::steady_timer timer;
    // One buffer for each direction, because both directions have a read or a write pending at the
    // same time.
    std::array<char, 16384> up{};
    std::array<char, 16384> down{};

    void start(int delayMs, quint16 serverPort)
    {
        // The pending handlers hold this pointer, so the pipe lives as long as an operation is
        // outstanding and is freed when the last handler finishes.
        auto self = shared_from_this();
        timer.expires_after(std::chrono::milliseconds(delayMs));
        timer.async_wait([self, serverPort](const boost::system::error_code &ec) {
            if (ec)
                return self->stop();
            self->server.async_connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), serverPort),
                                       [self](const boost::system::error_code &connectError) {
                                           if (connectError)
                                               return self->stop();
                                           // Both directions start only after the connect
                                           // succeeded; until then the client's bytes, such as its
                                           // TLS hello, wait in the socket.
                                           self->pump(self->client, self->server, self->up);
                                           self->pump(self->server, self->client, self->down);
                                       });
        });
    }

    void pump(tcp::socket &from, tcp::socket &to, std::array<char, 16384> &buffer)
    {
        // The captured references point into this object, so they stay valid only because self is
        // captured with them.
        auto self = shared_from_this();
        from.async_read_some(boost::asio::buffer(buffer), [self, &from, &to, &buffer](const boost::system::error_code &ec,
                                                                                       size_t n) {
            // End of stream arrives as an error too, so an ordinary close by one side also ends
            // the pipe.
            if (ec)
                return self->stop();
            // The next read starts only after the whole chunk is written. That keeps the bytes in
            // order and the buffer untouched during the write, and a slow receiver slows the
            // sender down.
            boost::asio::async_write(to, boost::asio::buffer(buffer.data(), n),
                                     [self, &from, &to, &buffer](const boost::system::error_code &writeError, size_t) {
                                         if (writeError)
                                             return self->stop();
                                         self->pump(from, to, buffer);
                                     });
        });
    }

    // Either side ending ends both, as a dropped TCP connection would.
    void stop()
    {
        // Both directions can end up here, so this may run twice; errors from sockets that are
        // already closed are ignored.
        boost::system::error_code ignored;
        timer.cancel();
        client.shutdown(tcp::socket::shutdown_both, ignored);
        client.close(ignored);
        server.shutdown(tcp::socket::shutdown_both, ignored);
        server.close(ignored);
    }
};

// The unreserved characters stay, everything else is %XX with upper-case hex.
QByteArray percentEncode(const QByteArray &in)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // The loop variable is unsigned so that bytes from 0x80 up give a valid index into hex. A
    // comma (0x2C) becomes %2C and a space becomes %20.
    for (unsigned char c : in) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~') {
            out.append(char(c));
        } else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 15]);
        }
    }
    return out;
}

QByteArray hmacSha256Base64(const QByteArray &key, const QByteArray &message)
{
    // SHA-256 fills 32 bytes of the buffer, which become 44 Base64 characters. The raw digest is
    // encoded, not its hex form.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), key.size(), reinterpret_cast<const unsigned char *>(message.constData()),
         size_t(message.size()), digest, &length);
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toBase64();
}

std::string resultReply(int sn, const QStringList &words, bool final, const QJsonObject &extra)
{
    // Each word becomes its own entry with a single candidate, so {"a", "b"} gives two ws entries.
    QJsonArray ws;
    for (const QString &word : words)
        ws.append(QJsonObject{{QStringLiteral("bg"), 0},
                              {QStringLiteral("cw"), QJsonArray{QJsonObject{{QStringLiteral("w"), word},
                                                                            {QStringLiteral("sc"), 0}}}}});
    // Starts from the caller's extra fields; sn, ls and ws are then set over any of the same name,
    // while a pgs from the caller is kept.
    QJsonObject result = extra;
    result.insert(QStringLiteral("sn"), sn);
    result.insert(QStringLiteral("ls"), final);
    result.insert(QStringLiteral("ws"), ws);
    if (!result.contains(QStringLiteral("pgs")))
        result.insert(QStringLiteral("pgs"), QStringLiteral("apd"));
    // The end of a result is told twice, by ls inside the result and by status 2 around it; the
    // two always agree here.
    const QJsonObject data{{QStringLiteral("status"), final ? 2 : 1}, {QStringLiteral("result"), result}};
    const QJsonObject reply{{QStringLiteral("code"), 0},
                            {QStringLiteral("message"), QStringLiteral("success")},
                            {QStringLiteral("sid"), QStringLiteral("iat000test")},
                            {QStringLiteral("data"), data}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace

struct FakeDictationService::Impl {
    DictationTestCredentials credentials;
    QString certificatePath;
    QString keyPath;
    QString expectedHost;

    // port and listening are written by the constructor before the thread starts and not changed
    // afterwards, so they are read without the lock.
    quint16 port = 0;
    bool listening = false;

    // Guards the scripts, records, indexOf, errors and failedHandshakes, which both threads use.
    // It is not recursive, so a method that locks it must not be called with it held.
    mutable std::mutex mutex;
    std::vector<Script> scripts;
    std::vector<Connection> records;
    // The key is the connection's address. A later connection may get the same address again, and
    // onValidate then overwrites the entry.
    std::map<const void *, size_t> indexOf; // connection -> record
    QStringList errors;
    int failedHandshakes = 0;

    // Used on the server's thread only, like heldReleased, so neither needs the mutex. It also
    // counts clients that never get as far as a signed request.
    size_t accepted = 0; // relay connections, in accept order
    bool heldReleased = false;
    quint16 serverPort = 0;

    // Last, so the server, the relay and their connections go before the state their
    // handlers use. Both run on the one thread.
    std::thread thread;
    TlsServer server;
    std::unique_ptr<tcp::acceptor> relay;
    // Relay connections of held scripts, until releaseHeldConnections (the server's thread
    // only); their sockets go before the server's loop.
    std::vector<std::shared_ptr<RelayPipe>> heldPipes;

    void acceptRelay()
    {
        auto pipe = std::make_shared<RelayPipe>(server.get_io_service());
        relay->async_accept(pipe->client, [this, pipe](const boost::system::error_code &ec) {
            // An accept that fails, as it does when the acceptor closes, ends the chain: no
            // further accept is queued.
            if (ec)
                return;
            // The delay and the hold follow the order of TCP accepts, while the actions in
            // runActions follow the order in which requests were validated.
            const Script script = scriptFor(accepted++);
            if (script.held && !heldReleased)
                heldPipes.push_back(pipe);
            else
                pipe->start(script.handshakeDelayMs, serverPort);
            // Queued again at once, even when this pipe is held or delayed, so one waiting client
            // does not keep the next from being accepted.
            acceptRelay();
        });
    }

    void error(const QString &text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        errors << text;
    }

    size_t recordIndex(websocketpp::connection_hdl hdl)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A connection without an entry gives size_t(-1), which callers must test before they
        // index records. This happens when TLS failed before onValidate, or after clear().
        const auto it = indexOf.find(hdl.lock().get());
        return it == indexOf.end() ? size_t(-1) : it->second;
    }

    Script scriptFor(size_t index)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (scripts.empty())
            return {};
        // The last script serves all further connections: with two scripts, index 5 uses script 1.
        // The result is a copy, so callers can send or sleep without holding the mutex.
        return scripts[std::min(index, scripts.size() - 1)];
    }

    websocketpp::lib::shared_ptr<boost::asio::ssl::context> onTlsInit(websocketpp::connection_hdl)
    {
        namespace ssl = boost::asio::ssl;
        auto ctx = websocketpp::lib::make_shared<ssl::context>(ssl::context::tls_server);
        boost::system::error_code ec;
        ctx->set_options(ssl::context::default_workarounds | ssl::context::no_compression, ec);
        // Clients that offer nothing newer than TLS 1.1 fail the handshake.
        SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
        ctx->use_certificate_chain_file(certificatePath.toStdString(), ec);
        // The key is loaded only if the certificate was, so ec still holds the first failure when
        // it is reported.
        if (!ec)
            ctx->use_private_key_file(keyPath.toStdString(), ssl::context::pem, ec);
        if (ec)
            error(QStringLiteral("server TLS setup: %1").arg(QString::fromStdString(ec.message())));
        return ctx;
    }

    // The checks of the service's gateway; an empty text when the request is accepted.
    QString checkSignedRequest(const std::string &resource, Connection &record)
    {
        const QString target = QString::fromStdString(resource);
        const QString prefix = QStringLiteral("/v2/iat?");
        if (!target.startsWith(prefix))
            return QStringLiteral("request target does not start with /v2/iat?");
        // The order of the pairs counts: authorization, date and host must come in just this
        // order, with nothing before, between or after them.
        const QStringList pairs = target.mid(prefix.size()).split(QLatin1Char('&'));
        const QStringList expectedKeys = {QStringLiteral("authorization"), QStringLiteral("date"), QStringLiteral("host")};
        if (pairs.size() != 3)
            return QStringLiteral("query has %1 pairs instead of 3").arg(pairs.size());
        QStringList values;
        for (int i = 0; i < 3; ++i) {
            const int eq = pairs[i].indexOf(QLatin1Char('='));
            if (eq < 0 || pairs[i].left(eq) != expectedKeys[i])
                return QStringLiteral("query pair %1 is not %2").arg(i).arg(expectedKeys[i]);
            // Values are kept in encoded form here; only the date is percent-decoded below.
            values << pairs[i].mid(eq + 1);
        }
        const QByteArray encodedDate = values[1].toLatin1();
        const QByteArray date = QByteArray::fromPercentEncoding(encodedDate);
        // Encoding the decoded date again must give the same text, which refuses other spellings
        // of the same date. For example "%2c" decodes to a comma but encodes back as "%2C".
        if (percentEncode(date) != encodedDate)
            return QStringLiteral("date is not percent-encoded as expected: %1").arg(values[1]);
        static const QRegularExpression dateForm(
            QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun),(\\d\\d) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                           "(\\d{4}) (\\d\\d):(\\d\\d):(\\d\\d) UTC$"));
        const QString dateText = QString::fromUtf8(date);
        if (!dateForm.match(dateText).hasMatch())
            return QStringLiteral("date has the wrong form: %1").arg(dateText);
        // The last four characters, " UTC", are cut off because the format does not cover them.
        // The English locale keeps the day and month names independent of the machine's language.
        QDateTime when = QLocale(QLocale::English).toDateTime(dateText.left(dateText.size() - 4),
                                                              QStringLiteral("ddd,dd MMM yyyy HH:mm:ss"));
        // The text was parsed as local time; this relabels the same clock reading as UTC without
        // converting it. Otherwise the age check would be off by the machine's UTC offset.
        when.setTimeSpec(Qt::UTC);
        // The difference is in seconds, so a date up to five minutes before or after now passes.
        if (!when.isValid() || qAbs(when.secsTo(QDateTime::currentDateTimeUtc())) > 300)
            return QStringLiteral("date is not now: %1").arg(dateText);
        // Stored before the comparison, so a record shows the host even when it was the wrong one.
        // Requests refused earlier leave it empty.
        record.host = values[2];
        if (values[2] != expectedHost)
            return QStringLiteral("host is %1, not %2").arg(values[2], expectedHost);

        // Strict decoding gives an empty array for malformed input, so bad and missing values are
        // refused alike.
        const QByteArray authorization = QByteArray::fromBase64(values[0].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (authorization.isEmpty())
            return QStringLiteral("authorization is not Base64");
        // The text that is signed: three lines joined by newlines, without one at the end, and
        // with the date in decoded form.
        const QByteArray origin = QStringLiteral("host: %1\ndate: %2\nGET /v2/iat HTTP/1.1").arg(values[2], dateText).toUtf8();
        // The whole text is rebuilt and compared byte for byte, so the order of the fields, the
        // spaces and the quotes must match as well as the signature.
        const QByteArray expected = "api_key=\"" + credentials.apiKey.toUtf8()
            + "\", algorithm=\"hmac-sha256\", headers=\"host date request-line\", signature=\""
            + hmacSha256Base64(credentials.apiSecret.toUtf8(), origin) + "\"";
        if (authorization != expected)
            return QStringLiteral("authorization does not match: %1").arg(QString::fromUtf8(authorization));
        return QString();
    }

    bool onValidate(websocketpp::connection_hdl hdl)
    {
        TlsServer::connection_ptr con = server.get_con_from_hdl(hdl);
        Connection record;
        record.resource = con->get_resource();
        const QString problem = checkSignedRequest(record.resource, record);
        // Refused requests get a record too, so a test can look at what was sent. The index is
        // taken and the record added under one lock, so the two cannot drift apart.
        size_t index;
        {
            std::lock_guard<std::mutex> lock(mutex);
            index = records.size();
            records.push_back(record);
            indexOf[hdl.lock().get()] = index;
            if (!problem.isEmpty())
                errors << QStringLiteral("connection %1: %2").arg(index).arg(problem);
        }
        if (!problem.isEmpty()) {
            // The client sees HTTP 401 in place of the websocket upgrade, and onOpen does not run
            // for it.
            con->set_status(websocketpp::http::status_code::unauthorized);
            return false;
        }
        return true;
    }

    void runActions(websocketpp::connection_hdl hdl, size_t index, int frameIndex, bool lastFrame)
    {
        const Script script = scriptFor(index);
        for (const Action &action : script.actions) {
            // An action for a frame number and one for OnLastFrame can both be due on the same
            // frame. If frame 3 is the last, actions for 3 and for OnLastFrame run in script
            // order.
            const bool due = action.afterFrame == frameIndex || (lastFrame && action.afterFrame == OnLastFrame);
            if (!due)
                continue;
            // Sleeps on the only server thread, so other connections and the relay stand still
            // too. Actions that are due together add up their delays: 100 and 50 ms put the second
            // one 150 ms after the frame.
            if (action.delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(action.delayMs));
            websocketpp::lib::error_code ec;
            switch (action.kind) {
            case Action::Send:
                // With ec passed in, a failed send, such as one on a connection that has just
                // closed, is ignored instead of thrown.
                server.send(hdl, action.payload, websocketpp::frame::opcode::text, ec);
                break;
            case Action::SendUnchecked: {
                TlsServer::connection_ptr con = server.get_con_from_hdl(hdl, ec);
                // Lengths below 126 fit in the single length byte of a frame, so longer payloads
                // are not sent by this kind. A 5-byte payload goes out as 0x81, 0x05 and the
                // bytes.
                if (con && action.payload.size() < 126) {
                    std::string frame{char(0x81), char(action.payload.size())}; // final text frame, unmasked
                    frame += action.payload;
                    boost::system::error_code ignored;
                    // Writes straight to the TLS stream, past the library's own checks, so text
                    // that server.send would refuse, such as invalid UTF-8, reaches the client.
                    boost::asio::write(con->get_socket(), boost::asio::buffer(frame), ignored);
                }
                break;
            }
            case Action::Close: {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    // Set before the close starts, so that onClose does not take the client's
                    // answering close code for a close of its own.
                    records[index].closedByService = true;
                }
                server.close(hdl, websocketpp::close::status::normal, std::string(), ec);
                // Actions after a Close or an Abort in the script are not run.
                return;
            }
            case Action::Abort: {
                TlsServer::connection_ptr con = server.get_con_from_hdl(hdl, ec);
                if (con) {
                    boost::system::error_code ignored;
                    // The lowest layer is the TCP socket under TLS, so the client gets neither a
                    // close frame nor a TLS shutdown. The relay sees its side end and drops the
                    // client's socket as well.
                    con->get_socket().lowest_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
                    con->get_socket().lowest_layer().close(ignored);
                }
                std::lock_guard<std::mutex> lock(mutex);
                records[index].ended = true;
                return;
            }
            }
        }
    }

    void onOpen(websocketpp::connection_hdl hdl)
    {
        const size_t index = recordIndex(hdl);
        // Runs the actions meant for the time before any frame, which lets a script speak first or
        // drop the client at once.
        if (index != size_t(-1))
            runActions(hdl, index, OnOpen, false);
    }

    void onMessage(websocketpp::connection_hdl hdl, TlsServer::message_ptr message)
    {
        const size_t index = recordIndex(hdl);
        if (index == size_t(-1))
            return;
        int frameIndex = 0;
        bool last = false;
        {
            // The block ends before runActions is called, because runActions locks the same mutex
            // through scriptFor.
            std::lock_guard<std::mutex> lock(mutex);
            Connection &record = records[index];
            // Taken before the status is added, so the first frame is number 0.
            frameIndex = int(record.frameStatuses.size());
            const QString where = QStringLiteral("connection %1 frame %2: ").arg(index).arg(frameIndex);
            if (message->get_opcode() != websocketpp::frame::opcode::text)
                errors << where + QStringLiteral("not a text message");
            if (record.lastFrameSeen)
                errors << where + QStringLiteral("frame after the last frame");
            QJsonParseError parseError{};
            const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(message->get_payload()), &parseError);
            const QJsonObject frame = doc.object();
            const QJsonObject data = frame.value(QStringLiteral("data")).toObject();
            // A missing status, or a message that is not JSON, reads as -1. Such a frame is still
            // counted and also fails the checks below, so one bad message can list several errors.
            const int status = data.value(QStringLiteral("status")).toInt(-1);
            record.frameStatuses.push_back(status);
            if (parseError.error != QJsonParseError::NoError || !doc.isObject())
                errors << where + QStringLiteral("not a JSON object");
            // A usual sequence is 0, 1, 1, 2. The final status 2 is accepted at any position, even
            // as the first frame.
            const int expectedStatus = frameIndex == 0 ? 0 : 1;
            if (status != expectedStatus && status != 2)
                errors << where + QStringLiteral("status %1, expected %2").arg(status).arg(expectedStatus);
            // Goes by the status sent, not by the frame number, so a repeated status 0 is checked
            // as an opening frame and overwrites the recorded parameters.
            if (status == 0) {
                const QJsonObject common = frame.value(QStringLiteral("common")).toObject();
                const QJsonObject business = frame.value(QStringLiteral("business")).toObject();
                record.appId = common.value(QStringLiteral("app_id")).toString();
                record.business = business;
                record.language = business.value(QStringLiteral("language")).toString();
                record.accent = business.value(QStringLiteral("accent")).toString();
                if (record.appId != credentials.appId)
                    errors << where + QStringLiteral("app_id %1").arg(record.appId);
                if (business.value(QStringLiteral("domain")).toString() != QLatin1String("iat")
                    || business.value(QStringLiteral("dwa")).toString() != QLatin1String("wpgs")
                    || !business.value(QStringLiteral("ptt")).isDouble() || record.language.isEmpty()
                    || record.accent.isEmpty())
                    errors << where + QStringLiteral("business is incomplete");
                // Qt returns the keys sorted, so this compares the set of keys and not the order
                // in which the client wrote them.
                if (frame.keys() != QStringList{QStringLiteral("business"), QStringLiteral("common"), QStringLiteral("data")})
                    errors << where + QStringLiteral("first frame keys %1").arg(frame.keys().join(QLatin1Char(',')));
            } else if (frame.keys() != QStringList{QStringLiteral("data")}) {
                errors << where + QStringLiteral("later frame keys %1").arg(frame.keys().join(QLatin1Char(',')));
            }
            if (data.value(QStringLiteral("format")).toString() != QLatin1String("audio/L16;rate=16000")
                || data.value(QStringLiteral("encoding")).toString() != QLatin1String("raw")
                || !data.value(QStringLiteral("audio")).isString())
                errors << where + QStringLiteral("data fields");
            // Audio that is not valid Base64 decodes to nothing, which shows as a size of 0 in
            // audioSizes.
            const QByteArray audio = QByteArray::fromBase64(data.value(QStringLiteral("audio")).toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
            // Added for each frame, as frameStatuses is, so the same index in both lists means the
            // same frame.
            record.audioSizes.push_back(audio.size());
            record.audio += audio;
            if (status == 2) {
                // The final frame only marks the end, so sound sent with it is listed as an error,
                // though it is still added to the recording.
                if (!audio.isEmpty())
                    errors << where + QStringLiteral("last frame carries audio");
                record.lastFrameSeen = true;
                last = true;
            }
        }
        // Runs after the frame is recorded, so a test that gets a reply finds the frame already in
        // connections().
        runActions(hdl, index, frameIndex, last);
    }

    void onClose(websocketpp::connection_hdl hdl)
    {
        TlsServer::connection_ptr con = server.get_con_from_hdl(hdl);
        const size_t index = recordIndex(hdl);
        if (index == size_t(-1))
            return;
        std::lock_guard<std::mutex> lock(mutex);
        records[index].ended = true;
        // The client counts as the closer only if the service did not close first and a close
        // frame with a code arrived. A lost connection or a close without a code sets ended alone.
        if (!records[index].closedByService && con->get_remote_close_code() != websocketpp::close::status::no_status
            && con->get_remote_close_code() != websocketpp::close::status::abnormal_close) {
            records[index].closedByClient = true;
            records[index].closeCodeFromClient = con->get_remote_close_code();
        }
    }

    void onFail(websocketpp::connection_hdl hdl)
    {
        // Looked up before the lock is taken, because recordIndex locks the same mutex.
        const size_t index = recordIndex(hdl);
        std::lock_guard<std::mutex> lock(mutex);
        // Counts failures with no record too, such as a client that rejects the certificate before
        // it sends a request.
        ++failedHandshakes;
        if (index != size_t(-1))
            records[index].ended = true;
    }
};

FakeDictationService::FakeDictationService(const DictationTestCredentials &credentials,
                                           const QString &certificatePath, const QString &keyPath,
                                           const QString &expectedHost)
    : d(std::make_unique<Impl>())
{
    d->credentials = credentials;
    d->certificatePath = certificatePath;
    d->keyPath = keyPath;
    d->expectedHost = expectedHost;

    using websocketpp::lib::placeholders::_1;
    using websocketpp::lib::placeholders::_2;
    TlsServer &server = d->server;
    // Silences the library's own logging, so deliberate failures do not fill the test output.
    server.clear_access_channels(websocketpp::log::alevel::all);
    server.clear_error_channels(websocketpp::log::elevel::all);
    // Creates the io_service, which listen and the relay's acceptor below need.
    server.init_asio();
    server.set_reuse_addr(true);
    // The handlers keep a plain pointer to Impl. It is valid because the destructor joins the
    // thread before Impl is destroyed.
    server.set_tls_init_handler(websocketpp::lib::bind(&Impl::onTlsInit, d.get(), _1));
    server.set_validate_handler(websocketpp::lib::bind(&Impl::onValidate, d.get(), _1));
    server.set_open_handler(websocketpp::lib::bind(&Impl::onOpen, d.get(), _1));
    server.set_message_handler(websocketpp::lib::bind(&Impl::onMessage, d.get(), _1, _2));
    server.set_close_handler(websocketpp::lib::bind(&Impl::onClose, d.get(), _1));
    server.set_fail_handler(websocketpp::lib::bind(&Impl::onFail, d.get(), _1));

    websocketpp::lib::error_code ec;
    // Port 0 lets the system choose a free port, so several test programs can run side by side.
    server.listen(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0), ec);
    // This and the later early returns leave listening false and the thread unstarted; a test
    // should check isListening before it connects.
    if (ec)
        return;
    server.start_accept(ec);
    if (ec)
        return;
    boost::system::error_code aec;
    // The server's own port, which the relay connects to; clients are given the relay's port
    // instead.
    d->serverPort = server.get_local_endpoint(aec).port();
    if (aec || d->serverPort == 0)
        return;
    d->relay = std::make_unique<tcp::acceptor>(server.get_io_service());
    const tcp::endpoint relayEndpoint(boost::asio::ip::address_v4::loopback(), 0);
    d->relay->open(relayEndpoint.protocol(), aec);
    if (!aec)
        d->relay->bind(relayEndpoint, aec);
    // Each step runs only if the ones before it succeeded, so aec holds the first error.
    if (!aec)
        d->relay->listen(boost::asio::socket_base::max_listen_connections, aec);
    if (aec)
        return;
    d->port = d->relay->local_endpoint(aec).port();
    d->listening = !aec && d->port != 0;
    // The first accept is queued before the thread starts, so no other thread touches the relay's
    // state during setup.
    d->acceptRelay();
    d->thread = std::thread([this] { d->server.run(); });
}

FakeDictationService::~FakeDictationService()
{
    // Stopping the loop is enough: the acceptor is closed with the server. Closing it here
    // would race with an accept that is completing on one of the server's threads.
    d->server.stop();
    // Not joinable when the constructor returned early.
    if (d->thread.joinable())
        d->thread.join();
}

bool FakeDictationService::isListening() const { return d->listening; }
quint16 FakeDictationService::port() const { return d->port; }
QString FakeDictationService::hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(d->port); }

void FakeDictationService::setScripts(const std::vector<Script> &scripts)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Scripts are looked up again for each event, so the new list also applies to the next frames
    // of connections that are already open.
    d->scripts = scripts;
}

void FakeDictationService::releaseHeldConnections()
{
    // Posted because the held pipes belong to the server's thread. The call returns at once, and
    // the pipes start some time later.
    boost::asio::post(d->server.get_io_service(), [impl = d.get()] {
        // Stays true from then on, so later connections with a held script go ahead after their
        // own handshakeDelayMs.
        impl->heldReleased = true;
        // The list is emptied as it is read, so a second call does not start the same pipe twice.
        for (const auto &pipe : std::exchange(impl->heldPipes, {}))
            pipe->start(0, impl->serverPort);
    });
}

std::vector<FakeDictationService::Connection> FakeDictationService::connections() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Returns a copy, a snapshot that does not change while the server goes on recording; call
    // again for newer frames.
    return d->records;
}

int FakeDictationService::connectionCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return int(d->records.size());
}

QStringList FakeDictationService::errors() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->errors;
}

int FakeDictationService::failedHandshakes() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->failedHandshakes;
}

void FakeDictationService::clear()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->records.clear();
    // Cleared together with the records, since the old indices would point past the end. A
    // connection that is still open loses its record, and its later frames are ignored. The
    // scripts are kept.
    d->indexOf.clear();
    d->errors.clear();
    d->failedHandshakes = 0;
}

std::string FakeDictationService::reply(int sn, const QStringList &words, bool final)
{
    return resultReply(sn, words, final, QJsonObject());
}

std::string FakeDictationService::replacement(int sn, int first, int last, const QStringList &words, bool final)
{
    // For example replacement(3, 1, 2, words) gives sn 3, pgs "rpl" and rg [1,2], where reply
    // would give "apd" and no rg.
    return resultReply(sn, words, final,
                       QJsonObject{{QStringLiteral("pgs"), QStringLiteral("rpl")},
                                   {QStringLiteral("rg"), QJsonArray{first, last}}});
}

std::string FakeDictationService::errorReply(int code)
{
    // Has no data object, unlike a result, so a client must look at code first.
    const QJsonObject reply{{QStringLiteral("code"), code},
                            {QStringLiteral("message"), QStringLiteral("test error")},
                            {QStringLiteral("sid"), QStringLiteral("iat000test")}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
}

void FakeDictationService::writeServiceConfig() const
{
    QDir().mkpath(QFileInfo(ServiceConfig::filePath()).absolutePath());
    QSettings s(ServiceConfig::filePath(), QSettings::IniFormat);
    // Set before the values are written, so that text outside ASCII is stored as UTF-8.
    s.setIniCodec("UTF-8");
    s.setValue(QStringLiteral("dictation/host"), hostAndPort());
    // Both host entries lead to this service, so a client that switches to the second one still
    // lands here.
    s.setValue(QStringLiteral("dictation/minor_host"), hostAndPort());
    s.setValue(QStringLiteral("dictation/app_id"), d->credentials.appId);
    s.setValue(QStringLiteral("dictation/api_key"), d->credentials.apiKey);
    s.setValue(QStringLiteral("dictation/api_secret"), d->credentials.apiSecret);
    // Writes the file before returning, so code that opens it next finds the new values.
    s.sync();
}
