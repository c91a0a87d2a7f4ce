// The program's icon for the desktop entry: the bubble mark on a light
// rounded plate, drawn at any pixel size.
#pragma once

#include <QImage>
#include <QString>

namespace skin {

QImage RenderAppIcon(int pixels);
// Writes the icon as PNG; false (with a message on stderr) when it cannot.
bool WriteAppIcon(const QString &file, int pixels);

} // namespace skin
