// The browser layer over QtWebEngine against real pages over loopback HTTPS: the bridge serves only the trusted origin's main frame, load results match what the server did, and new windows and downloads never happen.
#include "frontend_site.h"
#include "platform/qcef_context.h"
#include "platform/qcef_view.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QScopeGuard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <optional>

namespace {

class RecordingView : public QCefView {
public:
    QStringList newBrowsers;
    QStringList downloads;

protected:
    QCefView *onNewBrowser(qint64, const QString &url, const QString &, WindowOpenDisposition, const QRect &,
                           bool) override
    {
        newBrowsers << url;
        return nullptr;
    }
    void onNewDownloadItem(const QSharedPointer<QCefDownloadItem> &item, const QString &suggested) override
    {
        downloads << item->url() + QLatin1Char('|') + suggested;
    }
};

} // namespace

class TestQCefView : public QObject {
    Q_OBJECT

    std::unique_ptr<FrontendSite> site;
    std::unique_ptr<RecordingView> view;

    QVariant js(const QString &script)
    {
        bool done = false;
        QVariant result;
        view->runJavaScript(script, [&](const QVariant &r) {
            result = r;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 20000))
            return QVariant();
        return result;
    }

    // Loads the address and returns the load's report: "end <status>" or "error <code>".
    QString load(const QString &address)
    {
        QSignalSpy ends(view.get(), &QCefView::loadEnd);
        QSignalSpy errors(view.get(), &QCefView::loadError);
        view->navigateToUrl(address);
        if (!QTest::qWaitFor([&] { return ends.size() + errors.size() > 0; }, 30000))
            return QStringLiteral("nothing");
        if (!ends.isEmpty())
            return QStringLiteral("end %1").arg(ends.first().at(3).toInt());
        return QStringLiteral("error %1").arg(errors.first().at(3).toInt());
    }

private slots:
    void initTestCase()
    {
        site = std::make_unique<FrontendSite>();
        QVERIFY2(site->isReady(), qPrintable(site->error()));
        view = std::make_unique<RecordingView>();
        view->setBridgeOrigin(QUrl(site->front->origin() + "/app/"));
        view->resize(800, 600);
        view->show();
    }

    void theFrontEndReachesTheProgramAndBack()
    {
        QSignalSpy calls(view.get(), &QCefView::invokeMethod);
        QCOMPARE(load(site->front->origin() + "/?early=1&frame=" + site->other->origin()), QString("end 200"));
        // Calls made before the channel was up arrive, in order, once it is.
        QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 2, 20000);
        QCOMPARE(calls.at(0).at(2).toString(), QString("early"));
        QCOMPARE(calls.at(0).at(3).toList(), QVariantList{1});
        QCOMPARE(calls.at(1).at(3).toList(), QVariantList{2});
        QCOMPARE(calls.at(0).at(0).toInt(), QCefView::BROWSER_ID);

        js("harness.call('sendsettings', 'text', 7, {a: 1})");
        QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 3, 20000);
        QCOMPARE(calls.at(2).at(2).toString(), QString("sendsettings"));
        const QVariantList args = calls.at(2).at(3).toList();
        QCOMPARE(args.size(), 3);
        QCOMPARE(args.at(0).toString(), QString("text"));
        QCOMPARE(args.at(1).toInt(), 7);
        QCOMPARE(args.at(2).toMap().value("a").toInt(), 1);

        QCefEvent event("testEvent");
        event.arguments() << QString("first") << 2;
        QVERIFY(view->broadcastEvent(event));
        QTRY_COMPARE_WITH_TIMEOUT(js("JSON.stringify(harness.events)").toString(), QString("[[\"testEvent\",\"first\",2]]"), 20000);

        // A frame from another origin has no transport and no bridge object.
        QTRY_VERIFY_WITH_TIMEOUT(js("harness.frameReports.length").toInt() == 1, 20000);
        QCOMPARE(js("harness.frameReports[0]").toString(), QString("{\"transport\":false,\"qtui\":false}"));
    }

    void anotherOriginInTheMainFrameIsNotServed()
    {
        QSignalSpy calls(view.get(), &QCefView::invokeMethod);
        QCOMPARE(load(site->other->origin() + "/foreign.html"), QString("end 200"));
        // The page's own channel comes up (the transport is there), yet nothing it sends
        // reaches the program and nothing reaches it.
        QTRY_VERIFY_WITH_TIMEOUT(js("window.channelUp").toBool(), 20000);
        QCefEvent event("testEvent");
        QVERIFY(!view->broadcastEvent(event));
        js("qtui.invokeMethod('again')");
        QTest::qWait(300);
        QCOMPARE(calls.size(), 0);
        QCOMPARE(js("JSON.stringify(window.received)").toString(), QString("[]"));
    }

    void loadReportsFollowTheServer_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("report");
        // Filled in the test: the origins are known only then.
        QTest::newRow("page") << "front:/" << "end 200";
        QTest::newRow("not found") << "front:/missing" << "end 404";
        QTest::newRow("server error") << "front:/broken" << "end 500";
        QTest::newRow("closed port") << "closed:/" << "error -102";
        QTest::newRow("untrusted certificate") << "rogue:/" << "error -202";
    }
    void loadReportsFollowTheServer()
    {
        QFETCH(QString, address);
        QFETCH(QString, report);
        address.replace("front:", site->front->origin());
        address.replace("rogue:", site->rogue->origin());
        address.replace("closed:", QString("https://127.0.0.1:%1").arg(FrontendSite::closedPort()));
        QCOMPARE(load(address), report);
    }

    void aLoadReplacedByAnotherReportsOnlyTheNewOne()
    {
        QSignalSpy ends(view.get(), &QCefView::loadEnd);
        QSignalSpy errors(view.get(), &QCefView::loadError);
        view->navigateToUrl(site->front->origin() + "/missing");
        view->navigateToUrl(site->front->origin() + "/");
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 20000);
        QCOMPARE(ends.first().at(3).toInt(), 200);
        QTest::qWait(300);
        QCOMPARE(ends.size(), 1);
        for (const QList<QVariant> &e : errors)
            QCOMPARE(e.at(3).toInt(), QCefView::ERR_ABORTED);
    }

    void newWindowsAndDownloadsGoToTheHooks()
    {
        QCOMPARE(load(site->front->origin() + "/"), QString("end 200"));
        js("window.open('/opened-by-script')");
        QTRY_COMPARE_WITH_TIMEOUT(view->newBrowsers.size(), 1, 20000);
        QCOMPARE(view->newBrowsers.at(0), site->front->origin() + "/opened-by-script");

        js("document.getElementById('blank').click()");
        QTRY_COMPARE_WITH_TIMEOUT(view->newBrowsers.size(), 2, 20000);
        QCOMPARE(view->newBrowsers.at(1), site->front->origin() + "/opened-by-target");

        QSignalSpy ends(view.get(), &QCefView::loadEnd);
        QSignalSpy errors(view.get(), &QCefView::loadError);
        const int downloadsBefore = view->downloads.size();
        js("document.getElementById('download').click()");
        QTRY_COMPARE_WITH_TIMEOUT(view->downloads.size(), downloadsBefore + 1, 20000);
        QCOMPARE(view->downloads.last(), site->front->origin() + "/attachment|report.bin");
        // The page stays: the navigation that became the download was aborted, nothing failed.
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 30000);
        QCOMPARE(errors.at(0).at(3).toInt(), QCefView::ERR_ABORTED);
        QCOMPARE(ends.size(), 0);
        QCOMPARE(js("location.pathname").toString(), QString("/"));
        QCOMPARE(view->newBrowsers.size(), 2);
        QCOMPARE(view->downloads.size(), downloadsBefore + 1);
        // No other top-level window, and no file anywhere under the isolated home or temp.
        int windows = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            windows += w->isVisible() ? 1 : 0;
        QCOMPARE(windows, 1);
        for (const QString &root : {QDir::homePath(), qEnvironmentVariable("TMPDIR")}) {
            QDirIterator it(root, {"report.bin*", "attachment*"}, QDir::Files, QDirIterator::Subdirectories);
            QVERIFY2(!it.hasNext(), qPrintable(it.hasNext() ? it.next() : QString()));
        }
    }

    // The engine tells of a navigation that became a download in two ways, in either order:
    // the load fails (and the view checks the address itself), and the download is asked for.
    // Either way the load is reported once, as aborted.
    void aDownloadIsAnAbortedLoadWhicheverNoticeComesFirst_data()
    {
        QTest::addColumn<bool>("noticeFirst");
        QTest::newRow("download notice first") << true;
        QTest::newRow("the failed load's check first") << false;
    }
    void aDownloadIsAnAbortedLoadWhicheverNoticeComesFirst()
    {
        QFETCH(bool, noticeFirst);
        QCOMPARE(load(site->front->origin() + "/"), QString("end 200"));
        // The view's own check of the address is not the engine's navigation (which names
        // its fetch mode); held, it answers only after the engine's notice.
        site->setOverride([noticeFirst](const LoopbackHttpsServer::Request &r) -> std::optional<LoopbackHttpsServer::Response> {
            if (!noticeFirst || r.path != QLatin1String("/attachment") || r.headers.contains("sec-fetch-mode"))
                return std::nullopt;
            LoopbackHttpsServer::Response held(200, "attachment body", "Content-Disposition: attachment; filename=\"report.bin\"\r\n");
            held.contentType = "application/octet-stream";
            held.held = true;
            return held;
        });
        const auto restore = qScopeGuard([this] {
            site->setOverride({});
            site->front->releaseHeld();
        });
        QWebEngineProfile *profile = view->findChild<QWebEngineView *>()->page()->profile();
        std::optional<QSignalBlocker> noticeHeldBack;
        if (!noticeFirst)
            noticeHeldBack.emplace(profile); // the engine's notice comes only after the report (and unanswered, is dropped)

        QSignalSpy ends(view.get(), &QCefView::loadEnd);
        QSignalSpy errors(view.get(), &QCefView::loadError);
        const int downloadsBefore = view->downloads.size();
        js("document.getElementById('download').click()");
        if (noticeFirst) {
            QTRY_COMPARE_WITH_TIMEOUT(view->downloads.size(), downloadsBefore + 1, 30000);
            site->front->releaseHeld();
        }
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 30000);
        noticeHeldBack.reset();
        QCOMPARE(errors.at(0).at(3).toInt(), QCefView::ERR_ABORTED);
        QCOMPARE(errors.at(0).at(5).toString(), site->front->origin() + "/attachment");
        QCOMPARE(ends.size(), 0);
        QCOMPARE(js("location.pathname").toString(), QString("/"));
        // Held back, the engine's notice was dropped, or (on a slow machine) it comes after the
        // report: a late notice goes to the hook and reports nothing more.
        if (noticeFirst)
            QCOMPARE(view->downloads.size(), downloadsBefore + 1);
        else
            QVERIFY(view->downloads.size() - downloadsBefore <= 1);
        // The next load reports only itself: nothing of the download's load is left to report.
        QCOMPARE(load(site->front->origin() + "/"), QString("end 200"));
        QCOMPARE(errors.size(), 1);
    }

    void cleanupTestCase() { view.reset(); }
};

int main(int argc, char *argv[])
{
    QCefContext::prepareApplication();
    QApplication app(argc, argv);
    TestQCefView test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_qcef_view.moc"
