/*
 * Drives the openssl command line and keeps its results as files in one folder. The constructor
 * makes ca.key and ca.pem, which later calls use to sign server certificates and to extend Qt's
 * trust list; when that first step fails, m_valid stays false and they do nothing. Each command
 * goes through run(), which blocks until openssl ends and keeps its output as the error text.
 */
#include "openssl_test_ca.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {
// Arguments that make "openssl req" create a fresh P-256 key along with its request. With -nodes
// the key file has no passphrase, so a server can load it unattended.
QStringList newKey(const QString &keyPath)
{
    return {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyPath};
}
} // namespace

// Verifiers accept a certificate as an issuer only with CA:TRUE and, where key usage is given,
// keyCertSign.
OpensslTestCa::OpensslTestCa(const QString &folder, const QString &commonName) : m_folder(folder)
{
    QDir().mkpath(folder);
    m_valid = run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")}
                  + newKey(m_folder + QStringLiteral("/ca.key"))
                  + QStringList{QStringLiteral("-out"), certificatePath(), QStringLiteral("-days"), QStringLiteral("2"),
                                QStringLiteral("-subj"), QStringLiteral("/CN=%1").arg(commonName),
                                QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
}

bool OpensslTestCa::trustInDefaultConfiguration() const
{
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(certificatePath());
    if (!m_valid || ca.isEmpty())
        return false;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Appended, not replaced, so the certificates trusted before stay trusted. The change holds
    // for the whole process and reaches configurations taken from the default afterwards.
    config.setCaCertificates(config.caCertificates() + ca);
    QSslConfiguration::setDefaultConfiguration(config);
    return true;
}

// Works in three steps: key and signing request, extensions file, signature by the CA. The name is
// both the common name and the file stem, so "srv" yields srv.key, srv.csr, srv.ext and srv.pem,
// and using it again overwrites them.
OpensslTestCa::Issued OpensslTestCa::issueServerCertificate(const QString &name, const QString &subjectAltName)
{
    if (!m_valid)
        return {};
    const QString base = m_folder + QLatin1Char('/') + name;
    if (!run(QStringList{QStringLiteral("req")} + newKey(base + QStringLiteral(".key"))
             + QStringList{QStringLiteral("-out"), base + QStringLiteral(".csr"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=%1").arg(name)}))
        return {};

    QFile extensions(base + QStringLiteral(".ext"));
    if (!extensions.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = extensions.errorString();
        return {};
    }
    // Clients compare the address they connect to with subjectAltName. The extensions are given at
    // signing, since "x509 -req" takes them from this file.
    extensions.write(QStringLiteral("basicConstraints=CA:FALSE\n"
                                    "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                    "extendedKeyUsage=serverAuth\n"
                                    "subjectAltName=%1\n")
                         .arg(subjectAltName)
                         .toUtf8());
    // Closing flushes the text to disk before openssl reads it.
    extensions.close();

    if (!run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), base + QStringLiteral(".csr"),
              QStringLiteral("-CA"), certificatePath(), QStringLiteral("-CAkey"), m_folder + QStringLiteral("/ca.key"),
              QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
              extensions.fileName(), QStringLiteral("-out"), base + QStringLiteral(".pem")}))
        return {};
    return {base + QStringLiteral(".pem"), base + QStringLiteral(".key")};
}

bool OpensslTestCa::run(const QStringList &arguments)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() is also false when openssl could not be started. The exit code means
    // something only after a normal exit, hence the order. A later success does not clear m_error,
    // so read it only after a failure.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1 failed: %2").arg(arguments.value(0), QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    return true;
}
