#include "ui/show_rec_result_widget.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QScreen>

#include <algorithm>

ShowRecResultWidget *ShowRecResultWidget::instance()
{
    static ShowRecResultWidget *widget = new ShowRecResultWidget;
    return widget;
}

std::function<void(const QString &)> ShowRecResultWidget::postingSink()
{
    ShowRecResultWidget *popup = instance();
    return [popup](const QString &text) {
        QMetaObject::invokeMethod(popup, "slot_showText", Qt::QueuedConnection, Q_ARG(QString, text));
    };
}

ShowRecResultWidget::ShowRecResultWidget() : QWidget(nullptr)
{
    setObjectName(QStringLiteral("ShowRecResultWidget"));
    setWindowTitle(tr("Form"));
    auto *outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("widget"));
    panel->setStyleSheet(QStringLiteral("background-color:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, "
                                        "stop:0 #E8FBED,stop:1 #ffffff);\nborder-radius:10px;"));
    auto *inner = new QHBoxLayout(panel);
    inner->setObjectName(QStringLiteral("horizontalLayout"));
    inner->setSpacing(0);
    inner->setContentsMargins(10, 0, 10, 0);
    m_label = new QLabel(panel);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setTextFormat(Qt::PlainText); // the service's text, never markup
    inner->addWidget(m_label);
    outer->addWidget(panel);

    // A tool-tip window stays above the others and is never activated.
    setWindowFlags(windowFlags() | Qt::ToolTip | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);

    // The scale is the DPI quotient capped at 1; below 96 DPI it would be 0 and make the
    // popup invisible, so it is never less than 1 either.
    const int dpi = QApplication::desktop() ? QApplication::desktop()->logicalDpiY() : 96;
    m_scale = std::max(1, std::min(dpi / 96, 1));
    m_baseWidth = int(200 * m_scale);
    m_height = int(48 * m_scale);
    resize(m_baseWidth, m_height);

    m_font.setFamily(QStringLiteral("Microsoft YaHei"));
    m_font.setWeight(50);
    m_font.setStyleStrategy(QFont::PreferAntialias);
    m_font.setPointSize(11);
    m_label->setFont(m_font);

    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(2000);
    connect(&m_hideTimer, &QTimer::timeout, this, &ShowRecResultWidget::slot_timeoutHide);
}

QString ShowRecResultWidget::text() const { return m_label->text(); }

void ShowRecResultWidget::slot_showText(QString strText)
{
    m_hideTimer.stop();
    // Relative to the work area's own origin, so a panel on the top or left or a second
    // screen does not push the popup off screen.
    const QRect area = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                        : QRect(0, 0, 1280, 1024);
    const int margin = int(20 * m_scale);
    // The popup stays on the work area: a text too long for it loses its beginning, so the
    // newest words stay in view.
    const int maxWidth = std::max(m_baseWidth, area.width());
    const QFontMetrics metrics(m_font);
    const QString shown = metrics.horizontalAdvance(strText) + 2 * margin > maxWidth
                              ? metrics.elidedText(strText, Qt::ElideLeft, maxWidth - 2 * margin)
                              : strText;
    const int width = std::min(maxWidth, std::max(m_baseWidth, metrics.horizontalAdvance(shown) + 2 * margin));
    resize(width, m_height);
    move(area.x() + area.width() - width, area.y() + area.height() - 2 * m_height);
    m_label->setText(shown);

    static const QStringList loneMarks{QStringLiteral("。"), QStringLiteral("？"), QStringLiteral("！"),
                                       QStringLiteral("."), QStringLiteral("?"), QStringLiteral("!")};
    if (strText.isEmpty() || loneMarks.contains(strText))
        hide();
    else
        show();
    m_hideTimer.start();
}

void ShowRecResultWidget::slot_timeoutHide() { hide(); }
