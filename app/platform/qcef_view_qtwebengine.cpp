#include "platform/qcef_view.h"

#include "platform/qcef_context.h"

#include "core/log_text.h"

#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadItem>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <malloc.h>

namespace {

constexpr int DEFAULT_PROBE_TIMEOUT_MS = 10000;
// How long a failed load the server answered with success waits for the engine to tell that
// it became a download, before it is reported as a failure.
constexpr int DOWNLOAD_NOTICE_WAIT_MS = 5000;
// A window the page opened lives at most this long waiting for its first address.
constexpr int POPUP_LIFETIME_MS = 5000;
// How long after a discard the heap is trimmed.
constexpr int HEAP_TRIM_DELAY_MS = 2000;

// Run in a world of its own at the end of each load: true when the document had been marked
// by an earlier load (the load did not replace it); marks it.
const char DOCUMENT_MARK_SCRIPT[] =
    "(function () { var kept = window.__qcefDocumentMark === true; window.__qcefDocumentMark = true; return kept; })()";

// The page side of the bridge, run at document creation in the main frame only. Qt's
// qwebchannel.js is wrapped in the same function so it adds nothing else to the page.
const char BRIDGE_SCRIPT_HEAD[] = "(function () {\n";
const char BRIDGE_SCRIPT_TAIL[] = R"JS(
var objectName = %1;
if (window[objectName]) return;
var queue = [];
var bridge = null;
var listeners = {};
function deliver(name, args) {
    var list = (listeners[name] || []).slice();
    for (var i = 0; i < list.length; ++i) {
        try { list[i].apply(null, args); } catch (e) { console.error(e); }
    }
}
var api = {
    invokeMethod: function (name) {
        var call = [String(name), Array.prototype.slice.call(arguments, 1)];
        if (bridge) bridge.invoke(call[0], call[1]); else queue.push(call);
    },
    addEventListener: function (name, fn) {
        if (typeof fn !== 'function') return;
        (listeners[name] = listeners[name] || []).push(fn);
    },
    removeEventListener: function (name, fn) {
        var list = listeners[name];
        if (!list) return;
        var at = list.indexOf(fn);
        if (at >= 0) list.splice(at, 1);
    }
};
Object.freeze(api);
Object.defineProperty(window, objectName, { value: api, writable: false, configurable: false });
if (typeof qt === 'undefined' || !qt.webChannelTransport) return;
new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects[objectName];
    bridge.eventRaised.connect(function (name, args) { deliver(name, args || []); });
    var pending = queue;
    queue = [];
    for (var i = 0; i < pending.length; ++i) bridge.invoke(pending[i][0], pending[i][1]);
});
})();
)JS";

QString errorName(int code)
{
    switch (code) {
    case QCefView::ERR_FAILED: return QStringLiteral("ERR_FAILED");
    case QCefView::ERR_ABORTED: return QStringLiteral("ERR_ABORTED");
    case QCefView::ERR_TIMED_OUT: return QStringLiteral("ERR_TIMED_OUT");
    case QCefView::ERR_CONNECTION_REFUSED: return QStringLiteral("ERR_CONNECTION_REFUSED");
    case QCefView::ERR_NAME_NOT_RESOLVED: return QStringLiteral("ERR_NAME_NOT_RESOLVED");
    default: return QStringLiteral("ERR_CERT_OR_NETWORK %1").arg(code);
    }
}

int errorCodeOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError: return QCefView::ERR_CONNECTION_REFUSED;
    case QNetworkReply::HostNotFoundError: return QCefView::ERR_NAME_NOT_RESOLVED;
    case QNetworkReply::TimeoutError: return QCefView::ERR_TIMED_OUT;
    default: return QCefView::ERR_FAILED;
    }
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    if (!a.isValid() || !b.isValid() || a.host().isEmpty())
        return false;
    const auto defaultPort = [](const QUrl &u) { return u.scheme() == QLatin1String("https") ? 443 : 80; };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// The one object published on the channel: a single entry in, one signal out.
class BridgeObject : public QObject {
    Q_OBJECT
public:
    std::function<void(const QString &, const QVariantList &)> onInvoke;
    Q_INVOKABLE void invoke(const QString &method, const QVariantList &arguments)
    {
        if (onInvoke)
            onInvoke(method, arguments);
    }
signals:
    void eventRaised(const QString &name, const QVariantList &arguments);
};

// Stands in for a window the page opened: it takes the window's first real address and
// is gone, so no second browser window ever exists.
class PopupCatcher : public QWebEnginePage {
public:
    PopupCatcher(QWebEngineProfile *profile, QObject *parent, std::function<void(const QUrl &)> onAddress)
        : QWebEnginePage(profile, parent), m_onAddress(std::move(onAddress))
    {
        QTimer::singleShot(POPUP_LIFETIME_MS, this, &QObject::deleteLater);
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (!isMainFrame)
            return false;
        if (url.isEmpty() || url.toString() == QLatin1String("about:blank"))
            return true;
        if (m_onAddress) {
            auto hook = std::move(m_onAddress);
            m_onAddress = nullptr;
            hook(url);
        }
        deleteLater();
        return false;
    }

private:
    std::function<void(const QUrl &)> m_onAddress;
};

} // namespace

class QCefViewPrivate : public QWebEnginePage {
public:
    QCefViewPrivate(QCefView *view, QWebEngineProfile *profile);
    ~QCefViewPrivate() override;

    QCefView *q;
    QWebEngineView *webView = nullptr;
    QWebChannel *channel = nullptr;
    BridgeObject *bridge = nullptr;
    QNetworkAccessManager *network = nullptr;
    QPointer<QNetworkReply> probe;
    QUrl origin;
    int probeTimeoutMs = DEFAULT_PROBE_TIMEOUT_MS;

    // Load bookkeeping. The engine folds a navigation made while another is under way into
    // that load (one start, one finish: the newer one's); a load that fails while another
    // has started since, or after a stop, was aborted.
    int loadsStarted = 0;
    int loadsFinished = 0;
    bool stopRequested = false;
    int certificateErrorCode = 0;
    QUrl lastMainFrameRequest;
    // The current navigation turned into a download: the page stays, the load was aborted.
    bool loadBecameDownload = false;
    // A failed load that the server answered with success, until the engine tells whether it
    // became a download (its notice may come before or after the failure, or after the probe).
    QTimer *downloadNoticeWait = nullptr;
    QUrl failureAwaitingNotice;

    bool trusted() const { return sameOrigin(url(), origin); }
    void installBridgeScript(const QString &objectName);
    void onLoadStarted();
    void onLoadFinished(bool ok);
    // Tells documentKept when the load that just ended left its document in place.
    void checkDocumentKept();
    void startProbe(const QUrl &address);
    void onDownload(QWebEngineDownloadItem *item);
    void reportAborted(const QUrl &address);

protected:
    bool certificateError(const QWebEngineCertificateError &error) override
    {
        certificateErrorCode = error.error();
        qDebug() << "QCefView: certificate refused, code" << certificateErrorCode;
        return false; // never accepted
    }
    bool acceptNavigationRequest(const QUrl &target, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame)
            lastMainFrameRequest = target;
        return true;
    }
    QWebEnginePage *createWindow(WebWindowType type) override
    {
        const QCefView::WindowOpenDisposition disposition =
            type == WebDialog ? QCefView::NewPopup
            : type == WebBrowserBackgroundTab ? QCefView::NewBackgroundTab
            : type == WebBrowserWindow ? QCefView::NewWindow : QCefView::NewForegroundTab;
        QPointer<QCefView> view(q);
        return new PopupCatcher(profile(), this, [view, disposition](const QUrl &address) {
            if (view)
                view->onNewBrowser(QCefView::MAIN_FRAME_ID, address.toString(), QString(), disposition, QRect(), true);
        });
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override
    {
        // The page's messages may quote what the user asked or was answered, and its address
        // may carry a search: the level, the line and the source's scheme and host, not what.
        qDebug().noquote() << "page console: level" << int(level) << "line" << line << "of"
                           << addressForLog(source) << "with" << message.size() << "characters";
    }
};

namespace {
QWebEngineProfile *contextProfile()
{
    QCefContext *context = QCefContext::instance();
    return context ? context->profile() : QWebEngineProfile::defaultProfile();
}
QString bridgeName()
{
    QCefContext *context = QCefContext::instance();
    const QString name = context && context->config() ? context->config()->bridgeObjectName() : QString();
    return name.isEmpty() ? QStringLiteral("qtui") : name;
}
} // namespace

QCefViewPrivate::QCefViewPrivate(QCefView *view, QWebEngineProfile *profile)
    : QWebEnginePage(profile, view), q(view)
{
    webView = new QWebEngineView(view);
    webView->setPage(this);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(webView);

    const QString name = bridgeName();
    bridge = new BridgeObject;
    bridge->setParent(this);
    bridge->onInvoke = [this](const QString &method, const QVariantList &arguments) {
        if (!trusted()) {
            qDebug() << "QCefView: bridge call from an untrusted page dropped";
            return;
        }
        emit q->invokeMethod(QCefView::BROWSER_ID, QCefView::MAIN_FRAME_ID, method, arguments);
    };
    channel = new QWebChannel(this);
    channel->registerObject(name, bridge);
    setWebChannel(channel, QWebEngineScript::MainWorld);
    installBridgeScript(name);

    network = new QNetworkAccessManager(this);
    downloadNoticeWait = new QTimer(this);
    downloadNoticeWait->setSingleShot(true);
    downloadNoticeWait->setInterval(DOWNLOAD_NOTICE_WAIT_MS);
    connect(downloadNoticeWait, &QTimer::timeout, this, [this] {
        emit q->loadError(QCefView::BROWSER_ID, QCefView::MAIN_FRAME_ID, true, QCefView::ERR_FAILED,
                          errorName(QCefView::ERR_FAILED), failureAwaitingNotice.toString());
    });

    connect(this, &QWebEnginePage::loadStarted, this, [this] { onLoadStarted(); });
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) { onLoadFinished(ok); });
    connect(this, &QWebEnginePage::renderProcessTerminated, this,
            [this](RenderProcessTerminationStatus status, int exitCode) {
                qDebug() << "QCefView: the page's renderer ended, status" << int(status) << "exit code" << exitCode;
                emit q->renderProcessEnded();
            });
    connect(this, &QWebEnginePage::urlChanged, this,
            [this](const QUrl &address) { emit q->addressChanged(QCefView::MAIN_FRAME_ID, address.toString()); });
    connect(profile, &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadItem *item) { onDownload(item); });
}

QCefViewPrivate::~QCefViewPrivate()
{
    if (probe)
        probe->abort();
}

void QCefViewPrivate::installBridgeScript(const QString &objectName)
{
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!library.open(QIODevice::ReadOnly)) {
        qWarning() << "QCefView: qwebchannel.js is missing; the page cannot reach the program";
        return;
    }
    const QString quotedName = QLatin1Char('"') + objectName + QLatin1Char('"');
    QWebEngineScript script;
    script.setName(QStringLiteral("qcef-bridge"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(QString::fromLatin1(BRIDGE_SCRIPT_HEAD) + QString::fromUtf8(library.readAll()) +
                         QString::fromLatin1(BRIDGE_SCRIPT_TAIL).arg(quotedName));
    scripts().insert(script);
}

void QCefViewPrivate::onLoadStarted()
{
    ++loadsStarted;
    certificateErrorCode = 0;
    loadBecameDownload = false;
    downloadNoticeWait->stop(); // the newer load reports for itself
    if (probe)
        probe->abort();
    emit q->loadStarted();
    emit q->loadingStateChanged(QCefView::BROWSER_ID, true, history()->canGoBack(), history()->canGoForward());
}

void QCefViewPrivate::checkDocumentKept()
{
    const int startsBefore = loadsStarted;
    QPointer<QCefViewPrivate> self(this);
    runJavaScript(QLatin1String(DOCUMENT_MARK_SCRIPT), QWebEngineScript::ApplicationWorld,
                  [self, startsBefore](const QVariant &kept) {
                      if (self && kept.toBool() && self->loadsStarted == startsBefore &&
                          self->lifecycleState() != QWebEnginePage::LifecycleState::Discarded)
                          emit self->q->documentKept();
                  });
}

void QCefViewPrivate::onLoadFinished(bool ok)
{
    ++loadsFinished;
    const bool anotherRunning = loadsStarted > loadsFinished;
    const bool stopped = stopRequested;
    if (!anotherRunning)
        stopRequested = false;
    const QUrl address = lastMainFrameRequest.isValid() ? lastMainFrameRequest : requestedUrl();
    emit q->loadingStateChanged(QCefView::BROWSER_ID, anotherRunning, history()->canGoBack(),
                                history()->canGoForward());
    if (!anotherRunning)
        checkDocumentKept();
    if (ok) {
        emit q->loadEnd(QCefView::BROWSER_ID, QCefView::MAIN_FRAME_ID, true, 200);
        return;
    }
    if (anotherRunning || stopped || loadBecameDownload) {
        reportAborted(address);
        return;
    }
    if (certificateErrorCode != 0) {
        emit q->loadError(QCefView::BROWSER_ID, QCefView::MAIN_FRAME_ID, true, certificateErrorCode,
                          errorName(certificateErrorCode), address.toString());
        return;
    }
    // The engine tells only that the load failed: an HTTP error page and a network failure
    // look alike. One request of our own tells them apart.
    startProbe(address);
}

void QCefViewPrivate::startProbe(const QUrl &address)
{
    const int startsBefore = loadsStarted;
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, profile()->httpUserAgent());
    QNetworkReply *reply = network->get(request);
    probe = reply;
    auto timedOut = std::make_shared<bool>(false);
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    timer->start(probeTimeoutMs);
    // Only the status matters: the body is never read.
    reply->setReadBufferSize(4096);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, address, startsBefore, timedOut] {
        reply->deleteLater();
        if (loadsStarted != startsBefore)
            return; // a newer load reports for itself
        if (loadBecameDownload) {
            reportAborted(address);
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        int code = 0;
        if (status.isValid()) {
            if (status.toInt() >= 400) {
                emit q->loadEnd(QCefView::BROWSER_ID, QCefView::MAIN_FRAME_ID, true, status.toInt());
                return;
            }
            // The engine failed what the server answered. An attachment is never shown: the
            // engine made it a download, whether or not it has told so yet.
            const QByteArray disposition = reply->rawHeader("Content-Disposition").trimmed().toLower();
            if (disposition.startsWith("attachment")) {
                reportAborted(address);
                return;
            }
            // Any other answer may still be a download (by its type): its notice decides.
            failureAwaitingNotice = address;
            downloadNoticeWait->start();
            return;
        } else if (*timedOut) {
            code = QCefView::ERR_TIMED_OUT;
        } else {
            code = errorCodeOf(reply->error());
        }
        emit q->loadError(QCefView::BROWSER_ID, QCefView::MAIN_FRAME_ID, true, code, errorName(code),
                          address.toString());
    });
}

void QCefViewPrivate::onDownload(QWebEngineDownloadItem *item)
{
    if (item->page() != this)
        return;
    // A navigation of the page that the engine made a download fails its load (told before
    // or after this, before or after the probe answers); it is reported as aborted, never as
    // a failure.
    if (item->url() == lastMainFrameRequest) {
        loadBecameDownload = true;
        if (probe)
            probe->abort();
        if (downloadNoticeWait->isActive()) {
            downloadNoticeWait->stop();
            reportAborted(failureAwaitingNotice);
        }
    }
    QCefDownloadItem::Data data;
    data.id = item->id();
    data.url = item->url().toString();
    data.suggestedFileName = item->suggestedFileName();
    data.receivedBytes = item->receivedBytes();
    data.totalBytes = item->totalBytes();
    data.canceled = true;
    const QString suggested = item->suggestedFileName();
    item->cancel();
    q->onNewDownloadItem(QSharedPointer<QCefDownloadItem>::create(data), suggested);
}

void QCefViewPrivate::reportAborted(const QUrl &address)
{
    emit q->loadError(QCefView::BROWSER_ID, QCefView::MAIN_FRAME_ID, true, QCefView::ERR_ABORTED,
                      errorName(QCefView::ERR_ABORTED), address.toString());
}

int QCefDownloadItem::percentComplete() const
{
    if (m_data.totalBytes <= 0)
        return -1;
    return int(m_data.receivedBytes * 100 / m_data.totalBytes);
}

QCefView::QCefView(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    qRegisterMetaType<QCefQuery>("QCefQuery");
    d = std::make_unique<QCefViewPrivate>(this, contextProfile());
}

QCefView::~QCefView()
{
    // The page must go before its view.
    QWebEngineView *webView = d->webView;
    d.reset();
    delete webView;
}

void QCefView::setBridgeOrigin(const QUrl &address) { d->origin = address; }
QUrl QCefView::bridgeOrigin() const { return d->origin; }
void QCefView::setProbeTimeout(int ms) { d->probeTimeoutMs = ms; }
void QCefView::setEnableDragAndDrop(bool enable) { d->webView->setAcceptDrops(enable); }

void QCefView::navigateToUrl(const QString &url) { d->load(QUrl(url)); }

bool QCefView::browserCanGoBack() const { return d->history()->canGoBack(); }
bool QCefView::browserCanGoForward() const { return d->history()->canGoForward(); }
void QCefView::browserGoBack() { d->triggerAction(QWebEnginePage::Back); }
void QCefView::browserReload() { d->triggerAction(QWebEnginePage::Reload); }
void QCefView::browserStopLoad()
{
    if (d->loadsStarted > d->loadsFinished)
        d->stopRequested = true;
    d->triggerAction(QWebEnginePage::Stop);
}
bool QCefView::browserIsLoading() const { return d->loadsStarted > d->loadsFinished; }
QString QCefView::currentUrl() const { return d->url().toString(); }

bool QCefView::broadcastEvent(const QCefEvent &event)
{
    if (isPageDiscarded() || !d->trusted())
        return false;
    emit d->bridge->eventRaised(event.eventName(), event.arguments());
    return true;
}

bool QCefView::discardPage()
{
    if (d->lifecycleState() == QWebEnginePage::LifecycleState::Discarded)
        return true;
    if (d->isVisible() || browserIsLoading())
        return false;
    d->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
    if (d->lifecycleState() != QWebEnginePage::LifecycleState::Discarded)
        return false;
    // The engine frees the page's memory as the renderer goes; the heap keeps the freed pages
    // (about 17 MB after one page) until it is trimmed, so give them back once that is done.
    QTimer::singleShot(HEAP_TRIM_DELAY_MS, this, [] { malloc_trim(0); });
    emit pageDiscarded();
    return true;
}

bool QCefView::isPageDiscarded() const { return d->lifecycleState() == QWebEnginePage::LifecycleState::Discarded; }

qint64 QCefView::renderProcessId() const { return d->renderProcessPid(); }

void QCefView::runJavaScript(const QString &script, const std::function<void(const QVariant &)> &done)
{
    if (done)
        d->runJavaScript(script, [done](const QVariant &result) { done(result); });
    else
        d->runJavaScript(script);
}

QCefView *QCefView::onNewBrowser(qint64, const QString &, const QString &, WindowOpenDisposition, const QRect &, bool)
{
    return nullptr;
}

void QCefView::onNewDownloadItem(const QSharedPointer<QCefDownloadItem> &, const QString &) {}
void QCefView::onUpdateDownloadItem(const QSharedPointer<QCefDownloadItem> &) {}

#include "qcef_view_qtwebengine.moc"
