// Downloads, clipboard, archive and meeting export asked for by a real page over the bridge: files and images come from a loopback server, dialogs are answered by the test, and the written bytes, archives and page events are checked.
#include "bridge_page.h"
#include "frontend_site.h"
#include "core/service_config.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "core/temp_folder.h"
#include "platform/fake/scripted_user_dialogs.h"
#include "web/aimain.h"
#include "web/cefviewwidget.h"
#include "web/download_rules.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <private/qzipreader_p.h>

namespace {

// Solid 4 by 3 picture as PNG bytes. The server sends these bytes and the tests build their
// expectations with the same function, so equal colours must give equal bytes.
QByteArray png(QRgb colour)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Turns text into a JavaScript string literal by writing a one-element JSON array and cutting off
// its brackets: a"b becomes ["a\"b"] and then "a\"b". Escaping is left to JSON, so quotes, line
// breaks and NUL survive the trip into the script.
QString quoted(const QString &text) { return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1); }

} // namespace

// All tests share one server, one window and one loaded page, made once in initTestCase. Only the
// dialogs and the clipboard are reset before each row; the clock, the output folder and the files
// in it carry over.
class TestDownloads : public QObject {
    Q_OBJECT

    std::unique_ptr<FrontendSite> site;
    // Owned by the test: made in initTestCase and deleted in cleanupTestCase.
    AIMain *w = nullptr;
    ScopedScriptedUserDialogs dialogs;
    QTemporaryDir out;
    // The time the window sees, through the lambda given in its options. File names are derived
    // from it, so a test that wants a fresh name moves it forward before it works out what to
    // expect.
    QDateTime clock = QDateTime(QDate(2025, 3, 2), QTime(9, 5, 3, 7));
    // The tests pick a manager by its index here, so the order in which findChildren returns them
    // must stay as listed.
    QList<QNetworkAccessManager *> managers; // image copy, image batch, file
    int slowMs = 0; // > 0: images under /slow/ drip a byte this often

    QVariant js(const QString &script) { return pageScript(w, script); }
    // Returns the page events as an array of arrays, each holding the event name followed by its
    // arguments. Without a name it serves to collect events alone.
    QJsonArray call(const QString &name = QString(), const QString &arguments = QString())
    {
        return pageCall(w, name, arguments);
    }

    QString url(const QString &path) const { return site->front->origin() + path; }
    // Follows the clock at the moment of the call: the starting value gives 20250302090503007.
    // Read it before moving the clock if the old name is still needed.
    QString batchName() const { return clock.toString("yyyyMMddhhmmsszzz"); }

private slots:
    void initTestCase()
    {
        site = std::make_unique<FrontendSite>();
        QVERIFY2(site->isReady(), qPrintable(site->error()));
        // Answers the paths the tests use and returns nullopt for others, which leaves the page's
        // own files out of this function. It matches r.path, which has no query, so
        // /report.pdf?x=1.2 still counts as /report.pdf.
        site->setOverride([this](const LoopbackHttpsServer::Request &r) -> std::optional<LoopbackHttpsServer::Response> {
            LoopbackHttpsServer::Response response;
            response.contentType = "application/octet-stream";
            if (r.path.startsWith("/img/") || r.path.startsWith("/slow/")) {
                // The last digit of the path picks the red value, so /img/3 gets 120 and each
                // numbered image can be told from the others. A path with no digit at the end
                // would give 0.
                response.body = png(qRgb(r.path.right(1).toInt() * 40, 90, 200));
                response.contentType = "image/png";
                if (r.path.startsWith("/slow/"))
                    response.dripMs = slowMs;
                return response;
            }
            // Three different ways for an image to go wrong: an error status with a body, a
            // success with no bytes, and a success whose bytes are no image.
            if (r.path == "/fail.png")
                return LoopbackHttpsServer::Response(500, "broken");
            if (r.path == "/empty.png")
                return LoopbackHttpsServer::Response(200, QByteArray());
            if (r.path == "/text")
                return LoopbackHttpsServer::Response(200, "not a picture");
            if (r.path == "/report.pdf" || r.path == "/a.pdf" || r.path == "/download" || r.path == "/data.bin") {
                // The body repeats the target with its query, so a saved file also proves that the
                // query reached the server unchanged.
                response.body = "file body of " + r.target;
                return response;
            }
            return std::nullopt;
        });
        // Points the frontend at the loopback server; sync writes the value to the file before the
        // window is created.
        QSettings services(ServiceConfig::filePath(), QSettings::IniFormat);
        services.setValue("frontend/url", site->front->origin());
        services.sync();
        writeSettingDefaults(FIRST_RUN_DEFAULTS);
        AIMain::Options options;
        // Reads the member on each call instead of copying it, so moving the clock later changes
        // the names of the same window.
        options.clock = [this] { return clock; };
        // A long gap between a batch's requests: a new batch always starts before the old
        // one's second request, however slow the machine (aNewBatchSupersedesTheOld).
        options.batchSpacingMs = 3000;
        w = new AIMain(options);
        // Direct children only, so that managers deeper in the object tree do not shift the
        // indexes. The count check below stops the run if a manager is added or removed.
        managers = w->findChildren<QNetworkAccessManager *>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(managers.size(), 3);
        // The spy has to exist before the reload, or the end of the load could pass unseen.
        QSignalSpy ends(w->view(), &QCefView::loadEnd);
        w->ReloadPageAction();
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 30000);
        // The end of loading does not prove that the page's script has set up its harness object,
        // so this polls until it is there.
        QTRY_VERIFY_WITH_TIMEOUT(js("typeof harness").toString() == "object", 20000);
    }

    // Runs before every data row. The text "before" is a marker: a row that expects it back shows
    // that the clipboard was left alone.
    void init()
    {
        dialogs.clear();
        QGuiApplication::clipboard()->setText("before");
    }

    // Content starting with a slash is completed to a server address by the test. The empty text
    // in the image rows is not compared, since a filled image column selects the other check.
    void clipboard_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("fetched");
        QTest::addColumn<QString>("text");   // the clipboard text after
        QTest::addColumn<QByteArray>("image"); // or the image after
        QTest::newRow("copy") << "copy" << "hello 世界" << false << "hello 世界" << QByteArray();
        QTest::newRow("COPY") << "COPY" << "loud" << false << "loud" << QByteArray();
        QTest::newRow("unknown type") << "audioTxt" << "x" << false << "before" << QByteArray();
        QTest::newRow("empty content") << "copy" << "" << false << "before" << QByteArray();
        QTest::newRow("imgCopy") << "imgCopy" << "/img/1" << true << "" << png(qRgb(40, 90, 200));
        QTest::newRow("imgcopy any case") << "IMGCOPY" << "/img/2" << true << "" << png(qRgb(80, 90, 200));
        QTest::newRow("imgCopy, scheme in capitals") << "imgCopy" << "HTTPS:/img/1" << false << "before" << QByteArray();
        QTest::newRow("imgCopy of no image") << "imgCopy" << "/text" << true << "before" << QByteArray();
        QTest::newRow("imgCopy failed") << "imgCopy" << "/fail.png" << true << "before" << QByteArray();
    }
    void clipboard()
    {
        QFETCH(QString, type);
        QFETCH(QString, content);
        QFETCH(bool, fetched);
        QFETCH(QString, text);
        QFETCH(QByteArray, image);
        if (content.startsWith('/'))
            content = url(content);
        else if (content.startsWith("HTTPS:"))
            content = "HTTPS://" + url(content.mid(6)).mid(8);
        QSignalSpy finished(managers.at(0), &QNetworkAccessManager::finished);
        call("sendDownloadData", quoted(type) + ", " + quoted(content));
        if (fetched)
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(finished.size(), fetched ? 1 : 0);
        if (image.isEmpty()) {
            QCOMPARE(QGuiApplication::clipboard()->text(), text);
        } else {
            // Both sides are brought to one pixel format first, because QImage treats images of
            // different formats as unequal even when they look the same.
            QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                     QImage::fromData(image).convertToFormat(QImage::Format_RGB32));
        }
    }

    // Entries are numbered by position in the list, not by success: when the second of three
    // pieces fails, the archive holds -1 and -3. Empty, http and ftp pieces cause no request,
    // while a failed or empty reply counts as a request but leaves no entry.
    void imageBatch_data()
    {
        QTest::addColumn<QStringList>("pieces"); // paths on the server, or as written
        QTest::addColumn<int>("requests");
        QTest::addColumn<QStringList>("archived"); // empty: no dialog
        QTest::newRow("three and a trailing separator")
            << QStringList{"/img/1", "/img/2", "/img/3", ""} << 3 << QStringList{"-1.png", "-2.png", "-3.png"};
        QTest::newRow("a failed piece") << QStringList{"/img/1", "/fail.png", "/img/3"} << 3
                                        << QStringList{"-1.png", "-3.png"};
        QTest::newRow("an empty body and an http piece")
            << QStringList{"/empty.png", "http://127.0.0.1:9/x.png", "/img/3"} << 2 << QStringList{"-3.png"};
        QTest::newRow("nothing saved") << QStringList{"/fail.png", "", "ftp://x"} << 1 << QStringList();
    }
    void imageBatch()
    {
        QFETCH(QStringList, pieces);
        QFETCH(int, requests);
        QFETCH(QStringList, archived);
        // One second further for each row, so no two batches share a name. The target and the
        // expected names below depend on this having happened first.
        clock = clock.addSecs(1);
        const QString target = out.filePath(batchName() + ".zip");
        dialogs.answerSave(target);
        for (QString &p : pieces)
            if (p.startsWith('/'))
                p = url(p);
        QSignalSpy finished(managers.at(1), &QNetworkAccessManager::finished);
        // A last piece that is empty makes the joined text end in the separator, which is how the
        // trailing separator row comes about.
        call("sendDownloadData", "'imgSynthesis', " + quoted(pieces.join("@@@##")));
        // The window waits between the requests of a batch, so three pieces need several seconds
        // even on a fast machine; hence the long limit.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), requests, 60000);
        QCOMPARE(dialogs.shown().size(), archived.isEmpty() ? 0 : 1);
        if (archived.isEmpty())
            return;
        const ScriptedUserDialogs::Shown shown = dialogs.shown().first();
        QCOMPARE(shown.caption, QString("Save File"));
        // The proposed name starts with AI- but the answered one does not. The entry names checked
        // below keep the prefix, so they come from the clock and not from the file name chosen.
        QVERIFY(shown.text.endsWith("/AI-" + batchName() + ".zip"));
        QCOMPARE(shown.filters, QString("zip(*.zip)"));
        QZipReader zip(target);
        QCOMPARE(zip.status(), QZipReader::NoError);
        QStringList names;
        for (const QZipReader::FileInfo &f : zip.fileInfoList()) {
            names << f.filePath;
            // Takes the piece number back out of the entry name: AI-20250302090504007-3.png gives
            // 3.png, then 3, and so red 120. This ties each entry to its own picture, and works
            // for single digits only.
            const int piece = f.filePath.section('-', -1).left(1).toInt();
            QCOMPARE(zip.fileData(f.filePath), png(qRgb(piece * 40, 90, 200)));
        }
        // The order of entries inside the archive is not part of the check.
        names.sort();
        QStringList expected;
        for (const QString &a : archived)
            expected << "AI-" + batchName() + a;
        QCOMPARE(names, expected);
    }

    // A new batch replaces one still downloading: the old batch's image is neither saved nor
    // counted for the new one, and its next request never goes out.
    void aNewBatchSupersedesTheOld()
    {
        // Dripping a byte every 10 ms keeps the first image under way while the second batch is
        // started.
        slowMs = 10;
        QSignalSpy finished(managers.at(1), &QNetworkAccessManager::finished);
        clock = clock.addSecs(1);
        // Kept before the clock moves on, since the last check needs the name the old batch would
        // have used.
        const QString oldName = batchName();
        call("sendDownloadData", "'imgSynthesis', " + quoted(url("/slow/1") + "@@@##" + url("/slow/2")));
        clock = clock.addSecs(1);
        const QString target = out.filePath("new.zip");
        dialogs.answerSave(target);
        call("sendDownloadData", "'imgSynthesis', " + quoted(url("/img/5")));
        // One reply from each batch: /slow/1 and /img/5. An aborted reply also emits finished, so
        // the count holds whether the old one is cut off or runs to its end.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
        slowMs = 0;
        // No other test asks for /slow/ paths, so the filter leaves just this test's requests.
        // Finding /slow/2 among them would mean the old batch had carried on.
        QStringList slowPaths;
        for (const LoopbackHttpsServer::Request &r : site->front->requests())
            if (r.path.startsWith("/slow/"))
                slowPaths << r.path;
        QCOMPARE(slowPaths, QStringList{"/slow/1"});
        QCOMPARE(dialogs.shown().size(), 1);
        QZipReader zip(target);
        QCOMPARE(zip.fileInfoList().size(), 1);
        // Numbering starts again at 1 for the new batch, under the new time.
        QCOMPARE(zip.fileInfoList().first().filePath, "AI-" + batchName() + "-1.png");
        QVERIFY(!QFile::exists(privateTempFolder() + "/AI-" + oldName + "-1.png"));
    }

    // The type is accepted in any case, and the filter follows the suffix found in the address,
    // even one that stands only in the query. Cancelling still leaves a file, in the temporary
    // folder, whereas choosing another extension writes none and tells the page instead.
    void fileDownload_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("filter"); // empty: nothing is downloaded
        QTest::addColumn<QString>("answer"); // the chosen name; "-": cancelled
        QTest::addColumn<bool>("written");
        QTest::newRow("pdf with a dotted query") << "upload" << "/report.pdf?x=1.2" << "PDF(*.pdf)" << "r.pdf" << true;
        QTest::newRow("slash in the query") << "OCR" << "/a.pdf?t=x/y" << "PDF(*.pdf)" << "a.pdf" << true;
        QTest::newRow("suffix in the query") << "ocr" << "/download?file=a.docx" << "Doc(*.docx)" << "d.docx" << true;
        QTest::newRow("other suffix") << "Upload" << "/data.bin" << "All files (*.*)" << "b.bin" << true;
        QTest::newRow("no suffix") << "upload" << "/download" << "" << "" << false;
        QTest::newRow("extension changed") << "upload" << "/report.pdf" << "PDF(*.pdf)" << "r.txt" << false;
        QTest::newRow("cancelled: the temporary folder") << "upload" << "/report.pdf" << "PDF(*.pdf)" << "-" << true;
    }
    void fileDownload()
    {
        QFETCH(QString, type);
        QFETCH(QString, path);
        QFETCH(QString, filter);
        QFETCH(QString, answer);
        QFETCH(bool, written);
        QSignalSpy finished(managers.at(2), &QNetworkAccessManager::finished);
        // With no answer queued the save dialog counts as cancelled, because init has cleared any
        // earlier answers.
        if (answer != "-")
            dialogs.answerSave(out.filePath(answer));
        call("sendDownloadData", quoted(type) + ", " + quoted(url(path)));
        if (filter.isEmpty()) {
            QCOMPARE(finished.size(), 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        // Events are collected after the reply has finished, so that one raised at the end of the
        // download is included.
        const QJsonArray events = call();
        QCOMPARE(dialogs.shown().size(), 1);
        const ScriptedUserDialogs::Shown shown = dialogs.shown().first();
        QCOMPARE(shown.caption, QString("Save File"));
        QCOMPARE(shown.filters, filter);
        // The expectation uses the shared suffix rule; downloadSuffixRule checks that rule against
        // fixed values.
        const QString extension = "." + downloadSuffix(url(path));
        QVERIFY(shown.text.endsWith("/" + batchName() + extension));
        const QString file = answer == "-" ? privateTempFolder() + "/" + batchName() + extension : out.filePath(answer);
        QCOMPARE(QFile::exists(file), written);
        if (!written) {
            QCOMPARE(events.size(), 1);
            QCOMPARE(events.at(0).toArray(),
                     (QJsonArray{"ErrorFileFormatTips", "Changing the file extension will make the file unusable."}));
            return;
        }
        QCOMPARE(events.size(), 0);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Dropping scheme and host leaves path and query, for instance /report.pdf?x=1.2, which is
        // what the server put in the body.
        QCOMPARE(f.readAll(), "file body of " + QUrl(url(path)).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
        // The clock stands still between these rows, so proposed names can repeat. Removing the
        // file keeps a later row from finding an old one.
        f.remove();
    }

    // A suffix in the path wins over dots and slashes in the query, so report.pdf?x=1.2 gives pdf
    // and not 2. The query is used when the path has none, and it ends at the next parameter.
    // Fragment and host never supply a suffix.
    void downloadSuffixRule_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("plain") << "https://h/x/report.pdf" << "pdf";
        QTest::newRow("query with a dot") << "https://h/report.pdf?x=1.2" << "pdf";
        QTest::newRow("query with a slash") << "https://h/a.pdf?t=x/y" << "pdf";
        QTest::newRow("name in the query") << "https://h/download?file=a.docx" << "docx";
        QTest::newRow("name in the query, more after") << "https://h/download?file=a.docx&b=1" << "docx";
        QTest::newRow("no dot") << "https://h/download" << "";
        QTest::newRow("dot in the host only") << "https://h.example/" << "";
        QTest::newRow("fragment") << "https://h/a.xlsx#p2" << "xlsx";
    }
    void downloadSuffixRule()
    {
        QFETCH(QString, url);
        QFETCH(QString, suffix);
        QCOMPARE(downloadSuffix(url), suffix);
    }

    // The data must hold exactly one comma, between header and payload; with none or two no dialog
    // opens. The payload aGVsbG8= decodes to hello.
    void base64Download_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("asked");
        QTest::newRow("one comma") << "data:text/plain;base64,aGVsbG8=" << true;
        QTest::newRow("no comma") << "aGVsbG8=" << false;
        QTest::newRow("two commas") << "data:a,b,aGVsbG8=" << false;
    }
    void base64Download()
    {
        QFETCH(QString, data);
        QFETCH(bool, asked);
        const QString target = out.filePath("note.txt");
        // All rows share this path, so an old file is removed first and the bytes read below must
        // come from this row.
        QFile::remove(target);
        dialogs.answerSave(target);
        call("sendDownloadBase64", "'note', 'txt', " + quoted(data));
        QCOMPARE(dialogs.shown().size(), asked ? 1 : 0);
        if (!asked)
            return;
        QVERIFY(dialogs.shown().first().text.endsWith("/note.txt"));
        QCOMPARE(dialogs.shown().first().filters, QString("*.txt"));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("hello"));
    }

    // Names and suffixes from the page only ever propose a plain file in the desktop folder.
    void base64NamesStayOnTheDesktop_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("filter");
        // Of a path only the last part is kept, and the suffix is then added to it.
        QTest::newRow("../ to autostart") << "../../.config/autostart/x" << "desktop" << "x.desktop" << "*.desktop";
        QTest::newRow("absolute") << "/etc/profile.d/evil" << "sh" << "evil.sh" << "*.sh";
        // Nothing usable remains of two dots, so the name falls back to download.
        QTest::newRow("..") << ".." << "png" << "download.png" << "*.png";
        // Backslashes separate path parts too, on every platform.
        QTest::newRow("backslashes") << "..\\..\\win" << "txt" << "win.txt" << "*.txt";
        // The NUL is added as a QChar because a plain literal would end there. Such characters are
        // dropped, not replaced, so a, NUL, b, line break, c becomes abc.
        QTest::newRow("NUL and control characters") << (QString("a") + QChar(0) + "b\nc") << "txt" << "abc.txt"
                                                    << "*.txt";
        QTest::newRow("leading dots") << "...bashrc" << "" << "bashrc" << "All files (*)";
        QTest::newRow("suffix with a path") << "report" << "../../x" << "report.x" << "*.x";
        // The limit of 120 characters covers the whole name: 116 letters plus the four of .pdf.
        // The name is shortened, never the extension.
        QTest::newRow("10 kB name") << QString(10240, QLatin1Char('n')) << "pdf" << QString(116, QLatin1Char('n')) + ".pdf"
                                    << "*.pdf";
    }
    void base64NamesStayOnTheDesktop()
    {
        QFETCH(QString, name);
        QFETCH(QString, suffix);
        QFETCH(QString, proposed);
        QFETCH(QString, filter);
        dialogs.answerSave(QString()); // cancelled: nothing written anywhere
        // The payload is well formed with a single comma, so the dialog opens and the proposed
        // name can be examined.
        call("sendDownloadBase64", quoted(name) + ", " + quoted(suffix) + ", 'data:text/plain;base64,aGk='");
        QCOMPARE(dialogs.shown().size(), 1);
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QCOMPARE(dialogs.shown().first().text, desktop + "/" + proposed);
        QCOMPARE(QFileInfo(dialogs.shown().first().text).absolutePath(), QDir(desktop).absolutePath());
        QVERIFY(proposed.size() <= 120);
        QCOMPARE(dialogs.shown().first().filters, filter);
    }

    void meetingExport_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("answer"); // "-": cancelled
        QTest::addColumn<QByteArray>("bytes"); // empty: the empty-meeting message
        // The 7 between the records is no object and must be skipped without ending the export.
        // Each record gives a speaker line, its result, the translation if there is one, and a
        // blank line.
        const QString two = R"([{"spkid": "1", "result": "Bonjour à tous"}, 7, )"
                            R"({"spkid": "2", "result": "Hi", "trans": {"transResult": "你好"}}])";
        const QByteArray text = "Speaker1:\nBonjour à tous\n\nSpeaker2:\nHi\n你好\n\n";
        QTest::newRow("two records") << two << "m.txt" << text;
        QTest::newRow("cancelled: the temporary folder") << two << "-" << text;
        QTest::newRow("empty array") << "[]" << "m.txt" << QByteArray();
        // Valid JSON that is not an array is treated like an empty meeting.
        QTest::newRow("no array") << R"({"a": 1})" << "m.txt" << QByteArray();
    }
    void meetingExport()
    {
        QFETCH(QString, content);
        QFETCH(QString, answer);
        QFETCH(QByteArray, bytes);
        if (answer != "-")
            dialogs.answerSave(out.filePath(answer));
        QFile::remove(out.filePath(answer));
        // The content is JSON text inside a JSON string, and the whole request is quoted once more
        // for the script. Each layer needs its own escaping.
        const QJsonObject request{{"op_id", 3}, {"content", content}};
        call("SendMeetingOperateRequest", quoted(QJsonDocument(request).toJson(QJsonDocument::Compact)));
        // Exactly one dialog in either case: the message for an empty meeting or the save dialog,
        // never both.
        QCOMPARE(dialogs.shown().size(), 1);
        const ScriptedUserDialogs::Shown shown = dialogs.shown().first();
        if (bytes.isEmpty()) {
            QCOMPARE(shown.kind, QString("information"));
            QCOMPARE(shown.caption, QString("Information"));
            QCOMPARE(shown.text, QString("The content of the meeting is empty."));
            QCOMPARE(shown.filters, QString("OK"));
            return;
        }
        QCOMPARE(shown.caption, QString("Save the meeting"));
        QCOMPARE(shown.filters, QString("text(*.txt)"));
        QVERIFY(shown.text.endsWith("/" + clock.toString("yyyyMMddhhmmsszzz") + ".txt"));
        // After a cancel the text is found in the temporary folder under the proposed name, which
        // is the last part of the path shown.
        QFile f(answer == "-" ? privateTempFolder() + "/" + shown.text.section('/', -1) : out.filePath(answer));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
    }

    void ocrHandOffToThePage()
    {
        // Empties the page's event list, so that the count of two below covers just this hand-off.
        js("harness.take()");
        QImage image(7, 5, QImage::Format_RGB32);
        // Every pixel gets its own colour, with values up to 180 and 200, so a flipped, shifted or
        // cropped picture would not compare equal.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                image.setPixel(x, y, qRgb(x * 30, y * 50, 99));
        // Hidden first, so that being visible afterwards is the work of onReceivePixmap.
        w->hide();
        w->onReceivePixmap(QPixmap::fromImage(image));
        QVERIFY(w->isVisible());
        const QJsonArray events = call();
        QCOMPARE(events.size(), 2);
        // The announcement has to reach the page before the picture itself.
        QCOMPARE(events.at(0).toArray(), (QJsonArray{"PreSendOCRRequest", "1"}));
        QCOMPARE(events.at(1).toArray().at(0).toString(), QString("SendOCRRequest"));
        const QString data = events.at(1).toArray().at(1).toString();
        QVERIFY(data.startsWith("data:image/png;base64,"));
        // The prefix checked above is 22 characters long; what follows it is the base64 payload.
        const QByteArray bytes = QByteArray::fromBase64(data.mid(22).toLatin1());
        QVERIFY(bytes.startsWith("\x89PNG"));
        // PNG loses nothing, so the pixels can be compared exactly once the decoded image is back
        // in the original format.
        QCOMPARE(QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32), image);
    }

    // The window goes while the test object still exists, since its clock function reads a member
    // of that object.
    void cleanupTestCase() { delete w; }
};

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(TestDownloads)
#include "test_downloads.moc"
