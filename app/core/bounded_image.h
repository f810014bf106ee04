#pragma once
// Decoding pictures that come from outside: the declared size is read first, so a picture
// that claims a huge size never gets its pixel memory.

#include <QByteArray>
#include <QImage>

constexpr int BOUNDED_IMAGE_MAX_SIDE = 16384;

// The picture in `bytes` (format detected from the content); null when it does not load, does
// not declare its size, or declares a side longer than maxSide.
QImage decodeBoundedImage(const QByteArray &bytes, int maxSide = BOUNDED_IMAGE_MAX_SIDE);
