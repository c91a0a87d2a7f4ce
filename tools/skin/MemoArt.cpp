// Memo window pictures (image/wisper): the recipient chip and its remove
// mark, the strip's scroll arrows, the add-file button and the transfer
// panel's cancel mark, each at rest, hovered and pressed.
#include "SkinArt.h"
#include "SkinPalette.h"
#include "SkinShapes.h"

namespace skin {

namespace {

constexpr char kFolder[] = "wisper";
constexpr QSize kChipSize(60, 20);
// The edge is inset by half a pixel, which leaves an outline 19 pixels high; a radius of 9 makes
// its ends almost half circles.
constexpr qreal kChipRadius = 9;
constexpr QRgb kChipFill = 0xFFE4EFFA;
constexpr QRgb kChipEdge = 0xFFAEC2D6;
constexpr QSize kMarkSize(10, 10);
constexpr QSize kArrowSize(17, 20);
constexpr QSize kAttachSize(50, 19);
constexpr qreal kStroke = 1.6;

// One look of a picture: the text added to the file name and the colours to draw with. The
// suffixes are string literals, so copies of the struct can keep the pointer.
struct STATE
{
    const char *suffix;
    QRgb fill;
    QRgb edge;
    QRgb ink;
};

void DrawCross(QPainter &dc, const QRectF &box, QRgb ink)
{
    dc.setPen(GlyphPen(ink, kStroke));
    dc.drawLine(box.topLeft(), box.bottomRight());
    dc.drawLine(box.topRight(), box.bottomLeft());
}

// Both directions share one formula in which the sign of tip turns the arrow. With mid at 8.5, up
// gives (4.5, 8), (8.5, 4), (12.5, 8) and down gives (4.5, 12), (8.5, 16), (12.5, 12), mirror
// images about the middle of the 20-pixel height.
void DrawArrow(QPainter &dc, bool up, QRgb fill, QRgb edge, QRgb ink)
{
    DrawPlate(dc, QRectF(QPointF(0, 0), QSizeF(kArrowSize)), 2, fill, edge);
    dc.setPen(GlyphPen(ink, kStroke));
    const qreal mid = kArrowSize.width() / 2.0;
    const qreal y = up ? 8 : 12;
    const qreal tip = up ? 4 : -4;
    const QPointF points[] = {{mid - 4, y}, {mid, y - tip}, {mid + 4, y}};
    dc.drawPolyline(points, 3);
}

// The sheet spans y 4 to 15 and the plus is centred on (35, 9.5), so both sit on the middle line
// of the 19-pixel plate.
void DrawAttach(QPainter &dc, QRgb fill, QRgb edge, QRgb ink)
{
    DrawPlate(dc, QRectF(QPointF(0, 0), QSizeF(kAttachSize)), 3, fill, edge);
    dc.setPen(GlyphPen(ink, kStroke));
    // A sheet with a plus: "add a file".
    dc.drawRect(QRectF(10, 4, 9, 11));
    dc.drawLine(QPointF(30, 9.5), QPointF(40, 9.5));
    dc.drawLine(QPointF(35, 4.5), QPointF(35, 14.5));
}

bool AddMemoArt()
{
    AddSkinArt({kFolder, "whisper-name.png", kChipSize, [](QPainter &dc) {
                    DrawPlate(dc, QRectF(QPointF(0, 0), QSizeF(kChipSize)), kChipRadius, kChipFill, kChipEdge);
                }});
    // The suffix numbers do not follow the order of the states: "3" is the hovered picture and "2"
    // the pressed one.
    const STATE states[] = {{"", kPlateFill, kPlateEdge, kInk},
                            {"3", kPlateHoverFill, kPlateHoverEdge, kInkHover},
                            {"2", kPlatePressFill, kPlatePressEdge, kInkPressed}};
    for (const STATE &state : states) {
        // The lambda copies the state, because the array and the loop variable are gone by the
        // time the picture is rendered.
        AddSkinArt({kFolder, QStringLiteral("whisper-top") + QLatin1String(state.suffix) + QStringLiteral(".png"),
                    kArrowSize, [state](QPainter &dc) { DrawArrow(dc, true, state.fill, state.edge, state.ink); }});
        AddSkinArt({kFolder, QStringLiteral("whisper-under") + QLatin1String(state.suffix) + QStringLiteral(".png"),
                    kArrowSize, [state](QPainter &dc) { DrawArrow(dc, false, state.fill, state.edge, state.ink); }});
    }
    const STATE plates[] = {{"", kPlateFill, kPlateEdge, kInk},
                            {"-cursor", kPlateHoverFill, kPlateHoverEdge, kInkHover},
                            {"-in", kPlatePressFill, kPlatePressEdge, kInkPressed}};
    for (const STATE &state : plates)
        AddSkinArt({kFolder, QStringLiteral("whisper-mypc") + QLatin1String(state.suffix) + QStringLiteral(".png"),
                    kAttachSize, [state](QPainter &dc) { DrawAttach(dc, state.fill, state.edge, state.ink); }});
    // The cancel mark has no plate, so fill and edge stay 0 and are not read. Only the ink
    // changes, ending in the danger colour, and the background remains transparent.
    const STATE marks[] = {{"", 0, 0, kInk}, {"-1", 0, 0, kInkHover}, {"-2", 0, 0, kDanger}};
    for (const STATE &state : marks)
        AddSkinArt({kFolder, QStringLiteral("whisper-cancel") + QLatin1String(state.suffix) + QStringLiteral(".png"),
                    kMarkSize, [state](QPainter &dc) { DrawCross(dc, QRectF(2, 2, 6, 6), state.ink); }});
    return true;
}

const bool kRegistered = AddMemoArt();

} // namespace

} // namespace skin
