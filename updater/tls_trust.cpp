/*
 * Sets the process-wide default TLS configuration, so it has to run before the first connection
 * that should follow it.
 */
#include "tls_trust.h"

#include <QDebug>
#include <QSslCertificate>
#include <QSslConfiguration>

void configureTls()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    const QString extraFile = qEnvironmentVariable("SSL_CERT_FILE");
    if (!extraFile.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(extraFile, QSsl::Pem);
        qInfo() << "Trusting" << extra.size() << "certificate(s) of SSL_CERT_FILE" << extraFile;
        // setCaCertificates replaces the whole list, so the system's certificates are passed
        // along; with no certificate read, the list stays as it was.
        if (!extra.isEmpty())
            config.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    }
    QSslConfiguration::setDefaultConfiguration(config);
}
