#pragma once
// A test CA in a temporary folder and one server certificate it issued for 127.0.0.1: the
// set-up the HTTPS client tests share. Clients trust the CA in different ways (Qt's default
// configuration, or OpenSSL's default paths through SSL_CERT_FILE), so the caller says which.

#include "loopback_https_server.h"
#include "test_ca.h"

#include <QTemporaryDir>

#include <memory>

struct LoopbackCa {
    enum class Trust { QtDefaultConfiguration, SslCertFile };

    QTemporaryDir dir;
    std::unique_ptr<TestCa> ca;
    TestCa::Issued server;

    // Empty on success, else what went wrong.
    QString setUp(const QString &caName, const QString &serverName, Trust trust)
    {
        if (!dir.isValid())
            return QStringLiteral("no temporary folder");
        ca = std::make_unique<TestCa>(dir.filePath(QStringLiteral("ca")), caName);
        if (!ca->isValid())
            return ca->error();
        if (trust == Trust::QtDefaultConfiguration && !ca->trustInDefaultConfiguration())
            return QStringLiteral("cannot trust the test CA");
        if (trust == Trust::SslCertFile)
            qputenv("SSL_CERT_FILE", ca->certificatePath().toLocal8Bit());
        server = ca->issueServerCertificate(serverName, QStringLiteral("IP:127.0.0.1"));
        if (server.certificatePath.isEmpty())
            return ca->error();
        return {};
    }
};
