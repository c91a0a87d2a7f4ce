// Pictures that come from outside (a linked page's image, a file a view
// shows) decoded within a bound: the picture's header is read first, and one
// larger than the bound, or whose size the header does not give, is never
// decoded, so that a few bytes cannot ask for gigabytes of pixels; one with a
// side longer than a view lays out is decoded smaller.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace COM_CONTROL {

// The picture in bytes (any format Qt reads; the first frame of an animated
// one), or a null picture when it is not one or has more than maxPixels
// pixels. One with a side longer than maxSide comes smaller, in its own
// proportions (FittedPictureSize).
QImage DecodeBoundedPicture(const QByteArray &bytes, qint64 maxPixels, int maxSide);

// The size a picture of that size is given with no side longer than maxSide:
// the same when it fits, else scaled down in its proportions, each side at
// least a pixel.
QSize FittedPictureSize(const QSize &size, int maxSide);

} // namespace COM_CONTROL
