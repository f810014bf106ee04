/*
 * Runs a frameless window that hosts a web page in an embedded Chromium view, with a loading panel
 * and an error panel sharing the same space. A load begins in navigateToPage() and is settled by
 * the load-end or load-error handler, which picks the panel and clears m_loadingAddress.
 * m_quietLoad and m_retryLoad tell those handlers whether the load was started for waiting events
 * and whether it was a retry. Hiding the window starts a timer that discards the page, and an
 * event that needs it loads it again. Moving and resizing are done by an event filter on the title
 * bar and the border strips.
 */
#include "web/aimain.h"

#include "core/log_text.h"
#include "core/service_config.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "core/temp_folder.h"
#include "platform/global_hotkey.h"
#include "web/cefviewwidget.h"
#include "web/fitted_picture.h"
#include "web/frontend_address.h"
#include "web/page_bridge.h"

#include <QDebug>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

// The process's window (AIMain::instance()), and whether it has been destroyed for good.
QPointer<AIMain> g_window;
bool g_windowDestroyed = false;

// Toast kinds (the toast's own numbering).
constexpr int TOAST_NETWORK = 3;

// Chromium's error for a response that blocks the load (opened in the system's browser).
constexpr int ERR_BLOCKED_BY_RESPONSE = -27;

// The strips around the window: which edges each one moves, and its cursor.
struct Strip {
    const char *name;
    int horizontal; // -1 left edge, +1 right edge, 0 none
    int vertical;   // -1 top edge, +1 bottom edge, 0 none
    Qt::CursorShape cursor;
};
// m_strips is filled in this order, so an index into it is also an index here. The names must
// match the object names given in buildForm().
constexpr Strip STRIPS[] = {
    {"widget_leftup", -1, -1, Qt::SizeFDiagCursor},   {"widget_up", 0, -1, Qt::SizeVerCursor},
    {"widget_rightup", 1, -1, Qt::SizeBDiagCursor},   {"widget_left", -1, 0, Qt::SizeHorCursor},
    {"widget_right", 1, 0, Qt::SizeHorCursor},        {"widget_leftdown", -1, 1, Qt::SizeBDiagCursor},
    {"widget_down", 0, 1, Qt::SizeVerCursor},         {"widget_rightdown", 1, 1, Qt::SizeFDiagCursor},
};

// A width or height of 0 leaves that direction free, so the side strips are 3 pixels thick and
// stretch along the window.
QWidget *fixedWidget(QWidget *parent, const char *name, int width, int height)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    if (width > 0)
        w->setFixedWidth(width);
    if (height > 0)
        w->setFixedHeight(height);
    return w;
}

// A negative spacing keeps the layout's default.
QHBoxLayout *row(const char *name, int spacing = -1)
{
    auto *layout = new QHBoxLayout;
    layout->setObjectName(QLatin1String(name));
    layout->setContentsMargins(0, 0, 0, 0);
    if (spacing >= 0)
        layout->setSpacing(spacing);
    return layout;
}

// With a parent the layout is installed on that widget; without one the caller adds it to another
// layout.
QVBoxLayout *column(const char *name, QWidget *parent = nullptr)
{
    auto *layout = new QVBoxLayout(parent);
    layout->setObjectName(QLatin1String(name));
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

const char STYLE_SHEET[] =
    "#AIMain { border: 1px solid #eee; }\n"
    "#widget, #head_btns { background-color: #F9FAFF; }\n"
    "#logo { background-image: url(:/res/icons/plogo.ico); background-repeat: no-repeat; }\n"
    "#min { background-image: url(:/res/icons/min.png); background-repeat: no-repeat; }\n"
    "#max { background-image: url(:/res/icons/max.png); background-repeat: no-repeat; }\n"
    "#normal { background-image: url(:/res/icons/normal.png); background-repeat: no-repeat; }\n"
    "#close_header { background-image: url(:/res/icons/close_header.png); background-repeat: no-repeat; }\n"
    "#bottom_widget { background: rgb(255, 170, 0); }\n";

} // namespace

// The window's images sit in a static library: nothing would pull them in otherwise.
static void initAiWindowResources() { Q_INIT_RESOURCE(aiwindow); }

AIMain *AIMain::instance()
{
    // The QPointer becomes null when the window is destroyed, and the flag then keeps a late
    // caller during shutdown from making a second one. So the result can be null.
    if (!g_window && !g_windowDestroyed)
        g_window = new AIMain;
    return g_window;
}

QRect AIMain::initialGeometry(const QSize &screen, const QSize &minimum)
{
    // On a 1920 x 1080 screen this gives 1632 x 918 at x = floor(288 * 0.5) = 144, y = 10. On a
    // small screen the minimum size wins.
    const int w = int(std::floor(screen.width() * 0.85));
    const int h = int(std::floor(screen.height() * 0.85));
    const int x = int(std::floor((screen.width() - w) * 0.5));
    return QRect(x, 10, qMax(w, minimum.width()), qMax(h, minimum.height()));
}

AIMain::AIMain(const Options &options) : QMainWindow(nullptr), m_options(options)
{
    // Comes before buildForm(), whose icon and pictures are read from these resources.
    initAiWindowResources();
    buildForm();
    for (QWidget *watched : m_strips)
        watched->installEventFilter(this);
    m_titleBar->installEventFilter(this);
    // The sender returns false while there is no view, which lets the bridge exist before the view
    // and in a window built without a browser.
    m_bridge = new PageBridge([this](const QString &name, const QVariantList &arguments) {
        if (!m_view)
            return false;
        QCefEvent event(name);
        event.arguments() = arguments;
        return m_view->broadcastEvent(event);
    }, options.clock, this);
    connect(m_bridge, &PageBridge::downloadDataRequested, this, &AIMain::sendDownloadData);
    connect(m_bridge, &PageBridge::downloadBase64Requested, this, &AIMain::sendDownloadBase64);
    connect(m_bridge, &PageBridge::meetingExportRequested, this, [this](const QJsonObject &o) { exportMeeting(o); });
    connect(m_bridge, &PageBridge::reloadRequested, this, &AIMain::ReloadPageAction);
    connect(m_bridge, &PageBridge::pageReady, this, [this] {
        // A ready page ends the series of retries, and the next failure starts again from the
        // shortest delay.
        m_retryTimer.stop();
        m_retryDelayMs = m_options.pageRetryFirstMs;
        // The stored text is cleared before it is sent, so a later ready signal does not send it
        // again.
        if (!m_pendingOcr.isEmpty())
            sendOcrRequest(std::exchange(m_pendingOcr, QString()));
        // Behind a closed window the page has the whole delay to answer what it just got.
        if (isHidden() && m_discardTimer.isActive())
            m_discardTimer.start();
    });
    connect(m_bridge, &PageBridge::eventWaiting, this, &AIMain::wakeDiscardedPage);
    if (options.ticks)
        m_bridge->setTicks(options.ticks);
    // A meeting kept the closed window's page: it may go once the meeting is over.
    connect(m_bridge, &PageBridge::meetingEnded, this, [this] {
        // A negative delay turns discarding off. Starting the timer is only a proposal:
        // discardHiddenPage() checks again whether something still needs the page.
        if (m_view && isHidden() && m_options.pageDiscardDelayMs >= 0 && !m_view->isPageDiscarded())
            m_discardTimer.start();
    });
    // So did a translation the page had not answered yet.
    connect(m_bridge, &PageBridge::answersDone, this, [this] {
        if (m_view && isHidden() && m_options.pageDiscardDelayMs >= 0 && !m_view->isPageDiscarded())
            m_discardTimer.start();
    });
    privateTempFolder();
    initDownloads();

    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_Resized);
    setAttribute(Qt::WA_MouseTracking);
    m_central->setAttribute(Qt::WA_MouseTracking);

    // Reads the minimum size that buildForm() has set, so it must stay after that call.
    if (QScreen *primary = QGuiApplication::primaryScreen())
        setGeometry(initialGeometry(primary->geometry().size(), minimumSize()));

    const FrontendAddress address = frontendAddress();
    m_addressA = address.withSlash;
    m_addressB = address.withoutSlash;
    m_addressRefused = address.refused;

    // The first address is the default until a report with a serial number chooses between the
    // two.
    m_pageAddress = m_addressA;
    // Without a browser the constructor ends here: no view, hotkey, loading animation or timer
    // connections. m_view stays null, which is why many methods below test it first.
    if (!options.withBrowser)
        return;
    m_view = new CefViewWidget(this);
    m_view->setEnableDragAndDrop(true);
    m_view->setBridgeOrigin(QUrl(m_addressA));
    connect(m_view, &QCefView::loadEnd, this, &AIMain::OnCefViewLoadEnd);
    connect(m_view, &QCefView::loadError, this, &AIMain::OnCefViewLoadError);
    connect(m_view, &QCefView::loadingStateChanged, this, &AIMain::OnCefLoadingStateChanged);
    connect(m_view, &QCefView::addressChanged, this, &AIMain::OnCefAddressChanged);
    connect(m_view, &QCefView::invokeMethod, m_bridge, &PageBridge::onInvokeMethod);
    connect(m_view, &QCefView::cefQueryRequest, this, &AIMain::onCefQueryRequest);
    connect(m_view, &CefViewWidget::signal_openNavWeb, m_bridge, &PageBridge::SendNavWebUrl);
    m_view->setAttribute(Qt::WA_DeleteOnClose);
    m_bodyLayout->addWidget(m_view);

    m_discardTimer.setSingleShot(true);
    // A negative setting is raised to 0 just to give the timer a valid interval; the places that
    // arm it test the setting itself.
    m_discardTimer.setInterval(qMax(options.pageDiscardDelayMs, 0));
    connect(&m_discardTimer, &QTimer::timeout, this, &AIMain::discardHiddenPage);
    // Whenever the page may be leaving (a load of it begins, whoever started it) or has gone,
    // events wait for the next one to say it is ready.
    connect(m_view, &QCefView::pageDiscarded, m_bridge, &PageBridge::pageGone);
    connect(m_view, &QCefView::loadStarted, m_bridge, &PageBridge::pageLeft);
    connect(m_view, &QCefView::documentKept, m_bridge, &PageBridge::pageKept);
    // The flag is needed because a page whose renderer ended need not count as discarded, and
    // wakeDiscardedPage() accepts either. The zero timer lets this signal return to the view
    // before a new navigation begins.
    connect(m_view, &QCefView::renderProcessEnded, this, [this] {
        m_rendererGone = true;
        m_bridge->pageGone();
        // The page shows the meeting's transcript: a new one is loaded at once, and gets it.
        if (m_bridge->meetingNeedsPage())
            QTimer::singleShot(0, this, &AIMain::wakeDiscardedPage);
    });
    m_retryDelayMs = options.pageRetryFirstMs;
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &AIMain::retryLoad);

    m_hotkey = new GlobalHotkey(QKeySequence(QStringLiteral("Ctrl+Alt+J"), QKeySequence::NativeText), true);
    // A direct connection runs onShortcut() inside the signal, before the emitter continues.
    connect(m_hotkey, &GlobalHotkey::activated, this, &AIMain::onShortcut, Qt::DirectConnection);

    m_loadingMovie = new QMovie(QStringLiteral(":/res/loading/loading.gif"), QByteArray(), this);
    m_loadingLabel->setMovie(m_loadingMovie);
    // The animation decodes frames only while the label can be seen (see eventFilter).
    m_loadingLabel->installEventFilter(this);

    if (QScreen *primary = QGuiApplication::primaryScreen())
        connect(primary, &QScreen::geometryChanged, this, &AIMain::slot_primaryScreenChange);
}

AIMain::~AIMain()
{
    // Only the shared window sets the flag; destroying one that was built separately leaves
    // instance() usable.
    if (g_window == this)
        g_windowDestroyed = true;
    if (m_view) {
        // The view's signals to this window are cut first, because stopping and deleting it could
        // otherwise call handlers of a window that is being destroyed. The bridge is a child of
        // this window and still exists at this point, so the view's connections to it remain
        // valid.
        m_view->disconnect(this);
        m_view->browserStopLoad();
        delete m_view;
        m_view = nullptr;
    }
    if (m_hotkey && m_hotkey->isRegistered())
        m_hotkey->setRegistered(false);
    delete m_hotkey;
    // The window owns the overlay widget it was given in setScreenshotOverlay().
    delete m_overlayWidget;
}

// Stacks three rows: a thin strip row, a middle row with the title bar and body between two side
// strips, and another strip row. The loading panel, the error panel and later the web view share
// m_bodyLayout, where showPanel() leaves one visible. Object names are part of the behaviour here:
// STYLE_SHEET selects widgets by them and STRIPS finds them by them.
void AIMain::buildForm()
{
    setObjectName(QStringLiteral("AIMain"));
    // Replaced by initialGeometry() in the constructor when there is a primary screen.
    resize(1035, 768);
    setMinimumSize(1024, 768);
    setWindowIcon(QIcon(QStringLiteral(":/res/icons/logo_new.png")));
    setStyleSheet(QLatin1String(STYLE_SHEET));

    m_central = new QWidget(this);
    m_central->setObjectName(QStringLiteral("centralwidget"));
    QVBoxLayout *outer = column("verticalLayout_6", m_central);

    QHBoxLayout *top = row("horizontalLayout_2");
    top->addWidget(fixedWidget(m_central, "widget_leftup", 3, 3));
    top->addWidget(fixedWidget(m_central, "widget_up", 0, 3));
    top->addWidget(fixedWidget(m_central, "widget_rightup", 3, 3));
    outer->addLayout(top);

    QHBoxLayout *middle = row("horizontalLayout_4");
    middle->addWidget(fixedWidget(m_central, "widget_left", 3, 0));
    QVBoxLayout *content = column("verticalLayout_3");
    m_titleBar = new QWidget(m_central);
    m_titleBar->setObjectName(QStringLiteral("titleBar"));
    QHBoxLayout *titleLayout = row("horizontalLayout", 0);
    m_titleBar->setLayout(titleLayout);
    titleLayout->addItem(new QSpacerItem(875, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    QWidget *buttons = fixedWidget(m_titleBar, "head_btns", 150, 40);
    titleLayout->addWidget(buttons);
    const auto button = [buttons](const char *name, int x) {
        auto *b = new QPushButton(buttons);
        b->setObjectName(QLatin1String(name));
        b->setFlat(true);
        // 8 + 24 + 8 fills the 40 pixel bar, so the button is centred vertically.
        b->setGeometry(x, 8, 24, 24);
        return b;
    };
    m_min = button("min", 34);
    m_normal = button("normal", 78);
    m_max = button("max", 78); // made last: lies above "normal"
    m_close = button("close_header", 122);
    // The title bar keeps its height; the body below takes whatever the window has left.
    m_titleBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    content->addWidget(m_titleBar);

    auto *body = new QWidget(m_central);
    body->setObjectName(QStringLiteral("body"));
    QVBoxLayout *bodyOuter = column("verticalLayout_2", body);
    m_bodyLayout = column("verticalLayout");
    bodyOuter->addLayout(m_bodyLayout);

    m_loadingPanel = new QWidget(body);
    m_loadingPanel->setObjectName(QStringLiteral("widget_loading"));
    QVBoxLayout *loadingLayout = column("verticalLayout_5", m_loadingPanel);
    m_loadingLabel = new QLabel(m_loadingPanel);
    m_loadingLabel->setObjectName(QStringLiteral("label_loading"));
    m_loadingLabel->setStyleSheet(QStringLiteral("font: 28pt;"));
    m_loadingLabel->setAlignment(Qt::AlignCenter);
    loadingLayout->addWidget(m_loadingLabel);
    m_bodyLayout->addWidget(m_loadingPanel);

    m_errorPanel = new QWidget(body);
    m_errorPanel->setObjectName(QStringLiteral("widget_error"));
    QVBoxLayout *errorLayout = column("verticalLayout_4", m_errorPanel);
    errorLayout->setSpacing(20);
    errorLayout->setContentsMargins(0, 0, 0, 60);
    m_errorPicture = new FittedPicture(QStringLiteral(":/res/loading/mouseDisconnect.png"), QSize(160, 160),
                                       m_errorPanel);
    m_errorPicture->setObjectName(QStringLiteral("widget_2"));
    errorLayout->addWidget(m_errorPicture, 1);
    m_errorLabel = new QLabel(m_errorPanel);
    m_errorLabel->setObjectName(QStringLiteral("label"));
    QFont font = m_errorLabel->font();
    font.setPointSize(30);
    m_errorLabel->setFont(font);
    m_errorLabel->setAlignment(Qt::AlignBottom | Qt::AlignHCenter);
    m_errorLabel->setWordWrap(true);
    errorLayout->addWidget(m_errorLabel);
    m_bodyLayout->addWidget(m_errorPanel);

    // The stretch of 1 gives the body the height that the fixed title bar leaves over.
    content->addWidget(body, 1);
    middle->addLayout(content);
    middle->addWidget(fixedWidget(m_central, "widget_right", 3, 0));
    outer->addLayout(middle);

    QHBoxLayout *bottom = row("horizontalLayout_3", 0);
    bottom->addWidget(fixedWidget(m_central, "widget_leftdown", 3, 3));
    bottom->addWidget(fixedWidget(m_central, "widget_down", 0, 3));
    bottom->addWidget(fixedWidget(m_central, "widget_rightdown", 3, 3));
    outer->addLayout(bottom);
    setCentralWidget(m_central);

    // findChild() gives null for an unknown name, and the constructor installs an event filter on
    // each entry, so every name in STRIPS must exist in the form by now.
    for (const Strip &strip : STRIPS)
        m_strips << m_central->findChild<QWidget *>(QLatin1String(strip.name));

    connect(m_max, &QPushButton::clicked, this, &AIMain::MaxWindow_);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_min, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(m_normal, &QPushButton::clicked, this, &AIMain::NormalWindow_);
    applyTexts();
}

void AIMain::applyTexts()
{
    setWindowTitle(tr("Quenby"));
    for (QPushButton *b : {m_min, m_max, m_close, m_normal})
        b->setText(QString());
    m_loadingLabel->setText(QString());
    m_errorLabel->setText(QString());
}

void AIMain::retranslate()
{
    applyTexts();
    // Setting a label's text drops its movie, and applyTexts() has just done that, so the movie is
    // attached again.
    if (m_loadingMovie)
        m_loadingLabel->setMovie(m_loadingMovie);
    if (m_overlay.retranslate)
        m_overlay.retranslate();
}

// Tests isHidden(), each widget's own state, and not isVisible(), so the answer holds while the
// whole window is hidden. The result is empty without a view or when the three states do not
// single out one panel.
QString AIMain::visiblePanel() const
{
    if (!m_view)
        return QString();
    if (!m_loadingPanel->isHidden() && m_view->isHidden() && m_errorPanel->isHidden())
        return QStringLiteral("loading");
    if (!m_errorPanel->isHidden() && m_view->isHidden() && m_loadingPanel->isHidden())
        return QStringLiteral("error");
    if (!m_view->isHidden() && m_loadingPanel->isHidden() && m_errorPanel->isHidden())
        return QStringLiteral("page");
    return QString();
}

QString AIMain::errorText() const { return m_errorLabel->text(); }

// Exactly one of the three widgets is shown for a known name; any other name would hide them all.
// Without a view nothing changes.
void AIMain::showPanel(const char *panel)
{
    const QLatin1String which(panel);
    if (!m_view)
        return;
    m_view->setVisible(which == QLatin1String("page"));
    m_errorPanel->setVisible(which == QLatin1String("error"));
    m_loadingPanel->setVisible(which == QLatin1String("loading"));
}

// Device and network errors use the picture, with the text below it; configuration errors leave it
// out and the text is centred. The text is stored even without a view, so errorText() returns it
// although showPanel() then does nothing.
void AIMain::showError(const QString &text, bool mousePicture)
{
    m_errorLabel->setText(text);
    m_errorPicture->setVisible(mousePicture);
    m_errorLabel->setAlignment(mousePicture ? Qt::AlignBottom | Qt::AlignHCenter : Qt::AlignCenter);
    showPanel("error");
}

// ---- Loading the page -------------------------------------------------------------------

void AIMain::navigateToPage()
{
    // The caller must have checked m_view. A quiet load is requested by setting m_quietLoad
    // beforehand, while m_retryLoad is cleared here and has to be set afterwards.
    m_rendererGone = false;
    m_retryLoad = false;
    // Stays set until a main-frame load end or error clears it; the other methods take a non-empty
    // value as a load under way.
    m_loadingAddress = m_pageAddress;
    // Told before the navigation starts, so that events sent from now on wait for the new page
    // instead of going to the old one.
    m_bridge->pageLeft();
    m_view->navigateToUrl(m_pageAddress);
}

void AIMain::wakeDiscardedPage()
{
    // After a failed load the page is neither discarded nor without a renderer, so the test below
    // would not load it again; the retry timer does.
    if (m_loadFailed && m_bridge->meetingNeedsPage())
        retryForMeeting();
    // A load already under way is left alone, since it will bring the page the event is waiting
    // for.
    if (!m_view || !(m_view->isPageDiscarded() || m_rendererGone) || !m_loadingAddress.isEmpty() ||
        !isFrontendConfigured())
        return;
    // An event waits for a page that went (while the window was closed, or its renderer
    // ended): load it again, quietly (behind a closed window it goes again a while after).
    qDebug() << "AI window: an event waits; its page loads again";
    // Makes OnCefViewLoadEnd() leave the window where it is instead of bringing it forward.
    m_quietLoad = true;
    navigateToPage();
}

void AIMain::retryForMeeting()
{
    // A load under way reports for itself.
    if (!m_view || m_retryTimer.isActive() || !m_loadingAddress.isEmpty() || !m_bridge->meetingNeedsPage())
        return;
    qDebug() << "AI window: the page's load failed while a meeting needs it; it loads again in" << m_retryDelayMs
             << "ms";
    m_retryTimer.start(m_retryDelayMs);
    // With a first delay of 1000 ms and a maximum of 5000 ms the waits are 1000, 2000, 4000, 5000,
    // 5000 and so on. The inner qMax keeps a maximum set below the first delay from shortening it.
    m_retryDelayMs = qMin(m_retryDelayMs * 2, qMax(m_options.pageRetryMaxMs, m_options.pageRetryFirstMs));
}

void AIMain::retryLoad()
{
    // Checked again because the meeting may have ended, or another load may have begun, while the
    // timer ran.
    if (!m_view || !m_bridge->meetingNeedsPage() || !m_loadingAddress.isEmpty() || !isFrontendConfigured())
        return;
    m_quietLoad = true;
    navigateToPage();
    // Set after navigateToPage(), which clears it. It keeps a repeated failure from showing the
    // toast again and lets a success remove the error panel.
    m_retryLoad = true;
}

void AIMain::ReloadPageAction()
{
    qDebug() << "ReloadPageAction";
    if (!m_view)
        return;
    // This load is meant to be seen: the page must not be discarded meanwhile, and with
    // m_quietLoad off the load end brings the window forward.
    m_discardTimer.stop();
    m_quietLoad = false;
    if (!isFrontendConfigured()) {
        // A configuration problem, not the mouse: the key to set instead of the mouse picture.
        showError(frontendProblemText(m_addressRefused, ServiceConfig::filePath()), false);
        NormalWindow_();
        activateWindow();
        raise();
        return;
    }
    navigateToPage();
    showPanel("loading");
}

QString AIMain::frontendProblemText(bool refused, const QString &servicesFile)
{
    if (refused)
        return tr("The web front-end is not configured: the key %1 in %2 is not an https address.")
            .arg(QLatin1String(FRONTEND_KEY_NAME), servicesFile);
    return tr("The web front-end is not configured: set the key %1 in %2.")
        .arg(QLatin1String(FRONTEND_KEY_NAME), servicesFile);
}

// Shows the view at once, without waiting for a load to end. If the view was hidden and its page
// address is not already loading, the page is loaded afresh first.
void AIMain::showWebView()
{
    if (!m_view)
        return;
    // A second navigation while the page address loads would abort that load.
    if (m_view->isHidden() && m_loadingAddress != m_pageAddress && isFrontendConfigured())
        navigateToPage();
    showPanel("page");
}

void AIMain::OnCefLoadingStateChanged(int browserId, bool isLoading, bool canGoBack, bool canGoForward)
{
    qDebug().noquote() << QStringLiteral("AIMain::OnCefLoadingStateChanged::%1---%2---%3---%4")
                              .arg(browserId)
                              .arg(isLoading)
                              .arg(canGoBack)
                              .arg(canGoForward);
    // A page to go back to means the view already has content, so it is shown without waiting for
    // the load to end.
    if (canGoBack)
        showWebView();
}

void AIMain::OnCefViewLoadEnd(int, qlonglong, bool isMainFrame, int httpStatusCode)
{
    qDebug() << "OnCefViewLoadEnd, httpStatusCode=" << httpStatusCode;
    // Frames inside the page end their own loads here too; they must not settle the state of the
    // page load.
    if (!isMainFrame)
        return;
    m_loadingAddress.clear();
    // Both flags are read and cleared together with the load they belong to, so that a later
    // navigation made by the page itself does not inherit them.
    const bool retried = std::exchange(m_retryLoad, false);
    // A server's 404 or 500 page arrives here as a finished load and not as a load error, so the
    // status has to decide.
    m_loadFailed = httpStatusCode != 200;
    if (m_loadFailed) {
        m_bridge->pageLoadFailed(); // an error page never says it is ready
        retryForMeeting();
    }
    if (std::exchange(m_quietLoad, false)) {
        // Loaded for waiting events: the window stays as it is.
        if (isHidden() && m_options.pageDiscardDelayMs >= 0) {
            // A finished load is not yet a ready page. Until this deadline passes,
            // discardHiddenPage() keeps the page as long as events still wait for it.
            m_readyWait.setRemainingTime(PageBridge::kEventWaitMs);
            m_discardTimer.start();
        } else if (retried && !m_loadFailed && m_deviceConnected && visiblePanel() == QLatin1String("error")) {
            showPanel("page"); // the failure it showed is over
        }
        return;
    }
    if (httpStatusCode != 200)
        return;
    // The page is there: show it instead of the loading panel (unless the device error
    // stands), and bring the window forward.
    if (m_deviceConnected && visiblePanel() == QLatin1String("loading"))
        showPanel("page");
    // click() works on a hidden button too. It runs NormalWindow_(), which shows the window if it
    // was hidden or minimised and takes it out of the maximised state.
    m_normal->click();
    activateWindow();
    raise();
}

void AIMain::OnCefViewLoadError(int, qlonglong, bool isMainFrame, int errorCode, QString errorMsg, QString failedUrl)
{
    // The failed address may be a search the page made or a download's "data" address.
    qDebug().noquote() << "OnCefViewLoadError" << errorCode << "---" << errorMsg << "---" << addressForLog(failedUrl);
    if (!isMainFrame)
        return;
    m_loadingAddress.clear();
    m_quietLoad = false;
    if (errorCode == QCefView::ERR_ABORTED)
        return; // replaced by a newer load, which reports for itself, or the page stayed
    // Another address that refuses to be embedded is passed to the bridge, and the view reloads
    // its own page. The page address itself is excluded here, so that its refusal counts as a
    // failed load below.
    if (errorCode == ERR_BLOCKED_BY_RESPONSE && failedUrl.contains(QLatin1String("http")) &&
        failedUrl != m_pageAddress) {
        m_bridge->SendNavWebUrl(1, failedUrl);
        if (m_view) {
            // The reload replaces the current document, so events have to wait until the new one
            // is ready.
            m_bridge->pageLeft();
            m_view->browserReload();
        }
        return;
    }
    // Nothing waits for a load that failed: it would reach the page much later, somewhere
    // the user no longer is. A meeting's events wait, and the page is loaded again for them.
    const bool retried = std::exchange(m_retryLoad, false);
    m_loadFailed = true;
    m_bridge->pageLoadFailed();
    m_pendingOcr.clear();
    // Has to follow the clearing of m_loadingAddress above, because it returns at once while a
    // load seems to be under way. It also does nothing unless a meeting needs the page.
    retryForMeeting();
    const QString message = tr("Please check your network connection.");
    if (!retried) // told at the first failure
        emit ShowStatusSignal(message, true, TOAST_NETWORK);
    showError(message, true);
}

void AIMain::OnCefAddressChanged(qlonglong, QString url)
{
    if (m_view && !url.contains(QLatin1String("http")))
        m_view->browserGoBack();
}

void AIMain::onCefQueryRequest(int, qlonglong, QCefQuery) {}

// Just remembered: the next report with "connected" reads it to decide whether the page may be
// shown.
void AIMain::slot_networkstate(bool bConnection) { m_networkConnected = bConnection; }

void AIMain::slot_primaryScreenChange() { qDebug() << "slot_primaryScreenChange"; }

void AIMain::MaxWindow_()
{
    // The maximise and restore buttons share one position, so these two methods swap them along
    // with the window state. Changing the state elsewhere without the swap would leave the wrong
    // button showing.
    showMaximized();
    m_max->hide();
    m_normal->show();
}

void AIMain::NormalWindow_()
{
    showNormal();
    m_max->show();
    m_normal->hide();
}

void AIMain::showAndRaise()
{
    // A visible maximise button means the window is in its normal state, so clicking the other one
    // shows the window again in the state it already had. isVisibleTo() gives the right answer
    // even while the window itself is hidden.
    if (m_max->isVisibleTo(this))
        m_normal->click();
    else
        m_max->click();
    activateWindow();
    raise();
}

void AIMain::showEvent(QShowEvent *event)
{
    setAttribute(Qt::WA_Mapped);
    // The page is in use again, so a discard that was due is called off.
    m_discardTimer.stop();
    QMainWindow::showEvent(event);
}

void AIMain::hideEvent(QHideEvent *event)
{
    // Closed by the user or the program (not minimised): the page may go after a while.
    if (!event->spontaneous() && m_view && m_options.pageDiscardDelayMs >= 0)
        m_discardTimer.start();
    QMainWindow::hideEvent(event);
}

// Runs when the discard timer fires and may decide to keep the page. For a meeting or an open
// answer it returns without restarting the timer, relying on meetingEnded and answersDone to arm
// it again. For waiting events it restarts the timer itself.
void AIMain::discardHiddenPage()
{
    if (!m_view || !isHidden())
        return;
    if (m_bridge->meetingRunning()) {
        // The page holds the meeting's transcript: it stays until the meeting ends.
        qDebug() << "AI window hidden: its page is kept while a meeting runs";
        return;
    }
    if (m_bridge->awaitsAnswer()) {
        // Only this page can answer what it was asked; the request's own bound ends the wait.
        qDebug() << "AI window hidden: its page is kept while a translation awaits its answer";
        return;
    }
    // The deadline bounds this wait: a page that never reports ready is let go once m_readyWait
    // has expired, even with events still waiting.
    if (m_bridge->waitingEvents() > 0 && !m_readyWait.hasExpired()) {
        m_discardTimer.start(); // events wait for the page that was loaded for them
        return;
    }
    // The view can decline. If that happens while it is loading, the timer is started for another
    // try.
    if (m_view->discardPage()) {
        qDebug() << "AI window hidden: its page is discarded until it is opened again";
        // The native window holds the drawing buffers of the view and of the window itself
        // (tens of MB); showing it again makes a new one.
        destroy(true, true);
    }
    else if (m_view->browserIsLoading())
        m_discardTimer.start(); // a load under way (the gate's): its end decides
}

// ---- Moving and resizing ----------------------------------------------------------------

bool AIMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_loadingLabel && m_loadingMovie) {
        if (event->type() == QEvent::Show)
            m_loadingMovie->start();
        else if (event->type() == QEvent::Hide)
            m_loadingMovie->stop();
        return QMainWindow::eventFilter(watched, event);
    }
    // A maximised window is neither moved nor resized by dragging.
    if (isMaximized())
        return QMainWindow::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type == QEvent::Leave) {
        // The cursor is set on the window and inherited by its children, so it must be put back
        // when the pointer leaves a strip.
        setCursor(Qt::ArrowCursor);
        return QMainWindow::eventFilter(watched, event);
    }
    // Gives -1 for the title bar; otherwise the number is also the strip's index in STRIPS.
    const int strip = m_strips.indexOf(qobject_cast<QWidget *>(watched));
    if (type == QEvent::Enter && strip >= 0)
        setCursor(STRIPS[strip].cursor);
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QMainWindow::eventFilter(watched, event);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint global = mouse->globalPos();

    if (watched == m_titleBar) {
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            m_dragging = true;
            setCursor(Qt::ArrowCursor);
            // Keeps the grab point fixed under the pointer: pressed at (500, 120) with the window
            // at (400, 100) the offset is (100, 20), and a move to (530, 150) puts the window at
            // (430, 130).
            m_dragOffset = global - frameGeometry().topLeft();
        } else if (type == QEvent::MouseMove && m_dragging) {
            move(global - m_dragOffset);
        } else if (type == QEvent::MouseButtonRelease) {
            QGuiApplication::restoreOverrideCursor();
            m_dragging = false;
        }
    } else if (strip >= 0) {
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            m_dragging = true;
            m_resizeAnchor = global;
        } else if (type == QEvent::MouseButtonRelease) {
            m_dragging = false;
        } else if (type == QEvent::MouseMove && m_dragging) {
            const Strip &s = STRIPS[strip];
            const QRect r = geometry();
            const int L = r.left(), T = r.top(), W = r.width(), H = r.height();
            const int Rt = L + W - 1, B = T + H - 1;
            const int dx = global.x() - m_resizeAnchor.x(), dy = global.y() - m_resizeAnchor.y();
            // On a left or top edge the size grows as the pointer goes towards smaller
            // coordinates. With L = 100, W = 1200 and dx = -20 the width becomes 1220 and x
            // becomes 80, so the right edge stays at 1299.
            const int newW = s.horizontal < 0 ? W - dx : W + dx;
            const int newH = s.vertical < 0 ? H - dy : H + dy;
            // The comparison is strict: with a minimum width of 1024, dragging stops at 1025. The
            // test for 0 is needed because newW also changes with dx on strips that must not alter
            // the width.
            const bool widthFits = s.horizontal != 0 && newW > minimumWidth();
            const bool heightFits = s.vertical != 0 && newH > minimumHeight();
            // Corners try both edges, then the width alone, then the height alone.
            bool useWidth = false, useHeight = false;
            if (widthFits && heightFits) {
                useWidth = useHeight = true;
            } else if (widthFits) {
                useWidth = true;
            } else if (heightFits) {
                useHeight = true;
            }
            // When neither size fits, the anchor is left alone too. The edge therefore rests until
            // the pointer has come back far enough for a size that fits.
            if (useWidth || useHeight) {
                const int x = useWidth && s.horizontal < 0 ? L + dx : L;
                const int y = useHeight && s.vertical < 0 ? T + dy : T;
                const int edgeX = s.horizontal > 0 ? Rt : L;
                const int edgeY = s.vertical > 0 ? B : T;
                resize(useWidth ? newW : W, useHeight ? newH : H);
                // The window has no frame, so move() and geometry() refer to the same corner.
                move(x, y);
                // The anchor becomes the edge's new position, not the pointer's, so the edge lines
                // up with the pointer from the next move on. Pressed at 1298 with the right edge
                // at 1299, a move to 1303 gives dx = 5 and puts edge and anchor at 1304; another
                // move event at 1303 gives dx = -1 and brings both to 1303. A direction that did
                // not fit is anchored at its unmoved edge.
                m_resizeAnchor = QPoint(useWidth ? edgeX + dx : edgeX, useHeight ? edgeY + dy : edgeY);
            }
        }
    }
    // The base class does not consume the event, so the watched widgets still receive it.
    return QMainWindow::eventFilter(watched, event);
}

// ---- Screenshot --------------------------------------------------------------------------

void AIMain::setScreenshotOverlay(const ScreenshotOverlay &overlay)
{
    // The previous overlay widget is deleted before the new one is stored, so the caller must pass
    // a different widget each time and gives up its ownership.
    delete m_overlayWidget;
    m_overlay = overlay;
    m_overlayWidget = overlay.widget;
}

void AIMain::onShortcut()
{
    // Read at each key press, so a changed setting takes effect without registering the hotkey
    // again.
    if (!readSettingBool(SettingKey::CaptureShortcut))
        return;
    if (m_overlayWidget && m_overlay.startCapture)
        m_overlay.startCapture();
}

void AIMain::startScreenshot()
{
    // Unlike the shortcut, this starts a capture only while the overlay is hidden, so one already
    // on screen is not started again.
    if (m_overlayWidget && m_overlayWidget->isHidden() && m_overlay.startCapture)
        m_overlay.startCapture();
}

// ---- The bridge -------------------------------------------------------------------------

bool AIMain::sendEvent(const QString &name, const QVariantList &arguments)
{
    return m_bridge->sendEvent(name, arguments);
}

// Takes a JSON report in which "sn" selects the page address and "connected" selects the panel.
// The address comes first: if it starts a reload, a following "connected": true finds that load
// under way and just shows the view. Text that is not a JSON object skips both steps.
void AIMain::OnReceiveUpdateInfoSlot(string info)
{
    const QString text = QString::fromStdString(info);
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(info));
    if (document.isObject()) {
        const QJsonObject o = document.object();
        if (o.contains(QLatin1String("sn"))) {
            const QString sn = o.value(QLatin1String("sn")).toString();
            // A 16-character number such as "8B12345678901234" selects the second address. The
            // prefix is case-sensitive, and a value that is not a string reads as "" and selects
            // the first address.
            const bool useB = sn.size() == 16 && sn.startsWith(QLatin1String("8B"));
            const QString candidate = useB ? m_addressB : m_addressA;
            // Reports with an unchanged address do not reload the page, so repeated ones leave the
            // user's place alone.
            if (candidate != m_pageAddress) {
                m_pageAddress = candidate;
                ReloadPageAction();
            }
        }
        if (o.contains(QLatin1String("connected"))) {
            // A value that is not a JSON boolean, such as 1 or "true", reads as false and counts
            // as disconnected.
            m_deviceConnected = o.value(QLatin1String("connected")).toBool(false);
            if (!m_deviceConnected) {
                showError(tr("Please check the connection of the smart device!"), true);
            } else if (!isFrontendConfigured()) {
                // The mouse is back, the configuration is still missing: the key to set stays.
                showError(frontendProblemText(m_addressRefused, ServiceConfig::filePath()), false);
            } else if (m_networkConnected) {
                // While the network is down, the panel stays as it was.
                showWebView();
            }
        }
    }
    // The original text is passed on in all cases, including when it could not be read as JSON.
    m_bridge->sendUpdateInfo(text);
}

