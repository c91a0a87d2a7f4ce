#include "controls/BoundedPicture.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <climits>

namespace COM_CONTROL {

namespace {

// The widest pixel Qt decodes a picture to (16 bits a channel, four channels).
constexpr qint64 kWidestPixelBytes = 8;
constexpr qint64 kBytesPerMb = 1024 * 1024;
// The shortest side a picture made smaller keeps: a picture a pixel wide
// stays one pixel wide.
constexpr int kLeastSide = 1;

} // namespace

QSize FittedPictureSize(const QSize &size, int maxSide)
{
    if (size.width() <= maxSide && size.height() <= maxSide)
        return size;
    return size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(kLeastSide, kLeastSide));
}

QImage DecodeBoundedPicture(const QByteArray &bytes, qint64 maxPixels, int maxSide)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The decoder may allocate no more than the bound's pixels at the widest
    // pixel Qt decodes to, so that a picture that tells one size and decodes
    // a larger one is refused before its memory is taken.
    reader.setAllocationLimit(int(std::min<qint64>(maxPixels * kWidestPixelBytes / kBytesPerMb + 1, INT_MAX)));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > maxPixels)
        return QImage();
    // A picture a pixel wide and a million tall passes the bound of pixels;
    // laid out as it is, a few of them are taller than a layout can count.
    const QSize fitted = FittedPictureSize(size, maxSide);
    if (fitted != size)
        reader.setScaledSize(fitted);
    // A format may tell one size and decode another (a GIF's first image
    // against its whole screen): the picture decoded is held to the bounds too.
    QImage picture = reader.read();
    if (qint64(picture.width()) * picture.height() > maxPixels)
        return QImage();
    const QSize decoded = FittedPictureSize(picture.size(), maxSide);
    if (decoded != picture.size())
        picture = picture.scaled(decoded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}

} // namespace COM_CONTROL
