#pragma once
// Shared set-up of the update-check tests: a test CA that libcurl trusts through
// SSL_CERT_FILE, a loopback HTTPS update server with a certificate for 127.0.0.1, and the
// manifest address on it.

#include "loopback_ca.h"

#include <memory>

struct UpdateServerFixture : LoopbackCa {
    QString setUp()
    {
        return LoopbackCa::setUp(QStringLiteral("Update Test CA"), QStringLiteral("update-server"), Trust::SslCertFile);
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
