#pragma once
// Shared set-up of the serial-number lookup tests: a test CA trusted by Qt's default SSL
// configuration, a server certificate it issued for 127.0.0.1, and the service setting.

#include "loopback_ca.h"
#include "core/service_config.h"

#include <QSettings>
#include <QVariant>

#include <memory>

struct SnLookupFixture : LoopbackCa {
    QString setUp()
    {
        return LoopbackCa::setUp(QStringLiteral("Lookup Test CA"), QStringLiteral("lookup-server"),
                                 Trust::QtDefaultConfiguration);
    }

    std::unique_ptr<LoopbackHttpsServer> makeServer() const
    {
        return std::make_unique<LoopbackHttpsServer>(server.certificatePath, server.keyPath);
    }

    // An empty url removes the setting.
    // A string, or a list (written as the unquoted "a, b" a user might type).
    static void setBaseUrl(const QVariant &url)
    {
        QSettings s(ServiceConfig::filePath(), QSettings::IniFormat);
        if (url.toStringList().join(QString()).isEmpty())
            s.remove(QStringLiteral("sn/base_url"));
        else
            s.setValue(QStringLiteral("sn/base_url"), url);
        s.sync();
    }
};

inline LoopbackHttpsServer::Response answerWith(const char *json)
{
    return {200, QByteArray(json)};
}
