// The AI window with the stand-in front-end over loopback HTTPS: where it is placed, how its strips and title bar move and resize it, which panel shows after a load, a load error or device information, and that page links and downloads reach the system's browser only.
#include "frontend_site.h"
#include "core/service_config.h"
#include "platform/fake/recording_launcher.h"
#include "platform/qcef_context.h"
#include "web/aimain.h"
#include "web/cefviewwidget.h"

#include <QApplication>
#include <QMouseEvent>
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

} // namespace

class TestAIMain : public QObject {
    Q_OBJECT

    std::unique_ptr<FrontendSite> site;
    AIMain *w = nullptr;
    ScopedRecordingLauncher launcher;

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

private slots:
    void initTestCase()
    {
        site = std::make_unique<FrontendSite>();
        QVERIFY2(site->isReady(), qPrintable(site->error()));
        QSettings services(ServiceConfig::filePath(), QSettings::IniFormat);
        services.setValue("frontend/url", site->front->origin());
        services.sync();
        w = AIMain::instance();
        QVERIFY(w);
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

    void theLoadDecidesWhatShows()
    {
        QSignalSpy toasts(w, &AIMain::ShowStatusSignal);
        // Status 200: the window comes forward with the page.
        reloadAndWait();
        QTRY_VERIFY_WITH_TIMEOUT(w->isVisible(), 10000);
        QVERIFY(!w->isMinimized());
        QCOMPARE(w->visiblePanel(), QString("page"));

        // A second reload while the first is under way: the first is folded into it, no toast.
        w->ReloadPageAction();
        reloadAndWait();
        QTest::qWait(200);
        QCOMPARE(toasts.size(), 0);

        // 404: nothing changes, the window stays hidden, no toast.
        w->close();
        site->setOverride([](const LoopbackHttpsServer::Request &) -> std::optional<LoopbackHttpsServer::Response> {
            return LoopbackHttpsServer::Response(404, "<html>gone</html>");
        });
        reloadAndWait();
        QTest::qWait(200);
        QVERIFY(w->isHidden());
        QCOMPARE(toasts.size(), 0);
        site->setOverride(nullptr);

        // The server is gone: the network toast and the error panel instead of an endless animation.
        const quint16 port = site->front->serverPort();
        site->front->close();
        reloadAndWait();
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().at(0).toString(), QString("Please check your network connection."));
        QCOMPARE(toasts.first().at(2).toInt(), 3);
        QCOMPARE(w->visiblePanel(), QString("error"));
        QCOMPARE(w->errorText(), QString("Please check your network connection."));
        QVERIFY(w->isHidden());
        QVERIFY(site->front->listen(QHostAddress::LocalHost, port));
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
        QTRY_VERIFY(w->isVisible());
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
        QTRY_VERIFY(w->isMaximized());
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
        QTRY_VERIFY(w->isMaximized());
        QVERIFY(!w->isMinimized());
        // Normal and minimised: it comes back normal.
        w->NormalWindow_();
        w->showMinimized();
        w->showAndRaise();
        QTRY_VERIFY(!w->isMinimized());
        QVERIFY(!w->isMaximized());
        QVERIFY(w->isVisible());
    }

    void linksAndDownloadsGoToTheSystemBrowser()
    {
        launcher.clear();
        QVERIFY(w->view()->browserIsLoading() == false);
        w->view()->runJavaScript("window.open('/by-script');"
                                 "document.getElementById('blank').click();"
                                 "document.getElementById('download').click();");
        QTRY_COMPARE_WITH_TIMEOUT(launcher.calls().size(), 3, 20000);
        QTest::qWait(300);
        QStringList opened;
        for (const RecordingLauncher::Call &c : launcher.calls()) {
            QCOMPARE(c.kind, QString("openUrl"));
            opened << c.target;
        }
        opened.sort();
        const QString o = site->front->origin();
        QCOMPARE(opened, QStringList({o + "/attachment", o + "/by-script", o + "/opened-by-target"}));
        const QWidgetList windows = QApplication::topLevelWidgets();
        QCOMPARE(std::count_if(windows.begin(), windows.end(), [](QWidget *t) { return t->isVisible(); }), 1);
    }

    void cleanupTestCase()
    {
        delete w;
        QVERIFY(!AIMain::instance()); // gone for good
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
