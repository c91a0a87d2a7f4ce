// Main-strip icons (image/tabmain): nine 40 x 55 buttons at rest, under the
// cursor and pressed, drawn on the strip's light blue.
#include "SkinArt.h"
#include "SkinPalette.h"
#include "SkinShapes.h"

#include <QPainterPath>

#include <array>
#include <functional>

namespace skin {

namespace {

constexpr char kFolder[] = "tabmain";
constexpr QSize kIconSize(40, 55);
constexpr QRectF kPlate(3, 6, 34, 43); // behind a hovered or pressed icon
constexpr qreal kPlateRadius = 5;
// The box is centred across the icon, 8 + 24 + 8 = 40, and covers y 15 to 39, inside the plate's 6
// to 49.
constexpr QPointF kGlyphOrigin(8, 15); // top-left of the 24 x 24 glyph box
constexpr qreal kStroke = 1.6;

using FnGlyph = std::function<void(QPainter &)>;

// The values index kStateSuffix and bound the registration loop, so their order and the suffix
// order must match.
enum State { kRest, kHover, kPressed };

// Glyphs in a 24 x 24 box; the pen is set by the caller.
void Groupware(QPainter &dc)
{
    for (const QPointF &at : {QPointF(3, 3), QPointF(13, 3), QPointF(3, 13), QPointF(13, 13)})
        dc.drawRoundedRect(QRectF(at, QSizeF(8, 8)), 2, 2);
}

void Cloud(QPainter &dc)
{
    QPainterPath cloud;
    cloud.moveTo(6, 19);
    // A negative sweep runs clockwise. The first arc leaves (6, 19) and goes round the left side,
    // the second crosses the top, and the third ends at the bottom of its rectangle, also y 19, so
    // closing the path draws a flat base. arcTo joins the arcs with straight lines where they do
    // not meet.
    cloud.arcTo(QRectF(1.5, 11, 9, 8), 270, -180);
    cloud.arcTo(QRectF(6, 5, 12, 11), 160, -150);
    cloud.arcTo(QRectF(14.5, 10, 8.5, 9), 100, -190);
    cloud.closeSubpath();
    dc.drawPath(cloud);
    dc.drawLine(QPointF(12, 11.5), QPointF(12, 16.5));
    dc.drawLine(QPointF(10, 13.5), QPointF(12, 11.5));
    dc.drawLine(QPointF(14, 13.5), QPointF(12, 11.5));
}

void Note(QPainter &dc)
{
    QPainterPath sheet;
    sheet.moveTo(4, 4);
    sheet.lineTo(20, 4);
    sheet.lineTo(20, 15);
    sheet.lineTo(14, 20);
    sheet.lineTo(4, 20);
    sheet.closeSubpath();
    dc.drawPath(sheet);
    // The outline cuts off the lower right corner; these two strokes run from the ends of the cut
    // to (14, 15) and make it look folded.
    dc.drawPolyline(QPolygonF({QPointF(20, 15), QPointF(14, 15), QPointF(14, 20)}));
    dc.drawLine(QPointF(7.5, 9), QPointF(16.5, 9));
    dc.drawLine(QPointF(7.5, 12.5), QPointF(12.5, 12.5));
}

void Guest(QPainter &dc)
{
    dc.drawEllipse(QPointF(10, 8.5), 3.8, 3.8);
    QPainterPath body;
    body.moveTo(3, 20);
    // The control points lie at y 14, but the curve itself rises only to 15.5, which keeps the
    // shoulders clear of the head, whose lowest point is 12.3.
    body.cubicTo(3, 14, 17, 14, 17, 20);
    dc.drawPath(body);
    dc.drawLine(QPointF(19.5, 8), QPointF(19.5, 14));
    dc.drawLine(QPointF(16.5, 11), QPointF(22.5, 11));
}

void Sms(QPainter &dc)
{
    dc.drawRoundedRect(QRectF(7, 2.5, 10, 19), 2, 2);
    dc.drawLine(QPointF(10.5, 18.5), QPointF(13.5, 18.5));
    dc.drawLine(QPointF(9.5, 7), QPointF(14.5, 7));
    dc.drawLine(QPointF(9.5, 10), QPointF(14.5, 10));
}

void TalkHistory(QPainter &dc)
{
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(3, 4, 15, 11), 3, 3);
    dc.drawPath(bubble);
    dc.drawPolyline(QPolygonF({QPointF(6.5, 15), QPointF(6, 19), QPointF(10, 15)}));
    // Glyphs are not filled, so the rear bubble cannot be hidden by the front one. Only its
    // visible part is drawn, from the front bubble's right edge at x 18 round to its bottom edge
    // at y 15.
    dc.drawPolyline(QPolygonF({QPointF(18, 8.5), QPointF(21, 8.5), QPointF(21, 18), QPointF(18.5, 18),
                               QPointF(18.5, 21), QPointF(15.5, 18), QPointF(11.5, 18), QPointF(11.5, 15)}));
}

void Fax(QPainter &dc)
{
    dc.drawRect(QRectF(7, 3, 10, 7));
    dc.drawRoundedRect(QRectF(3, 10, 18, 9), 2, 2);
    dc.drawRect(QRectF(7, 16, 10, 5));
    // The pen's round cap turns this single point into a dot as wide as the stroke.
    dc.drawPoint(QPointF(17.5, 13));
}

// Shared by the two time icons. The dial sits left of the box's centre and ends at x 17.5, leaving
// the lower right corner for their arrows.
void Clock(QPainter &dc)
{
    dc.drawEllipse(QPointF(10, 12), 7.5, 7.5);
    dc.drawPolyline(QPolygonF({QPointF(10, 7.5), QPointF(10, 12), QPointF(13, 13.5)}));
}

void TimeIn(QPainter &dc)
{
    Clock(dc);
    dc.drawLine(QPointF(15.5, 20), QPointF(22, 20));
    // The head is at the left end, pointing towards the dial; TimeOut draws the same shaft with
    // the head at the right end.
    dc.drawPolyline(QPolygonF({QPointF(18, 17.5), QPointF(15.5, 20), QPointF(18, 22.5)}));
}

void TimeOut(QPainter &dc)
{
    Clock(dc);
    dc.drawLine(QPointF(15.5, 20), QPointF(22, 20));
    dc.drawPolyline(QPolygonF({QPointF(19.5, 17.5), QPointF(22, 20), QPointF(19.5, 22.5)}));
}

// The plate comes first, in picture coordinates, and the origin then moves to the glyph box, so
// the glyph functions need no knowledge of state or position. At rest there is no plate and the
// background stays transparent.
void DrawIcon(QPainter &dc, const FnGlyph &glyph, State state)
{
    if (state == kHover)
        DrawPlate(dc, kPlate, kPlateRadius, kBoxFill, kPlateHoverEdge);
    else if (state == kPressed)
        DrawPlate(dc, kPlate, kPlateRadius, kPressWash, kPlatePressEdge);
    const QRgb ink = state == kRest ? kInk : state == kHover ? kInkHover : kInkPressed;
    // A pressed glyph drops by half a logical pixel, which is one whole pixel at density 2.
    dc.translate(kGlyphOrigin + QPointF(0, state == kPressed ? 0.5 : 0));
    dc.setPen(GlyphPen(ink, kStroke));
    dc.setBrush(Qt::NoBrush);
    glyph(dc);
}

// Holds a plain function pointer, which lets the table be constexpr; it becomes an FnGlyph when
// passed to DrawIcon.
struct CIcon
{
    const char *stem;
    void (*glyph)(QPainter &);
};

constexpr std::array<CIcon, 9> kIcons = {{
    {"group", Groupware},
    {"cloud", Cloud},
    {"note", Note},
    {"guest", Guest},
    {"sms", Sms},
    {"talk", TalkHistory},
    {"fax", Fax},
    {"timein", TimeIn},
    {"timeout", TimeOut},
}};
constexpr std::array<const char *, 3> kStateSuffix = {"-off.png", "-cursor.png", "-on.png"};

// Registers 9 icons in 3 states, 27 pictures in all; "timein" with kPressed becomes timein-on.png.
// The lambdas copy the glyph pointer and the state, as both loops are over before anything is
// drawn.
bool AddTabMainArt()
{
    for (const CIcon &icon : kIcons)
        for (int state = kRest; state <= kPressed; ++state)
            AddSkinArt({kFolder, QLatin1String(icon.stem) + QLatin1String(kStateSuffix[size_t(state)]), kIconSize,
                        [glyph = icon.glyph, state](QPainter &dc) { DrawIcon(dc, glyph, State(state)); }});
    return true;
}

const bool kRegistered = AddTabMainArt();

} // namespace

} // namespace skin
