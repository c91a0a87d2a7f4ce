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

} // namespace

QImage DecodeBoundedPicture(const QByteArray &bytes, qint64 maxPixels)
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
    // A format may tell one size and decode another (a GIF's first image
    // against its whole screen): the picture decoded is held to the bound too.
    QImage picture = reader.read();
    if (qint64(picture.width()) * picture.height() > maxPixels)
        return QImage();
    return picture;
}

} // namespace COM_CONTROL
