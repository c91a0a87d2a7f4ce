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
    return reader.read();
}

} // namespace COM_CONTROL
