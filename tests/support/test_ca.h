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
    // Adds this CA to the NSS database in $HOME/.pki/nssdb (made if missing), which the
    // embedded browser reads when its first page is made: call it before that.
    bool trustInNssDatabase();

    struct Issued {
        QString certificatePath; // the server certificate followed by nothing else
        QString keyPath;
    };
    // A server certificate for the subjectAltName given in openssl's form, e.g.
    // "IP:127.0.0.1,DNS:localhost"; an empty one gives a certificate that names its host only
    // in the subject's common name (the name given). Empty paths on failure (see error()).
    Issued issueServerCertificate(const QString &name, const QString &subjectAltName);

    // How a client's private key is written: a P-256 key as PKCS#8 ("PRIVATE KEY"), or an
    // RSA key in the PKCS#1 form ("RSA PRIVATE KEY").
    enum class KeyForm { EcPkcs8, RsaPkcs1 };
    // A client certificate (extendedKeyUsage clientAuth) for mutual TLS. The key file is
    // left with mode 0600.
    Issued issueClientCertificate(const QString &name, KeyForm form = KeyForm::EcPkcs8);

private:
    bool run(const QStringList &arguments, const QString &program = QStringLiteral("openssl"));
    Issued issue(const QString &name, const QString &extensions, KeyForm form);

    QString m_folder;
    bool m_valid = false;
    QString m_error;
};
