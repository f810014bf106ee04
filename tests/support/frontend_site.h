#pragma once
// The stand-in web front-end (tests/support/frontend/) served over loopback HTTPS for tests
// of the embedded browser: a test CA trusted by the browser (NSS database in the isolated
// HOME) and by Qt's own requests, the front-end's server and a second origin, and a server
// whose certificate comes from a CA nobody trusts.
//
// Paths besides the files: "/attachment" (a download), "/missing" (404 with a body),
// "/broken" (500), "/qwebchannel.js" (Qt's copy, for pages that bring their own).
// Make the site before the first browser page: the browser reads NSS once.

#include "loopback_https_server.h"
#include "test_ca.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <memory>
#include <optional>

class FrontendSite {
public:
    using Override = std::function<std::optional<LoopbackHttpsServer::Response>(const LoopbackHttpsServer::Request &)>;

    FrontendSite()
        : m_root(qEnvironmentVariable("TMPDIR") + QStringLiteral("/frontend-site")),
          m_ca(m_root + QStringLiteral("/ca")),
          m_rogueCa(m_root + QStringLiteral("/rogue"), QStringLiteral("Rogue CA"))
    {
        if (!m_ca.isValid() || !m_rogueCa.isValid()) {
            m_error = m_ca.error() + m_rogueCa.error();
            return;
        }
        if (!m_ca.trustInNssDatabase() || !m_ca.trustInDefaultConfiguration()) {
            m_error = QStringLiteral("cannot trust the test CA: ") + m_ca.error();
            return;
        }
        const TestCa::Issued good = m_ca.issueServerCertificate(QStringLiteral("site"), QStringLiteral("IP:127.0.0.1"));
        const TestCa::Issued bad = m_rogueCa.issueServerCertificate(QStringLiteral("rogue"), QStringLiteral("IP:127.0.0.1"));
        front = std::make_unique<LoopbackHttpsServer>(good.certificatePath, good.keyPath);
        other = std::make_unique<LoopbackHttpsServer>(good.certificatePath, good.keyPath);
        rogue = std::make_unique<LoopbackHttpsServer>(bad.certificatePath, bad.keyPath);
        for (LoopbackHttpsServer *server : {front.get(), other.get(), rogue.get()}) {
            if (!server->isUsable() || !server->start()) {
                m_error = QStringLiteral("a loopback server did not start");
                return;
            }
            server->setResponder([this](const LoopbackHttpsServer::Request &r) { return answer(r); });
        }
        m_ready = true;
    }

    bool isReady() const { return m_ready; }
    // Trusts the site's CA in the NSS database of the current $HOME as well (another user).
    bool trustInNssDatabase() { return m_ca.trustInNssDatabase(); }
    QString error() const { return m_error; }
    // Answers before the files; nullopt falls through to them.
    void setOverride(Override o) { m_override = std::move(o); }
    // A loopback port nothing listens on.
    static quint16 closedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort(); // closed again when probe goes
    }

    std::unique_ptr<LoopbackHttpsServer> front;
    std::unique_ptr<LoopbackHttpsServer> other;
    std::unique_ptr<LoopbackHttpsServer> rogue;

private:
    LoopbackHttpsServer::Response answer(const LoopbackHttpsServer::Request &r) const
    {
        if (m_override)
            if (auto custom = m_override(r))
                return *custom;
        LoopbackHttpsServer::Response response;
        if (r.path == QLatin1String("/attachment")) {
            response.body = "attachment body";
            response.contentType = "application/octet-stream";
            response.headers = "Content-Disposition: attachment; filename=\"report.bin\"\r\n";
            return response;
        }
        if (r.path == QLatin1String("/broken")) {
            response.status = 500;
            response.body = "<html><body>broken</body></html>";
            response.contentType = "text/html";
            return response;
        }
        QString file = r.path == QLatin1String("/") ? QStringLiteral("/index.html") : r.path;
        QString path = qEnvironmentVariable("VELOR_SOURCE_DIR") + QStringLiteral("/tests/support/frontend") + file;
        if (file == QLatin1String("/qwebchannel.js"))
            path = QStringLiteral(":/qtwebchannel/qwebchannel.js");
        QFile f(path);
        if (file.contains(QLatin1String("..")) || !f.open(QIODevice::ReadOnly)) {
            response.status = 404;
            response.body = "<html><body>not here</body></html>";
            response.contentType = "text/html";
            return response;
        }
        response.body = f.readAll();
        response.contentType = file.endsWith(QLatin1String(".js")) ? "application/javascript" : "text/html; charset=utf-8";
        return response;
    }

    QString m_root;
    TestCa m_ca;
    TestCa m_rogueCa;
    Override m_override;
    bool m_ready = false;
    QString m_error;
};
