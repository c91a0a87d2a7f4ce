// Pictures that come from outside (a linked page's image, a file a view
// shows) decoded within a bound: the picture's header is read first, and one
// larger than the bound, or whose size the header does not give, is never
// decoded, so that a few bytes cannot ask for gigabytes of pixels.
#pragma once

#include <QByteArray>
#include <QImage>

namespace COM_CONTROL {

// The picture in bytes (any format Qt reads; the first frame of an animated
// one), or a null picture when it is not one or has more than maxPixels pixels.
QImage DecodeBoundedPicture(const QByteArray &bytes, qint64 maxPixels);

} // namespace COM_CONTROL
