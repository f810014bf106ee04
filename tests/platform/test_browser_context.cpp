// The browser layer's configuration reaches the QtWebEngine profile, with everything it keeps under the cache folder.
#include "platform/qcef_context.h"

#include <QApplication>
#include <QTest>
#include <QWebEngineProfile>

class TestBrowserContext : public QObject {
    Q_OBJECT
private slots:
    void theConfigurationReachesTheEngine()
    {
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
        QCefConfig config;
        config.setUserAgent("QCefView");
        config.setBridgeObjectName("qtui");
        config.setWindowlessRenderingEnabled(false);
        config.setLocale("zh-CN");
        const QString cache = qEnvironmentVariable("TMPDIR") + "/app/cefCache";
        config.setCachePath(cache);
        QCOMPARE(config.bridgeObjectName(), QString("qtui"));
        QVERIFY(!config.windowlessRenderingEnabled());

        QVERIFY(!QCefContext::instance());
        {
            QCefContext context(qApp, 0, nullptr, &config);
            QCOMPARE(QCefContext::instance(), &context);
            QCOMPARE(context.config(), &config);
            QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
            QCOMPARE(context.profile(), profile);
            QCOMPARE(profile->httpUserAgent(), QString("QCefView"));
            QCOMPARE(profile->httpAcceptLanguage(), QString("zh-CN"));
            // Everything the engine keeps lies under the cache folder, the pages' local
            // storage directly in it (so the start-up cleaning keeps it).
            QCOMPARE(profile->persistentStoragePath(), cache);
            QVERIFY(profile->cachePath().startsWith(cache + "/"));
        }
        QVERIFY(!QCefContext::instance());
    }
};

int main(int argc, char *argv[])
{
    QCefContext::prepareApplication(); // before the application, as the engine requires
    QApplication app(argc, argv);
    TestBrowserContext test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_browser_context.moc"
