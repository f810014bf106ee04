/*
 * Fetches the update manifest, shows the user what it offers and hands the files to the download
 * dialog. The constructor sends the request, OnJsonReplyFinished checks the answer and
 * parseManifest reads it, asks the user and starts the Downloader. A bad answer ends in
 * failManifest with exit code 1, a declined offer or a finished installation with 0.
 */
#include "mainwindow.h"

#include "downloader.h"
#include "update/update_manifest.h"
#include "update_prompts.h"

#include <QDebug>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStatusBar>

MainWindow::MainWindow(UpdatePrompts &prompts, const QStringList &arguments, const UpdaterOptions &options,
                       QWidget *parent)
    : QMainWindow(parent), m_prompts(prompts), m_manifestUrl(manifestUrlFrom(arguments)),
      m_manager(new QNetworkAccessManager(this)), m_destDir(options.destDir)
{
    setCentralWidget(new QWidget(this));
    setMenuBar(new QMenuBar(this));
    setStatusBar(new QStatusBar(this));
    resize(800, 600);

    connect(m_manager, &QNetworkAccessManager::finished, this, &MainWindow::OnJsonReplyFinished);
    QNetworkRequest request(m_manifestUrl);
    request.setTransferTimeout(options.transferTimeoutMs);
    QNetworkReply *reply = m_manager->get(request);
    // A manifest is small; anything larger is not read to the end.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxManifestBytes)
            reply->abort();
    });

    // Created without a parent, so the destructor has to delete it. It must exist before the event
    // loop delivers the manifest, because parseManifest uses it unchecked.
    m_downloader = new Downloader(m_prompts);
    m_downloader->setTransferTimeout(options.transferTimeoutMs);
    hide();
}

MainWindow::~MainWindow() { delete m_downloader; }

QUrl MainWindow::manifestUrlFrom(const QStringList &arguments)
{
    // Element 0 is the program name, so a list with fewer than two elements carries no address.
    if (arguments.size() < 2)
        return QUrl(DEFAULT_MANIFEST_URL);
    const QUrl url(arguments.at(1), QUrl::StrictMode);
    // An http address, an address without a host and plain text without a scheme are all replaced
    // by the default.
    if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
        return url;
    qWarning() << "Not an https manifest address, using the default:" << arguments.at(1);
    return QUrl(DEFAULT_MANIFEST_URL);
}

void MainWindow::failManifest(const QString &why)
{
    qWarning() << "Update manifest" << m_manifestUrl.toString() << "failed:" << why;
    m_prompts.notice(UpdaterText::manifestFailed);
    m_prompts.quit(1);
}

void MainWindow::OnJsonReplyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A manifest that was aborted for its size arrives here too, as a cancelled reply.
    if (reply->error() != QNetworkReply::NoError) {
        failManifest(reply->errorString());
        return;
    }
    // A reply without a network error can still carry another status, such as 204 or a redirect
    // that was not followed.
    if (status != 200) {
        failManifest(QStringLiteral("HTTP status %1").arg(status));
        return;
    }
    qInfo() << "OnJsonReplyFinished ok";
    parseManifest(reply->readAll());
}

void MainWindow::parseManifest(const QByteArray &text)
{
    const ManifestReading reading = readUpdateManifest(text);
    if (reading.form == ManifestReading::NotJson) {
        failManifest(QStringLiteral("not JSON: %1").arg(reading.error));
        return;
    }
    if (reading.form != ManifestReading::Object) {
        failManifest(QStringLiteral("not a JSON object"));
        return;
    }
    const UpdateManifest &manifest = reading.manifest;
    m_latestVersion = manifest.latestVersion;
    m_changelog = manifest.changelog;
    m_mandatory = manifest.mandatory;
    const QList<ReleaseFile> files = releaseFiles(manifest);

    const QString offer = QStringLiteral("检测到新版本！\n版本号：") + m_latestVersion + QStringLiteral("\n更新说明：\n")
                          + m_changelog;
    if (!m_prompts.offer(offer)) {
        m_prompts.quit(0);
        return;
    }
    qInfo() << "m_destDir: " << m_destDir;
    // The unique connection keeps a second manifest reply from making the slot run twice for one
    // installation.
    connect(m_downloader, &Downloader::updateFinished, this, &MainWindow::OnUpdateFinishedSlot, Qt::UniqueConnection);
    m_downloader->setUrlList(files);
    m_downloader->setDestDir(m_destDir);
    m_downloader->startDownload();
    // startDownload may already have ended the program, for example with an empty file list or a
    // refused address. The dialog is then not opened.
    if (!m_downloader->hasEnded())
        m_prompts.runDialog(*m_downloader);
}

void MainWindow::OnUpdateFinishedSlot(int n)
{
    qInfo() << "OnDownloadFinishedSlot: url_index=" << n;
    // done() closes the dialog without going through reject(), which would handle it as a cancel.
    m_downloader->done(0);
    m_prompts.notice(UpdaterText::succeeded, 2000);
    m_prompts.quit(0);
}
