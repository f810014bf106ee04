#pragma once
// The AI window: a frameless window that shows the web front-end in its view, with a
// loading panel and an error panel, its own title bar and 3-pixel resize strips; it decides
// which panel is in front, when the page loads and when it goes. The page bridge
// (web/page_bridge.h, bridge()) is its own object: the view hands it the page's calls, it
// sends its events through the view, and the controller connects to it directly. The
// downloads, clipboard, OCR hand-off and meeting export live in aimain_downloads.cpp.
//
// One window per process, made hidden by the first instance() and destroyed by the dock
// menu at exit; instance() is null from then on. The window reaches the rest of the
// program only through its signals and its bridge's (the controller connects them) and the
// platform layers (launcher, keystroke output, settings).

#include "core/string_metatype.h"
#include "web/page_bridge.h"
#include "platform/qcef_view.h" // QCefQuery: a slot takes it by value

#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QMainWindow>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <functional>

class CefViewWidget;
class FittedPicture;
class GlobalHotkey;
class QLabel;
class QMovie;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QVBoxLayout;

// How an AI window is made (AIMain::Options).
struct AIMainOptions {
    // Without a browser (nor the shortcut) the window loads nothing and its events go
    // nowhere.
    bool withBrowser = true;
    // The local date and time of timestamps, envelopes and file names; empty: the system's.
    PageBridge::Clock clock;
    // How long a download may go without receiving anything, and the gap between the
    // requests of an image batch.
    int transferTimeoutMs = 30000;
    int batchSpacingMs = 200;
    // How long the window stays closed before its page is discarded (its renderer ends);
    // the opening gate loads it again. Negative: never.
    int pageDiscardDelayMs = 5000;
    // Milliseconds of a monotonic clock for the ages of the page's waiting events; empty:
    // the system's.
    PageBridge::Ticks ticks;
    // A load of the page that failed while a meeting needs it is tried again after the
    // first delay, each further time after twice the one before, up to the second.
    int pageRetryFirstMs = 1000;
    int pageRetryMaxMs = 30000;
};

class AIMain : public QMainWindow {
    Q_OBJECT
public:
    using Options = AIMainOptions;

    // The process's window, made hidden with the default options on the first call; null
    // once it has been destroyed.
    static AIMain *instance();
    // A window of its own (not the process's one).
    explicit AIMain(const Options &options = Options());
    ~AIMain() override;

    // Where the window first goes on a screen of this size: 85 % of it, centred
    // horizontally, 10 pixels from the top; never below the minimum size.
    static QRect initialGeometry(const QSize &screen, const QSize &minimum);

    // The screenshot overlay, made by whoever composes the window (the overlay belongs to
    // another layer): the widget, its start and its re-translation. The window owns it.
    struct ScreenshotOverlay {
        QWidget *widget = nullptr;
        std::function<void()> startCapture;
        std::function<void()> retranslate;
    };
    void setScreenshotOverlay(const ScreenshotOverlay &overlay);

    void ReloadPageAction();
    void showAndRaise();
    void startScreenshot();
    void retranslate();

    CefViewWidget *view() const { return m_view; }
    PageBridge *bridge() const { return m_bridge; }
    QString pageAddress() const { return m_pageAddress; }
    bool isFrontendConfigured() const { return !m_addressA.isEmpty(); }
    // What the error panel says when the front-end is not configured: the key to set, and
    // why (missing, or not an https address).
    static QString frontendProblemText(bool refused, const QString &servicesFile);
    // The panel in front: "loading", "error" or "page" (none yet: empty).
    QString visiblePanel() const;
    QString errorText() const;

signals:
    // A message for the status toast (text, auto-hide, kind).
    void ShowStatusSignal(QString text, bool autoHide, int kind);

public slots:
    // Device information: the page address and the panel it calls for, then the event to
    // the page.
    void OnReceiveUpdateInfoSlot(string info);

    // Downloads, clipboard, OCR and meeting export: come with the downloads.
    void sendDownloadData(QString type, QString content);
    void sendDownloadBase64(QString strName, QString strSuffix, QString strBase64);
    void onDownloadImgCopyFinished(QNetworkReply *reply);
    void onDownloadImgFinished(QNetworkReply *reply);
    void onDownloadFinished(QNetworkReply *reply);
    void onReceivePixmap(QPixmap pixmap);
    // The overlay's finished selection: onto the clipboard.
    void copyPixmapToClipboard(QPixmap pixmap);

    // The view.
    void OnCefViewLoadEnd(int browserId, qlonglong frameId, bool isMainFrame, int httpStatusCode);
    void OnCefViewLoadError(int browserId, qlonglong frameId, bool isMainFrame, int errorCode, QString errorMsg,
                            QString failedUrl);
    void OnCefLoadingStateChanged(int browserId, bool isLoading, bool canGoBack, bool canGoForward);
    void OnCefAddressChanged(qlonglong frameId, QString url);
    void onCefQueryRequest(int browserId, qlonglong frameId, QCefQuery query);
    void slot_networkstate(bool bConnection);
    void slot_primaryScreenChange();
    void MaxWindow_();
    void NormalWindow_();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildForm();
    void initDownloads();
    void applyTexts();
    void showWebView();
    void showPanel(const char *panel);
    // The error panel with its message, and the mouse picture when the mouse is the matter.
    void showError(const QString &text, bool mousePicture);
    void navigateToPage();
    void discardHiddenPage();
    void wakeDiscardedPage();
    // A load of the page failed: while a meeting needs the page, it is tried again.
    void retryForMeeting();
    void retryLoad();
    void sendOcrRequest(const QString &dataUrl);
    void onShortcut();
    bool sendEvent(const QString &name, const QVariantList &arguments = {});

    // Downloads.
    void startImageBatch(const QString &content);
    void requestNextBatchImage();
    void finishBatchPiece();
    void zipDownloadedImages(const QString &batchName);
    void startFileDownload(const QString &url);
    void saveDownloadedFile(QNetworkReply *reply, const QString &extension, const QString &filter);
    void exportMeeting(const QJsonObject &request);

    Options m_options;
    PageBridge *m_bridge = nullptr;
    CefViewWidget *m_view = nullptr;
    GlobalHotkey *m_hotkey = nullptr;
    QMovie *m_loadingMovie = nullptr;
    QWidget *m_central = nullptr;
    QWidget *m_titleBar = nullptr;
    QWidget *m_loadingPanel = nullptr;
    QWidget *m_errorPanel = nullptr;
    QLabel *m_loadingLabel = nullptr;
    QLabel *m_errorLabel = nullptr;
    FittedPicture *m_errorPicture = nullptr;
    QPushButton *m_min = nullptr;
    QPushButton *m_max = nullptr;
    QPushButton *m_normal = nullptr;
    QPushButton *m_close = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QList<QWidget *> m_strips;

    bool m_deviceConnected = true;
    bool m_networkConnected = true;
    bool m_dragging = false;
    QPoint m_dragOffset;
    QPoint m_resizeAnchor;
    QString m_addressA;
    QString m_addressB;
    bool m_addressRefused = false;
    QString m_pageAddress;
    // The page address while its load is under way (a second navigation would abort it).
    QString m_loadingAddress;

    ScreenshotOverlay m_overlay;
    QPointer<QWidget> m_overlayWidget;
    QNetworkAccessManager *m_imgCopyManager = nullptr;
    QNetworkAccessManager *m_imgBatchManager = nullptr;
    QNetworkAccessManager *m_fileManager = nullptr;
    // The image batch under way: its name, its number (replies of an earlier one are
    // dropped), its pieces, the ones done (saved, skipped or failed), the files saved and the
    // requests still to go out.
    struct ImageBatch {
        QString name;
        quint64 serial = 0;
        int expected = 0;
        int done = 0;
        QStringList saved;
        QList<QPair<int, QString>> queued;
    } m_batch;
    QTimer m_batchSpacing;
    // Runs while the window is hidden; its page is discarded when it fires.
    QTimer m_discardTimer;
    // A screenshot for the page's OCR that came while the page was discarded: sent once the
    // loaded page says it is ready.
    QString m_pendingOcr;
    // The load under way was started for an event waiting behind the closed window: it does
    // not bring the window forward.
    bool m_quietLoad = false;
    // The page's renderer ended; the next load brings a new one.
    bool m_rendererGone = false;
    // Until then such a page is kept while the events wait for it.
    QDeadlineTimer m_readyWait;
    // The last load of the page failed; a meeting's events wait for the next one.
    bool m_loadFailed = false;
    // The load under way is a retry of a failed one: the user was told at the first failure.
    bool m_retryLoad = false;
    QTimer m_retryTimer;
    int m_retryDelayMs = 0;
};
