// The AI window's downloads, clipboard, OCR hand-off and meeting export.
#include "web/aimain.h"

#include "core/bounded_image.h"
#include "core/log_text.h"
#include "core/temp_folder.h"
#include "platform/user_dialogs.h"
#include "web/cefviewwidget.h"
#include "web/download_rules.h"

#include <QBuffer>
#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>

#include <private/qzipwriter_p.h>

#include <algorithm>
#include <iterator>

namespace {

const char BATCH_SEPARATOR[] = "@@@##";
// Local time down to the millisecond, so names sort by time: 5 March 2024, 14:07:09.042 becomes
// 20240305140709042. Two names made within the same millisecond are equal.
const char TIME_NAME[] = "yyyyMMddhhmmsszzz";
// Caps on what one download may bring into memory.
constexpr qint64 IMAGE_MAX_BYTES = 64 * 1024 * 1024;
constexpr qint64 FILE_MAX_BYTES = 512 * 1024 * 1024;

// Builds only the proposal for a save dialog; the user's answer decides where the file goes.
QString desktopPath(const QString &name)
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QLatin1Char('/') + name;
}

// A path in the program's private temporary folder; empty when that folder cannot be used.
QString tempPath(const QString &name)
{
    // Callers have to test for the empty result before writing, because an empty path means there
    // is nowhere to keep the file.
    const QString folder = privateTempFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
}

// Replaces what the file held before, since WriteOnly alone truncates. A write that takes fewer
// bytes than given counts as a failure, just like a file that does not open.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        // The name may be the user's own: not logged.
        qWarning().noquote() << "cannot write a file of" << bytes.size() << "bytes:" << file.errorString();
        return false;
    }
    return true;
}

bool isWebAddress(const QString &content)
{
    return content.startsWith(QLatin1String("http://")) || content.startsWith(QLatin1String("https://"));
}

} // namespace

// Has to run once before the first download, because the other methods use the managers without a
// null check. One manager per purpose lets the finished signal alone decide which slot handles a
// reply; the window owns all three.
void AIMain::initDownloads()
{
    m_imgCopyManager = new QNetworkAccessManager(this);
    m_imgBatchManager = new QNetworkAccessManager(this);
    m_fileManager = new QNetworkAccessManager(this);
    for (QNetworkAccessManager *manager : {m_imgCopyManager, m_imgBatchManager, m_fileManager})
        manager->setTransferTimeout(m_options.transferTimeoutMs);
    connect(m_imgCopyManager, &QNetworkAccessManager::finished, this, &AIMain::onDownloadImgCopyFinished);
    connect(m_imgBatchManager, &QNetworkAccessManager::finished, this, &AIMain::onDownloadImgFinished);
    connect(m_fileManager, &QNetworkAccessManager::finished, this, &AIMain::onDownloadFinished);
    // Single shot, because requestNextBatchImage() arms it again itself as long as addresses are
    // queued.
    m_batchSpacing.setSingleShot(true);
    connect(&m_batchSpacing, &QTimer::timeout, this, &AIMain::requestNextBatchImage);
}

namespace {
// GETs the address; a body over the cap ends the transfer with an error.
QNetworkReply *getCapped(QNetworkAccessManager *manager, const QString &url, qint64 maxBytes)
{
    QNetworkReply *reply = manager->get(QNetworkRequest(QUrl(url)));
    // The reply is also the context object, so the connection ends with it and the lambda cannot
    // run on a deleted reply.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
        // The announced total stops an oversized body early. It is -1 when the server gives no
        // length, and then only the count of received bytes can trip the cap.
        if (received > maxBytes || total > maxBytes) {
            qWarning() << "download larger than" << maxBytes << "bytes stopped";
            // Aborting still emits finished, with an error set, so the manager's slot runs as for
            // any failed transfer: it drops the partial body and releases the reply.
            reply->abort();
        }
    });
    return reply;
}
} // namespace

// Sorts a request by its type, ignoring case. Text goes to the clipboard at once; the other known
// types start transfers whose results arrive later in the onDownload slots. An unknown type is
// logged as "(other)" and has no other effect.
void AIMain::sendDownloadData(QString type, QString content)
{
    if (type.isEmpty() || content.isEmpty()) {
        emit ShowStatusSignal(tr("No generated content yet."), true, 0); // a plain message
        return;
    }
    // The content may be text the user copies: its length only, and the type only when known.
    static const char *const KNOWN_TYPES[] = {"copy", "imgCopy", "imgSynthesis", "ocr", "upload"};
    const auto known = std::find_if(std::begin(KNOWN_TYPES), std::end(KNOWN_TYPES), [&type](const char *name) {
        return type.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    });
    qDebug().noquote() << "sendDownloadData: type"
                       << (known != std::end(KNOWN_TYPES) ? QString::fromLatin1(*known) : QStringLiteral("(other)"))
                       << "with" << content.size() << "characters";
    if (type.compare(QLatin1String("copy"), Qt::CaseInsensitive) == 0) {
        QGuiApplication::clipboard()->setText(content, QClipboard::Clipboard);
    } else if (type.compare(QLatin1String("imgCopy"), Qt::CaseInsensitive) == 0) {
        if (isWebAddress(content))
            getCapped(m_imgCopyManager, content, IMAGE_MAX_BYTES);
    } else if (type.compare(QLatin1String("imgSynthesis"), Qt::CaseInsensitive) == 0) {
        startImageBatch(content);
    } else if (type.compare(QLatin1String("ocr"), Qt::CaseInsensitive) == 0
               || type.compare(QLatin1String("upload"), Qt::CaseInsensitive) == 0) {
        if (isWebAddress(content))
            startFileDownload(content);
    }
}

void AIMain::onDownloadImgCopyFinished(QNetworkReply *reply)
{
    // Scheduled first so that every early return below still releases the reply. It must not be
    // deleted directly inside a slot of the finished signal.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        return;
    const QByteArray body = reply->readAll();
    if (body.isEmpty())
        return;
    const QImage image = decodeBoundedImage(body);
    // What is not a picture leaves the user's clipboard as it was.
    if (image.isNull()) {
        qWarning() << "imgCopy: the download is no image; clipboard unchanged";
        return;
    }
    QGuiApplication::clipboard()->setPixmap(QPixmap::fromImage(image), QClipboard::Clipboard);
}

// ---- Image batch -------------------------------------------------------------------------

void AIMain::startImageBatch(const QString &content)
{
    m_batch.name = m_bridge->now().toString(QLatin1String(TIME_NAME));
    // Replies of the previous batch may still be in flight. They carry the old number, so
    // onDownloadImgFinished() drops them and they cannot disturb the new counts.
    ++m_batch.serial;
    // Empty parts are kept so that a piece's number is its place in the content. With A, an empty
    // piece and C, expected is 3, done starts at 1, and the files end in -1.png and -3.png.
    const QStringList pieces = content.split(QLatin1String(BATCH_SEPARATOR), Qt::KeepEmptyParts);
    m_batch.expected = pieces.size();
    m_batch.done = 0;
    m_batch.saved.clear();
    m_batch.queued.clear();
    m_batchSpacing.stop();
    for (int i = 0; i < pieces.size(); ++i) {
        // Stricter than isWebAddress(): plain http is skipped here as well.
        if (!pieces.at(i).isEmpty() && pieces.at(i).startsWith(QLatin1String("https://")))
            m_batch.queued.append({i + 1, pieces.at(i)});
        else
            ++m_batch.done; // skipped
    }
    // With nothing queued no reply would ever finish the batch. Setting done one short lets the
    // call below complete it: 3 skipped pieces give done 2, then 3, and the batch ends with the
    // warning about no images. A split yields at least one piece, so done does not go below 0.
    if (m_batch.queued.isEmpty()) {
        m_batch.done = m_batch.expected - 1;
        finishBatchPiece();
        return;
    }
    requestNextBatchImage();
}

// One request per call; the next follows after the spacing, so the interface never blocks.
void AIMain::requestNextBatchImage()
{
    if (m_batch.queued.isEmpty())
        return;
    // The next request does not wait for this reply, so several may be under way and finish in any
    // order. With three images and the default spacing they start at about 0, 200 and 400 ms.
    const QPair<int, QString> next = m_batch.queued.takeFirst();
    QNetworkReply *reply = getCapped(m_imgBatchManager, next.second, IMAGE_MAX_BYTES);
    // The reply finishes only after control is back in the event loop, so both properties are in
    // place when the slot reads them.
    reply->setProperty("batch", m_batch.serial);
    reply->setProperty("piece", next.first);
    if (!m_batch.queued.isEmpty())
        m_batchSpacing.start(m_options.batchSpacingMs);
}

// Every reply of the current batch must reach finishBatchPiece() exactly once, whether it was
// saved or failed. A missed one would leave done below expected, and the archive would never be
// made.
void AIMain::onDownloadImgFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply->property("batch").toULongLong() != m_batch.serial) {
        qDebug() << "an image of an earlier batch dropped";
        return;
    }
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    if (!body.isEmpty()) {
        const QString path =
            tempPath(QStringLiteral("AI-%1-%2.png").arg(m_batch.name).arg(reply->property("piece").toInt()));
        if (!path.isEmpty() && writeFile(path, body))
            m_batch.saved << path;
    } else {
        qWarning().noquote() << "batch image" << reply->property("piece").toInt()
                             << "not downloaded:" << networkErrorForLog(reply->error(), reply->url());
    }
    finishBatchPiece();
}

// Counts one piece as done and acts only on the last. With 3 pieces of which one was skipped, the
// second reply brings done from 2 to 3 and starts the archive, even if some images failed.
void AIMain::finishBatchPiece()
{
    if (++m_batch.done != m_batch.expected)
        return;
    if (m_batch.saved.isEmpty()) {
        qWarning() << "image batch" << m_batch.name << "ended without any image; nothing to save";
        return;
    }
    zipDownloadedImages(m_batch.name);
}

// Builds the archive in the temporary folder first and copies it to the user's choice afterwards.
// Both names are local copies, so a batch started meanwhile does not change them. On cancel the
// archive just stays in the temporary folder.
void AIMain::zipDownloadedImages(const QString &batchName)
{
    const QString archiveName = QStringLiteral("AI-%1.zip").arg(batchName);
    const QString archive = tempPath(archiveName);
    if (archive.isEmpty())
        return;
    {
        QZipWriter zip(archive, QIODevice::WriteOnly | QIODevice::Truncate);
        zip.setCompressionPolicy(QZipWriter::AutoCompress);
        for (const QString &path : qAsConst(m_batch.saved)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                zip.addFile(QFileInfo(path).fileName(), file.readAll());
        }
        // Closing writes the archive's directory, so the status is checked only after it. The
        // enclosing block also destroys the writer before the archive is copied.
        zip.close();
        if (zip.status() != QZipWriter::NoError) {
            qWarning().noquote() << "cannot write the archive" << archive;
            return;
        }
    }
    const UserDialogs::SaveAnswer answer =
        userDialogs()->saveFileName(this, tr("Save File"), desktopPath(archiveName), QStringLiteral("zip(*.zip)"));
    if (!answer.path.isEmpty() && !QFile::copy(archive, answer.path))
        qWarning() << "cannot copy the archive to the chosen file";
}

// ---- File download -----------------------------------------------------------------------

void AIMain::startFileDownload(const QString &url)
{
    // An address for which no suffix is found starts no transfer.
    const QString suffix = downloadSuffix(url);
    if (suffix.isEmpty())
        return;
    // Each reply keeps the suffix of its own address.
    getCapped(m_fileManager, url, FILE_MAX_BYTES)->setProperty("suffix", suffix);
}

void AIMain::onDownloadFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    // Read from the reply rather than from a member, since several file downloads may run at once.
    const QString suffix = reply->property("suffix").toString();
    saveDownloadedFile(reply, QLatin1Char('.') + suffix, downloadFilter(suffix));
}

// The body stays in the reply until the path is settled. The caller's deleteLater() takes effect
// only once control returns to the event loop it was called from, so the reply outlives the
// dialog.
void AIMain::saveDownloadedFile(QNetworkReply *reply, const QString &extension, const QString &filter)
{
    if (reply->error() != QNetworkReply::NoError) {
        qWarning().noquote() << "download failed:" << networkErrorForLog(reply->error(), reply->url());
        return;
    }
    const QString name = m_bridge->now().toString(QLatin1String(TIME_NAME)) + extension;
    QString path = userDialogs()->saveFileName(this, tr("Save File"), desktopPath(name), filter).path;
    if (path.isEmpty())
        path = tempPath(name); // cancelled: the file is kept in the temporary folder
    if (path.isEmpty())
        return;
    // The match is exact: for ".pdf", both "report.txt" and "report.PDF" are refused, the page is
    // told and nothing is written. The fallback path passes, as its name was built with the
    // extension.
    if (!path.endsWith(extension)) {
        sendEvent(QStringLiteral("ErrorFileFormatTips"),
                  {tr("Changing the file extension will make the file unusable.")});
        return;
    }
    writeFile(path, reply->readAll());
}

void AIMain::sendDownloadBase64(QString strName, QString strSuffix, QString strBase64)
{
    // Expects the form "data:image/png;base64,AAAA": one comma, with the data behind it. Text with
    // no comma, or with more than one, is ignored.
    const QStringList pieces = strBase64.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (pieces.size() != 2)
        return;
    // The name and suffix come from the page: only a plain file name in the desktop folder
    // is proposed, never a path elsewhere.
    const QString suffix = safeDownloadSuffix(strSuffix);
    const QString path =
        userDialogs()
            ->saveFileName(this, tr("Save File"), desktopPath(safeDownloadName(strName, strSuffix)),
                           suffix.isEmpty() ? QStringLiteral("All files (*)") : QStringLiteral("*.") + suffix)
            .path;
    // Cancelling drops the data here; no copy is kept in the temporary folder, unlike a downloaded
    // file or a meeting export.
    if (!path.isEmpty())
        writeFile(path, QByteArray::fromBase64(pieces.at(1).toUtf8()));
}

// ---- Meeting export ----------------------------------------------------------------------

void AIMain::exportMeeting(const QJsonObject &request)
{
    // The "content" value is itself a string of JSON, hence the second parse. A missing value,
    // broken JSON or anything but an array ends up as an empty list and gets the same message as
    // an empty meeting.
    const QJsonArray records =
        QJsonDocument::fromJson(request.value(QLatin1String("content")).toString().toUtf8()).array();
    if (records.isEmpty()) {
        userDialogs()->information(nullptr, tr("Information"), tr("The content of the meeting is empty."), tr("OK"));
        return;
    }
    const QString name = m_bridge->now().toString(QLatin1String(TIME_NAME)) + QStringLiteral(".txt");
    QString path =
        userDialogs()->saveFileName(this, tr("Save the meeting"), desktopPath(name), QStringLiteral("text(*.txt)")).path;
    // Cancelling does not lose the export: it is written to the temporary folder under the
    // proposed name, if that folder can be used.
    if (path.isEmpty())
        path = tempPath(name);
    if (!path.isEmpty())
        writeFile(path, meetingExportText(records, tr("Speaker")));
}

// ---- Screenshot results ------------------------------------------------------------------

void AIMain::onReceivePixmap(QPixmap pixmap)
{
    // The picture is encoded in memory and travels to the page inside the event as a data address,
    // so no file is involved.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    pixmap.save(&buffer, "PNG");
    const QString dataUrl = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    if (m_view && m_view->isPageDiscarded()) {
        // The page went while the window was closed: load it, and hand the picture over
        // when it is ready (the window comes forward when the load ends).
        m_pendingOcr = dataUrl;
        // Returning here matters, because events sent now would find no page. Only one picture can
        // wait: a later screenshot replaces it.
        ReloadPageAction();
        return;
    }
    if (isHidden()) {
        show();
        activateWindow();
    } else {
        showAndRaise();
    }
    sendOcrRequest(dataUrl);
}

void AIMain::sendOcrRequest(const QString &dataUrl)
{
    // The announcement goes out before the picture, so the page receives the two events in this
    // order.
    sendEvent(QStringLiteral("PreSendOCRRequest"), {QStringLiteral("1")});
    sendEvent(QStringLiteral("SendOCRRequest"), {dataUrl});
}

void AIMain::copyPixmapToClipboard(QPixmap pixmap)
{
    QGuiApplication::clipboard()->setPixmap(pixmap, QClipboard::Clipboard);
}
