// Proves the built VelorTrelvinUpdater, started with an https manifest address and answered through xdotool, installs a good release and exits 0, and leaves everything as it was and exits non-zero on a broken one.

#include "updater_fixture.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

// Runs the updater as a separate process, so nothing inside it can be scripted: key presses stand
// in for the user, and the proof is the exit code, the folder tree and the requests seen by the
// server. Each test fills m_responses and then calls runUpdater(), which builds the manifest from
// those answers.
class TestUpdaterProgram : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void goodReleaseInstalls();
    void brokenReleaseChangesNothing();

private:
    QString url(const QString &path) const { return m_peer->server->origin() + path; }
    // Runs the updater from the install folder and presses Return in its windows until it ends.
    int runUpdater();

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<HttpsPeer> m_peer;
    QMap<QString, LoopbackHttpsServer::Response> m_responses;
    QString m_parent;
    QString m_install;
    QString m_xdotool;
};

void TestUpdaterProgram::init()
{
    // Looked up first, so that a machine without the tool fails with a clear message and not by
    // running into the deadline.
    m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    QVERIFY2(!m_xdotool.isEmpty(), "xdotool is missing (scripts/packages.txt)");
    m_root = std::make_unique<QTemporaryDir>();
    m_peer = std::make_unique<HttpsPeer>(m_root->filePath(QStringLiteral("ca")));
    QVERIFY2(m_peer->start(), qPrintable(m_peer->ca.error()));
    m_responses.clear();
    m_peer->serve(&m_responses);
    m_parent = m_root->filePath(QStringLiteral("parent"));
    m_install = m_parent + QStringLiteral("/install");
    QVERIFY(QDir().mkpath(m_install));
    const QString built = qEnvironmentVariable("VELOR_BINARY_DIR") + QStringLiteral("/app/VelorTrelvinUpdater");
    // The updater is run as a copy inside the folder it updates. QFile::copy takes the permissions
    // along, so the copy can be executed.
    QVERIFY2(QFile::copy(built, m_install + QStringLiteral("/VelorTrelvinUpdater")), qPrintable(built));
    QVERIFY(writeFile(m_install + "/VelorPomrel", "old program", 0755));
    QVERIFY(writeFile(m_install + "/settings-of-the-user.txt", "mine"));
}

void TestUpdaterProgram::cleanup()
{
    m_peer.reset();
    m_root.reset();
}

// Zero and above is the updater's own exit code. Negative values mean that it gave none: -1 not
// started, -2 still running at the deadline, -3 ended by a signal.
int TestUpdaterProgram::runUpdater()
{
    const QString program = QStringLiteral("/pomrel/VelorPomrel");
    const QString plugin = QStringLiteral("/pomrel/plugins/platforms/libqxcb.so");
    // The sizes come from the stored bodies, so both files must be in m_responses before the call.
    // A response that is cut short still lists its full size.
    const QString manifest = QStringLiteral(R"({"latestVersion":"4.0.19","changelog":"x",)"
                                            R"("downloadUrl":["%1","%2"],"fileSize":[%3,%4]})")
                                 .arg(url(program), url(plugin))
                                 .arg(m_responses[program].body.size())
                                 .arg(m_responses[plugin].body.size());
    m_responses["/pomrel/TrelvinUpdateQuv.json"] = {200, manifest.toUtf8()};
    QProcess updater;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The trust set up inside this process does not reach a child process. OpenSSL reads its CA
    // file from this variable.
    environment.insert(QStringLiteral("SSL_CERT_FILE"), m_peer->ca.certificatePath());
    updater.setProcessEnvironment(environment);
    updater.setProcessChannelMode(QProcess::ForwardedChannels);
    updater.setWorkingDirectory(m_install);
    updater.start(m_install + QStringLiteral("/VelorTrelvinUpdater"), {url("/pomrel/TrelvinUpdateQuv.json")});
    if (!updater.waitForStarted())
        return -1;

    // Return accepts the offer, installs once the downloads are done and closes the notices;
    // it never cancels.
    const QDeadlineTimer deadline(90000);
    while (updater.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QProcess search;
        // The windows are searched anew in each round, because the offer, the download dialog and
        // the notices appear one after another. The process id keeps the key presses away from
        // other programs.
        search.start(m_xdotool, {"search", "--onlyvisible", "--pid", QString::number(updater.processId())});
        search.waitForFinished(5000);
        const QStringList windows = QString::fromLatin1(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        for (const QString &window : windows)
            QProcess::execute(m_xdotool, {"windowfocus", window, "key", "Return"});
        QTest::qWait(150); // the server answers meanwhile
    }
    if (updater.state() != QProcess::NotRunning) {
        updater.kill();
        // Waits for the killed process to be gone, so that it no longer uses the folder when
        // cleanup() removes it.
        updater.waitForFinished();
        return -2;
    }
    // After a crash exitCode() is not a code the program chose, so it must not be returned as one.
    if (updater.exitStatus() != QProcess::NormalExit) {
        // Its own output (forwarded above) says why; a program that cannot reach its display aborts.
        qWarning() << "the updater ended abnormally, signal" << updater.exitCode();
        return -3;
    }
    return updater.exitCode();
}

void TestUpdaterProgram::goodReleaseInstalls()
{
    const QByteArray program = QByteArray("\x7f" "ELF", 4) + QByteArray(5000, 'p');
    m_responses["/pomrel/VelorPomrel"] = {200, program};
    m_responses["/pomrel/plugins/platforms/libqxcb.so"] = {200, QByteArray(70000, 'q')};

    QCOMPARE(runUpdater(), 0);
    QCOMPARE(readFile(m_install + "/VelorPomrel"), program);
    QCOMPARE(fileMode(m_install + "/VelorPomrel"), 0755u);
    QCOMPARE(readFile(m_install + "/plugins/platforms/libqxcb.so"), QByteArray(70000, 'q'));
    QCOMPARE(readFile(m_install + "/settings-of-the-user.txt"), QByteArray("mine"));
    // The updater's own copy and the user's file are still there, and the plugins folder is the
    // only new entry, with no staging folder left.
    QCOMPARE(QDir(m_install).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{"VelorPomrel", "VelorTrelvinUpdater", "plugins", "settings-of-the-user.txt"}));
}

void TestUpdaterProgram::brokenReleaseChangesNothing()
{
    // This file arrives complete. Finding the old program unchanged afterwards shows that nothing
    // is installed until the last download is good.
    m_responses["/pomrel/VelorPomrel"] = {200, QByteArray(5000, 'p')};
    LoopbackHttpsServer::Response cut{200, QByteArray(70000, 'q')};
    // The connection ends after 30000 of the 70000 bytes announced in the manifest.
    cut.cutAfter = 30000;
    m_responses["/pomrel/plugins/platforms/libqxcb.so"] = cut;
    const QMap<QString, QByteArray> before = listTree(m_parent);

    const int code = runUpdater();
    // Above zero, not merely different from it: a negative code from runUpdater() would mean that
    // the updater never reported a failure itself.
    QVERIFY2(code > 0, qPrintable(QString::number(code)));
    QCOMPARE(listTree(m_parent), before);
    // The manifest and both files were requested, so the run failed on the cut body and not at an
    // earlier step.
    QCOMPARE(m_peer->server->requests().size(), 3);
}

// The test has no windows of its own, so a QCoreApplication is enough; the display is needed by
// the updater and xdotool.
QTEST_GUILESS_MAIN(TestUpdaterProgram)
#include "test_updater_program.moc"
