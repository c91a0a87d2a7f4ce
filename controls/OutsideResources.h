// What a view of outside text reads for a picture, as the reducer asks it
// ahead of the view: only the program's own files, the received files and the
// photos, bounded in size (controls/OutsideResources.cpp).
#pragma once

#include <QSize>
#include <QUrl>

namespace COM_CONTROL::OutsideResources {

// The size a view shows the named picture at when no width or height is
// written for it: the one the gate decodes it to; the blank picture's when a
// view may not read it or the gate refuses it. Only the header is read.
QSize ViewPictureSize(const QUrl &name);

} // namespace COM_CONTROL::OutsideResources
