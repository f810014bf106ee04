#pragma once
// Shared set-up of the serial-number lookup tests: a test CA trusted by Qt's default SSL
// configuration, a server certificate it issued for 127.0.0.1, and the service setting.

#include "loopback_https_server.h"
#include "test_ca.h"
#include "core/service_config.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

struct SnLookupFixture {
    QTemporaryDir dir;
    std::unique_ptr<TestCa> ca;
    TestCa::Issued server;

    // Empty on success, else what went wrong.
    QString setUp()
    {
        if (!dir.isValid())
            return QStringLiteral("no temporary folder");
        ca = std::make_unique<TestCa>(dir.filePath(QStringLiteral("ca")), QStringLiteral("Lookup Test CA"));
        if (!ca->isValid())
            return ca->error();
        if (!ca->trustInDefaultConfiguration())
            return QStringLiteral("cannot trust the test CA");
        server = ca->issueServerCertificate(QStringLiteral("lookup-server"), QStringLiteral("IP:127.0.0.1"));
        if (server.certificatePath.isEmpty())
            return ca->error();
        return {};
    }

    std::unique_ptr<LoopbackHttpsServer> makeServer() const
    {
        return std::make_unique<LoopbackHttpsServer>(server.certificatePath, server.keyPath);
    }

    // An empty url removes the setting.
    static void setBaseUrl(const QString &url)
    {
        QSettings s(ServiceConfig::filePath(), QSettings::IniFormat);
        if (url.isEmpty())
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
