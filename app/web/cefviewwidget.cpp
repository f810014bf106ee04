#include "web/cefviewwidget.h"

#include <QDebug>

namespace {
void logItem(const char *what, const QSharedPointer<QCefDownloadItem> &item)
{
    qDebug().nospace() << what << " id=" << item->id() << " name=" << item->suggestedFileName()
                       << " path=" << item->fullPath() << " percent=" << item->percentComplete()
                       << " received=" << item->receivedBytes() << " total=" << item->totalBytes()
                       << " canceled=" << item->isCanceled() << " complete=" << item->isComplete();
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

void CefViewWidget::onNewDownloadItem(const QSharedPointer<QCefDownloadItem> &item, const QString &suggestedName)
{
    logItem("DownloadManager::AddNewDownloadItem:", item);
    qDebug() << "suggestedName:" << suggestedName << "url:" << item->url();
    emit signal_openNavWeb(1, item->url());
}

void CefViewWidget::onUpdateDownloadItem(const QSharedPointer<QCefDownloadItem> &item)
{
    logItem("DownloadManager::UpdateDownloadItem:", item);
}
