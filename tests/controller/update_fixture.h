#pragma once
// Shared set-up of the update-check tests: a test CA that libcurl trusts through
// SSL_CERT_FILE, a loopback HTTPS update server with a certificate for 127.0.0.1, and the
// manifest address on it.

#include "loopback_https_server.h"
#include "test_ca.h"

#include <QTemporaryDir>

#include <memory>

struct UpdateServerFixture {
    QTemporaryDir dir;
    std::unique_ptr<TestCa> ca;
    TestCa::Issued server;

    // Empty on success, else what went wrong.
    QString setUp()
    {
        if (!dir.isValid())
            return QStringLiteral("no temporary folder");
        ca = std::make_unique<TestCa>(dir.filePath(QStringLiteral("ca")), QStringLiteral("Update Test CA"));
        if (!ca->isValid())
            return ca->error();
        qputenv("SSL_CERT_FILE", ca->certificatePath().toLocal8Bit());
        server = ca->issueServerCertificate(QStringLiteral("update-server"), QStringLiteral("IP:127.0.0.1"));
        if (server.certificatePath.isEmpty())
            return ca->error();
        return {};
    }

    std::unique_ptr<LoopbackHttpsServer> makeServer(const TestCa::Issued &certificate) const
    {
        auto s = std::make_unique<LoopbackHttpsServer>(certificate.certificatePath, certificate.keyPath);
        s->start();
        return s;
    }
    std::unique_ptr<LoopbackHttpsServer> makeServer() const { return makeServer(server); }

    static QString manifestUrl(const LoopbackHttpsServer &s)
    {
        return s.origin() + QStringLiteral("/pomrelcef/general/TrelvinUpdateCef.json");
    }
};
