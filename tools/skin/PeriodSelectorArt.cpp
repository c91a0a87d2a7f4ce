// Period selector pictures (image/control): the rounded caps of the strip, a
// cell at rest and chosen, and the hairline between two cells.
#include "SkinArt.h"
#include "SkinPalette.h"
#include "SkinShapes.h"

namespace skin {

namespace {

// The notice picture is written to this folder as well, so file names must differ between the two
// sources.
constexpr char kFolder[] = "control";
// Every piece of the strip uses this height, so the edge lines meet when the pieces stand side by
// side.
constexpr int kHeight = 24;
constexpr QSize kCapSize(2, kHeight);
constexpr QSize kCellSize(35, kHeight);
constexpr QSize kLineSize(1, kHeight);
constexpr int kLineInset = 5; // the line between cells stops short of the edges

// Paints rows 0 and 23. It has to run after the background fill, which would otherwise cover both
// lines.
void DrawEdges(QPainter &dc, int width)
{
    dc.fillRect(QRectF(0, 0, width, 1), Colour(kPlateEdge));
    dc.fillRect(QRectF(0, kHeight - 1, width, 1), Colour(kPlateEdge));
}

void DrawCell(QPainter &dc, bool chosen)
{
    const QRectF all(QPointF(0, 0), QSizeF(kCellSize));
    if (chosen)
        FillVertical(dc, all, kPlatePressFill, kHoverWash);
    else
        FillVertical(dc, all, kStripTop, kStripBottom);
    DrawEdges(dc, kCellSize.width());
    // The accent bar takes rows 21 and 22 and leaves the edge line in row 23 visible.
    if (chosen)
        dc.fillRect(QRectF(0, kHeight - 3, kCellSize.width(), 2), Colour(kAccent));
}

void DrawCap(QPainter &dc, bool left)
{
    FillVertical(dc, QRectF(QPointF(0, 0), QSizeF(kCapSize)), kStripTop, kStripBottom);
    DrawEdges(dc, kCapSize.width());
    // The side line stands in the outer column, x 0 on the left cap and x 1 on the right, and
    // spans rows 1 to 22, between the edge lines.
    dc.fillRect(QRectF(left ? 0 : 1, 1, 1, kHeight - 2), Colour(kPlateEdge));
}

void DrawLine(QPainter &dc)
{
    FillVertical(dc, QRectF(QPointF(0, 0), QSizeF(kLineSize)), kStripTop, kStripBottom);
    DrawEdges(dc, 1);
    // With an inset of 5 the line is 24 - 10 = 14 pixels high, rows 5 to 18.
    dc.fillRect(QRectF(0, kLineInset, 1, kHeight - 2 * kLineInset), Colour(kPlateEdge));
}

bool AddPeriodSelectorArt()
{
    AddSkinArt({kFolder, "month-L-off.png", kCapSize, [](QPainter &dc) { DrawCap(dc, true); }});
    AddSkinArt({kFolder, "month-R-off.png", kCapSize, [](QPainter &dc) { DrawCap(dc, false); }});
    AddSkinArt({kFolder, "month-M-off.png", kCellSize, [](QPainter &dc) { DrawCell(dc, false); }});
    AddSkinArt({kFolder, "month-M-on.png", kCellSize, [](QPainter &dc) { DrawCell(dc, true); }});
    AddSkinArt({kFolder, "month-line-1.png", kLineSize, DrawLine});
    return true;
}

const bool kRegistered = AddPeriodSelectorArt();

} // namespace

} // namespace skin
