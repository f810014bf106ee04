// A test program started outside tests/run-isolated with the user's own HOME (here a stand-in
// holding settings, services with a secret, a cache and a certificate database) leaves every
// file of that HOME as it was and adds none: it runs itself in folders of its own.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

void writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions mode)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
    f.close();
    QVERIFY(f.setPermissions(mode));
}

// Every entry under the folder with its kind, mode, size and content digest.
QStringList snapshot(const QString &folder)
{
    QStringList rows;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString row = QStringLiteral("%1 %2 %3").arg(path.mid(folder.size()), info.isDir() ? "dir" : "file")
                          .arg(int(info.permissions()), 0, 16);
        if (info.isFile()) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            row += QStringLiteral(" %1 %2").arg(info.size()).arg(
                QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()));
        }
        rows << row;
    }
    rows.sort();
    return rows;
}

} // namespace

class TestIsolation : public QObject {
    Q_OBJECT
private slots:
    void aTestProgramLeavesTheUsersFilesAlone_data()
    {
        QTest::addColumn<QString>("testProgram");
        QTest::addColumn<bool>("staleRoot"); // a VELOR_TEST_ROOT left in the shell
        QTest::newRow("settings and services") << "core/test_settings" << false;
        QTest::newRow("settings, with a stale test root") << "core/test_settings" << true;
    }
    void aTestProgramLeavesTheUsersFilesAlone()
    {
        QFETCH(QString, testProgram);
        QFETCH(bool, staleRoot);
        QTemporaryDir user;
        QVERIFY(user.isValid());
        const QString home = user.path() + "/home";
        const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
        writeFile(home + "/.configtrelvin2022/setting.ini", "[local]\nui_language=en\n", owner);
        writeFile(home + "/.configtrelvin2022/services.ini", "[dictation]\nhost=dictation.example\nsecret=s3cret\n",
                  owner);
        writeFile(home + "/.cache/trelvin2022/pomrel.log", "an old log line\n", owner);
        writeFile(home + "/.pki/nssdb/pkcs11.txt", "library=\n", owner);
        const QStringList before = snapshot(home);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                                 "VELOR_TEST_ROOT", "VELOR_TEST_REEXECUTED", "VELOR_SOURCE_DIR", "VELOR_BINARY_DIR"})
            env.remove(QString::fromLatin1(name));
        env.insert("HOME", home);
        if (staleRoot) {
            QVERIFY(QDir().mkpath(user.path() + "/old-root"));
            env.insert("VELOR_TEST_ROOT", user.path() + "/old-root");
        }
        QProcess run;
        run.setProcessEnvironment(env);
        run.setWorkingDirectory(user.path());
        run.start(qEnvironmentVariable("VELOR_BINARY_DIR") + "/tests/" + testProgram, QStringList());
        QVERIFY2(run.waitForStarted(30000), qPrintable(run.errorString()));
        // The whole test program runs, under the sanitizers too.
        QVERIFY(run.waitForFinished(240000));
        const QByteArray err = run.readAllStandardError();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
                 (run.readAllStandardOutput() + err).right(3000).constData());
        QVERIFY2(err.contains("running itself there"), err.constData());
        QCOMPARE(snapshot(home), before);
    }
};

QTEST_GUILESS_MAIN(TestIsolation)
#include "test_isolation.moc"
