#include "ui/track_cursor_widget.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QMovie>
#include <QScreen>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

void initControllerResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(controller);
        Q_INIT_RESOURCE(translations);
        return true;
    }();
    (void)done;
}

namespace {

TrackCursorWidget *g_instance = nullptr;

struct Look {
    const char *background; // the gradient's top colour
    const char *accent;
    const char *icon;       // resource, or null
};

Look lookFor(int kind)
{
    switch (kind) {
    case TrackCursorOnline: return {"#E8FBED", "#4EC676", ":/res/track/online.png"};
    case TrackCursorOffline: return {"#EDF1FF", "#7793FF", ":/res/track/offline.png"};
    case TrackCursorNetworkDisconnection: return {"#fff4e8", "#FF8800", ":/res/track/networkDisconnection.png"};
    case TrackCursorLowBattery: return {"#FEF2F2", "#FF5847", ":/res/track/lowBattery.png"};
    default: return {"#E8FBED", "#4EC676", nullptr}; // recording and plain
    }
}

} // namespace

TrackCursorWidget *TrackCursorWidget::instance()
{
    if (!g_instance)
        g_instance = new TrackCursorWidget;
    return g_instance;
}

void TrackCursorWidget::resetInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

TrackCursorWidget::TrackCursorWidget() : QWidget(nullptr)
{
    initControllerResources();
    setObjectName(QStringLiteral("TrackCursorWidget"));
    setWindowTitle(tr("TrackCursorWidget"));
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    m_background = new QWidget(this);
    m_background->setObjectName(QStringLiteral("widget_bg"));
    auto *column = new QVBoxLayout(m_background);
    column->setObjectName(QStringLiteral("verticalLayout_2"));
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *row = new QWidget(m_background);
    row->setObjectName(QStringLiteral("widget"));
    auto *line = new QHBoxLayout(row);
    line->setObjectName(QStringLiteral("horizontalLayout"));
    line->setSpacing(5);
    line->setContentsMargins(20, 0, 20, 0);
    m_flag = new QLabel(row);
    m_flag->setObjectName(QStringLiteral("label_flag"));
    m_flag->setFixedSize(5, 10);
    m_label = new QLabel(row);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setTextFormat(Qt::PlainText); // texts from the services, never markup
    m_icon = new QLabel(row);
    m_icon->setObjectName(QStringLiteral("label_icon"));
    m_icon->setFixedSize(30, 30);
    // Accent, text and icon side by side; what the toast has beyond its text stays empty
    // after the icon, so the icon never stands apart from a short text.
    line->addWidget(m_flag);
    line->addWidget(m_label);
    line->addWidget(m_icon);
    line->addStretch(1);
    column->addWidget(row);
    column->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    outer->addWidget(m_background);

    // A frameless tool window above the others that is shown without activation and never
    // accepts the focus, so typing into the user's window goes on undisturbed.
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowOpacity(0.6);

    resize(MIN_WIDTH, HEIGHT);
    m_font.setFamily(QStringLiteral("Microsoft YaHei"));
    m_font.setPointSize(11);
    m_font.setWeight(50);
    m_font.setStyleStrategy(QFont::PreferAntialias);
    m_label->setFont(m_font);
    hide();
    setFocusPolicy(Qt::NoFocus);

    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(AUTO_HIDE_MS);
    connect(&m_hideTimer, &QTimer::timeout, this, &TrackCursorWidget::HideTimerEvent);

    m_movie = new QMovie(QStringLiteral(":/res/loading/recording.gif"), QByteArray(), this);
    m_movie->setScaledSize(QSize(30, 30));
}

TrackCursorWidget::~TrackCursorWidget() = default;

QString TrackCursorWidget::text() const { return m_label->text(); }

void TrackCursorWidget::ShowStatus(QString text, bool autoHide, int kind)
{
    m_hideTimer.stop();
    if (text.isEmpty()) {
        hide();
        return;
    }
    m_label->setText(text);
    m_kind = kind;

    m_icon->setStyleSheet(QString());
    m_icon->setMovie(nullptr);
    m_icon->clear();
    m_movie->stop();
    const Look look = lookFor(kind);
    m_background->setStyleSheet(QStringLiteral("background-color:qlineargradient(spread:pad, x1:0, y1:0, x2:0, "
                                               "y2:1, stop:0 %1,stop:1 #ffffff);border-radius:10px")
                                    .arg(QLatin1String(look.background)));
    m_flag->setStyleSheet(QStringLiteral("background-color:%1;border-radius:2px").arg(QLatin1String(look.accent)));
    if (look.icon)
        m_icon->setStyleSheet(QStringLiteral("image: url(%1);").arg(QLatin1String(look.icon)));
    else if (kind == TrackCursorRecording) {
        m_icon->setMovie(m_movie);
        m_movie->start();
    }

    // The size the new text and look really take, before the toast is placed: style sheets
    // change the size hints when they are applied, and the layout would widen the toast
    // after it was placed, past the screen's edge.
    ensurePolished();
    layout()->activate(); // or a shorter text could not shrink the toast
    m_width = std::max(MIN_WIDTH, QFontMetrics(m_font).horizontalAdvance(text) + 75);
    resize(m_width, HEIGHT);

    // Relative to the work area's own origin, so a panel on the top or left or a second
    // screen does not push the toast off screen.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    // The form's layout may have kept the toast a little wider than asked, to show the
    // whole text; place it by the size it really has.
    move(area.x() + area.width() - width(), area.y() + area.height() - height());
    show();
    raise();

    if (autoHide)
        m_hideTimer.start();
}

void TrackCursorWidget::HideTimerEvent() { hide(); }

// The animation decodes a frame every 125 ms; nobody sees it while the toast is hidden.
void TrackCursorWidget::hideEvent(QHideEvent *event)
{
    m_movie->stop();
    QWidget::hideEvent(event);
}

void TrackCursorWidget::showEvent(QShowEvent *event)
{
    if (m_icon->movie() == m_movie)
        m_movie->start();
    QWidget::showEvent(event);
}
