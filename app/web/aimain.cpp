#include "web/aimain.h"

#include "core/common.h"
#include "core/service_config.h"
#include "core/global_state.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "core/temp_folder.h"
#include "platform/global_hotkey.h"
#include "platform/keystroke.h"
#include "platform/launcher.h"
#include "web/cefviewwidget.h"
#include "web/download_rules.h"
#include "web/fitted_picture.h"
#include "web/frontend_address.h"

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
#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <iostream>
#include <utility>

namespace {

QPointer<AIMain> g_window;
bool g_windowDestroyed = false;
std::function<QDateTime()> g_clock;
// The id of the last translation answer typed; one per process.
QString g_lastAnswerId;

// Toast kinds (the toast's own numbering).
constexpr int TOAST_PLAIN = 0;
constexpr int TOAST_NETWORK = 3;

constexpr int SETTINGS_EVENT_DELAY_MS = 1000;
// A window closed for this long gives its page's memory back.
constexpr int PAGE_DISCARD_DELAY_MS = 5000;
constexpr int RESET_EVENT_DELAY_MS = 100;
// Chromium's error for a response that blocks the load (opened in the system's browser).
constexpr int ERR_BLOCKED_BY_RESPONSE = -27;

const char PUSH_EVENT[] = "lorqview";
const char TRIGGER_PUSH_ACTION[] = "OpenZkUrl";
const char DPI_PUSH_ACTION[] = "DPIChange";
const char ANSWER_SEPARATOR[] = "@@@##";

struct DpiStep {
    unsigned dpi;
    int code;
};
constexpr DpiStep DPI_CODE_TABLE[] = {{800, 21}, {1200, 32}, {1600, 42}, {2400, 63}, {3200, 4}};

// The strips around the window: which edges each one moves, and its cursor.
struct Strip {
    const char *name;
    int horizontal; // -1 left edge, +1 right edge, 0 none
    int vertical;   // -1 top edge, +1 bottom edge, 0 none
    Qt::CursorShape cursor;
};
constexpr Strip STRIPS[] = {
    {"widget_leftup", -1, -1, Qt::SizeFDiagCursor},   {"widget_up", 0, -1, Qt::SizeVerCursor},
    {"widget_rightup", 1, -1, Qt::SizeBDiagCursor},   {"widget_left", -1, 0, Qt::SizeHorCursor},
    {"widget_right", 1, 0, Qt::SizeHorCursor},        {"widget_leftdown", -1, 1, Qt::SizeBDiagCursor},
    {"widget_down", 0, 1, Qt::SizeVerCursor},         {"widget_rightdown", 1, 1, Qt::SizeFDiagCursor},
};

QDateTime now() { return g_clock ? g_clock() : QDateTime::currentDateTime(); }

QString indentedJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QString settingText(const char *key) { return QString::fromStdString(readSettingString(key)); }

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

QHBoxLayout *row(const char *name, int spacing = -1)
{
    auto *layout = new QHBoxLayout;
    layout->setObjectName(QLatin1String(name));
    layout->setContentsMargins(0, 0, 0, 0);
    if (spacing >= 0)
        layout->setSpacing(spacing);
    return layout;
}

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
    if (!g_window && !g_windowDestroyed)
        g_window = new AIMain;
    return g_window;
}

AIMain *AIMain::createWithoutBrowser() { return new AIMain(false); }

void AIMain::setClock(std::function<QDateTime()> clock) { g_clock = std::move(clock); }

QDateTime AIMain::clockNow() { return now(); }

QRect AIMain::initialGeometry(const QSize &screen, const QSize &minimum)
{
    const int w = int(std::floor(screen.width() * 0.85));
    const int h = int(std::floor(screen.height() * 0.85));
    const int x = int(std::floor((screen.width() - w) * 0.5));
    return QRect(x, 10, qMax(w, minimum.width()), qMax(h, minimum.height()));
}

AIMain::AIMain(bool withBrowser) : QMainWindow(nullptr)
{
    initAiWindowResources();
    buildForm();
    for (QWidget *watched : m_strips)
        watched->installEventFilter(this);
    m_titleBar->installEventFilter(this);
    initSettingsHandlers();
    privateTempFolder();
    initDownloads();

    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_Resized);
    setAttribute(Qt::WA_MouseTracking);
    m_central->setAttribute(Qt::WA_MouseTracking);

    if (QScreen *primary = QGuiApplication::primaryScreen())
        setGeometry(initialGeometry(primary->geometry().size(), minimumSize()));

    const FrontendAddress address = frontendAddress();
    m_addressA = address.withSlash;
    m_addressB = address.withoutSlash;
    m_addressRefused = address.refused;

    m_pageAddress = m_addressA;
    if (!withBrowser)
        return;
    m_view = new CefViewWidget(this);
    m_view->setEnableDragAndDrop(true);
    m_view->setBridgeOrigin(QUrl(m_addressA));
    connect(m_view, &QCefView::loadEnd, this, &AIMain::OnCefViewLoadEnd);
    connect(m_view, &QCefView::loadError, this, &AIMain::OnCefViewLoadError);
    connect(m_view, &QCefView::loadingStateChanged, this, &AIMain::OnCefLoadingStateChanged);
    connect(m_view, &QCefView::addressChanged, this, &AIMain::OnCefAddressChanged);
    connect(m_view, &QCefView::invokeMethod, this, &AIMain::onInvokeMethod);
    connect(m_view, &QCefView::cefQueryRequest, this, &AIMain::onCefQueryRequest);
    connect(m_view, &CefViewWidget::signal_openNavWeb, this, &AIMain::SendNavWebUrl);
    m_view->setAttribute(Qt::WA_DeleteOnClose);
    m_bodyLayout->addWidget(m_view);

    m_discardTimer.setSingleShot(true);
    m_discardTimer.setInterval(PAGE_DISCARD_DELAY_MS);
    connect(&m_discardTimer, &QTimer::timeout, this, &AIMain::discardHiddenPage);

    m_hotkey = new GlobalHotkey(QKeySequence(QStringLiteral("Ctrl+Alt+J"), QKeySequence::NativeText), true);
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
    if (g_window == this)
        g_windowDestroyed = true;
    if (m_view) {
        m_view->disconnect(this);
        m_view->browserStopLoad();
        delete m_view;
        m_view = nullptr;
    }
    if (m_hotkey && m_hotkey->isRegistered())
        m_hotkey->setRegistered(false);
    delete m_hotkey;
    delete m_overlayWidget;
}

void AIMain::buildForm()
{
    setObjectName(QStringLiteral("AIMain"));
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
    if (m_loadingMovie)
        m_loadingLabel->setMovie(m_loadingMovie);
    if (m_overlay.retranslate)
        m_overlay.retranslate();
}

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

void AIMain::showPanel(const char *panel)
{
    const QLatin1String which(panel);
    if (!m_view)
        return;
    m_view->setVisible(which == QLatin1String("page"));
    m_errorPanel->setVisible(which == QLatin1String("error"));
    m_loadingPanel->setVisible(which == QLatin1String("loading"));
}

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
    m_loadingAddress = m_pageAddress;
    m_view->navigateToUrl(m_pageAddress);
}

void AIMain::ReloadPageAction()
{
    qDebug() << "ReloadPageAction";
    if (!m_view)
        return;
    m_discardTimer.stop();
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
    if (canGoBack)
        showWebView();
}

void AIMain::OnCefViewLoadEnd(int, qlonglong, bool isMainFrame, int httpStatusCode)
{
    qDebug() << "OnCefViewLoadEnd, httpStatusCode=" << httpStatusCode;
    if (!isMainFrame)
        return;
    m_loadingAddress.clear();
    if (httpStatusCode != 200)
        return;
    // The page is there: show it instead of the loading panel (unless the device error
    // stands), and bring the window forward.
    if (m_deviceConnected && visiblePanel() == QLatin1String("loading"))
        showPanel("page");
    m_normal->click();
    activateWindow();
    raise();
}

void AIMain::OnCefViewLoadError(int, qlonglong, bool isMainFrame, int errorCode, QString errorMsg, QString failedUrl)
{
    qDebug() << "OnCefViewLoadError" << errorCode << "---" << errorMsg << "---" << failedUrl;
    if (!isMainFrame)
        return;
    m_loadingAddress.clear();
    if (errorCode == QCefView::ERR_ABORTED)
        return; // replaced by a newer load, which reports for itself
    if (errorCode == ERR_BLOCKED_BY_RESPONSE && failedUrl.contains(QLatin1String("http")) &&
        failedUrl != m_pageAddress) {
        SendNavWebUrl(1, failedUrl);
        if (m_view)
            m_view->browserReload();
        return;
    }
    const QString message = tr("Please check your network connection.");
    emit ShowStatusSignal(message, true, TOAST_NETWORK);
    showError(message, true);
}

void AIMain::OnCefAddressChanged(qlonglong, QString url)
{
    if (m_view && !url.contains(QLatin1String("http")))
        m_view->browserGoBack();
}

void AIMain::onCefQueryRequest(int, qlonglong, QCefQuery) {}

void AIMain::slot_networkstate(bool bConnection) { m_networkConnected = bConnection; }

void AIMain::slot_primaryScreenChange() { qDebug() << "slot_primaryScreenChange"; }

void AIMain::MaxWindow_()
{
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
    m_discardTimer.stop();
    QMainWindow::showEvent(event);
}

void AIMain::hideEvent(QHideEvent *event)
{
    // Closed by the user or the program (not minimised): the page may go after a while.
    if (!event->spontaneous() && m_view && m_discardPages)
        m_discardTimer.start();
    QMainWindow::hideEvent(event);
}

void AIMain::setPageDiscardDelay(int ms)
{
    m_discardTimer.stop();
    m_discardPages = ms >= 0;
    m_discardTimer.setInterval(qMax(ms, 0));
}

void AIMain::discardHiddenPage()
{
    if (!m_view || !isHidden())
        return;
    if (m_view->discardPage())
        qDebug() << "AI window hidden: its page is discarded until it is opened again";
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
    if (isMaximized())
        return QMainWindow::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type == QEvent::Leave) {
        setCursor(Qt::ArrowCursor);
        return QMainWindow::eventFilter(watched, event);
    }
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
            const int newW = s.horizontal < 0 ? W - dx : W + dx;
            const int newH = s.vertical < 0 ? H - dy : H + dy;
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
            if (useWidth || useHeight) {
                const int x = useWidth && s.horizontal < 0 ? L + dx : L;
                const int y = useHeight && s.vertical < 0 ? T + dy : T;
                const int edgeX = s.horizontal > 0 ? Rt : L;
                const int edgeY = s.vertical > 0 ? B : T;
                resize(useWidth ? newW : W, useHeight ? newH : H);
                move(x, y);
                m_resizeAnchor = QPoint(useWidth ? edgeX + dx : edgeX, useHeight ? edgeY + dy : edgeY);
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Screenshot --------------------------------------------------------------------------

void AIMain::setScreenshotOverlay(const ScreenshotOverlay &overlay)
{
    delete m_overlayWidget;
    m_overlay = overlay;
    m_overlayWidget = overlay.widget;
}

void AIMain::onShortcut()
{
    if (!readSettingBool(SettingKey::CaptureShortcut))
        return;
    if (m_overlayWidget && m_overlay.startCapture)
        m_overlay.startCapture();
}

void AIMain::startScreenshot()
{
    if (m_overlayWidget && m_overlayWidget->isHidden() && m_overlay.startCapture)
        m_overlay.startCapture();
}

// ---- Events to the page -----------------------------------------------------------------

bool AIMain::sendEvent(const QString &name, const QVariantList &arguments)
{
    if (!m_view)
        return false;
    QCefEvent event(name);
    event.arguments() = arguments;
    return m_view->broadcastEvent(event);
}

QString AIMain::envelope(const QString &action, const QJsonObject &payload) const
{
    QJsonObject o;
    o.insert(QStringLiteral("version"), QStringLiteral("1.0"));
    o.insert(QStringLiteral("type"), QStringLiteral("push"));
    o.insert(QStringLiteral("action"), action);
    o.insert(QStringLiteral("request_id"), QString::fromUtf8(QSysInfo::machineUniqueId()));
    o.insert(QStringLiteral("timestamp"), double(now().toSecsSinceEpoch()));
    o.insert(QStringLiteral("payload"), payload);
    return indentedJson(o);
}

bool AIMain::pushTriggerUrl(const std::string &url)
{
    QJsonObject payload;
    payload.insert(QStringLiteral("url"), QString::fromStdString(url));
    return sendEvent(QLatin1String(PUSH_EVENT), {envelope(QLatin1String(TRIGGER_PUSH_ACTION), payload)});
}

void AIMain::slot_DPIChange(int iDPI)
{
    QJsonObject payload;
    payload.insert(QStringLiteral("DPI"), iDPI);
    sendEvent(QLatin1String(PUSH_EVENT), {envelope(QLatin1String(DPI_PUSH_ACTION), payload)});
}

void AIMain::pushSpeechSettings()
{
    QJsonObject o;
    o.insert(QStringLiteral("type"), settingText(SettingKey::WorkMode));
    o.insert(QStringLiteral("inputValue"),
             settingText(SettingKey::LanguageInput) + QStringLiteral("@@") + settingText(SettingKey::LanguageAccent));
    o.insert(QStringLiteral("isCut"), readSettingBool(SettingKey::RidPunctuation) ? QStringLiteral("1") : QStringLiteral("0"));
    o.insert(QStringLiteral("value2"), settingText(SettingKey::TransLanguageFrom));
    o.insert(QStringLiteral("valueLeft"), settingText(SettingKey::TransLanguageInput));
    o.insert(QStringLiteral("valueRight"), settingText(SettingKey::TransLanguageTo));
    o.insert(QStringLiteral("dpi"), settingText(SettingKey::MouseDpi));
    o.insert(QStringLiteral("mKey"), settingText(SettingKey::MKeyFunction));
    o.insert(QStringLiteral("mkeyUrl"), settingText(SettingKey::MKeyUrl));
    o.insert(QStringLiteral("mkeySpeech"), settingText(SettingKey::MKeySearchEngine));
    o.insert(QStringLiteral("captureScreenShortCut"), readSettingBool(SettingKey::CaptureShortcut));
    o.insert(QStringLiteral("autoAICreate"), readSettingBool(SettingKey::AutoAiCreate));
    o.insert(QStringLiteral("meetingAudioLanguage"), settingText(SettingKey::MeetingAudioLanguage));
    o.insert(QStringLiteral("meetingIsTrans"), readSettingBool(SettingKey::MeetingIsTrans));
    o.insert(QStringLiteral("meetingTransLanguage"), settingText(SettingKey::MeetingTransLanguage));
    o.insert(QStringLiteral("meetingIsDistinguishRoles"), readSettingBool(SettingKey::MeetingDistinguishRoles));
    o.insert(QStringLiteral("meetingMicrophone"), settingText(SettingKey::MeetingMicrophone));
    o.insert(QStringLiteral("lang"), settingText(SettingKey::UiLanguage));
    sendEvent(QStringLiteral("EchoSpeehSettings"), {indentedJson(o)});
}

void AIMain::OnReceiveTransResultSlot(string text)
{
    std::cout << "+++ AIMain::OnReceiveTransResultSlot: " << text << std::endl;
    if (text.empty()) {
        emit SetLabelDisplayTextSignal(tr("No recognition result was obtained. Please try again."));
        return;
    }
    const QString input = settingText(SettingKey::TransLanguageInput);
    const QString from = settingText(SettingKey::TransLanguageFrom);
    const QString to = settingText(SettingKey::TransLanguageTo);
    if (input.isEmpty()) {
        emit SetLabelDisplayTextSignal(tr("Please select the source language."));
        return;
    }
    if (to.isEmpty()) {
        emit SetLabelDisplayTextSignal(tr("Please select the target language."));
        return;
    }
    std::cout << "trans_lang_from_str = " << from.toStdString() << ", trans_lang_to_str = " << to.toStdString()
              << std::endl;
    if (from == to) {
        typeUtf8Text(text);
        return;
    }
    QString source = from.isEmpty() ? QStringLiteral("cn") : from;
    if (source == QLatin1String("id"))
        source = QStringLiteral("ms");
    const QString timestamp = now().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    const QString recognized = QString::fromStdString(text);
    qDebug().noquote() << recognized + QLatin1Char('|') + source + QLatin1Char('|') + to + QLatin1Char('|') + timestamp;
    sendEvent(QStringLiteral("sendTranslateRequest"), {recognized, source, to, timestamp});
}

void AIMain::OnReceiveAIResultSlot(string text)
{
    std::cout << "+++ AIMain::OnReceiveAIResultSlot: " << text << std::endl;
    sendEvent(QStringLiteral("aiWordChanged"), {QString::fromStdString(text)});
}

void AIMain::OnReceiveUpdateInfoSlot(string info)
{
    const QString text = QString::fromStdString(info);
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(info));
    if (document.isObject()) {
        const QJsonObject o = document.object();
        if (o.contains(QLatin1String("sn"))) {
            const QString sn = o.value(QLatin1String("sn")).toString();
            const bool useB = sn.size() == 16 && sn.startsWith(QLatin1String("8B"));
            const QString candidate = useB ? m_addressB : m_addressA;
            if (candidate != m_pageAddress) {
                m_pageAddress = candidate;
                ReloadPageAction();
            }
        }
        if (o.contains(QLatin1String("connected"))) {
            m_deviceConnected = o.value(QLatin1String("connected")).toBool(false);
            if (!m_deviceConnected) {
                showError(tr("Please check the connection of the smart device!"), true);
            } else if (m_networkConnected) {
                showWebView();
            }
        }
    }
    sendEvent(QStringLiteral("SendUpdateInfo"), {text});
}

void AIMain::OnMeetingOperate2AIMainSlot(QJsonObject obj)
{
    if (obj.isEmpty() || !obj.contains(QLatin1String("record_op")))
        return;
    const int op = obj.value(QLatin1String("record_op")).toInt(0);
    if (op == 1 || op == 2)
        sendEvent(QStringLiteral("EchoMeetingRecordingStatus"), {op});
    else
        sendEvent(QStringLiteral("EchoMeetingRecordingStatus"));
}

void AIMain::OnMeetingResult2AIMainSlot(QJsonObject obj)
{
    if (obj.isEmpty())
        return;
    sendEvent(QStringLiteral("EchoMeetingResult"), {indentedJson(obj)});
}

void AIMain::slot_menu_jump(int iType) { sendEvent(QStringLiteral("MenuJump"), {iType}); }

// ---- Methods of the page ----------------------------------------------------------------

void AIMain::onInvokeMethod(int, qlonglong, QString method, QVariantList arguments)
{
    qDebug().noquote() << "onInvokeMethod:" << logExcerpt(method);
    using Call = void (*)(AIMain *, const QVariantList &);
    struct Method {
        const char *name;
        int count;
        Call call;
    };
    static const Method METHODS[] = {
        {"sendTranslateResult", 1, [](AIMain *w, const QVariantList &a) {
             const QString res = a.at(0).toString();
             QMetaObject::invokeMethod(w, [w, res] { w->sendTranslateResult(res); }, Qt::QueuedConnection);
         }},
        {"sendsettings", 1, [](AIMain *w, const QVariantList &a) {
             const QJsonValue value = QJsonValue::fromVariant(a.at(0));
             QMetaObject::invokeMethod(w, [w, value] { w->sendsettings(value); }, Qt::QueuedConnection);
         }},
        {"sendDownloadData", 2, [](AIMain *w, const QVariantList &a) {
             const QString type = a.at(0).toString(), content = a.at(1).toString();
             QMetaObject::invokeMethod(w, [w, type, content] { w->sendDownloadData(type, content); },
                                       Qt::QueuedConnection);
         }},
        {"OnReceiveSNRequest", 1, [](AIMain *w, const QVariantList &a) {
             const int value = a.at(0).toInt();
             QMetaObject::invokeMethod(w, [w, value] { w->OnReceiveSNRequest(value); }, Qt::QueuedConnection);
         }},
        {"PageAlreadyCreated", 1, [](AIMain *w, const QVariantList &a) {
             const QString text = a.at(0).toString();
             QMetaObject::invokeMethod(w, [w, text] { w->PageAlreadyCreated(text); }, Qt::QueuedConnection);
         }},
        {"SendNavWebUrl", 2, [](AIMain *w, const QVariantList &a) {
             const int type = a.at(0).toInt();
             const QString text = a.at(1).toString();
             QMetaObject::invokeMethod(w, [w, type, text] { w->SendNavWebUrl(type, text); }, Qt::QueuedConnection);
         }},
        {"sendUpSoftWare", 1, [](AIMain *w, const QVariantList &a) {
             const QString text = a.at(0).toString();
             QMetaObject::invokeMethod(w, [w, text] { w->sendUpSoftWare(text); }, Qt::QueuedConnection);
         }},
        {"OnReceiveResetQuest", 1, [](AIMain *w, const QVariantList &a) {
             const int value = a.at(0).toInt();
             QMetaObject::invokeMethod(w, [w, value] { w->OnReceiveResetQuest(value); }, Qt::QueuedConnection);
         }},
        {"SendMeetingOperateRequest", 1, [](AIMain *w, const QVariantList &a) {
             const QJsonValue value = QJsonValue::fromVariant(a.at(0));
             QMetaObject::invokeMethod(w, [w, value] { w->SendMeetingOperateRequest(value); }, Qt::QueuedConnection);
         }},
        {"SendTurvellaResult", 1, [](AIMain *w, const QVariantList &a) {
             const QString text = a.at(0).toString();
             QMetaObject::invokeMethod(w, [w, text] { w->SendTurvellaResult(text); }, Qt::QueuedConnection);
         }},
        {"sendDownloadBase64", 3, [](AIMain *w, const QVariantList &a) {
             const QString name = a.at(0).toString(), suffix = a.at(1).toString(), data = a.at(2).toString();
             QMetaObject::invokeMethod(w, [w, name, suffix, data] { w->sendDownloadBase64(name, suffix, data); },
                                       Qt::QueuedConnection);
         }},
    };
    for (const Method &m : METHODS) {
        if (method == QLatin1String(m.name) && arguments.size() == m.count) {
            m.call(this, arguments);
            return;
        }
    }
}

void AIMain::initSettingsHandlers()
{
    m_settingsHandlers.insert(QStringLiteral("2"), [this](const QJsonObject &o) { setTranslateSettings(o); });
    m_settingsHandlers.insert(QStringLiteral("1"), [this](const QJsonObject &o) { setSpeechInputSettings(o); });
    m_settingsHandlers.insert(QStringLiteral("dpi"), [this](const QJsonObject &o) { setMouseDpi(o); });
    m_settingsHandlers.insert(QStringLiteral("mKey"), [this](const QJsonObject &o) { setMKeySettings(o); });
    m_settingsHandlers.insert(QStringLiteral("captureScreenShortCut"),
                              [this](const QJsonObject &o) { setCaptureShortcut(o); });
    m_settingsHandlers.insert(QStringLiteral("autoAICreate"), [this](const QJsonObject &o) { setAutoAiCreate(o); });
    m_settingsHandlers.insert(QStringLiteral("meeting"), [this](const QJsonObject &o) { setMeetingSettings(o); });
    m_settingsHandlers.insert(QStringLiteral("lang"), [this](const QJsonObject &o) { setUiLanguage(o); });
}

namespace {
// Writes the key's text when it is a non-empty string.
void storeNonEmpty(const QJsonObject &o, const char *key, const char *setting)
{
    const QString value = o.value(QLatin1String(key)).toString();
    if (!value.isEmpty())
        writeSettingString(setting, value.toStdString());
}
void storeBoolIfPresent(const QJsonObject &o, const char *key, const char *setting)
{
    if (o.contains(QLatin1String(key)))
        writeSettingBool(setting, o.value(QLatin1String(key)).toBool(false));
}
} // namespace

void AIMain::sendsettings(QJsonValue value)
{
    if (value.isNull() || value.isUndefined())
        return;
    const QJsonObject o = value.toObject();
    if (!o.contains(QLatin1String("type")))
        return;
    emit SendSetting2MainMenuSignal(value);
    const auto handler = m_settingsHandlers.constFind(o.value(QLatin1String("type")).toString());
    if (handler != m_settingsHandlers.constEnd())
        (*handler)(o);
}

void AIMain::setSpeechInputSettings(const QJsonObject &o)
{
    writeSettingString(SettingKey::WorkMode, "1");
    storeNonEmpty(o, "language", SettingKey::LanguageInput);
    storeNonEmpty(o, "accent", SettingKey::LanguageAccent);
    if (o.contains(QLatin1String("isCut")))
        writeSettingBool(SettingKey::RidPunctuation, o.value(QLatin1String("isCut")).toString() == QLatin1String("1"));
    emit SendWorkmodeSignal("1");
}

void AIMain::setTranslateSettings(const QJsonObject &o)
{
    writeSettingString(SettingKey::WorkMode, "2");
    storeNonEmpty(o, "language", SettingKey::TransLanguageInput);
    storeNonEmpty(o, "languagefrom", SettingKey::TransLanguageFrom);
    storeNonEmpty(o, "languageto", SettingKey::TransLanguageTo);
    emit SendWorkmodeSignal("2");
}

void AIMain::setMouseDpi(const QJsonObject &o)
{
    if (!o.contains(QLatin1String("data")))
        return;
    const QJsonValue data = o.value(QLatin1String("data"));
    const QString text = data.toString();
    if (text.isEmpty()) {
        qDebug() << "mouse dpi error: " << data;
        return;
    }
    bool ok = false;
    unsigned dpi = text.toUInt(&ok, 10);
    if (!ok)
        dpi = 0;
    for (const DpiStep &step : DPI_CODE_TABLE) {
        if (step.dpi == dpi) {
            writeSettingString(SettingKey::MouseDpi, std::to_string(dpi));
            emit SendWriteDPIRequest(step.code);
            return;
        }
    }
}

void AIMain::setMKeySettings(const QJsonObject &o)
{
    storeNonEmpty(o, "data", SettingKey::MKeyFunction);
    storeNonEmpty(o, "mkeyUrl", SettingKey::MKeyUrl);
    storeNonEmpty(o, "mkeySpeech", SettingKey::MKeySearchEngine);
}

void AIMain::setCaptureShortcut(const QJsonObject &o) { storeBoolIfPresent(o, "data", SettingKey::CaptureShortcut); }

void AIMain::setAutoAiCreate(const QJsonObject &o) { storeBoolIfPresent(o, "data", SettingKey::AutoAiCreate); }

void AIMain::setMeetingSettings(const QJsonObject &o)
{
    storeNonEmpty(o, "meetingAudioLanguage", SettingKey::MeetingAudioLanguage);
    storeBoolIfPresent(o, "meetingIsTrans", SettingKey::MeetingIsTrans);
    if (o.contains(QLatin1String("meetingTransLanguage")))
        writeSettingString(SettingKey::MeetingTransLanguage,
                           o.value(QLatin1String("meetingTransLanguage")).toString().toStdString());
    storeBoolIfPresent(o, "meetingIsDistinguishRoles", SettingKey::MeetingDistinguishRoles);
    if (o.contains(QLatin1String("meetingMicrophone")))
        writeSettingString(SettingKey::MeetingMicrophone,
                           o.value(QLatin1String("meetingMicrophone")).toString().toStdString());
}

void AIMain::setUiLanguage(const QJsonObject &o)
{
    const QString value = o.value(QLatin1String("data")).toString();
    if (value.isEmpty())
        return;
    writeSettingString(SettingKey::UiLanguage, value.toStdString());
    emit uiLanguageChanged(value);
}

void AIMain::sendTranslateResult(QString res)
{
    qDebug().noquote() << "++++ sendTranslateResult(): " << logExcerpt(res);
    if (res.isEmpty()) {
        emit SetLabelDisplayTextSignal(tr("No translation result. Please try again."));
        return;
    }
    const QStringList parts = res.split(QLatin1String(ANSWER_SEPARATOR), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() < 2) {
        emit SetLabelDisplayTextSignal(tr("No translation result. Please try again."));
        return;
    }
    if (parts.at(1) == g_lastAnswerId)
        return; // the same answer again
    // A spoken sentence translates to a few hundred characters; anything far longer is not an
    // answer to type into the user's window key by key.
    constexpr int kMaxTypedTranslation = 4096;
    if (parts.at(0).size() > kMaxTypedTranslation) {
        qWarning() << "translation answer of" << parts.at(0).size() << "characters not typed (over"
                   << kMaxTypedTranslation << ")";
        emit SetLabelDisplayTextSignal(tr("No translation result. Please try again."));
        return;
    }
    typeUtf8Text(parts.at(0).toStdString());
    g_lastAnswerId = parts.at(1);
}

void AIMain::sendUpSoftWare(QString content)
{
    qDebug().noquote() << ", content=" << logExcerpt(content);
    emit UpdateSoftwareSignal(content);
}

void AIMain::OnReceiveSNRequest(int)
{
    QJsonObject o;
    o.insert(QStringLiteral("sn"), settingText(SettingKey::DeviceSerialNumber));
    o.insert(QStringLiteral("connected"), isDeviceConnected());
    const QString text = indentedJson(o);
    qDebug().noquote() << ", SendSnRequest=" + text;
    sendEvent(QStringLiteral("EchoSnRequest"), {text});
}

void AIMain::PageAlreadyCreated(QString)
{
    if (!m_pendingOcr.isEmpty()) {
        const QString dataUrl = std::exchange(m_pendingOcr, QString());
        sendOcrRequest(dataUrl);
    }
    QTimer::singleShot(SETTINGS_EVENT_DELAY_MS, this, [this] { pushSpeechSettings(); });
}

void AIMain::OnReceiveResetQuest(int value)
{
    qDebug() << "OnReceiveResetQuest = " << value;
    writeSettingDefaults(RESET_DEFAULTS);
    emit uiLanguageChanged(QStringLiteral("zh"));
    QTimer::singleShot(RESET_EVENT_DELAY_MS, this, [this] {
        pushSpeechSettings();
        ReloadPageAction();
    });
}

void AIMain::SendNavWebUrl(int type, QString text)
{
    if (text.isEmpty())
        return;
    qDebug().noquote() << "SendNavWebUrl = " + logExcerpt(text) + QLatin1Char('|') + QString::number(type);
    // Page links open windows of the system's browser: a page that opens them in a loop must
    // not flood the desktop.
    switch (m_openLimit.take(now().toMSecsSinceEpoch())) {
    case BurstLimit::Allowed:
        break;
    case BurstLimit::FirstDropped:
        qWarning() << "the page opens links faster than" << OPENS_PER_SECOND
                   << "a second; the rest are dropped until it slows down";
        return;
    case BurstLimit::Dropped:
        return;
    }
    if (type == 1) {
        const bool web = text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
        if (!web || !launcher()->openUrl(QUrl(text, QUrl::TolerantMode)))
            sendEvent(QStringLiteral("ErrorMsg2Web"), {tr("The link failed to open. Please try again.")});
        return;
    }
    // The text is the value of "wd", whatever it holds ('&', '#', '%', '+').
    launcher()->openUrl(QUrl(WEB_SEARCH_PREFIX + QString::fromLatin1(QUrl::toPercentEncoding(text)), QUrl::StrictMode));
}

void AIMain::SendTurvellaResult(QString strJson)
{
    qDebug().noquote() << "SendTurvellaResult: " << logExcerpt(strJson);
    const QJsonObject o = QJsonDocument::fromJson(strJson.toUtf8()).object();
    if (!o.contains(QLatin1String("State")))
        return;
    const int state = o.value(QLatin1String("State")).toInt(0);
    // The state is one byte of the command; 0 and 1 are not states the page may set.
    if (state < 2 || state > 255) {
        if (state != 0 && state != 1)
            qWarning() << "SendTurvellaResult: state out of range dropped:" << state;
        return;
    }
    emit SendWriteData2MouseSignal(3, 97, state);
}

void AIMain::SendMeetingOperateRequest(QJsonValue json)
{
    if (json.isNull() || json.isUndefined())
        return;
    const QJsonObject o =
        json.isString() ? QJsonDocument::fromJson(json.toString().toUtf8()).object() : QJsonObject();
    qDebug().noquote() << "2SendMeetingOperateRequest: "
                       << logExcerpt(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    if (!o.contains(QLatin1String("op_id")))
        return;
    struct Operation {
        int op;
        int command;
    };
    static const Operation OPERATIONS[] = {{1, 42}, {2, 43}, {4, 82}, {5, 81}};
    const int op = o.value(QLatin1String("op_id")).toInt(0);
    for (const Operation &operation : OPERATIONS) {
        if (operation.op == op) {
            emit MeetingOperate2MainMenuSignal(op);
            emit SendWriteData2MouseSignal(3, operation.command, 0);
            return;
        }
    }
    if (op == 3)
        exportMeeting(o);
}
