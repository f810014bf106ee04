/*
 * Asks the image reader for the declared size and decodes only when neither side exceeds the
 * limit; a side equal to it passes.
 */
#include "core/bounded_image.h"

#include <QBuffer>
#include <QImageReader>

QImage decodeBoundedImage(const QByteArray &bytes, int maxSide)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maxSide || size.height() > maxSide)
        return QImage();
    return reader.read();
}
