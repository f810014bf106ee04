// Proves the updater downloads a release over TLS and installs it all or nothing: hostile addresses and broken answers leave the install folder as it was, a failed rename rolls back, modes are kept or set, a cancel cleans up.

#include "downloader.h"
#include "message_log.h"
#include "staged_install.h"
#include "updater_fixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {
using Response = LoopbackHttpsServer::Response;
using Responses = QMap<QString, Response>; // by request path

// 107 bytes in all: seven header bytes counted by hand, then a hundred fillers. The literal is
// split after \x7f because E is a hex digit and would otherwise be read as part of the escape.
const QByteArray kElf = QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(100, 'e');

Response ok(const QByteArray &body) { return Response{200, body}; }
} // namespace

// Lets a Response travel through QVariant, which the data columns and QFETCH rely on. The macro
// specialises a Qt template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(LoopbackHttpsServer::Response)

class TestUpdaterDownload : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { MessageLog::install(); }
    void init();
    void cleanup();

    void installsARelease();
    void sizesReadAsThePartShows();
    void fileModes();
    void sameNameInTwoFolders();
    void hostileAndBrokenInputsChangeNothing_data();
    void hostileAndBrokenInputsChangeNothing();
    void failedReplacementRollsBack();
    void cancelDuringADownload();
    void cancelAfterTheDownloadsAsksNothing();

private:
    // The path is appended as written, so percent escapes in the data rows reach the Downloader
    // undecoded.
    QString url(const QString &path) const { return m_peer->server->origin() + path; }
    // Runs the dialog until it ends the program or waits for "开始更新"; presses it when asked.
    void run(const QList<ReleaseFile> &files, bool install = true);

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<HttpsPeer> m_peer;
    // The server's responder holds a pointer to this map and looks paths up at request time, so
    // tests may add answers after init() has called serve().
    Responses m_responses;
    // The folder around the install folder. Tests list this one, so that a write climbing one
    // level out would show too.
    QString m_parent;
    QString m_install;
    // Declared before the Downloader, which is built on a reference to it and must not outlive it.
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<Downloader> m_downloader;
    int m_finished = 0;
};

void TestUpdaterDownload::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    m_peer = std::make_unique<HttpsPeer>(m_root->filePath(QStringLiteral("ca")));
    QVERIFY2(m_peer->start(), qPrintable(m_peer->ca.error()));
    // The Downloader makes its own connections, so the test CA has to be in the process-wide TLS
    // defaults before the first request.
    QVERIFY(m_peer->ca.trustInDefaultConfiguration());
    m_responses.clear();
    m_peer->serve(&m_responses);
    m_parent = m_root->filePath(QStringLiteral("parent"));
    m_install = m_parent + QStringLiteral("/install");
    QVERIFY(QDir().mkpath(m_install));
    QVERIFY(writeFile(m_parent + QStringLiteral("/neighbour.txt"), "not ours"));
    m_prompts = std::make_unique<ScriptedPrompts>();
    m_finished = 0;
    // Empties the log, so that a test which filters messages sees its own and not those of the
    // setup or of an earlier test.
    MessageLog::take();
}

// The Downloader goes first, because it may still have a transfer open to the server. The
// temporary folder goes last, when nothing can write to it any more.
void TestUpdaterDownload::cleanup()
{
    m_downloader.reset();
    m_peer.reset();
    m_root.reset();
}

void TestUpdaterDownload::run(const QList<ReleaseFile> &files, bool install)
{
    m_downloader = std::make_unique<Downloader>(*m_prompts);
    connect(m_downloader.get(), &Downloader::updateFinished, this, [this](int n) { m_finished = n; });
    // Short enough that a stalled body fails long before the 20 second wait below runs out.
    m_downloader->setTransferTimeout(1500);
    m_downloader->setUrlList(files);
    m_downloader->setDestDir(m_install);
    m_downloader->startDownload();
    // Two outcomes end the wait: a recorded exit code, which starts at -1, or an enabled button
    // once the downloads are complete.
    QTRY_VERIFY_WITH_TIMEOUT(m_prompts->exitCode >= 0 || m_downloader->updateButton()->isEnabled(), 20000);
    // After a failure there is nothing to install, so the button is left alone. Callers check the
    // disk right after run() returns, which works because the installation happens inside click().
    if (install && m_prompts->exitCode < 0)
        m_downloader->updateButton()->click();
}

void TestUpdaterDownload::installsARelease()
{
    // 0700 differs from the 0755 a new program gets (see fileModes), so finding it again
    // afterwards proves that the old mode was carried over.
    QVERIFY(writeFile(m_install + "/setup.exe", "old setup", 0700));
    // The release puts this name under plugins/platforms, and the copy at the top level is
    // expected to be gone afterwards.
    QVERIFY(writeFile(m_install + "/qwindows.dll", "stray copy"));
    QVERIFY(writeFile(m_install + "/readme.txt", "keep me"));
    m_responses["/pomrel/setup.exe"] = ok(kElf);
    m_responses["/pomrel/plugins/platforms/qwindows.dll"] = ok("new dll");
    m_responses["/pomrel/x/readme.txt"] = ok("short folder");
    Response unsized = ok("no length given");
    unsized.sendLength = false;
    m_responses["/pomrel/data/nolength.bin"] = unsized;

    // A listed size of 0 sets no expectation: these bodies are not empty and still install. The
    // run stops before the button is pressed, so the labels can be read while they still show the
    // last of the four files.
    run({{url("/pomrel/setup.exe"), kElf.size()},
         {url("/pomrel/plugins/platforms/qwindows.dll"), 0},
         {url("/pomrel/x/readme.txt"), 0},
         {url("/pomrel/data/nolength.bin"), 0}},
        false);
    QCOMPARE(m_downloader->nameLabel()->text(), QStringLiteral("下载文件：nolength.bin"));
    QCOMPARE(m_downloader->timeLabel()->text(), QStringLiteral("本次共有4个任务，当前是第4个任务"));
    m_downloader->updateButton()->click();

    // The signal carries 1 although four files were listed, so the number is not a count of files.
    QCOMPARE(m_finished, 1);
    QCOMPARE(m_prompts->notices, QStringList());
    QCOMPARE(readFile(m_install + "/setup.exe"), kElf);
    QCOMPARE(fileMode(m_install + "/setup.exe"), 0700u);
    QCOMPARE(readFile(m_install + "/plugins/platforms/qwindows.dll"), QByteArray("new dll"));
    QVERIFY(!QFile::exists(m_install + "/qwindows.dll"));
    QCOMPARE(readFile(m_install + "/data/nolength.bin"), QByteArray("no length given"));
    // x/readme.txt is skipped: nothing installed, the top-level file of that name kept.
    QVERIFY(!QFile::exists(m_install + "/x"));
    QCOMPARE(readFile(m_install + "/readme.txt"), QByteArray("keep me"));
    // Hidden entries are listed as well, so a staging folder left behind would break the
    // comparison.
    QCOMPARE(QDir(m_install).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{"data", "plugins", "readme.txt", "setup.exe"}));
}

void TestUpdaterDownload::sizesReadAsThePartShows()
{
    Downloader downloader(*m_prompts);
    // Units are cut down, not rounded: 1536 / 1024 is 1.5 and reads as 1 KB.
    downloader.calculateSizes(1536, 3 * 1024 * 1024);
    QCOMPARE(downloader.downloadLabel()->text(), QStringLiteral("当前下载进度 (1 KB of 3 MB)"));
    // Both values lie one below a limit: 1023 stays in bytes, and 1048575 is one byte short of 1
    // MB, so it reads as 1023 KB.
    downloader.calculateSizes(1023, 1048575);
    QCOMPARE(downloader.downloadLabel()->text(), QStringLiteral("当前下载进度 (1023 bytes of 1023 KB)"));
    // A server that sends no length: a busy bar (a real download of that kind is installed
    // by installsARelease).
    downloader.OnUpdateProgress(1536, -1);
    // Minimum and maximum both at 0 is how QProgressBar shows a busy bar. Qt reports a total of -1
    // when the length is unknown.
    QCOMPARE(downloader.progressBar()->maximum(), 0);
    QCOMPARE(downloader.downloadLabel()->text(), QStringLiteral("当前下载进度"));
}

// An existing file keeps its mode. A new one gets 0755 if its content starts like an ELF program
// or with #!, and 0644 otherwise; none of the names has a suffix that would tell a program.
void TestUpdaterDownload::fileModes()
{
    QVERIFY(writeFile(m_install + "/tool", "old", 0750));
    m_responses["/p/tool"] = ok("#!/bin/sh\necho new\n");
    m_responses["/p/prog"] = ok(kElf);
    m_responses["/p/script"] = ok("#!/bin/sh\n");
    m_responses["/p/notes.txt"] = ok("text");
    run({{url("/p/tool"), 0}, {url("/p/prog"), 0}, {url("/p/script"), 0}, {url("/p/notes.txt"), 0}});
    QCOMPARE(m_finished, 1);
    QCOMPARE(fileMode(m_install + "/tool"), 0750u);
    QCOMPARE(fileMode(m_install + "/prog"), 0755u);
    QCOMPARE(fileMode(m_install + "/script"), 0755u);
    QCOMPARE(fileMode(m_install + "/notes.txt"), 0644u);
}

// The first folder of the address is dropped and the rest kept, so /p/one/lib.so becomes
// one/lib.so and the two files do not collide. The listed sizes 5 and 6 match the bodies exactly.
void TestUpdaterDownload::sameNameInTwoFolders()
{
    m_responses["/p/one/lib.so"] = ok("first");
    m_responses["/p/two/lib.so"] = ok("second");
    run({{url("/p/one/lib.so"), 5}, {url("/p/two/lib.so"), 6}});
    QCOMPARE(m_finished, 1);
    QCOMPARE(readFile(m_install + "/one/lib.so"), QByteArray("first"));
    QCOMPARE(readFile(m_install + "/two/lib.so"), QByteArray("second"));
}

// Each row spoils only the second file of a two-file release, so the good first file shows whether
// a failure holds back the whole installation.
void TestUpdaterDownload::hostileAndBrokenInputsChangeNothing_data()
{
    QTest::addColumn<QString>("path");      // of the second file; the first one is good
    QTest::addColumn<Response>("response"); // to the second file
    QTest::addColumn<qint64>("listedSize");
    QTest::addColumn<bool>("requested");    // whether a refused address still reached the server
    QTest::addColumn<QString>("notice");

    const QByteArray body(200, 'b');
    Response disposition = ok(body);
    disposition.headers = "Content-Disposition: attachment; filename=../../evil\r\n";
    disposition.status = 500; // the download fails after the header arrived
    Response cut = ok(body);
    cut.cutAfter = 40;
    Response stall = ok(body);
    stall.stallAfter = 5;
    Response toHttp{302, "moved"};
    toHttp.headers = "Location: http://127.0.0.1:9/p/lib/evil\r\n";
    // A 302 without a Location header gives nothing to follow, and its body must not be installed
    // as if it were the file.
    Response noFollow{302, "a redirect page"};

    const QString refused = UpdaterText::refused, failed = UpdaterText::downloadFailed;
    // Decoded, the path is /p/../../evil. The check has to look at the decoded form, since the raw
    // text contains no dots to find.
    QTest::newRow("%2E%2E") << "/p/%2E%2E/%2E%2E/evil" << ok(body) << qint64(0) << false << refused;
    QTest::newRow("%2F") << "/p/lib%2F..%2F..%2Fx/evil" << ok(body) << qint64(0) << false << refused;
    QTest::newRow("%2F in a top-level name") << "/p/a%2F..%2F..%2F..%2Fevil2.sh" << ok("#!/bin/sh\n") << qint64(0)
                                             << false << refused;
    QTest::newRow("..") << "/p/lib/.." << ok(body) << qint64(0) << false << refused;
    QTest::newRow("empty name") << "/p/lib/" << ok(body) << qint64(0) << false << refused;
    QTest::newRow("Content-Disposition ../../evil") << "/p/lib/evil" << disposition << qint64(0) << true << failed;
    QTest::newRow("cut-off body") << "/p/lib/evil" << cut << qint64(0) << true << failed;
    // The body has 200 bytes, so a listed 100 is exceeded here and a listed 300 is not reached in
    // the next row.
    QTest::newRow("more than listed") << "/p/lib/evil" << ok(body) << qint64(100) << true << failed;
    QTest::newRow("less than listed") << "/p/lib/evil" << ok(body) << qint64(300) << true << failed;
    QTest::newRow("stall") << "/p/lib/evil" << stall << qint64(0) << true << failed;
    QTest::newRow("redirect to http") << "/p/lib/evil" << toHttp << qint64(0) << true << failed;
    QTest::newRow("302 without follow") << "/p/lib/evil" << noFollow << qint64(0) << true << failed;
    QTest::newRow("404") << "/p/lib/missing" << Response{404, "{}"} << qint64(0) << true << failed;
}

void TestUpdaterDownload::hostileAndBrokenInputsChangeNothing()
{
    QFETCH(QString, path);
    QFETCH(Response, response);
    QFETCH(qint64, listedSize);
    QFETCH(bool, requested);
    QFETCH(QString, notice);
    QVERIFY(writeFile(m_install + "/good.bin", "old good", 0755));
    // This file and the top-level one below sit where several of the bad addresses could land, so
    // an overwrite would show as changed content.
    QVERIFY(writeFile(m_install + "/lib/evil", "old evil"));
    QVERIFY(writeFile(m_install + "/evil", "old top"));
    // Taken after the last preparation and before the run; a file written in between would count
    // as a change.
    const QMap<QString, QByteArray> before = listTree(m_parent);
    m_responses["/p/good.bin"] = ok("new good");
    // Answers are stored under the decoded path, for example /p/../../evil for the first row.
    m_responses[QUrl::fromPercentEncoding(path.toUtf8())] = response;

    run({{url("/p/good.bin"), 8}, {url(path), listedSize}});

    QCOMPARE(m_prompts->exitCode, 1);
    QCOMPARE(m_prompts->notices, QStringList{notice});
    QCOMPARE(m_finished, 0);
    QCOMPARE(listTree(m_parent), before);
    // A refused address leaves the server with no request at all, not even for the good first
    // file: the whole list is checked before the first download starts.
    QCOMPARE(m_peer->server->requests().size(), requested ? 2 : 0);
    // An aborted download is not read any more.
    QCOMPARE(MessageLog::take().filter("not open"), QStringList());
}

void TestUpdaterDownload::failedReplacementRollsBack()
{
    QVERIFY(writeFile(m_install + "/first.bin", "old first", 0751));
    QVERIFY(writeFile(m_install + "/mid/sub/keep.txt", "in the way"));
    // A folder that is not empty cannot be replaced by renaming a file onto it, so all three
    // downloads succeed and the installation itself fails.
    QVERIFY(QDir().mkpath(m_install + "/second.bin/inside"));
    const QMap<QString, QByteArray> before = listTree(m_parent);
    m_responses["/p/first.bin"] = ok("new first");
    m_responses["/p/new/folder/third.bin"] = ok("third");
    m_responses["/p/second.bin"] = ok("new second");

    run({{url("/p/first.bin"), 0}, {url("/p/new/folder/third.bin"), 0}, {url("/p/second.bin"), 0}});

    QCOMPARE(m_prompts->exitCode, 1);
    QCOMPARE(m_prompts->notices, QStringList{UpdaterText::installFailed});
    QCOMPARE(m_finished, 0);
    QCOMPARE(listTree(m_parent), before); // byte-exact, modes included; new folders gone
}

// Starts the Downloader by hand, because run() would wait for an end that a stalled download does
// not reach.
void TestUpdaterDownload::cancelDuringADownload()
{
    Response stall = ok(QByteArray(1000, 's'));
    stall.stallAfter = 10;
    m_responses["/p/a.bin"] = ok("a");
    m_responses["/p/b.bin"] = stall;
    const QMap<QString, QByteArray> before = listTree(m_parent);

    m_downloader = std::make_unique<Downloader>(*m_prompts);
    // Longer than the wait for the second request, so the stall cannot end as a timeout before the
    // test cancels.
    m_downloader->setTransferTimeout(60000);
    m_downloader->setUrlList({{url("/p/a.bin"), 0}, {url("/p/b.bin"), 0}});
    m_downloader->setDestDir(m_install);
    m_downloader->startDownload();
    // The second request shows that b.bin is under way, and by then the first file has its part in
    // the staging folder.
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->server->requests().size(), 2, 20000);
    QVERIFY(QFile::exists(m_install + "/" + UPDATER_STAGING_FOLDER + "/0.part"));

    // A declined question leaves the exit code at -1 and the download running, so the same button
    // can ask again.
    m_prompts->acceptCancel = false;
    m_downloader->findChild<QPushButton *>("stopButton")->click();
    QCOMPARE(m_prompts->cancelQuestions, 1);
    QCOMPARE(m_prompts->exitCode, -1);

    m_prompts->acceptCancel = true;
    m_downloader->findChild<QPushButton *>("stopButton")->click();
    QCOMPARE(m_prompts->cancelQuestions, 2);
    QCOMPARE(m_prompts->notices, QStringList{UpdaterText::cancelled});
    QCOMPARE(m_prompts->exitCode, 1);
    QCOMPARE(listTree(m_parent), before);
    QCOMPARE(MessageLog::take().filter("not open"), QStringList());
}

void TestUpdaterDownload::cancelAfterTheDownloadsAsksNothing()
{
    // Ends like the updater's own part files but lies outside the staging folder; clearing up by
    // suffix would delete it.
    QVERIFY(writeFile(m_install + "/mine.part", "the user's own"));
    const QMap<QString, QByteArray> before = listTree(m_parent);
    m_responses["/p/a.bin"] = ok("a");
    run({{url("/p/a.bin"), 0}}, false);
    QVERIFY(m_downloader->updateButton()->isEnabled());
    // Nothing is being transferred now, so the button asks nothing and ends with 0, where a
    // cancelled download ends with 1.
    m_downloader->findChild<QPushButton *>("stopButton")->click();
    QCOMPARE(m_prompts->cancelQuestions, 0);
    QCOMPARE(m_prompts->notices, QStringList());
    QCOMPARE(m_prompts->exitCode, 0);
    QCOMPARE(listTree(m_parent), before); // the copies are gone, the user's .part file kept
}

QTEST_MAIN(TestUpdaterDownload)
#include "test_updater_download.moc"
