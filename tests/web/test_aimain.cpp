// The AI window with the stand-in front-end over loopback HTTPS: where it is placed, how its strips and title bar move and resize it, which panel shows after a load (also an untrusted certificate), a load error or device information, that only main-frame reports and blocked responses elsewhere act, that its images are there, and that page links and downloads reach the system's browser only.
#include "bridge_page.h"
#include "frontend_site.h"
#include "message_log.h"
#include "core/service_config.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "platform/fake/recording_key_output.h"
#include "platform/fake/recording_launcher.h"
#include "platform/qcef_context.h"
#include "web/aimain.h"
#include "web/cefviewwidget.h"
#include "web/fitted_picture.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QMovie>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

int pageRequests(const LoopbackHttpsServer &server)
{
    int n = 0;
    for (const LoopbackHttpsServer::Request &r : server.requests())
        n += r.path == QLatin1String("/") ? 1 : 0;
    return n;
}

void mouse(QWidget *target, QEvent::Type type, const QPoint &global)
{
    const QPoint local = target->mapFromGlobal(global);
    QMouseEvent event(type, local, local, global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

void drag(QWidget *target, const QPoint &from, const QPoint &to)
{
    mouse(target, QEvent::MouseButtonPress, from);
    mouse(target, QEvent::MouseMove, to);
    mouse(target, QEvent::MouseButtonRelease, to);
}

// The colour the screen shows at the middle of the window's view.
QColor viewCentre(AIMain *w)
{
    const QPoint at = w->view()->mapToGlobal(w->view()->rect().center());
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
}

// Paints the page green and waits until the screen shows it: the page is drawn, not only loaded.
bool pageIsDrawn(AIMain *w)
{
    pageScript(w, "document.documentElement.style.background = 'rgb(0, 200, 0)'; "
                  "document.body.style.background = 'rgb(0, 200, 0)'");
    return QTest::qWaitFor([&] { return viewCentre(w) == QColor(0, 200, 0); }, 30000);
}

} // namespace

class TestAIMain : public QObject {
    Q_OBJECT

    std::unique_ptr<FrontendSite> site;
    // A server certificate from a CA the browser does not trust.
    TestCa::Issued stranger;
    AIMain *w = nullptr;
    ScopedRecordingLauncher launcher;
    ScopedRecordingKeyOutput keys; // translation answers

    QWidget *child(const char *name) { return w->findChild<QWidget *>(QLatin1String(name)); }

    void info(const char *json) { w->OnReceiveUpdateInfoSlot(json); }

    // Reloads and waits until the page's load has reported (end or error).
    void reloadAndWait()
    {
        QSignalSpy ends(w->view(), &QCefView::loadEnd);
        QSignalSpy errors(w->view(), &QCefView::loadError);
        w->ReloadPageAction();
        QVERIFY(QTest::qWaitFor([&] { return ends.size() + errors.size() > 0; }, 20000));
    }

    // The next translation goes from English to German, and nothing is typed yet.
    void translateEnglishToGerman()
    {
        writeSettingString(SettingKey::TransLanguageInput, "en");
        writeSettingString(SettingKey::TransLanguageFrom, "en");
        writeSettingString(SettingKey::TransLanguageTo, "de");
        keys.clear();
    }

private slots:
    void initTestCase()
    {
        site = std::make_unique<FrontendSite>();
        QVERIFY2(site->isReady(), qPrintable(site->error()));
        TestCa strangerCa(qEnvironmentVariable("TMPDIR") + "/stranger", "Stranger CA");
        stranger = strangerCa.issueServerCertificate("impostor", "IP:127.0.0.1");
        QVERIFY2(!stranger.certificatePath.isEmpty(), qPrintable(strangerCa.error()));
        QSettings services(ServiceConfig::filePath(), QSettings::IniFormat);
        services.setValue("frontend/url", site->front->origin());
        services.sync();
        AIMain::Options options;
        options.pageDiscardDelayMs = -1; // only the test of discarding lets a page go
        w = new AIMain(options);
        QVERIFY(w->isHidden());
        QCOMPARE(w->pageAddress(), site->front->origin() + "/");
        QCOMPARE(pageRequests(*site->front), 0); // nothing loads before the first reload
    }

    void placement_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QRect>("placed");
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QRect(144, 10, 1632, 918);
        QTest::newRow("1280x800: minimum height") << QSize(1280, 800) << QRect(96, 10, 1088, 768);
    }
    void placement()
    {
        QFETCH(QSize, screen);
        QFETCH(QRect, placed);
        QCOMPARE(AIMain::initialGeometry(screen, QSize(1024, 768)), placed);
    }

    void placedOnTheRealScreen()
    {
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QCOMPARE(w->geometry(), AIMain::initialGeometry(screen, w->minimumSize()));
    }

    void theLoadDecidesWhatShows_data()
    {
        QTest::addColumn<QString>("answer");  // who answers on the front-end's port
        QTest::addColumn<bool>("history");    // the view was on another page before
        QTest::addColumn<int>("reloads");     // ReloadPageAction calls in a row
        QTest::addColumn<QString>("report");  // what the load reported
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("panel");
        QTest::newRow("200: forward") << "page" << false << 1 << "end 200" << true << "page";
        QTest::newRow("second reload mid-load") << "page" << false << 2 << "end 200" << true << "page";
        QTest::newRow("404: stays hidden") << "not found" << false << 1 << "end 404" << false << "loading";
        QTest::newRow("closed port") << "nobody" << false << 1 << "error -102" << false << "error";
        QTest::newRow("other CA") << "impostor" << false << 1 << "error -202" << false << "error";
        // With a page to go back to, the loading state must not start a second navigation
        // (it would abort the first).
        QTest::newRow("reload with history") << "page" << true << 1 << "end 200" << true << "page";
    }
    void theLoadDecidesWhatShows()
    {
        QFETCH(QString, answer);
        QFETCH(bool, history);
        QFETCH(int, reloads);
        QFETCH(QString, report);
        QFETCH(bool, shown);
        QFETCH(QString, panel);
        if (history) {
            QSignalSpy ends(w->view(), &QCefView::loadEnd);
            w->view()->navigateToUrl(site->front->origin() + "/?elsewhere");
            QVERIFY(QTest::qWaitFor([&] { return !ends.isEmpty(); }, 20000));
            QVERIFY(w->view()->browserCanGoBack());
        }
        w->close();

        const quint16 port = site->front->serverPort();
        std::unique_ptr<LoopbackHttpsServer> impostor;
        if (answer == "not found")
            site->setOverride([](const LoopbackHttpsServer::Request &) -> std::optional<LoopbackHttpsServer::Response> {
                return LoopbackHttpsServer::Response(404, "<html>gone</html>");
            });
        if (answer == "nobody" || answer == "impostor")
            site->front->close();
        if (answer == "impostor") {
            impostor = std::make_unique<LoopbackHttpsServer>(stranger.certificatePath, stranger.keyPath);
            QVERIFY(impostor->start(port));
        }

        QSignalSpy toasts(w, &AIMain::ShowStatusSignal);
        QSignalSpy ends(w->view(), &QCefView::loadEnd);
        QSignalSpy errors(w->view(), &QCefView::loadError);
        const auto reports = [&] {
            QStringList r;
            for (const QList<QVariant> &e : ends)
                r << QStringLiteral("end %1").arg(e.at(3).toInt());
            for (const QList<QVariant> &e : errors)
                if (e.at(3).toInt() != QCefView::ERR_ABORTED)
                    r << QStringLiteral("error %1").arg(e.at(3).toInt());
            return r;
        };
        for (int i = 0; i < reloads; ++i)
            w->ReloadPageAction();
        const bool reported = QTest::qWaitFor([&] { return !reports().isEmpty(); }, 30000);
        QTest::qWait(300); // room for anything that would follow the report
        impostor.reset();
        site->setOverride(nullptr);
        if (!site->front->isListening())
            QVERIFY(site->front->listen(QHostAddress::LocalHost, port));
        QVERIFY(reported);

        QCOMPARE(reports(), QStringList{report});
        const int aborted = int(std::count_if(errors.begin(), errors.end(), [](const QList<QVariant> &e) {
            return e.at(3).toInt() == QCefView::ERR_ABORTED;
        }));
        QVERIFY2(aborted <= reloads - 1, "a load was started again and aborted");
        if (shown) {
            QTRY_VERIFY_WITH_TIMEOUT(w->isVisible(), 10000);
            QVERIFY(!w->isMinimized());
        } else {
            QVERIFY(w->isHidden());
        }
        QCOMPARE(w->visiblePanel(), panel);
        if (report.startsWith("error")) {
            // The network toast and the error panel instead of an endless animation.
            QCOMPARE(toasts.size(), 1);
            QCOMPARE(toasts.first().at(0).toString(), QString("Please check your network connection."));
            QCOMPARE(toasts.first().at(2).toInt(), 3);
            QCOMPARE(w->errorText(), QString("Please check your network connection."));
        } else {
            QCOMPARE(toasts.size(), 0);
        }
    }

    // Reports the view makes by itself or for frames and addresses other than the page's.
    void otherReportsOfTheView_data()
    {
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<int>("status");      // load end with this status, or 0
        QTest::addColumn<int>("error");       // load error with this code, or 0
        QTest::addColumn<QString>("failed");  // the failed address ("page": the page address)
        QTest::addColumn<QString>("opened");  // what the system's browser gets
        QTest::addColumn<bool>("toast");
        QTest::newRow("sub-frame 200") << false << 200 << 0 << "" << "" << false;
        QTest::newRow("sub-frame error") << false << 0 << -105 << "https://ads.example/" << "" << false;
        QTest::newRow("blocked response elsewhere") << true << 0 << -27 << "https://docs.example/a.pdf"
                                                    << "https://docs.example/a.pdf" << false;
        QTest::newRow("blocked page address") << true << 0 << -27 << "page" << "" << true;
        QTest::newRow("name not resolved") << true << 0 << -105 << "page" << "" << true;
        QTest::newRow("aborted") << true << 0 << -3 << "page" << "" << false;
    }
    void otherReportsOfTheView()
    {
        QFETCH(bool, mainFrame);
        QFETCH(int, status);
        QFETCH(int, error);
        QFETCH(QString, failed);
        QFETCH(QString, opened);
        QFETCH(bool, toast);
        if (failed == "page")
            failed = w->pageAddress();
        w->close();
        launcher.clear();
        QSignalSpy toasts(w, &AIMain::ShowStatusSignal);
        QSignalSpy ends(w->view(), &QCefView::loadEnd);
        if (status)
            w->OnCefViewLoadEnd(QCefView::BROWSER_ID, 7, mainFrame, status);
        else
            w->OnCefViewLoadError(QCefView::BROWSER_ID, 7, mainFrame, error, "test", failed);
        QCOMPARE(toasts.size(), toast ? 1 : 0);
        QStringList got;
        for (const RecordingLauncher::Call &c : launcher.calls())
            got << c.target;
        QCOMPARE(got, opened.isEmpty() ? QStringList() : QStringList{opened});
        if (!opened.isEmpty()) // the view loads its page again, which comes forward
            QTRY_VERIFY_WITH_TIMEOUT(ends.size() == 1 && w->isVisible(), 20000);
        else
            QVERIFY(w->isHidden());
    }

    void everyImageOfTheFormIsThere()
    {
        // Each image a style sheet of the window names is compiled in.
        QStringList sheets{w->styleSheet()};
        for (QWidget *c : w->findChildren<QWidget *>())
            sheets << c->styleSheet();
        const QRegularExpression url(QStringLiteral("url\\((:[^)]+)\\)"));
        QStringList images;
        for (const QString &sheet : sheets)
            for (QRegularExpressionMatchIterator it = url.globalMatch(sheet); it.hasNext();)
                images << it.next().captured(1);
        QVERIFY(!images.isEmpty());
        for (const QString &image : images)
            QVERIFY2(!QImage(image).isNull(), qPrintable(image));
        QVERIFY(!w->windowIcon().pixmap(32).isNull());
        QMovie *loading = w->findChild<QLabel *>("label_loading")->movie();
        QVERIFY(loading && loading->isValid());
        QVERIFY(loading->frameCount() > 1);
    }

    // The loading animation runs only while it can be seen: not in a hidden window.
    void theLoadingAnimationRunsOnlyWhileShown()
    {
        QMovie *loading = w->findChild<QLabel *>("label_loading")->movie();
        QVERIFY(loading);
        w->hide();
        QCOMPARE(loading->state(), QMovie::NotRunning);
        QWidget *label = child("label_loading");
        w->show();
        QCOMPARE(loading->state(), label->isVisible() ? QMovie::Running : QMovie::NotRunning);
        w->hide();
        QCOMPARE(loading->state(), QMovie::NotRunning);
    }

    void deviceInformationChoosesAddressAndPanel()
    {
        const QString a = site->front->origin() + "/";
        const QString b = site->front->origin();
        QCOMPARE(w->pageAddress(), a);
        struct Step {
            const char *info;
            QString address;
            int reloads;
        };
        const Step steps[] = {
            {R"({"sn":"8B34567890123456"})", b, 1},
            {R"({"sn":"8B34567890123456"})", b, 0}, // the same again
            {R"({"sn":"8b34567890123456"})", a, 1},
            {R"({"sn":"8B1234"})", a, 0},
        };
        for (const Step &s : steps) {
            const int before = pageRequests(*site->front);
            info(s.info);
            QCOMPARE(w->pageAddress(), s.address);
            QTest::qWait(s.reloads ? 0 : 300);
            QTRY_COMPARE_WITH_TIMEOUT(pageRequests(*site->front) - before, s.reloads, 10000);
        }

        info(R"({"connected":false})");
        QCOMPARE(w->visiblePanel(), QString("error"));
        QCOMPARE(w->errorText(), QString("Please check the connection of the smart device!"));
        w->slot_networkstate(false);
        info(R"({"connected":true})");
        QCOMPARE(w->visiblePanel(), QString("error"));
        // Back with the network: the hidden view loads the page again and shows.
        w->close();
        w->slot_networkstate(true);
        QSignalSpy ends(w->view(), &QCefView::loadEnd);
        info(R"({"connected":true})");
        QCOMPARE(w->visiblePanel(), QString("page"));
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(w->isVisible(), 10000);
        // Not JSON: nothing changes.
        info("no json");
        QCOMPARE(w->visiblePanel(), QString("page"));
    }

    void stripsAndTitleBarMoveAndResize()
    {
        w->NormalWindow_();
        QTRY_VERIFY_WITH_TIMEOUT(w->isVisible(), 30000);
        const QRect start(144, 10, 1632, 918);
        w->setGeometry(start);
        QCOMPARE(w->geometry(), start);

        drag(child("widget_leftup"), QPoint(144, 10), QPoint(194, 40));
        QCOMPARE(w->geometry(), QRect(194, 40, 1582, 888));

        // So far down that the height would fall below the minimum: only the width changes.
        w->setGeometry(start);
        drag(child("widget_leftup"), QPoint(144, 10), QPoint(194, 170));
        QCOMPARE(w->geometry(), QRect(194, 10, 1582, 918));

        w->setGeometry(start);
        drag(child("widget_rightdown"), QPoint(1775, 927), QPoint(1765, 937));
        QCOMPARE(w->geometry(), QRect(144, 10, 1622, 928));

        // The title bar moves the window by the drag.
        w->setGeometry(start);
        QWidget *title = child("titleBar");
        drag(title, QPoint(400, 20), QPoint(420, 50));
        QCOMPARE(w->geometry(), QRect(164, 40, 1632, 918));

        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(child("widget_leftup"), &enter);
        QCOMPARE(w->cursor().shape(), Qt::SizeFDiagCursor);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(child("widget_leftup"), &leave);
        QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);

        // Maximised: no cursor change, no resize, no move.
        w->MaxWindow_();
        QTRY_VERIFY_WITH_TIMEOUT(w->isMaximized(), 30000);
        const QRect maximised = w->geometry();
        QCoreApplication::sendEvent(child("widget_down"), &enter);
        QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
        drag(child("widget_down"), maximised.bottomLeft(), maximised.bottomLeft() + QPoint(0, -200));
        drag(title, QPoint(400, 20), QPoint(500, 120));
        QCOMPARE(w->geometry(), maximised);
    }

    void showAndRaiseKeepsTheState()
    {
        // Maximised and minimised: it comes back maximised.
        QVERIFY(w->isMaximized());
        w->showMinimized();
        w->showAndRaise();
        QTRY_VERIFY_WITH_TIMEOUT(w->isMaximized(), 30000);
        QVERIFY(!w->isMinimized());
        // Normal and minimised: it comes back normal.
        w->NormalWindow_();
        w->showMinimized();
        w->showAndRaise();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isMinimized(), 30000);
        QVERIFY(!w->isMaximized());
        QVERIFY(w->isVisible());
    }

    void linksAndDownloadsGoToTheSystemBrowser()
    {
        // The document the tests before left may still be replaced after its load reported
        // its end (a navigation the engine folded into that load), and then the links are
        // not there yet: start from a load of our own, ended, in a document that has them.
        QSignalSpy reloaded(w->view(), &QCefView::loadEnd);
        w->ReloadPageAction();
        QTRY_VERIFY_WITH_TIMEOUT(!reloaded.isEmpty() && !w->view()->browserIsLoading(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            pageScript(w, "document.readyState === 'complete' && !!document.getElementById('download')").toBool(), 30000);
        launcher.clear();
        QSignalSpy toasts(w, &AIMain::ShowStatusSignal);
        QSignalSpy loadErrors(w->view(), &QCefView::loadError);
        QVERIFY(w->view()->browserIsLoading() == false);
        w->view()->runJavaScript("window.open('/by-script');"
                                 "document.getElementById('blank').click();"
                                 "document.getElementById('download').click();");
        QTRY_COMPARE_WITH_TIMEOUT(launcher.calls().size(), 3, 30000);
        // The navigation that became the download reports its end: an aborted load.
        QTRY_COMPARE_WITH_TIMEOUT(loadErrors.size(), 1, 30000);
        QCOMPARE(loadErrors.at(0).at(3).toInt(), int(QCefView::ERR_ABORTED));
        QStringList opened;
        for (const RecordingLauncher::Call &c : launcher.calls()) {
            QCOMPARE(c.kind, QString("openUrl"));
            opened << c.target;
        }
        opened.sort();
        const QString o = site->front->origin();
        QCOMPARE(opened, QStringList({o + "/attachment", o + "/by-script", o + "/opened-by-target"}));
        // The download is no failed load: no toast, the page stays in front.
        QCOMPARE(toasts.size(), 0);
        QCOMPARE(w->visiblePanel(), QString("page"));
        const QWidgetList windows = QApplication::topLevelWidgets();
        QCOMPARE(std::count_if(windows.begin(), windows.end(), [](QWidget *t) { return t->isVisible(); }), 1);
    }

    // A closed window gives its page's memory back after a while: the renderer ends. Events
    // the user waits for are kept until a page is ready again: a screenshot for the OCR and
    // a trigger's address that come meanwhile reach the page the gate's reload brings back,
    // and a translation request loads the page behind the closed window.
    void aClosedWindowsPageIsDiscarded()
    {
        AIMain::Options options;
        options.pageDiscardDelayMs = 1000;
        std::unique_ptr<AIMain> d(new AIMain(options));
        QSignalSpy ends(d->view(), &QCefView::loadEnd);
        d->ReloadPageAction();
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(d->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(pageScript(d.get(), "typeof harness").toString() == "object", 20000);
        QVERIFY(pageSaysReady(d.get()));
        const qint64 renderer = d->view()->renderProcessId();
        QVERIFY(renderer > 0);
        QVERIFY(d->bridge()->pushTriggerUrl("https://before.example/"));
        QCOMPARE(pageCall(d.get()).size(), 1);
        QVERIFY(pageIsDrawn(d.get()));

        QSignalSpy discards(d->view(), &QCefView::pageDiscarded);
        QSignalSpy errors(d->view(), &QCefView::loadError);
        QSignalSpy toasts(w, &AIMain::ShowStatusSignal);
        d->close();
        QVERIFY(discards.wait(10000));
        QVERIFY(d->view()->isPageDiscarded());
        QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(QString("/proc/%1").arg(renderer)); }, 30000));
        QVERIFY(d->isHidden());
        // Discarding is no failed load.
        QCOMPARE(errors.size(), 0);
        QCOMPARE(toasts.size(), 0);

        // The OCR hand-off loads the page again; the window comes forward when it has loaded.
        // A trigger's address that comes while it loads waits for the page too.
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(qRgb(10, 20, 30));
        ends.clear();
        d->onReceivePixmap(QPixmap::fromImage(image));
        QVERIFY(d->bridge()->pushTriggerUrl("https://while-loading.example/"));
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(d->isVisible(), 10000);
        QVERIFY(!d->view()->isPageDiscarded());
        QTRY_VERIFY_WITH_TIMEOUT(pageScript(d.get(), "typeof harness").toString() == "object", 20000);
        QCOMPARE(pageCall(d.get()).size(), 0); // nothing before the page says it is ready
        QJsonArray events;
        QVERIFY(pageSaysReady(d.get(), &events));
        QCOMPARE(events.size(), 4);
        QCOMPARE(events.at(0).toArray().at(0).toString(), QString("lorqview"));
        QVERIFY(events.at(0).toArray().at(1).toString().contains("https://while-loading.example/"));
        QCOMPARE(events.at(1).toArray(), (QJsonArray{"PreSendOCRRequest", "1"}));
        QCOMPARE(events.at(2).toArray().at(0).toString(), QString("SendOCRRequest"));
        QVERIFY(d->bridge()->pushTriggerUrl("https://after.example/"));
        // The window's native resources went with the page; it is drawn again all the same.
        QVERIFY(pageIsDrawn(d.get()));

        // Closed again: a translation request loads the page behind the closed window, which
        // stays closed; the request reaches the page once it is ready, and the page goes
        // again afterwards.
        discards.clear();
        d->close();
        QVERIFY(discards.wait(10000));
        ends.clear();
        translateEnglishToGerman();
        d->bridge()->OnReceiveTransResultSlot("translate this");
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 20000);
        QVERIFY(d->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(pageScript(d.get(), "typeof harness").toString() == "object", 20000);
        // The page answers each request, as the front-end does, and only then says it is ready.
        discards.clear();
        pageScript(d.get(), "qtui.addEventListener('sendTranslateRequest', function (text) {"
                            "  qtui.invokeMethod('sendTranslateResult', 'answer to ' + text + '@@@##31'); });"
                            "harness.call('PageAlreadyCreated', '')");
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(keys.textUtf8()), QString("answer to translate this"), 20000);
        QVERIFY(d->isHidden());
        QVERIFY(discards.wait(10000));
        QCOMPARE(errors.size(), 0);
        writeSettingDefaults(FIRST_RUN_DEFAULTS);

        // A meeting keeps the closed window's page, which holds its transcript: its lines
        // reach it; the page goes once the meeting has ended.
        ends.clear();
        d->ReloadPageAction();
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(pageScript(d.get(), "typeof harness").toString() == "object", 20000);
        QVERIFY(pageSaysReady(d.get()));
        MessageLog::install();
        MessageLog::take();
        d->bridge()->OnMeetingOperate2AIMainSlot(QJsonObject{{"record_op", 1}});
        discards.clear();
        d->close();
        QStringList lines;
        QVERIFY(QTest::qWaitFor([&] {
            lines << MessageLog::take();
            return !lines.filter("its page is kept while a meeting runs").isEmpty();
        }, 20000));
        qInstallMessageHandler(nullptr);
        QVERIFY(!d->view()->isPageDiscarded());
        d->bridge()->OnMeetingResult2AIMainSlot(QJsonObject{{"action", "result"}});
        const QJsonArray meeting = pageCall(d.get());
        QCOMPARE(meeting.size(), 2);
        QCOMPARE(meeting.at(0).toArray(), (QJsonArray{"EchoMeetingRecordingStatus", 1}));
        QCOMPARE(meeting.at(1).toArray().at(0).toString(), QString("EchoMeetingResult"));
        d->bridge()->OnMeetingOperate2AIMainSlot(QJsonObject{{"record_op", 2}});
        QVERIFY(discards.wait(10000));

        // Minimised is not closed: the page stays.
        d->showNormal();
        QTRY_VERIFY_WITH_TIMEOUT(d->isVisible(), 10000);
        discards.clear();
        d->showMinimized();
        QTest::qWait(500);
        QCOMPARE(discards.size(), 0);
    }

    // The page behind the closed window stays while a translation request it got waits for
    // its answer (past the delay after which it would go), so a slow answer is typed; once
    // answered it goes.
    void aSlowTranslationKeepsTheClosedWindowsPage()
    {
        AIMain::Options options;
        options.pageDiscardDelayMs = 1000;
        std::unique_ptr<AIMain> d(new AIMain(options));
        QSignalSpy ends(d->view(), &QCefView::loadEnd);
        QSignalSpy discards(d->view(), &QCefView::pageDiscarded);
        d->ReloadPageAction();
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(d->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(pageScript(d.get(), "typeof harness").toString() == "object", 20000);
        QVERIFY(pageSaysReady(d.get()));
        d->close();
        QVERIFY(discards.wait(10000));

        // Asked behind the closed window: the page is loaded for it and gets it.
        ends.clear();
        translateEnglishToGerman();
        QSignalSpy toasts(d->bridge(), &PageBridge::SetLabelDisplayTextSignal);
        d->bridge()->OnReceiveTransResultSlot("translate this");
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(pageScript(d.get(), "typeof harness").toString() == "object", 20000);
        MessageLog::install();
        MessageLog::take();
        discards.clear();
        QJsonArray events;
        QVERIFY(pageSaysReady(d.get(), &events));
        QCOMPARE(events.at(0).toArray().at(0).toString(), QString("sendTranslateRequest"));
        // The delay passes while the page works on its answer: the page stays.
        QStringList lines;
        QVERIFY(QTest::qWaitFor([&] {
            lines << MessageLog::take();
            return !lines.filter("its page is kept while a translation awaits its answer").isEmpty()
                   || !discards.isEmpty();
        }, 20000));
        qInstallMessageHandler(nullptr);
        QCOMPARE(discards.size(), 0);
        QVERIFY(!d->view()->isPageDiscarded());
        pageScript(d.get(), "harness.call('sendTranslateResult', 'slow answer@@@##61')");
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(keys.textUtf8()), QString("slow answer"), 20000);
        QCOMPARE(toasts.size(), 0);
        QVERIFY(d->isHidden());
        // Answered: the page may go.
        QVERIFY(discards.wait(10000));
        writeSettingDefaults(FIRST_RUN_DEFAULTS);
    }

    // A meeting behind the closed window whose page cannot load (the front-end is down): the
    // load is tried again until the front-end is back, and the page then gets every line, in
    // order, once; the user hears of the failure once.
    void aMeetingOutlastsAFailedLoad()
    {
        AIMain::Options options;
        options.pageDiscardDelayMs = 1000;
        options.pageRetryFirstMs = 250;
        options.pageRetryMaxMs = 2000;
        std::unique_ptr<AIMain> d(new AIMain(options));
        QSignalSpy ends(d->view(), &QCefView::loadEnd);
        QSignalSpy discards(d->view(), &QCefView::pageDiscarded);
        d->ReloadPageAction();
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(pageScript(d.get(), "typeof harness").toString() == "object", 20000);
        QVERIFY(pageSaysReady(d.get()));
        d->close();
        QTRY_COMPARE_WITH_TIMEOUT(discards.size(), 1, 10000);

        const quint16 port = site->front->serverPort();
        site->front->close();
        const auto reopen = qScopeGuard([&] {
            if (!site->front->isListening())
                site->front->listen(QHostAddress::LocalHost, port);
        });
        const auto endMeeting = qScopeGuard([&] {
            d->bridge()->OnMeetingOperate2AIMainSlot(QJsonObject{{"record_op", 2}});
        });
        QSignalSpy errors(d->view(), &QCefView::loadError);
        QSignalSpy toasts(d.get(), &AIMain::ShowStatusSignal);
        ends.clear();
        int next = 0;
        const auto say = [&](int n) {
            for (int i = 0; i < n; ++i)
                d->bridge()->OnMeetingResult2AIMainSlot(QJsonObject{{"action", "result"}, {"seq", next++}});
        };
        const auto lineNumbers = [](const QJsonArray &events) {
            QList<int> got;
            for (const QJsonValue &e : events)
                if (e.toArray().at(0).toString() == "EchoMeetingResult")
                    got << QJsonDocument::fromJson(e.toArray().at(1).toString().toUtf8()).object().value("seq").toInt();
            return got;
        };
        d->bridge()->OnMeetingOperate2AIMainSlot(QJsonObject{{"record_op", 1}});
        say(5);
        // The load for them fails, and so does the next one.
        QTRY_VERIFY_WITH_TIMEOUT(errors.size() >= 2, 30000);
        for (const QList<QVariant> &e : errors)
            QCOMPARE(e.at(3).toInt(), int(QCefView::ERR_CONNECTION_REFUSED));
        say(5);
        QVERIFY(site->front->listen(QHostAddress::LocalHost, port));
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 30000);
        QCOMPARE(ends.first().at(3).toInt(), 200);
        QVERIFY(d->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(pageScript(d.get(), "typeof harness").toString() == "object", 20000);
        QJsonArray events;
        QVERIFY(pageSaysReady(d.get(), &events));
        QCOMPARE(events.at(0).toArray(), (QJsonArray{"EchoMeetingRecordingStatus", 1}));
        QList<int> all;
        for (int i = 0; i < 10; ++i)
            all << i;
        QCOMPARE(lineNumbers(events), all);
        say(1);
        QCOMPARE(lineNumbers(pageCall(d.get())), QList<int>{10});
        QCOMPARE(toasts.size(), 1);
        QVERIFY(d->isHidden());
    }

    // The title bar keeps its height; the panel in front takes the rest of the window, in
    // each state and at any size.
    void layoutInEachState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QSize>("size");
        for (const QSize size : {QSize(1632, 918), QSize(1024, 768)}) {
            for (const char *state : {"loading", "page", "error"}) {
                const QString name = QStringLiteral("%1 %2x%3").arg(state).arg(size.width()).arg(size.height());
                QTest::newRow(qPrintable(name)) << QString(state) << size;
            }
        }
    }
    void layoutInEachState()
    {
        QFETCH(QString, state);
        QFETCH(QSize, size);
        w->NormalWindow_();
        w->setGeometry(QRect(QPoint(40, 10), size));
        QCOMPARE(w->size(), size);
        if (state == "loading")
            w->ReloadPageAction();
        else if (state == "error")
            info(R"({"connected":false})");
        else
            info(R"({"connected":true})");
        QCOMPARE(w->visiblePanel(), state);
        // The layouts settle as soon as the event loop turns; do that turn now.
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QWidget *panels[] = {child("widget_loading"), w->view(), child("widget_error")};
        QWidget *front = state == "loading" ? panels[0] : state == "page" ? panels[1] : panels[2];
        const auto inWindow = [this](QWidget *c) { return QRect(c->mapTo(w, QPoint(0, 0)), c->size()); };
        const auto spacing = [this](const char *layout) { return w->findChild<QLayout *>(layout)->spacing(); };
        // The strips hug the window's edges; the title bar and the body fill what they enclose.
        const QRect up = inWindow(child("widget_up")), down = inWindow(child("widget_down"));
        const QRect left = inWindow(child("widget_left")), right = inWindow(child("widget_right"));
        QCOMPARE(up.top(), 0);
        QCOMPARE(down.bottom(), size.height() - 1);
        QCOMPARE(left.left(), 0);
        QCOMPARE(right.right(), size.width() - 1);
        const int rows = spacing("verticalLayout_6"), columns = spacing("horizontalLayout_4");
        const QRect inside(QPoint(left.right() + 1 + columns, up.bottom() + 1 + rows),
                           QPoint(right.left() - 1 - columns, down.top() - 1 - rows));
        const QRect title = inWindow(child("titleBar"));
        QCOMPARE(title, QRect(inside.topLeft(), QSize(inside.width(), 40)));
        QCOMPARE(inWindow(front), QRect(QPoint(inside.left(), title.bottom() + 1 + spacing("verticalLayout_3")),
                                        inside.bottomRight()));
        for (QWidget *p : panels)
            QCOMPARE(p->isVisible(), p == front);
        if (state == "error") {
            // The picture keeps its square shape and its size, centred above the message.
            auto *picture = qobject_cast<FittedPicture *>(child("widget_2"));
            QVERIFY(picture);
            QCOMPARE(picture->pictureRect().size(), QSize(160, 160));
            QVERIFY(qAbs(picture->pictureRect().center().x() - picture->width() / 2) <= 1);
        }
        // Wait for the page to settle before the next state reloads it.
        if (state != "error" && w->view()->browserIsLoading()) {
            QSignalSpy ends(w->view(), &QCefView::loadEnd);
            QSignalSpy errors(w->view(), &QCefView::loadError);
            QVERIFY(QTest::qWaitFor([&] { return ends.size() + errors.size() > 0 || !w->view()->browserIsLoading(); }, 20000));
        }
    }

    void cleanupTestCase()
    {
        delete w;
        // The process's window: one, until it is destroyed, and then gone for good.
        AIMain *only = AIMain::instance();
        QVERIFY(only && only->isHidden());
        QCOMPARE(AIMain::instance(), only);
        delete only;
        QVERIFY(!AIMain::instance());
    }
};

int main(int argc, char *argv[])
{
    QCefContext::prepareApplication();
    QApplication app(argc, argv);
    TestAIMain test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_aimain.moc"
