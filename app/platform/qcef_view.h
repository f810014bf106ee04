#pragma once
// The embedded browser widget in the shape the AI window uses (QCefView, QCefEvent,
// QCefDownloadItem), backed by QtWebEngine and QWebChannel on QCefContext's profile.
//
// The page reaches the program through one object, "qtui" (the context's bridge name):
//   qtui.invokeMethod(name, ...args)         -> signal invokeMethod
//   qtui.addEventListener(name, fn)          <- broadcastEvent (fn gets the arguments spread)
//   qtui.removeEventListener(name, fn)
// The bridge serves only the trusted origin (setBridgeOrigin: scheme, host, port) while it
// is the main frame's: calls from any other page are dropped and broadcastEvent sends
// nothing and returns false. Sub-frames have no transport at all.
//
// Load reports follow the main frame only. A page that loads is loadEnd(..., 200); an HTTP
// error page is loadEnd(..., status) (learnt by one probe request); a network failure, a
// refused certificate or an aborted load is loadError with the browser's network error code.
// New windows never open: their first address goes to onNewBrowser. Downloads never start:
// they go to onNewDownloadItem and are cancelled; a navigation that became a download is an
// aborted load (the page stays), whichever the engine tells first. A load the engine failed
// although the server answered it with success is ERR_FAILED, reported once the engine has
// had 5 s to tell that it became a download (an attachment is known to be one at once).
// Every main-frame load start is told (loadStarted), and so is the end of the page's renderer
// process; a load that ends (or is aborted) with the document it started from still in place
// (a navigation within the page, a navigation that became a download) is told by
// documentKept.

#include <QMetaType>
#include <QRect>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QWidget>

#include <functional>
#include <memory>

class QCefEvent {
public:
    QCefEvent() = default;
    explicit QCefEvent(const QString &name) : m_name(name) {}
    void setEventName(const QString &name) { m_name = name; }
    QString eventName() const { return m_name; }
    // Appended in order; each reaches the page as one listener argument.
    QVariantList &arguments() { return m_arguments; }
    const QVariantList &arguments() const { return m_arguments; }

private:
    QString m_name;
    QVariantList m_arguments;
};

// A query of the library's older request channel; nothing sends one here.
class QCefQuery {
public:
    QCefQuery() = default;
    QCefQuery(const QString &request, qint64 id) : m_request(request), m_id(id) {}
    QString request() const { return m_request; }
    qint64 id() const { return m_id; }

private:
    QString m_request;
    qint64 m_id = 0;
};
Q_DECLARE_METATYPE(QCefQuery)

// What the browser tells of a download it was asked for (a snapshot).
class QCefDownloadItem {
public:
    struct Data {
        quint32 id = 0;
        QString url;
        QString suggestedFileName;
        QString fullPath;
        qint64 receivedBytes = 0;
        qint64 totalBytes = -1;
        bool canceled = false;
        bool complete = false;
    };
    explicit QCefDownloadItem(const Data &data) : m_data(data) {}
    quint32 id() const { return m_data.id; }
    QString url() const { return m_data.url; }
    QString suggestedFileName() const { return m_data.suggestedFileName; }
    QString fullPath() const { return m_data.fullPath; }
    qint64 receivedBytes() const { return m_data.receivedBytes; }
    qint64 totalBytes() const { return m_data.totalBytes; }
    int percentComplete() const;
    bool isCanceled() const { return m_data.canceled; }
    bool isComplete() const { return m_data.complete; }

private:
    Data m_data;
};

class QCefViewPrivate;

class QCefView : public QWidget {
    Q_OBJECT
public:
    static constexpr int BROWSER_ID = 1;
    static constexpr qint64 MAIN_FRAME_ID = 1;
    // The browser's network error codes the view reports itself.
    static constexpr int ERR_FAILED = -2;
    static constexpr int ERR_ABORTED = -3;
    static constexpr int ERR_TIMED_OUT = -7;
    static constexpr int ERR_CONNECTION_REFUSED = -102;
    static constexpr int ERR_NAME_NOT_RESOLVED = -105;

    enum WindowOpenDisposition { NewForegroundTab, NewBackgroundTab, NewPopup, NewWindow };

    explicit QCefView(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~QCefView() override;

    // The origin of the given address is the only one the bridge serves; an invalid or
    // empty address: none.
    void setBridgeOrigin(const QUrl &address);
    QUrl bridgeOrigin() const;
    // Bound of the request that learns why a load failed (10 s).
    void setProbeTimeout(int ms);

    void setEnableDragAndDrop(bool enable);
    void navigateToUrl(const QString &url);
    bool browserCanGoBack() const;
    bool browserCanGoForward() const;
    void browserGoBack();
    void browserReload();
    void browserStopLoad();
    bool browserIsLoading() const;
    // The main frame's address.
    QString currentUrl() const;

    // Delivers the event to the page's listeners; true when it was sent (the main frame
    // shows the trusted origin and the page is not discarded).
    bool broadcastEvent(const QCefEvent &event);

    // Frees the page while nobody can see it: its renderer process ends, its history stays,
    // and the next navigateToUrl loads it again. Until then no event reaches it. Refused
    // (false) while the view is visible or a load is under way.
    bool discardPage();
    bool isPageDiscarded() const;
    // The page's renderer process, 0 while there is none.
    qint64 renderProcessId() const;

    // Runs a script in the main frame's page world; `done` gets its result. For tests.
    void runJavaScript(const QString &script, const std::function<void(const QVariant &)> &done = {});

signals:
    void loadingStateChanged(int browserId, bool isLoading, bool canGoBack, bool canGoForward);
    void loadEnd(int browserId, qint64 frameId, bool isMainFrame, int httpStatusCode);
    void loadError(int browserId, qint64 frameId, bool isMainFrame, int errorCode, const QString &errorMsg,
                   const QString &failedUrl);
    void addressChanged(const qint64 &frameId, const QString &url);
    void invokeMethod(int browserId, qint64 frameId, const QString &method, const QVariantList &arguments);
    void cefQueryRequest(int browserId, qint64 frameId, const QCefQuery &query);
    // discardPage() freed the page.
    void pageDiscarded();
    // A load of the main frame began: the document may be replaced.
    void loadStarted();
    // The load that began ended and the document it started from is still there.
    void documentKept();
    // The page's renderer process ended (crashed, killed); nothing is shown until a load.
    void renderProcessEnded();

protected:
    // A page asks for a new browser window (window.open, a link with a target). The
    // result is ignored: no window ever opens; the default does nothing.
    virtual QCefView *onNewBrowser(qint64 sourceFrameId, const QString &url, const QString &name,
                                   WindowOpenDisposition disposition, const QRect &rect, bool userGesture);
    // A download was asked for; it is cancelled after this returns.
    virtual void onNewDownloadItem(const QSharedPointer<QCefDownloadItem> &item, const QString &suggestedName);
    virtual void onUpdateDownloadItem(const QSharedPointer<QCefDownloadItem> &item);

private:
    friend class QCefViewPrivate;
    std::unique_ptr<QCefViewPrivate> d;
};
