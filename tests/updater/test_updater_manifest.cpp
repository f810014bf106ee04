// Proves the updater's start: which manifest address it takes, which answers fail, which addresses it offers and downloads, and the success report.

#include "downloader.h"
#include "mainwindow.h"
#include "update/update_manifest.h"
#include "updater_fixture.h"

#include <QPushButton>
#include <QtTest>

// Drives the real MainWindow from its argument list to the exit code, with scripted prompts in
// place of the user and a loopback server for the manifest and the files. Building the window is
// enough to start the fetch; each test then waits for a prompt or an exit code and checks the
// notices, the offers and the requests that reached the server.
class TestUpdaterManifest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void manifestAddress_data();
    void manifestAddress();
    void httpArgumentIsNotFetched();
    void failingAnswers_data();
    void failingAnswers();
    void offersAndInstallsOnlyHttpsEntries();
    void emptyListHasNothingToDo();
    void refusedOfferEndsQuietly();

private:
    void start(const QByteArray &manifest, int status = 200);
    QString url(const QString &path) const { return m_peer->server->origin() + path; }

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<HttpsPeer> m_peer;
    QMap<QString, LoopbackHttpsServer::Response> m_responses;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    // Declared after the prompts, because the window keeps working with the object it is given by
    // reference.
    std::unique_ptr<MainWindow> m_window;
    QString m_install;
};

void TestUpdaterManifest::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    m_peer = std::make_unique<HttpsPeer>(m_root->filePath(QStringLiteral("ca")));
    QVERIFY2(m_peer->start(), qPrintable(m_peer->ca.error()));
    QVERIFY(m_peer->ca.trustInDefaultConfiguration());
    m_responses.clear();
    m_peer->serve(&m_responses);
    m_install = m_root->filePath(QStringLiteral("install"));
    QVERIFY(QDir().mkpath(m_install));
    m_prompts = std::make_unique<ScriptedPrompts>();
}

// The window goes before the server and the folder, since it and its Downloader may still be using
// both.
void TestUpdaterManifest::cleanup()
{
    m_window.reset();
    m_peer.reset();
    m_root.reset();
}

// Returns before the answer has arrived, so callers must wait. Answers for files have to be in
// m_responses before that wait, when the event loop starts serving requests.
void TestUpdaterManifest::start(const QByteArray &manifest, int status)
{
    m_responses["/pomrel/TrelvinUpdateQuv.json"] = {status, manifest};
    UpdaterOptions options;
    options.destDir = m_install;
    options.transferTimeoutMs = 3000;
    // The manifest address is the second argument; the first stands for the program name.
    m_window = std::make_unique<MainWindow>(*m_prompts, QStringList{"updater", url("/pomrel/TrelvinUpdateQuv.json")},
                                            options);
}

// Only a valid https address with a host replaces the default, and further arguments are ignored.
// In "https:/m.json" the single slash leaves the host empty, so the scheme alone is not enough.
void TestUpdaterManifest::manifestAddress_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    const QString fallback = DEFAULT_MANIFEST_URL;
    QTest::newRow("none") << QStringList{"u"} << fallback;
    QTest::newRow("https") << QStringList{"u", "https://h:8443/m.json", "more"} << "https://h:8443/m.json";
    QTest::newRow("http") << QStringList{"u", "http://h/m.json"} << fallback;
    QTest::newRow("relative") << QStringList{"u", "m.json"} << fallback;
    QTest::newRow("not a URL") << QStringList{"u", "https://h h/%zz"} << fallback;
    QTest::newRow("no host") << QStringList{"u", "https:/m.json"} << fallback;
    // The rows compare with the constant itself, so its scheme and path are checked separately
    // here.
    QVERIFY(fallback.startsWith("https://"));
    QVERIFY(fallback.endsWith("/pomrel/TrelvinUpdateQuv.json"));
}

void TestUpdaterManifest::manifestAddress()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QCOMPARE(MainWindow::manifestUrlFrom(arguments).toString(), expected);
}

void TestUpdaterManifest::httpArgumentIsNotFetched()
{
    UpdaterOptions options;
    options.destDir = m_install;
    options.transferTimeoutMs = 3000;
    QString plain = url("/pomrel/TrelvinUpdateQuv.json");
    // Same host, port and path as the working address, so the scheme is the only reason left to
    // turn it down.
    plain.replace("https:", "http:");
    m_window = std::make_unique<MainWindow>(*m_prompts, QStringList{"updater", plain}, options);
    QCOMPARE(m_window->manifestUrl().toString(), DEFAULT_MANIFEST_URL);
    // The default host does not exist here: the fetch fails, and nothing reached our server.
    QTRY_COMPARE_WITH_TIMEOUT(m_prompts->exitCode, 1, 20000);
    QCOMPARE(m_prompts->notices, QStringList{UpdaterText::manifestFailed});
    QCOMPARE(m_peer->server->requests().size(), 0);
}

void TestUpdaterManifest::failingAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Would be accepted with status 200. In the 404 row it shows that the status counts even when
    // the body parses.
    const QByteArray valid = R"({"latestVersion":"4.0.19","downloadUrl":[]})";
    QTest::newRow("404 with a valid manifest") << 404 << valid;
    QTest::newRow("500") << 500 << QByteArray("{}");
    QTest::newRow("not JSON") << 200 << QByteArray("<html>oops</html>");
    QTest::newRow("an array") << 200 << QByteArray("[1,2]");
    QTest::newRow("larger than a manifest") << 200 << QByteArray(kMaxManifestBytes + 10, ' ');
}

void TestUpdaterManifest::failingAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    start(body, status);
    QTRY_COMPARE_WITH_TIMEOUT(m_prompts->exitCode, 1, 20000);
    QCOMPARE(m_prompts->notices, QStringList{UpdaterText::manifestFailed});
    // A manifest that failed must not lead to an offer, not even one with empty fields.
    QCOMPARE(m_prompts->offers, QStringList());
}

// Of four entries only the last is fetched: plain http, the scheme in capitals and the empty
// string are dropped. Sizes stay paired with their original positions, so good.bin keeps the
// fourth size, 4, which is its length. Counted after the filtering it would get 1 and fail as
// longer than listed.
void TestUpdaterManifest::offersAndInstallsOnlyHttpsEntries()
{
    const QString plain = url("/pomrel/plain.bin").replace("https:", "http:");
    const QString capitals = url("/pomrel/caps.bin").replace("https:", "HTTPS:");
    const QByteArray manifest = QStringLiteral(R"({"latestVersion":"4.0.19","changelog":"修复\n改进","mandatory":true,)"
                                               R"("downloadUrl":["%1","%2","","%3"],"fileSize":[1,2,3,4]})")
                                    .arg(plain, capitals, url("/pomrel/good.bin"))
                                    .toUtf8();
    m_responses["/pomrel/good.bin"] = {200, "good"};
    start(manifest);
    QTRY_COMPARE_WITH_TIMEOUT(m_prompts->offers.size(), 1, 20000);
    QCOMPARE(m_prompts->offers.first(), QStringLiteral("检测到新版本！\n版本号：4.0.19\n更新说明：\n修复\n改进"));
    // The scripted runDialog only counts the call and returns at once, so the test goes on to work
    // the Downloader itself.
    QCOMPARE(m_prompts->dialogsRun, 1);

    Downloader *downloader = m_window->downloader();
    QTRY_VERIFY_WITH_TIMEOUT(downloader->updateButton()->isEnabled(), 20000);
    QStringList paths;
    for (const auto &request : m_peer->server->requests())
        paths << request.path;
    // The order matters as well: the manifest comes first, then the one accepted file, and no
    // request for a dropped entry.
    QCOMPARE(paths, (QStringList{"/pomrel/TrelvinUpdateQuv.json", "/pomrel/good.bin"}));

    downloader->updateButton()->click();
    QCOMPARE(readFile(m_install + "/good.bin"), QByteArray("good"));
    QCOMPARE(m_prompts->notices, QStringList{UpdaterText::succeeded});
    // The success notice closes by itself after two seconds, so an unattended update can end.
    QCOMPARE(m_prompts->lastAutoAcceptMs, 2000);
    QCOMPARE(m_prompts->exitCode, 0);
}

// The only entry is plain http, so the list is empty after filtering. The offer is still made
// once, but no download dialog follows, and this counts as success with exit code 0.
void TestUpdaterManifest::emptyListHasNothingToDo()
{
    start(R"({"latestVersion":"4.0.19","downloadUrl":["http://h/pomrel/a"]})");
    QTRY_COMPARE_WITH_TIMEOUT(m_prompts->exitCode, 0, 20000);
    QCOMPARE(m_prompts->offers.size(), 1);
    QCOMPARE(m_prompts->notices, QStringList{UpdaterText::nothingToDo});
    QCOMPARE(m_prompts->dialogsRun, 0);
}

void TestUpdaterManifest::refusedOfferEndsQuietly()
{
    m_prompts->acceptOffer = false;
    m_responses["/pomrel/good.bin"] = {200, "good"};
    // The manifest gives no version, and that alone is no failure: the run ends with 0 and without
    // a notice.
    start(QStringLiteral(R"({"downloadUrl":["%1"]})").arg(url("/pomrel/good.bin")).toUtf8());
    QTRY_COMPARE_WITH_TIMEOUT(m_prompts->exitCode, 0, 20000);
    QCOMPARE(m_prompts->notices, QStringList());
    // One request is the manifest. The file was available on the server, so it stayed there
    // because the offer was refused.
    QCOMPARE(m_peer->server->requests().size(), 1);
}

QTEST_MAIN(TestUpdaterManifest)
#include "test_updater_manifest.moc"
