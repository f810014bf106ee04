#pragma once
// The updater's hidden main window: fetches the update manifest, offers the release and runs
// the download dialog.

#include <QMainWindow>
#include <QStringList>
#include <QUrl>

class Downloader;
class QNetworkAccessManager;
class QNetworkReply;
class UpdatePrompts;

struct UpdaterOptions {
    QString destDir;               // the install folder: the updater's own folder in the program
    int transferTimeoutMs = 12000; // inactivity limit of the manifest and every download
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // arguments as QCoreApplication::arguments(): argument 1, when it is an absolute https
    // address, replaces DEFAULT_MANIFEST_URL.
    MainWindow(UpdatePrompts &prompts, const QStringList &arguments, const UpdaterOptions &options,
               QWidget *parent = nullptr);
    ~MainWindow() override;

    QUrl manifestUrl() const { return m_manifestUrl; }
    Downloader *downloader() const { return m_downloader; }

    static QUrl manifestUrlFrom(const QStringList &arguments);

public slots:
    void OnJsonReplyFinished(QNetworkReply *reply);
    void OnUpdateFinishedSlot(int n);

private:
    void parseManifest(const QByteArray &text);
    void failManifest(const QString &why);

    UpdatePrompts &m_prompts;
    QUrl m_manifestUrl;
    QNetworkAccessManager *m_manager = nullptr;
    QString m_destDir;
    QString m_latestVersion;
    QString m_changelog;
    bool m_mandatory = false;
    Downloader *m_downloader = nullptr;
};
