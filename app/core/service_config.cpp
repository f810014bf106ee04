#include "core/service_config.h"

#include "core/settings.h"

#include <QDebug>
#include <QHostAddress>
#include <QSettings>

namespace ServiceConfig {

QString filePath() { return dataFilePath(QStringLiteral("services.ini")); }

QString value(const QString &key)
{
    QSettings s(filePath(), QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    return s.value(key).toString();
}

std::optional<QString> require(const QString &key, const char *feature)
{
    const QString v = value(key);
    if (v.isEmpty()) {
        qWarning().noquote() << feature << ": the service setting" << key << "is missing in" << filePath();
        return std::nullopt;
    }
    return v;
}

namespace {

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
    if (!splitHostPort(*v, 0, &host, &port)) {
        qWarning().noquote() << feature << ": the service setting" << key << "in" << filePath()
                             << "is not a host name or address with an optional port";
        return std::nullopt;
    }
    return v;
}

bool splitHostPort(const QString &hostAndPort, quint16 defaultPort, QString *host, quint16 *port)
{
    QString h;
    QString p;
    bool hasPort = false;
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
        if (!isAsciiDigits(p) || p.size() > 5 || p.toUInt() == 0 || p.toUInt() > 65535)
            return false;
        result = quint16(p.toUInt());
    }
    *host = h;
    *port = result;
    return true;
}

} // namespace ServiceConfig
