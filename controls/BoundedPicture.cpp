#include "controls/BoundedPicture.h"

#include <QBuffer>
#include <QImageReader>

namespace COM_CONTROL {

QImage DecodeBoundedPicture(const QByteArray &bytes, qint64 maxPixels)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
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
