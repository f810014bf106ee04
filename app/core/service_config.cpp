/*
 * Reads service settings from an INI file and checks that they are usable. Lookups go through
 * read(), which examines the file twice: QSettings supplies the value and a plain line scan
 * supplies the text as written, so a value that QSettings split or cut short can be told from a
 * good one. require() turns the outcome into a value or a warning that names the feature, and
 * requireHost() also checks the form with splitHostPort().
 */
#include "core/service_config.h"

#include "core/settings.h"

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QSettings>
#include <QVariant>

namespace ServiceConfig {

QString filePath() { return dataFilePath(QStringLiteral("services.ini")); }

const QStringList &knownKeys()
{
    static const QStringList keys{
        QStringLiteral("dictation/host"),      QStringLiteral("dictation/minor_host"),
        QStringLiteral("dictation/app_id"),    QStringLiteral("dictation/api_key"),
        QStringLiteral("dictation/api_secret"), QStringLiteral("sn/base_url"),
        QStringLiteral("probe/host"),          QStringLiteral("frontend/url"),
        QStringLiteral("nlu/host"),            QStringLiteral("nlu/certificate"),
        QStringLiteral("nlu/key"),             QStringLiteral("nlu/ca"),
        QStringLiteral("nlu/server_greeting"), QStringLiteral("nlu/client_greeting"),
        QStringLiteral("meeting/host"),        QStringLiteral("meeting/api_key"),
        QStringLiteral("customer/host"),       QStringLiteral("customer/token_prefix"),
        QStringLiteral("ocr/base_url"),        QStringLiteral("ocr/app_id"),
    };
    return keys;
}

namespace {

// The file is small and read at the moment of use; a bound keeps a wrong path (a device, a
// huge file) from being read whole.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

// The text after "=" on the last line of the key, as written (leading white space removed);
// nullopt when no line holds the key.
std::optional<QString> rawValue(const QString &key)
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(file.read(kMaxFileBytes));
    std::optional<QString> found;
    QString group;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2).trimmed();
            // QSettings gives the keys of this section no group prefix, so the scan must drop it
            // too for the names to match.
            if (group == QLatin1String("General"))
                group.clear();
            continue;
        }
        if (line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" (-1) and lines with an empty name (0).
        if (equals <= 0)
            continue;
        const QString name = line.left(equals).trimmed();
        // Under "[nlu]" the line "host = a" matches the key "nlu/host". The scan goes on after a
        // match, so a later duplicate replaces an earlier one.
        if ((group.isEmpty() ? name : group + QLatin1Char('/') + name) == key)
            found = line.mid(equals + 1).trimmed();
    }
    return found;
}

// A ";" that starts a comment follows white space (or starts the value); any other cuts the
// value short without a word.
bool holdsCuttingSemicolon(const QString &raw)
{
    // Starts at 1 because the test looks at the character before. "a;b" gives true, "a ;b" gives
    // false.
    for (int i = 1; i < raw.size(); ++i) {
        if (raw.at(i) == QLatin1Char(';'))
            return !raw.at(i - 1).isSpace();
    }
    return false;
}

} // namespace

Reading read(const QString &key)
{
    // An unlisted key is only reported; the lookup still goes ahead.
    if (!knownKeys().contains(key))
        qWarning().noquote() << "services.ini: the program asks for the unlisted key" << key;
    QSettings s(filePath(), QSettings::IniFormat);
    // Has to be set before the first value is read, and has to agree with the decoding in
    // rawValue().
    s.setIniCodec("UTF-8");
    const QVariant stored = s.value(key);
    const std::optional<QString> raw = rawValue(key);
    const bool quoted = raw && raw->startsWith(QLatin1Char('"'));
    Reading reading;
    // Tested first: a list of several entries converts to an empty string and would otherwise be
    // reported as reading empty.
    if (stored.type() == QVariant::StringList) {
        reading.status = Reading::Invalid;
        reading.why = QStringLiteral("it is a list (an unquoted \",\"); write one value, in double quotes if it holds \",\"");
    } else if (raw && !quoted && holdsCuttingSemicolon(*raw)) {
        reading.status = Reading::Invalid;
        reading.why = QStringLiteral("an unquoted \";\" cuts it short; write it in double quotes");
    } else if (stored.toString().isEmpty()) {
        // Nothing after "=", only a comment, or an explicit pair of quotes is no error, and the
        // reading keeps its initial status. Other text that QSettings reads as empty is invalid.
        if (raw && !raw->isEmpty() && !raw->startsWith(QLatin1Char(';')) && *raw != QLatin1String("\"\"")) {
            reading.status = Reading::Invalid;
            reading.why = QStringLiteral("it reads as empty; write it in double quotes");
        }
    } else {
        reading.status = Reading::Present;
        reading.value = stored.toString();
    }
    return reading;
}

// Drops the status and the reason without a warning; callers that need either use read() or
// require().
QString value(const QString &key) { return read(key).value; }

// Both warnings name the key and the file but not the value, which may be a secret such as an API
// key.
std::optional<QString> require(const QString &key, const char *feature)
{
    const Reading reading = read(key);
    switch (reading.status) {
    case Reading::Present: return reading.value;
    case Reading::Invalid:
        qWarning().noquote() << feature << ": the service setting" << key << "in" << filePath()
                             << "has an invalid value:" << reading.why;
        return std::nullopt;
    case Reading::Missing: break;
    }
    qWarning().noquote() << feature << ": the service setting" << key << "is missing in" << filePath();
    return std::nullopt;
}

namespace {

// Accepts only 0 to 9, not the digits of other scripts, and rejects empty text, so callers can
// convert the result with toUInt once they have bounded its length.
bool isAsciiDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

bool isIpv4Literal(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts)
        if (!isAsciiDigits(part) || part.size() > 3 || part.toUInt() > 255)
            return false;
    return true;
}

// Letters, digits and inner hyphens in labels of 1..63 characters, 253 at most in all. A name
// whose last label is numeric would be read as an address by the resolver, so it must be one.
bool isHostName(const QString &text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    const QStringList labels = text.split(QLatin1Char('.'));
    for (const QString &label : labels) {
        // The empty-label test also rejects doubled dots and a final dot: "example.com." splits
        // into "example", "com" and "".
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
            return false;
        for (const QChar c : label) {
            const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
            if (!ok)
                return false;
        }
    }
    return !isAsciiDigits(labels.last()) || isIpv4Literal(text);
}

bool isIpv6Literal(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const bool ok = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                        || (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || c == QLatin1Char(':') || c == QLatin1Char('.');
        if (!ok)
            return false; // also no zone ("%eth0"): it names a local interface
    }
    return QHostAddress(text).protocol() == QAbstractSocket::IPv6Protocol;
}

} // namespace

std::optional<QString> requireHost(const QString &key, const char *feature)
{
    const std::optional<QString> v = require(key, feature);
    if (!v)
        return std::nullopt;
    QString host;
    quint16 port = 0;
    // The split serves only as a check. The caller gets the setting as written, port included, and
    // has to split it again with its own default port.
    if (!splitHostPort(*v, 0, &host, &port)) {
        qWarning().noquote() << feature << ": the service setting" << key << "in" << filePath()
                             << "is not a host name or address with an optional port";
        return std::nullopt;
    }
    return v;
}

// Writes to host and port only on success, so a failed call leaves the caller's variables as they
// were. "[::1]:8443" gives "::1" and 8443; "example.com" gives that name and the default port.
bool splitHostPort(const QString &hostAndPort, quint16 defaultPort, QString *host, quint16 *port)
{
    QString h;
    QString p;
    bool hasPort = false;
    // An IPv6 address needs brackets because its colons would be taken for the port separator: a
    // bare "::1" leaves an empty host name and fails.
    if (hostAndPort.startsWith(QLatin1Char('['))) {
        const int close = hostAndPort.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        h = hostAndPort.mid(1, close - 1);
        const QString rest = hostAndPort.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return false;
            p = rest.mid(1);
            hasPort = true;
        }
        if (!isIpv6Literal(h))
            return false;
    } else {
        const int colon = hostAndPort.indexOf(QLatin1Char(':'));
        // Without a colon the index is -1, and left(-1) returns the whole text.
        h = hostAndPort.left(colon);
        if (colon >= 0) {
            p = hostAndPort.mid(colon + 1);
            hasPort = true;
        }
        if (!isHostName(h))
            return false;
    }
    quint16 result = defaultPort;
    if (hasPort) {
        // At most five digits, so toUInt cannot overflow before the range test. A colon with
        // nothing after it fails here as well, and so does port 0.
        if (!isAsciiDigits(p) || p.size() > 5 || p.toUInt() == 0 || p.toUInt() > 65535)
            return false;
        result = quint16(p.toUInt());
    }
    *host = h;
    *port = result;
    return true;
}

} // namespace ServiceConfig
