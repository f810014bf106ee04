#pragma once
// A certificate authority made at test time with the openssl command line, and server
// certificates it issues, for loopback TLS peers. OpenSSL clients trust it through
// SSL_CERT_FILE (OpenSSL's default verify paths honour it), Qt clients through
// trustInDefaultConfiguration; nothing in the program is weakened.

#include <QString>

class TestCa {
public:
    // Creates the CA's key and self-signed certificate in the folder (created if needed).
    explicit TestCa(const QString &folder, const QString &commonName = QStringLiteral("Velor Test CA"));

    bool isValid() const { return m_valid; }
    QString error() const { return m_error; }
    QString certificatePath() const;

    // Adds this CA to the trust list of QSslConfiguration::defaultConfiguration(), which
    // every QNetworkAccessManager request and QSslSocket starts from.
    bool trustInDefaultConfiguration() const;

    struct Issued {
        QString certificatePath; // the server certificate followed by nothing else
        QString keyPath;
    };
    // A server certificate for the subjectAltName given in openssl's form, e.g.
    // "IP:127.0.0.1,DNS:localhost". Empty paths on failure (see error()).
    Issued issueServerCertificate(const QString &name, const QString &subjectAltName);

private:
    bool run(const QStringList &arguments);

    QString m_folder;
    bool m_valid = false;
    QString m_error;
};
