// Control pictures (image/control): the 70 x 26 push-button plates (BMP) at
// rest, hovered and pressed, and the 13 x 13 check boxes; the guest list's
// buttons (image/wisper) wear the same plates.
#include "SkinArt.h"
#include "SkinPalette.h"
#include "SkinShapes.h"

namespace skin {

namespace {

constexpr char kFolder[] = "control";
constexpr char kWhisperFolder[] = "wisper";
// Serves as both the picture size and the plate drawn in it, so the plate fills its picture to the
// border with no margin.
constexpr QSize kPlateSize(70, 26);
constexpr qreal kPlateRadius = 3;
constexpr QSize kBoxSize(13, 13);
constexpr qreal kBoxRadius = 2.5;
constexpr qreal kTickStroke = 1.7;

// The three states differ in their two colours; only the pressed one adds the shade line, drawn
// last so that it lies on top of the fill.
void DrawButtonPlate(QPainter &dc, QRgb fill, QRgb edge, bool pressed)
{
    const QRectF plate(QPointF(0, 0), QSizeF(kPlateSize));
    DrawPlate(dc, plate, kPlateRadius, fill, edge);
    if (!pressed)
        return;
    // A soft inner shadow along the top reads as pushed in.
    dc.setPen(QPen(Colour(kPlatePressShade), 1));
    // Runs from x 3 to 67, leaving out the rounded corners. At y 1.5 a line one pixel wide fills
    // exactly the second pixel row, just inside the edge.
    dc.drawLine(QPointF(plate.left() + kPlateRadius, 1.5), QPointF(plate.right() - kPlateRadius, 1.5));
}

// A tick colour with zero alpha means an empty box, which is why callers pass 0 for the unticked
// pictures.
void DrawCheckBox(QPainter &dc, QRgb fill, QRgb edge, QRgb tick)
{
    DrawPlate(dc, QRectF(QPointF(0, 0), QSizeF(kBoxSize)), kBoxRadius, fill, edge);
    if (!qAlpha(tick))
        return;
    dc.setPen(GlyphPen(tick, kTickStroke));
    dc.setBrush(Qt::NoBrush);
    // Short stroke down to the corner at 5.6,9.0, then the long one up to the right. The points
    // are fixed for a 13 x 13 box and do not follow kBoxSize.
    const QPointF points[] = {{3.3, 6.7}, {5.6, 9.0}, {9.9, 4.1}};
    dc.drawPolyline(points, 3);
}

bool AddControlArt()
{
    AddSkinArt({kFolder, "button-big.bmp", kPlateSize,
                [](QPainter &dc) { DrawButtonPlate(dc, kPlateFill, kPlateEdge, false); }});
    AddSkinArt({kFolder, "button-big-cursor.bmp", kPlateSize,
                [](QPainter &dc) { DrawButtonPlate(dc, kPlateHoverFill, kPlateHoverEdge, false); }});
    AddSkinArt({kFolder, "button-big-in.bmp", kPlateSize,
                [](QPainter &dc) { DrawButtonPlate(dc, kPlatePressFill, kPlatePressEdge, true); }});
    // Registered again under the second folder with the same colours; a change to the look of one
    // set has to be repeated in the other to keep them alike.
    AddSkinArt({kWhisperFolder, "whisper-big.bmp", kPlateSize,
                [](QPainter &dc) { DrawButtonPlate(dc, kPlateFill, kPlateEdge, false); }});
    AddSkinArt({kWhisperFolder, "whisper-big-cursor.bmp", kPlateSize,
                [](QPainter &dc) { DrawButtonPlate(dc, kPlateHoverFill, kPlateHoverEdge, false); }});
    AddSkinArt({kWhisperFolder, "whisper-big-in.bmp", kPlateSize,
                [](QPainter &dc) { DrawButtonPlate(dc, kPlatePressFill, kPlatePressEdge, true); }});
    AddSkinArt({kFolder, "checkbox-1.png", kBoxSize, [](QPainter &dc) { DrawCheckBox(dc, kBoxFill, kBoxEdge, 0); }});
    AddSkinArt(
        {kFolder, "checkbox-2.png", kBoxSize, [](QPainter &dc) { DrawCheckBox(dc, kAccent, kAccentDeep, kOnColour); }});
    AddSkinArt({kFolder, "checkbox_dis-1.png", kBoxSize,
                [](QPainter &dc) { DrawCheckBox(dc, kBoxDisabledFill, kBoxDisabledEdge, 0); }});
    // Fill and edge share one colour, so the greyed ticked box shows no separate outline.
    AddSkinArt({kFolder, "checkbox_dis-2.png", kBoxSize,
                [](QPainter &dc) { DrawCheckBox(dc, kBoxDisabledTicked, kBoxDisabledTicked, kOnColour); }});
    return true;
}

// The registration happens while this constant is initialised, so no other code here calls
// AddControlArt.
const bool kRegistered = AddControlArt();

} // namespace

} // namespace skin
