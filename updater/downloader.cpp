/*
 * Downloads the files of a release one at a time and installs them together when the user asks for
 * it. startDownload checks the addresses and prepares the staging folder, startCurrent opens a
 * copy and sends its request, drainReply writes what arrives, and onFinished judges the result and
 * either starts the next file or enables the install button. m_currentIndex ties these steps
 * together: it picks the file, names its copy and allows installing once it equals the number of
 * files. Failed downloads end in fail(), and end() asks the program to quit at most once.
 * setUrlList and setDestDir must come before startDownload.
 */
#include "downloader.h"

#include "update_prompts.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

const QString PART_SUFFIX = QStringLiteral(".part");

namespace {
// Without a listed size a file may still not grow without end.
constexpr qint64 kMaxFileBytes = qint64(2) * 1024 * 1024 * 1024;
constexpr int kMaxRedirects = 5;

QString taskLine(int count, int current)
{
    return QStringLiteral("本次共有%1个任务，当前是第%2个任务").arg(count).arg(current);
}
} // namespace

Downloader::Downloader(UpdatePrompts &prompts, QWidget *parent)
    : QDialog(parent), m_prompts(prompts), m_manager(new QNetworkAccessManager(this))
{
    buildForm();
    // This connection just logs. The result is handled in onFinished, which startCurrent connects
    // to the reply itself.
    connect(m_manager, &QNetworkAccessManager::finished, this, &Downloader::OnNetNamagerFinished);
}

Downloader::~Downloader()
{
    if (m_reply) {
        // abort() emits finished before it returns, so without the disconnect onFinished would run
        // on a dialog that is being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void Downloader::buildForm()
{
    setWindowTitle(UpdaterText::title);
    setFixedSize(460, 200);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("updater_icon"));
    icon->setFixedSize(80, 80);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(QPixmap(QStringLiteral(":/res/downloader.png")));

    m_downloadLabel = new QLabel(QStringLiteral("下载进度"), this);
    m_downloadLabel->setObjectName(QStringLiteral("downloadLabel"));
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setValue(0);
    m_timeLabel = new QLabel(QStringLiteral("剩余时间: 0 minutes"), this);
    m_timeLabel->setObjectName(QStringLiteral("timeLabel"));
    m_nameLabel = new QLabel(QStringLiteral("下载文件:"), this);
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    m_updateButton = new QPushButton(QStringLiteral("开始更新"), this);
    m_updateButton->setObjectName(QStringLiteral("updateButton"));
    m_updateButton->setEnabled(false);
    // Return installs once the downloads are done, and never cancels.
    m_updateButton->setDefault(true);
    m_stopButton = new QPushButton(QStringLiteral("取消更新"), this);
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_stopButton->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_updateButton);
    buttons->addWidget(m_stopButton);
    auto *column = new QVBoxLayout;
    column->addWidget(m_downloadLabel);
    column->addWidget(m_progressBar);
    column->addWidget(m_timeLabel);
    column->addWidget(m_nameLabel);
    column->addLayout(buttons);
    auto *row = new QHBoxLayout(this);
    row->addWidget(icon);
    row->addLayout(column);

    // Connects on_updateButton_clicked and on_stopButton_clicked by object name, so it has to run
    // after the buttons exist and have their names. Renaming a button or a slot breaks the link
    // without a compile error.
    QMetaObject::connectSlotsByName(this);
}

void Downloader::setUrlList(const QList<ReleaseFile> &files) { m_files = files; }

void Downloader::setDestDir(const QString &path)
{
    // The path is normalised as in the StagedInstall constructor, so "/opt/app/" and "/opt/app"
    // count as the same folder and the existing object is kept.
    if (!m_install || m_install->installDir() != QDir::cleanPath(QDir(path).absolutePath()))
        m_install = std::make_unique<StagedInstall>(path);
}

void Downloader::setFileName(const QString &file)
{
    // An empty name is stored as "." and leaves the label as it was.
    if (file.isEmpty()) {
        m_fileName = QStringLiteral(".");
        return;
    }
    m_fileName = file;
    m_nameLabel->setText(QStringLiteral("下载文件：") + file);
}

// A reply that has finished but is still held in m_reply counts as not running.
bool Downloader::downloadRunning() const { return m_reply && !m_reply->isFinished(); }

void Downloader::startDownload()
{
    m_cancelled = false;
    m_updateButton->setEnabled(false);
    if (m_files.isEmpty()) {
        // With nothing to download, staging left by an earlier run is still cleared, and the
        // program ends with code 0 because this is no failure.
        if (m_install)
            m_install->removeStaging();
        m_prompts.notice(UpdaterText::nothingToDo);
        end(0);
        return;
    }
    // Every address is checked before anything is written.
    m_entries.clear();
    for (int i = 0; i < m_files.size(); ++i) {
        const InstallTarget target = installTargetOf(m_files.at(i).url);
        // One refused address gives up the whole release with code 1, not just that file.
        if (target.kind == InstallTarget::Refused) {
            qWarning() << "Update refused: address" << m_files.at(i).url << "-" << target.reason;
            m_prompts.notice(UpdaterText::refused);
            end(1);
            return;
        }
        // An entry keeps the file's position in m_files, because the copies are numbered by it.
        // With three files of which the second is skipped, the entries hold 0 and 2 and refer to
        // the copies 0.part and 2.part.
        if (target.kind == InstallTarget::Skipped)
            qInfo() << "Update skips" << m_files.at(i).url << "-" << target.reason;
        else
            m_entries.append({i, target});
    }
    QString error;
    // Without a preceding setDestDir there is no m_install, and that is reported like a staging
    // folder that cannot be created.
    if (!m_install || !m_install->prepareStaging(&error)) {
        qWarning() << "Update cannot start:" << error;
        m_prompts.notice(UpdaterText::installFailed);
        end(1);
        return;
    }
    m_currentIndex = 0;
    startCurrent();
}

void Downloader::startCurrent()
{
    // Needs a valid m_currentIndex and an existing staging folder. The index counts from 0 and the
    // task line from 1, so index 0 of 3 files is shown as task 1 of 3.
    const ReleaseFile &file = m_files.at(m_currentIndex);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    setFileName(installTargetOf(file.url).name);
    m_timeLabel->setText(taskLine(m_files.size(), m_currentIndex + 1));

    // The byte count and the failure text belong to one file. A failure text left standing would
    // make drainReply ignore the new data.
    m_written = 0;
    m_failure.clear();
    m_copy.setFileName(m_install->copyPath(m_currentIndex));
    // Unbuffered, so a copy that cannot be written fails at the first piece.
    if (!m_copy.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        qWarning() << "Update cannot write" << m_copy.fileName() << m_copy.errorString();
        fail(UpdaterText::downloadFailed);
        return;
    }

    QNetworkRequest request{QUrl(file.url)};
    // Limits the time without any transfer, not the whole duration, so a slow but steady download
    // may take longer than this.
    request.setTransferTimeout(m_transferTimeoutMs);
    // Qt does not follow redirects by default and would finish a 3xx as a success.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &Downloader::OnMetaDataChanged);
    connect(m_reply, &QNetworkReply::readyRead, this, &Downloader::drainReply);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &Downloader::OnUpdateProgress);
    connect(m_reply, &QNetworkReply::finished, this, &Downloader::onFinished);
}

void Downloader::OnNetNamagerFinished(QNetworkReply *)
{
    qDebug() << "OnNetNamagerFinished = " << m_currentIndex << m_fileName;
}

void Downloader::OnMetaDataChanged()
{
    // The copy's name comes from the address alone; a server-chosen name is only logged.
    if (m_reply && m_reply->hasRawHeader("Content-Disposition"))
        qDebug() << "Content-Disposition (ignored):" << m_reply->rawHeader("Content-Disposition");
}

void Downloader::OnUpdateProgress(qlonglong received, qlonglong total)
{
    // The server gave no usable total, so the range 0 to 0 turns the bar into a busy indicator. It
    // also keeps the division below from dividing by zero.
    if (total <= 0) {
        m_progressBar->setRange(0, 0);
        m_progressBar->setValue(0);
        m_downloadLabel->setText(QStringLiteral("当前下载进度"));
    } else {
        m_progressBar->setRange(0, 100);
        // Integer percent, rounded down: 1500 of 4000 bytes gives 37. The bound keeps the value
        // within the bar's range.
        m_progressBar->setValue(static_cast<int>(qBound<qint64>(0, received * 100 / total, 100)));
        calculateSizes(received, total);
    }
    drainReply();
}

QString Downloader::sizeText(qint64 bytes)
{
    // Integer division drops the rest: 1023 stays "1023 bytes", 1536 becomes "1 KB" and 1048575
    // becomes "1023 KB".
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg(bytes / 1024);
    return QStringLiteral("%1 MB").arg(bytes / 1048576);
}

void Downloader::calculateSizes(qlonglong received, qlonglong total)
{
    m_downloadLabel->setText(QStringLiteral("当前下载进度") + QStringLiteral(" (") + sizeText(received)
                             + QStringLiteral(" of ") + sizeText(total) + QLatin1Char(')'));
}

void Downloader::drainReply()
{
    // An aborted reply is closed before it reports its last progress: nothing is left to read.
    if (!m_reply || !m_reply->isOpen() || !m_copy.isOpen() || !m_failure.isEmpty())
        return;
    // Both readyRead and downloadProgress lead here. Whichever comes second finds nothing to read
    // and returns, so no data is written twice.
    const QByteArray data = m_reply->readAll();
    if (data.isEmpty())
        return;
    // Counted before writing, so a piece that would exceed the limit is never written. An
    // expectedSize of 0 or less means no listed size, and then kMaxFileBytes is the limit.
    m_written += data.size();
    const qint64 expected = m_files.at(m_currentIndex).expectedSize;
    if (expected > 0 && m_written > expected)
        failDownload(QStringLiteral("more than the listed %1 bytes").arg(expected));
    else if (m_written > kMaxFileBytes)
        failDownload(QStringLiteral("larger than %1 bytes").arg(kMaxFileBytes));
    else if (m_copy.write(data) != data.size())
        failDownload(QStringLiteral("cannot write the copy: %1").arg(m_copy.errorString()));
}

// Stops the running download; onFinished then reports the failure.
void Downloader::failDownload(const QString &why)
{
    // Set at once, while the abort waits for the event loop. Until then drainReply sees the text
    // and drops further data, and onFinished later keeps this reason instead of the reply's own
    // error text.
    m_failure = why;
    // Not from inside the reply's own signal.
    QMetaObject::invokeMethod(m_reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
}

void Downloader::onFinished()
{
    QNetworkReply *reply = m_reply.data();
    // Reacts just to the finished signal of the current reply. A direct call or a signal from
    // another object is ignored.
    if (!reply || sender() != reply)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && m_failure.isEmpty()) {
        // Takes the last bytes before the size is compared; they may not have been read yet. This
        // can itself set m_failure, which is why the checks below test it again.
        drainReply();
        if (m_failure.isEmpty() && status != 200)
            m_failure = QStringLiteral("HTTP status %1").arg(status);
        // A listed size must match exactly: with 1000 listed, 999 received bytes fail here, while
        // 1001 are already stopped in drainReply.
        const qint64 expected = m_files.at(m_currentIndex).expectedSize;
        if (m_failure.isEmpty() && expected > 0 && m_written != expected)
            m_failure = QStringLiteral("%1 bytes instead of the listed %2").arg(m_written).arg(expected);
        if (m_failure.isEmpty() && (!m_copy.flush() || m_copy.error() != QFileDevice::NoError))
            m_failure = QStringLiteral("cannot write the copy: %1").arg(m_copy.errorString());
    } else if (m_failure.isEmpty()) {
        m_failure = reply->errorString();
    }
    // The copy must be closed before startCurrent gives m_copy the next file name or fail()
    // removes the staging folder.
    m_copy.close();
    reply->disconnect(this);
    // This runs inside the reply's own signal, so the reply may not be deleted directly.
    reply->deleteLater();
    m_reply = nullptr;

    if (!m_failure.isEmpty()) {
        qWarning() << "Update download" << m_currentIndex << "failed:" << m_failure;
        fail(m_cancelled ? UpdaterText::cancelled : UpdaterText::downloadFailed);
        return;
    }
    ++m_currentIndex;
    if (m_currentIndex < m_files.size()) {
        startCurrent();
        return;
    }
    // Reached once m_currentIndex equals the number of files. Nothing in the install folder has
    // been replaced yet; that waits for the button.
    m_updateButton->setEnabled(true);
    m_updateButton->setFocus();
}

void Downloader::fail(const QString &message)
{
    // Disconnecting first keeps abort() from calling onFinished, which would report the same
    // failure a second time. After onFinished, or when the copy could not be opened, there is no
    // reply left to stop.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    m_copy.close();
    if (m_install)
        m_install->removeStaging();
    m_prompts.notice(message);
    end(1);
}

void Downloader::end(int code)
{
    // The first exit code wins; later calls do nothing.
    if (m_ended)
        return;
    m_ended = true;
    m_prompts.quit(code);
}

void Downloader::on_updateButton_clicked()
{
    // Installing needs the complete set of copies, so a click during a download or before the last
    // file is done has no effect.
    if (m_ended || downloadRunning() || m_currentIndex < m_files.size())
        return;
    QString error;
    if (!m_install->install(m_entries, &error)) {
        qWarning() << "Update installation failed, the old files are back:" << error;
        m_prompts.notice(UpdaterText::installFailed);
        end(1);
        return;
    }
    // The argument is no exit code. MainWindow answers this signal by closing the dialog and
    // ending the program with 0.
    emit updateFinished(1);
}

void Downloader::on_stopButton_clicked()
{
    if (m_ended)
        return;
    // With no transfer running, for example when the copies wait to be installed, the program ends
    // without a question and with code 0. A confirmed cancel of a running download goes through
    // onFinished and fail() and ends with code 1.
    if (!downloadRunning()) {
        if (m_install)
            m_install->removeStaging();
        end(0);
        return;
    }
    // The download may finish while the question is open, so its state is checked again before
    // m_reply is used.
    if (!m_prompts.confirmCancel() || !downloadRunning())
        return;
    // Must be set before abort(), because onFinished runs inside that call and picks its message
    // by this flag.
    m_cancelled = true;
    m_reply->abort(); // onFinished reports the cancel and ends the program
}

// Escape and the window's close button cancel like "取消更新".
void Downloader::reject() { on_stopButton_clicked(); }

// The close button goes through reject(); the copies go with the staging folder when the
// dialog ends the program.
void Downloader::closeEvent(QCloseEvent *event) { QDialog::closeEvent(event); }
