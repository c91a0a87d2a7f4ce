// Search box pictures (image/searchedit): the square magnifier at rest,
// with the focus ("(in)") and under the cursor ("(put)"); the box stretches
// it to its own height.
#include "SkinArt.h"
#include "SkinPalette.h"
#include "SkinShapes.h"

namespace skin {

namespace {

constexpr char kFolder[] = "searchedit";
constexpr QSize kIconSize(24, 24);
constexpr QRectF kWash(2.5, 2.5, 19, 19);
constexpr qreal kWashRadius = 4;
constexpr qreal kStroke = 1.7;

enum State { kRest, kFocus, kHover };

void DrawMagnifier(QPainter &dc, State state)
{
    if (state == kHover)
        DrawPlate(dc, kWash, kWashRadius, kHoverWash, 0);
    dc.setPen(GlyphPen(state == kRest ? kInk : kInkHover, kStroke));
    dc.setBrush(Qt::NoBrush);
    dc.drawEllipse(QPointF(10.5, 10.5), 4.8, 4.8);
    dc.drawLine(QPointF(14, 14), QPointF(17.5, 17.5));
}

bool AddSearchEditArt()
{
    AddSkinArt({kFolder, "search.png", kIconSize, [](QPainter &dc) { DrawMagnifier(dc, kRest); }});
    AddSkinArt({kFolder, "search(in).png", kIconSize, [](QPainter &dc) { DrawMagnifier(dc, kFocus); }});
    AddSkinArt({kFolder, "search(put).png", kIconSize, [](QPainter &dc) { DrawMagnifier(dc, kHover); }});
    return true;
}

const bool kRegistered = AddSearchEditArt();

} // namespace

} // namespace skin
