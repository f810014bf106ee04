#pragma once
// The embedded browser's configuration and process-wide context, in the shape the rest of
// the program uses (QCefConfig, QCefContext), backed by QtWebEngine. The view and the
// JavaScript bridge live with the AI window; this is only what start-up needs.
//
// QtWebEngine must share OpenGL contexts: call QCefContext::prepareApplication() before the
// QApplication exists.

#include <QString>

class QApplication;
class QWebEngineProfile;

class QCefConfig {
public:
    void setUserAgent(const QString &agent) { m_userAgent = agent; }
    QString userAgent() const { return m_userAgent; }
    // Name of the object through which the page reaches the program.
    void setBridgeObjectName(const QString &name) { m_bridgeObjectName = name; }
    QString bridgeObjectName() const { return m_bridgeObjectName; }
    // Off: the page renders into a native child window.
    void setWindowlessRenderingEnabled(bool on) { m_windowless = on; }
    bool windowlessRenderingEnabled() const { return m_windowless; }
    void setLocale(const QString &locale) { m_locale = locale; }
    QString locale() const { return m_locale; }
    void setCachePath(const QString &path) { m_cachePath = path; }
    QString cachePath() const { return m_cachePath; }

private:
    QString m_userAgent;
    QString m_bridgeObjectName;
    bool m_windowless = false;
    QString m_locale;
    QString m_cachePath;
};

class QCefContext {
public:
    // Sets the application attributes the engine needs; before the QApplication.
    static void prepareApplication();

    // Applies the configuration to the engine's default profile. One per process, living
    // until the end of main.
    QCefContext(QApplication *app, int argc, char **argv, const QCefConfig *config);
    ~QCefContext();
    QCefContext(const QCefContext &) = delete;
    QCefContext &operator=(const QCefContext &) = delete;

    static QCefContext *instance();
    const QCefConfig *config() const { return m_config; }
    QWebEngineProfile *profile() const { return m_profile; }

private:
    const QCefConfig *m_config;
    QWebEngineProfile *m_profile;
};
