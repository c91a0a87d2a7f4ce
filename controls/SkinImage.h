// Loading of skin pictures by full path: the @2x twin on high-density
// screens, alpha kept, and pixmaps cached so painting does not read the disk.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QString>

namespace COM_CONTROL {

// The file drawn at this device pixel ratio: "name@2x.ext" beside the given
// file when the ratio is above 1 and the twin exists, else the file itself.
QString SkinImageFileFor(const QString &path, qreal devicePixelRatio);

// The picture with its device pixel ratio set (1 or 2), so that its logical
// size is the size the art was drawn for; null when the file is missing or
// unreadable.
QImage LoadSkinImage(const QString &path, qreal devicePixelRatio);

// As LoadSkinImage, cached by path and ratio. A missing file is not cached,
// so a picture that appears later is drawn from then on.
QPixmap LoadSkinPixmap(const QString &path, qreal devicePixelRatio);

// The same by skin category (see CGetResourcePath) and file name: the one
// cache of every skin picture that painting draws.
QPixmap LoadSkinPixmap(int category, const QString &fileName, qreal devicePixelRatio);
QImage LoadSkinImage(int category, const QString &fileName, qreal devicePixelRatio);

// The density of what the painter really draws on: a widget rendered into a
// picture of another density paints there, not on its screen.
qreal PaintDeviceRatio(const QPainter &painter);

} // namespace COM_CONTROL
