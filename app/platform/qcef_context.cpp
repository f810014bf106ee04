#include "platform/qcef_context.h"

#include <QApplication>
#include <QDir>
#include <QWebEngineProfile>

namespace {
QCefContext *g_context = nullptr;
}

void QCefContext::prepareApplication() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

QCefContext::QCefContext(QApplication *, int, char **, const QCefConfig *config)
    : m_config(config), m_profile(QWebEngineProfile::defaultProfile())
{
    // The browser's whole disk state sits under the cache folder: the HTTP cache in a
    // subfolder, persistent storage (with its "Local Storage") directly in it, so the
    // start-up cleaning keeps exactly the pages' local storage.
    m_profile->setHttpUserAgent(config->userAgent());
    if (!config->cachePath().isEmpty()) { // else the engine's own per-user folders
        const QString cache = QDir::cleanPath(config->cachePath());
        m_profile->setCachePath(cache + QStringLiteral("/Cache"));
        m_profile->setPersistentStoragePath(cache);
    }
    m_profile->setHttpAcceptLanguage(config->locale());
    g_context = this;
}

QCefContext::~QCefContext()
{
    if (g_context == this)
        g_context = nullptr;
}

QCefContext *QCefContext::instance() { return g_context; }
