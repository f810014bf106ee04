#include "ui/track_cursor_widget.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QMovie>
#include <QScreen>
#include <QSpacerItem>
#include <QTextLayout>
#include <private/qhighdpiscaling_p.h>
#include <qpa/qplatformscreen.h>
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

// The text broken into lines of at most `room` pixels, between words where it can and
// anywhere in a word wider than the room; past maxLines the last line ends elided.
QString wrappedText(const QString &text, const QFont &font, int room, int maxLines)
{
    const QFontMetrics metrics(font);
    QStringList lines;
    QString rest;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (int p = 0; p < paragraphs.size(); ++p) {
        const QString paragraph = paragraphs.at(p);
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(room);
            if (lines.size() == maxLines) {
                rest = paragraph.mid(line.textStart());
                break;
            }
            QString piece = paragraph.mid(line.textStart(), line.textLength());
            while (!piece.isEmpty() && piece.back().isSpace())
                piece.chop(1);
            lines << piece;
        }
        layout.endLayout();
        if (lines.size() == maxLines && (!rest.isEmpty() || p + 1 < paragraphs.size())) {
            // What does not fit is marked as left out on the last line.
            lines.last() = metrics.elidedText(lines.last() + QStringLiteral(" ") + rest + QStringLiteral(" \u2026"),
                                              Qt::ElideRight, room);
            break;
        }
        if (paragraph.isEmpty() && lines.size() < maxLines && layout.lineCount() == 0)
            lines << QString();
    }
    return lines.join(QLatin1Char('\n'));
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
    m_row = line;
    line->setObjectName(QStringLiteral("horizontalLayout"));
    line->setSpacing(5);
    line->setContentsMargins(20, 0, 20, 0);
    m_flag = new QLabel(row);
    m_flag->setObjectName(QStringLiteral("label_flag"));
    m_flag->setFixedSize(5, 10);
    m_label = new QLabel(row);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setTextFormat(Qt::PlainText); // texts from the services, never markup
    m_label->setWordWrap(false);           // its lines are broken here, to the room it has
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

QString TrackCursorWidget::text() const { return m_text; }

void TrackCursorWidget::ShowStatus(QString text, bool autoHide, int kind)
{
    m_hideTimer.stop();
    if (text.isEmpty()) {
        hide();
        return;
    }
    m_text = text;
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

    // The final size before the toast is placed: the text wrapped to the work area's
    // width (a voice-search sentence can be far wider than the screen), the size fixed so
    // that neither the layout nor style sheets applied later change it once it is placed.
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    const QMargins margins = m_row->contentsMargins();
    const int chrome = margins.left() + margins.right() + 2 * m_row->spacing() + m_flag->width() + m_icon->width();
    const int room = std::max(1, std::min(area.width(), MAX_WIDTH) - chrome);
    const int maxLines = std::max(1, std::min(MAX_LINES, (area.height() - 2 * TEXT_PADDING) /
                                                             std::max(1, QFontMetrics(m_font).lineSpacing())));
    m_label->setText(wrappedText(text, m_font, room, maxLines));
    ensurePolished();
    const QSize textSize = m_label->sizeHint();
    m_width = std::min(std::max(MIN_WIDTH, textSize.width() + chrome), std::min(area.width(), MAX_WIDTH));
    const int height = std::min(std::max(HEIGHT, textSize.height() + 2 * TEXT_PADDING), area.height());
    setFixedSize(m_width, height);
    layout()->activate();

    // The bottom-right corner of the work area, from the area's own origin (a panel on the
    // top or left, a second screen). With a fractional scale factor the window's pixels
    // are rounded from these: the corner is corrected until the rounded window is inside.
    QRect placed(area.x() + area.width() - m_width, area.y() + area.height() - height, m_width, height);
    if (screen) {
        const QRect nativeArea = screen->handle()->availableGeometry();
        for (int step = 0; step < 4; ++step) {
            const QRect native = QHighDpi::toNativePixels(placed, screen);
            const int dx = native.right() > nativeArea.right() ? 1 : 0;
            const int dy = native.bottom() > nativeArea.bottom() ? 1 : 0;
            if (!dx && !dy)
                break;
            placed.translate(-dx, -dy);
        }
    }
    move(placed.topLeft());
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
