// The skin art catalogue: every picture the client loads from image/, drawn
// by code at its drawn size and rendered at 1x and 2x (name@2x.ext).
// Files of this folder add their pictures with AddSkinArt at start-up.
#pragma once

#include <QPainter>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

namespace skin {

// Draws the picture in logical pixels of CSkinArt::size; the painter is
// already scaled for the density being rendered and antialiased.
using FnDraw = std::function<void(QPainter &)>;

struct CSkinArt
{
    QString folder; // under image/, e.g. "titlebar"
    QString name;   // file name exactly as the client loads it
    QSize size;     // drawn size, logical pixels
    FnDraw draw;
};

// Returns true so that a file can register with a static initialiser.
bool AddSkinArt(CSkinArt art);
const std::vector<CSkinArt> &SkinArtList();

// "name@2x.ext" for a density of 2; the name itself for 1.
QString FileNameAt(const QString &name, int density);

// Renders one picture at a density; .bmp files are flattened onto white
// (the format has no transparency), everything else keeps its alpha.
QImage RenderSkinArt(const CSkinArt &art, int density);

// Writes every picture at 1x and 2x under imageDir/<folder>/; false (with a
// message on stderr) when a file cannot be written.
bool WriteSkinArt(const QString &imageDir);

} // namespace skin
