#pragma once
// The updater's download-and-install dialog: downloads every file of a release, one after
// another, into the updater's staging folder with a progress bar, then installs them all
// (or nothing) when the user presses "开始更新".

#include "staged_install.h"
#include "update/update_manifest.h"

#include <QDialog>
#include <QFile>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class UpdatePrompts;

extern const QString PART_SUFFIX;

class Downloader : public QDialog {
    Q_OBJECT
public:
    explicit Downloader(UpdatePrompts &prompts, QWidget *parent = nullptr);
    ~Downloader() override;

    void setUrlList(const QList<ReleaseFile> &files);
    void setDestDir(const QString &path);
    void startDownload();
    // Inactivity limit of every download; a stall longer than this fails it.
    void setTransferTimeout(int ms) { m_transferTimeoutMs = ms; }
    // True once the dialog has ended the program (success, failure or cancel).
    bool hasEnded() const { return m_ended; }

    // "%1 bytes", "%1 KB" or "%1 MB", rounded down.
    static QString sizeText(qint64 bytes);

    QLabel *downloadLabel() const { return m_downloadLabel; }
    QLabel *nameLabel() const { return m_nameLabel; }
    QLabel *timeLabel() const { return m_timeLabel; }
    QProgressBar *progressBar() const { return m_progressBar; }
    QPushButton *updateButton() const { return m_updateButton; }

signals:
    void updateFinished(int);

public slots:
    void setFileName(const QString &file);
    void OnNetNamagerFinished(QNetworkReply *reply);
    void onFinished();
    void OnMetaDataChanged();
    void OnUpdateProgress(qlonglong received, qlonglong total);
    void calculateSizes(qlonglong received, qlonglong total);
    void on_stopButton_clicked();
    void on_updateButton_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void buildForm();
    void startCurrent();
    void drainReply();
    void failDownload(const QString &why);
    void fail(const QString &message);
    void end(int code);
    bool downloadRunning() const;

    UpdatePrompts &m_prompts;
    QList<ReleaseFile> m_files;
    int m_currentIndex = 0;
    std::unique_ptr<StagedInstall> m_install;
    QList<StagedInstall::Entry> m_entries;
    QString m_fileName;
    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    QFile m_copy;
    qint64 m_written = 0;
    QString m_failure; // why the running download is being stopped
    bool m_cancelled = false;
    bool m_ended = false;
    int m_transferTimeoutMs = 12000;

    QLabel *m_downloadLabel = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_timeLabel = nullptr;
    QLabel *m_nameLabel = nullptr;
    QPushButton *m_updateButton = nullptr;
    QPushButton *m_stopButton = nullptr;
};
