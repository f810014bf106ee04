#pragma once
// The AI window's web view: new windows and downloads the page asks for go to the system's
// browser instead (signal_openNavWeb with type 1); the embedded browser opens and saves
// nothing itself.

#include "platform/qcef_view.h"

class CefViewWidget : public QCefView {
    Q_OBJECT
public:
    explicit CefViewWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

signals:
    void signal_openNavWeb(int type, QString url);

protected:
    QCefView *onNewBrowser(qint64 sourceFrameId, const QString &url, const QString &name,
                           WindowOpenDisposition disposition, const QRect &rect, bool userGesture) override;
    void onNewDownloadItem(const QSharedPointer<QCefDownloadItem> &item, const QString &suggestedName) override;
    void onUpdateDownloadItem(const QSharedPointer<QCefDownloadItem> &item) override;
};
