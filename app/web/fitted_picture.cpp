/*
 * Paints one image centred in the widget, shrinking it when the room is too small. Each paint asks
 * pictureRect for the place and reuses m_drawn until the device pixel size or ratio changes.
 */
#include "web/fitted_picture.h"

#include <QPainter>

FittedPicture::FittedPicture(const QString &resource, const QSize &size, QWidget *parent)
    : QWidget(parent), m_source(resource), m_size(size)
{
}

QRect FittedPicture::pictureRect() const
{
    // A 40x20 picture in a 20x20 widget becomes 20x10 at (0, 5); a larger widget leaves it at
    // 40x20.
    QSize shown = m_size;
    if (shown.width() > width() || shown.height() > height())
        shown.scale(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
}

void FittedPicture::paintEvent(QPaintEvent *)
{
    const QRect target = pictureRect();
    if (m_source.isNull() || target.isEmpty())
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(target.size()) * ratio).toSize();
    // Scaled once per size and pixel ratio, from the larger source, never up from a small copy.
    if (m_drawn.size() != pixels || !qFuzzyCompare(m_drawn.devicePixelRatioF(), ratio)) {
        m_drawn = QPixmap::fromImage(m_source.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        m_drawn.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    painter.drawPixmap(target.topLeft(), m_drawn);
}
