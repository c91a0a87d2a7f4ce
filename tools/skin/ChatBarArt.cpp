// Chat button-bar pictures (image/chatmenubutton): the 28 x 28 buttons of the
// bar between transcript and editor (send a file, font, screen capture,
// remote control, leave the room, room alert on and off) at rest, under the
// cursor, chosen or pressed, and greyed, on the bar's light blue.
#include "SkinArt.h"
#include "SkinPalette.h"
#include "SkinShapes.h"

#include <QPainterPath>

namespace skin {

namespace {

// Each glyph below draws inside a 16 x 16 box with its own origin at 0,0 and sets no pen or brush.
// It relies on DrawButton having set both and moved the origin first.
constexpr char kFolder[] = "chatmenubutton";
constexpr QSize kButtonSize(28, 28);
// Spans 2.5 to 25.5 both ways, so the margin to the 28 x 28 button is the same on all four sides.
constexpr QRectF kPlate(2.5, 2.5, 23, 23);
constexpr qreal kPlateRadius = 4;
// 6 + 16 + 6 = 28 keeps the glyph centred; a change of button or glyph size has to change this
// too.
constexpr QPointF kGlyphOrigin(6, 6); // top-left of the 16 x 16 glyph box
constexpr qreal kStroke = 1.4;
constexpr QRgb kGreyInk = 0xFFAAB4BE;  // a button that cannot be used
constexpr QRgb kAlertOff = 0xFF9AA5B0; // the bell of a silenced room

// kHover and kChosen put a plate behind the glyph; kRest and kGrey leave the background as it is
// and differ in ink alone.
enum State { kRest, kHover, kChosen, kGrey };

using FnGlyph = void (*)(QPainter &);

void File(QPainter &dc)
{
    QPainterPath page;
    page.moveTo(3, 1);
    page.lineTo(10, 1);
    page.lineTo(13.5, 4.5);
    page.lineTo(13.5, 15);
    page.lineTo(3, 15);
    page.closeSubpath();
    dc.drawPath(page);
    // The fold repeats the corner points of the outline, 10,1 and 13.5,4.5, so the two must be
    // moved together.
    dc.drawPolyline(QPolygonF({QPointF(10, 1), QPointF(10, 4.5), QPointF(13.5, 4.5)}));
    dc.drawLine(QPointF(5.5, 8), QPointF(11, 8));
    dc.drawLine(QPointF(5.5, 11), QPointF(11, 11));
}

void Text(QPainter &dc)
{
    dc.drawLine(QPointF(2.5, 2.5), QPointF(13.5, 2.5));
    dc.drawLine(QPointF(8, 2.5), QPointF(8, 14));
    dc.drawLine(QPointF(6, 14), QPointF(10, 14));
}

void Capture(QPainter &dc)
{
    dc.drawRoundedRect(QRectF(1.5, 4, 13, 10), 1.5, 1.5);
    dc.drawRect(QRectF(5, 2, 6, 2));
    dc.drawEllipse(QPointF(8, 9), 2.8, 2.8);
}

void Remote(QPainter &dc)
{
    dc.drawRoundedRect(QRectF(1.5, 2, 13, 9.5), 1, 1);
    dc.drawLine(QPointF(8, 11.5), QPointF(8, 14));
    dc.drawLine(QPointF(5, 14.5), QPointF(11, 14.5));
    // Two arms meeting at 6,5 make the head of a pointer; the line after it is the shaft, starting
    // from the same point.
    dc.drawPolyline(QPolygonF({QPointF(6, 8.5), QPointF(6, 5), QPointF(9.5, 5)}));
    dc.drawLine(QPointF(6, 5), QPointF(10.5, 9));
}

void Out(QPainter &dc)
{
    dc.drawPolyline(QPolygonF(
        {QPointF(9, 4), QPointF(9, 1.5), QPointF(2, 1.5), QPointF(2, 14.5), QPointF(9, 14.5), QPointF(9, 12)}));
    dc.drawLine(QPointF(6, 8), QPointF(14.5, 8));
    dc.drawPolyline(QPolygonF({QPointF(11.5, 5), QPointF(14.5, 8), QPointF(11.5, 11)}));
}

void Bell(QPainter &dc)
{
    QPainterPath bell;
    bell.moveTo(3, 12);
    bell.cubicTo(4.5, 10, 4, 8, 4, 6.5);
    bell.cubicTo(4, 2, 12, 2, 12, 6.5);
    bell.cubicTo(12, 8, 11.5, 10, 13, 12);
    bell.closeSubpath();
    dc.drawPath(bell);
    dc.drawLine(QPointF(8, 1), QPointF(8, 2.5));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
    // Starting at 180 and sweeping 180 more gives the lower half of the circle, the clapper below
    // the rim.
    dc.drawArc(QRectF(6.5, 12, 3, 3), 180 * 16, 180 * 16);
}

void BellOff(QPainter &dc)
{
    Bell(dc);
    dc.drawLine(QPointF(2, 2), QPointF(14, 14));
}

// The plate is in button coordinates, so it has to be drawn before the translate. The shift is not
// undone, so nothing placed by button coordinates may follow it. restInk counts in the kRest state
// only, as the other three replace it.
void DrawButton(QPainter &dc, FnGlyph glyph, State state, QRgb restInk)
{
    QRgb ink = restInk;
    if (state == kHover) {
        DrawPlate(dc, kPlate, kPlateRadius, kHoverWash, kPlateHoverEdge);
        ink = kInkHover;
    } else if (state == kChosen) {
        DrawPlate(dc, kPlate, kPlateRadius, kPressWash, kPlateHoverEdge);
        ink = kInkPressed;
    } else if (state == kGrey) {
        ink = kGreyInk;
    }
    dc.setPen(GlyphPen(ink, kStroke));
    dc.setBrush(Qt::NoBrush);
    dc.translate(kGlyphOrigin);
    glyph(dc);
}

// The lambda captures by value, so the glyph, state and ink stay valid after this call returns.
void Add(const char *name, FnGlyph glyph, State state, QRgb restInk = kInk)
{
    AddSkinArt({kFolder, name, kButtonSize, [=](QPainter &dc) { DrawButton(dc, glyph, state, restInk); }});
}

// The pictures are registered as a side effect of initialising this constant; its value carries no
// information. The order of such initialisers between source files is not fixed, so no entry may
// depend on another file's having run.
const bool kRegistered = [] {
    // The names are the client's own, misspellings included.
    Add("file-basic.png", File, kRest);
    Add("File-cursor.png", File, kHover);
    Add("file-basic4.png", File, kGrey);
    Add("TEXT-basic.png", Text, kRest);
    Add("TEXT-cursor.png", Text, kHover);
    Add("TEXT-choice.png", Text, kChosen);
    Add("capture-basic.png", Capture, kRest);
    Add("capture-cursor.png", Capture, kHover);
    Add("capture-choice.png", Capture, kChosen);
    Add("remote-basic.png", Remote, kRest);
    Add("remote-cursor.png", Remote, kHover);
    Add("remote-choice.png", Remote, kChosen);
    Add("out-off.png", Out, kRest);
    Add("out-cutsor.png", Out, kHover);
    Add("out-on.png", Out, kChosen);
    Add("alarm-on-basic.png", Bell, kRest);
    Add("alarm-on-cursor.png", Bell, kHover);
    Add("alarm-on-choice.png", Bell, kChosen);
    // The paler ink shows in this resting picture; under the cursor and when chosen, the silenced
    // bell takes the same inks as the other buttons.
    Add("alarm-off-basic.png", BellOff, kRest, kAlertOff);
    Add("alarm-off-cursor.png", BellOff, kHover, kAlertOff);
    Add("alarm-off-choice.png", BellOff, kChosen, kAlertOff);
    return true;
}();

} // namespace

} // namespace skin
