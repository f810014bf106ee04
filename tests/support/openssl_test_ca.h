#pragma once
// A certificate authority made at test time with the openssl command line, and the server
// certificates it issues, for loopback TLS peers. A test trusts it by adding it to Qt's
// default SSL configuration (trustInDefaultConfiguration), so the program's certificate
// checks stay as they are.

#include <QString>
#include <QStringList>

class OpensslTestCa {
public:
    // Creates the CA's key and self-signed certificate in folder (created if needed).
    OpensslTestCa(const QString &folder, const QString &commonName);

    bool isValid() const { return m_valid; }
    QString error() const { return m_error; }
    QString certificatePath() const { return m_folder + QStringLiteral("/ca.pem"); }

    // Adds this CA to the trust list of QSslConfiguration::defaultConfiguration(), which
    // every QNetworkAccessManager request and QSslSocket starts from.
    bool trustInDefaultConfiguration() const;

    struct Issued {
        QString certificatePath;
        QString keyPath; // unencrypted PEM
    };
    // A server certificate for subjectAltName in openssl's form ("IP:127.0.0.1,DNS:localhost");
    // empty paths on failure (see error()).
    Issued issueServerCertificate(const QString &name, const QString &subjectAltName);

private:
    bool run(const QStringList &arguments);

    QString m_folder;
    bool m_valid = false;
    QString m_error;
};
