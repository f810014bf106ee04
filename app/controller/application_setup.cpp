#include "controller/application_setup.h"

#include "platform/qcef_context.h"
#include "ui/track_cursor_widget.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTextCodec>

void prepareApplication()
{
    // The Bluetooth module's own logging is off.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.bluetooth* = false"));
    // High-DPI scaling; the embedded browser needs shared OpenGL contexts, set before the
    // application.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QCefContext::prepareApplication();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf-8"));
}

std::unique_ptr<QTranslator> setUpApplication()
{
    initControllerResources();
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QStringLiteral(":/res/translations/pomrel_zh.qm")))
        QCoreApplication::installTranslator(translator.get());
    return translator;
}
