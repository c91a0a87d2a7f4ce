// List header pictures (image/control): the face of a column (also the
// header's background) and its 1-pixel left and right edges.
#include "SkinArt.h"
#include "SkinPalette.h"
#include "SkinShapes.h"

namespace skin {

namespace {

constexpr char kFolder[] = "control";
constexpr int kHeight = 24;
constexpr QSize kEdgeSize(1, kHeight);
constexpr QSize kFaceSize(8, kHeight); // stretched across the column
constexpr QRgb kLeftEdge = 0xFFFFFFFF; // a highlight after the previous column's edge
constexpr QRgb kRightEdge = kStripEdge;
constexpr int kEdgeInset = 4; // the column edges stop short of top and bottom

void DrawFace(QPainter &dc)
{
    FillVertical(dc, QRectF(QPointF(0, 0), QSizeF(kFaceSize)), kStripTop, kStripBottom);
    // A hairline under the header parts it from the rows.
    dc.fillRect(QRectF(0, kHeight - 1, kFaceSize.width(), 1), Colour(kStripEdge));
}

void DrawEdge(QPainter &dc, QRgb colour)
{
    FillVertical(dc, QRectF(QPointF(0, 0), QSizeF(kEdgeSize)), kStripTop, kStripBottom);
    dc.fillRect(QRectF(0, kEdgeInset, 1, kHeight - 2 * kEdgeInset), Colour(colour));
    dc.fillRect(QRectF(0, kHeight - 1, 1, 1), Colour(kStripEdge));
}

bool AddListHeaderArt()
{
    AddSkinArt({kFolder, "Column-1.png", kEdgeSize, [](QPainter &dc) { DrawEdge(dc, kLeftEdge); }});
    AddSkinArt({kFolder, "Column-2.png", kFaceSize, DrawFace});
    AddSkinArt({kFolder, "Column-3.png", kEdgeSize, [](QPainter &dc) { DrawEdge(dc, kRightEdge); }});
    return true;
}

const bool kRegistered = AddListHeaderArt();

} // namespace

} // namespace skin
