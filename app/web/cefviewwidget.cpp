#include "web/cefviewwidget.h"

#include "core/log_text.h"

#include <QDebug>

namespace {
// The name and address of a download are the page's: a "data" address is the exported
// document itself, and the name may quote it. Their sizes only.
void logItem(const char *what, const QSharedPointer<QCefDownloadItem> &item)
{
    qDebug().nospace().noquote() << what << " id=" << item->id() << " " << addressSizeForLog(item->url())
                                 << ", name of " << item->suggestedFileName().size() << " characters,"
                                 << " percent=" << item->percentComplete() << " received=" << item->receivedBytes()
                                 << " total=" << item->totalBytes() << " canceled=" << item->isCanceled()
                                 << " complete=" << item->isComplete();
}
} // namespace

CefViewWidget::CefViewWidget(QWidget *parent, Qt::WindowFlags flags) : QCefView(parent, flags) {}

QCefView *CefViewWidget::onNewBrowser(qint64, const QString &url, const QString &, WindowOpenDisposition,
                                      const QRect &, bool)
{
    if (!url.isEmpty())
        emit signal_openNavWeb(1, url);
    return nullptr;
}

void CefViewWidget::onNewDownloadItem(const QSharedPointer<QCefDownloadItem> &item, const QString &)
{
    logItem("DownloadManager::AddNewDownloadItem:", item);
    emit signal_openNavWeb(1, item->url());
}

void CefViewWidget::onUpdateDownloadItem(const QSharedPointer<QCefDownloadItem> &item)
{
    logItem("DownloadManager::UpdateDownloadItem:", item);
}
