#include "core/service_config.h"

#include "core/settings.h"

#include <QDebug>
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

bool splitHostPort(const QString &hostAndPort, quint16 defaultPort, QString *host, quint16 *port)
{
    QString h = hostAndPort.trimmed();
    QString p;
    if (h.startsWith(QLatin1Char('['))) {
        const int close = h.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        const QString rest = h.mid(close + 1);
        h = h.mid(1, close - 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return false;
            p = rest.mid(1);
        }
    } else if (h.count(QLatin1Char(':')) == 1) {
        p = h.section(QLatin1Char(':'), 1);
        h = h.section(QLatin1Char(':'), 0, 0);
    }
    if (h.isEmpty())
        return false;
    quint16 result = defaultPort;
    if (!p.isEmpty()) {
        bool ok = false;
        const uint n = p.toUInt(&ok);
        if (!ok || n == 0 || n > 65535)
            return false;
        result = quint16(n);
    }
    *host = h;
    *port = result;
    return true;
}

} // namespace ServiceConfig
