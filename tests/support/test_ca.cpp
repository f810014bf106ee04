/*
 * Drives the openssl and certutil command lines to make a short-lived CA, sign server and client
 * certificates with it, and add it to Qt's or NSS's trust list. The constructor writes ca.key and
 * ca.pem into the folder and records in m_valid whether that worked; the issuing and trust calls
 * give up without it. Both public issuing methods only choose the extensions and key form, then
 * hand over to issue(). Each external command goes through run(), which leaves the reason for a
 * failure in m_error.
 */
#include "test_ca.h"

#include <QSslCertificate>
#include <QSslConfiguration>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {
// Shared by the CA and the EC certificates. With -nodes the key is written unencrypted, so openssl
// asks for no passphrase.
const QStringList kKeyOptions = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                 QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
}

TestCa::TestCa(const QString &folder, const QString &commonName) : m_folder(folder)
{
    QDir().mkpath(folder);
    QStringList args = {QStringLiteral("req"), QStringLiteral("-x509")};
    args << kKeyOptions
         << QStringLiteral("-keyout") << m_folder + QStringLiteral("/ca.key")
         << QStringLiteral("-out") << certificatePath()
         << QStringLiteral("-days") << QStringLiteral("2")
         << QStringLiteral("-subj") << QStringLiteral("/CN=%1").arg(commonName)
         << QStringLiteral("-addext") << QStringLiteral("basicConstraints=critical,CA:TRUE")
         << QStringLiteral("-addext") << QStringLiteral("keyUsage=critical,keyCertSign,cRLSign");
    m_valid = run(args);
}

QString TestCa::certificatePath() const { return m_folder + QStringLiteral("/ca.pem"); }

// Replaces the process-wide default, so configurations copied from it earlier keep their old CA
// list. A false return leaves m_error as it was.
bool TestCa::trustInDefaultConfiguration() const
{
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(certificatePath());
    if (!m_valid || ca.isEmpty())
        return false;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates(config.caCertificates() + ca);
    QSslConfiguration::setDefaultConfiguration(config);
    return true;
}

bool TestCa::trustInNssDatabase()
{
    // Trusted for servers, the CA would let its key (in a temporary folder) speak for any
    // site: only ever in the database of a HOME that run-isolated made and removes.
    const QString root = QFileInfo(qEnvironmentVariable("VELOR_TEST_ROOT")).canonicalFilePath();
    // canonicalFilePath resolves symbolic links and gives an empty string for a missing path, so a
    // HOME that links out of the root fails the prefix test below.
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    // The added slash makes the match end at a folder boundary: root /tmp/a accepts /tmp/a/home
    // but neither /tmp/ab nor /tmp/a itself.
    if (root.isEmpty() || root == QStringLiteral("/") || !home.startsWith(root + QLatin1Char('/'))) {
        m_error = QStringLiteral("HOME is not a test's own folder: the CA is not added to its NSS database");
        return false;
    }
    const QString folder = home + QStringLiteral("/.pki/nssdb");
    const QString database = QStringLiteral("sql:") + folder;
    if (!m_valid || !QDir().mkpath(folder))
        return false;
    // cert9.db is the certificate file of an sql: database. An existing database is kept, and only
    // a missing one is created, with an empty password.
    if (!QFile::exists(folder + QStringLiteral("/cert9.db")) &&
        !run({QStringLiteral("-N"), QStringLiteral("-d"), database, QStringLiteral("--empty-password")},
             QStringLiteral("certutil")))
        return false;
    // The nickname comes from the CA folder's last component, so a folder ending in /tls gives
    // "tls-ca". "C,," grants trust for TLS servers only, leaving the e-mail and code signing
    // fields empty.
    return run({QStringLiteral("-A"), QStringLiteral("-d"), database, QStringLiteral("-n"),
                QFileInfo(m_folder).fileName() + QStringLiteral("-ca"), QStringLiteral("-t"), QStringLiteral("C,,"),
                QStringLiteral("-i"), certificatePath()},
               QStringLiteral("certutil"));
}

TestCa::Issued TestCa::issueServerCertificate(const QString &name, const QString &subjectAltName)
{
    QString extensions = QStringLiteral("basicConstraints=CA:FALSE\n"
                                        "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                        "extendedKeyUsage=serverAuth\n");
    if (!subjectAltName.isEmpty())
        extensions += QStringLiteral("subjectAltName=%1\n").arg(subjectAltName);
    return issue(name, extensions, KeyForm::EcPkcs8);
}

TestCa::Issued TestCa::issueClientCertificate(const QString &name, KeyForm form)
{
    return issue(name,
                 QStringLiteral("basicConstraints=CA:FALSE\n"
                                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                "extendedKeyUsage=clientAuth\n"),
                 form);
}

// Makes a key and request, then has the CA sign it. The name is both the common name and the base
// of the files, so reusing one overwrites the earlier files, and "ca" would collide with the CA's
// own.
TestCa::Issued TestCa::issue(const QString &name, const QString &extensionText, KeyForm form)
{
    if (!m_valid)
        return {};
    const QString base = m_folder + QLatin1Char('/') + name;
    QStringList request = {QStringLiteral("req")};
    if (form == KeyForm::RsaPkcs1) {
        if (!run({QStringLiteral("genrsa"), QStringLiteral("-traditional"), QStringLiteral("-out"),
                  base + QStringLiteral(".key"), QStringLiteral("2048")}))
            return {};
        // The RSA key already exists here, so the request uses it instead of generating one with
        // -newkey.
        request << QStringLiteral("-new") << QStringLiteral("-key") << base + QStringLiteral(".key");
    } else {
        request << kKeyOptions << QStringLiteral("-keyout") << base + QStringLiteral(".key");
    }
    request << QStringLiteral("-out") << base + QStringLiteral(".csr")
            << QStringLiteral("-subj") << QStringLiteral("/CN=%1").arg(name);
    if (!run(request))
        return {};
    QFile::setPermissions(base + QStringLiteral(".key"), QFile::ReadOwner | QFile::WriteOwner);

    QFile extensions(base + QStringLiteral(".ext"));
    if (!extensions.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = extensions.errorString();
        return {};
    }
    extensions.write(extensionText.toUtf8());
    // Closing flushes the buffered text to disk before the separate openssl process reads it.
    extensions.close();

    // The extensions come from the -extfile, as the request carries none of them. -CAcreateserial
    // makes the CA's serial number file when it is missing.
    const QStringList sign = {QStringLiteral("x509"), QStringLiteral("-req"),
                              QStringLiteral("-in"), base + QStringLiteral(".csr"),
                              QStringLiteral("-CA"), certificatePath(),
                              QStringLiteral("-CAkey"), m_folder + QStringLiteral("/ca.key"),
                              QStringLiteral("-CAcreateserial"),
                              QStringLiteral("-days"), QStringLiteral("2"),
                              QStringLiteral("-extfile"), extensions.fileName(),
                              QStringLiteral("-out"), base + QStringLiteral(".pem")};
    if (!run(sign))
        return {};
    return {base + QStringLiteral(".pem"), base + QStringLiteral(".key")};
}

bool TestCa::run(const QStringList &arguments, const QString &program)
{
    QProcess openssl;
    // openssl reports errors on standard error; merging the channels lets readAll() below put them
    // in m_error.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(program, arguments);
    // waitForFinished is also false when the program could not start or runs longer than 60
    // seconds. Success does not clear m_error, so it is meaningful only after a failed call.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        m_error = QStringLiteral("%1 failed: %2")
                      .arg(program + QLatin1Char(' ') + arguments.value(0), QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    return true;
}
