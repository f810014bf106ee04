// The front-end's two addresses from services.ini, and the AI window without one: it shows its error panel with the key to set instead of loading anything.
#include "core/service_config.h"
#include "platform/qcef_context.h"
#include "web/aimain.h"
#include "web/cefviewwidget.h"
#include "web/frontend_address.h"

#include <QApplication>
#include <QFile>
#include <QTest>

class TestFrontendAddress : public QObject {
    Q_OBJECT
private slots:
    void addresses_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::newRow("host") << "https://front.example" << "https://front.example/" << "https://front.example";
        QTest::newRow("port and path") << "https://127.0.0.1:8443/app/" << "https://127.0.0.1:8443/app/"
                                       << "https://127.0.0.1:8443/app";
        QTest::newRow("slashes") << "https://front.example/app//" << "https://front.example/app/"
                                 << "https://front.example/app";
        QTest::newRow("plain http") << "http://front.example/" << "" << "";
        QTest::newRow("no scheme") << "front.example" << "" << "";
        QTest::newRow("no host") << "https:///path" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
    }
    void addresses()
    {
        QFETCH(QString, value);
        QFETCH(QString, a);
        QFETCH(QString, b);
        const FrontendAddress address = frontendAddressFrom(value);
        QCOMPARE(address.withSlash, a);
        QCOMPARE(address.withoutSlash, b);
        QCOMPARE(address.isConfigured(), !a.isEmpty());
    }

    void withoutAFrontEndTheWindowSaysSo()
    {
        QVERIFY(!QFile::exists(ServiceConfig::filePath()));
        AIMain *w = AIMain::instance();
        QVERIFY(!w->isFrontendConfigured());
        QVERIFY(w->isHidden());
        w->ReloadPageAction();
        QVERIFY(w->isVisible());
        QCOMPARE(w->visiblePanel(), QString("error"));
        // The key to set, not the mouse picture: nothing is wrong with the mouse.
        QCOMPARE(w->errorText(), "The web front-end is not configured: set the key [frontend] url in "
                                     + ServiceConfig::filePath() + ".");
        QVERIFY(!w->findChild<QWidget *>("widget_2")->isVisible());
        QVERIFY(w->findChild<QWidget *>("label")->isVisible());
        // A value that is no https address is named as such.
        QCOMPARE(AIMain::frontendProblemText(true, "/x/services.ini"),
                 QString("The web front-end is not configured: the key [frontend] url in /x/services.ini is not an "
                         "https address."));
        // Device updates leave it standing: the mouse is there, the key is still missing.
        const QString problem = w->errorText();
        for (const char *info : {R"({"connected":true})", R"({"connected":false})", R"({"connected":true})",
                                 R"({"sn":"8B34567890123456","connected":true})"}) {
            w->OnReceiveUpdateInfoSlot(info);
            if (QByteArray(info).contains("false"))
                continue; // the mouse is the matter for a while
            QCOMPARE(w->visiblePanel(), QString("error"));
            QCOMPARE(w->errorText(), problem);
            QVERIFY(!w->findChild<QWidget *>("widget_2")->isVisible());
        }
        QVERIFY(w->view()->currentUrl().isEmpty() || w->view()->currentUrl() == "about:blank");
        delete w;
    }
};

int main(int argc, char *argv[])
{
    QCefContext::prepareApplication();
    QApplication app(argc, argv);
    TestFrontendAddress test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_frontend_address.moc"
