// Groupware bar pictures (image/tabmenu): seven 45 x 32 kind icons at rest,
// under the cursor and pressed, the unread badge, and the 25 x 32 scroll
// buttons, all on the bar's dark slate.
#include "SkinArt.h"
#include "SkinPalette.h"
#include "SkinShapes.h"

#include <QPainterPath>

#include <array>

namespace skin {

namespace {

// Registers the pictures of the group bar with the skin generator and draws them through QPainter.
// A static initialiser runs the registration before main, handing over a folder, file name, size
// and drawing routine per picture. Kind icons share one routine that lays the plate, moves the
// origin and sets the pen before calling a glyph function, so the glyphs hold geometry only. The
// state number picks both the colours and the file-name suffix, which ties the enum order to the
// suffix table.
constexpr char kFolder[] = "tabmenu";
constexpr QSize kIconSize(45, 32);
constexpr QSize kScrollSize(25, 32);
// Centred in the 45 x 32 picture: 4.5 + 36 leaves 4.5 on the right, 2.5 + 27 leaves 2.5 below.
constexpr QRectF kIconPlate(4.5, 2.5, 36, 27);
constexpr QRectF kScrollPlate(2.5, 4.5, 20, 23);
constexpr qreal kPlateRadius = 4;
constexpr QPointF kGlyphOrigin(12.5, 6); // top-left of the 20 x 20 glyph box
constexpr qreal kStroke = 1.5;

// On the bar's RGB(61, 80, 94).
constexpr QRgb kBarInk = 0xFFC3D1DC;
constexpr QRgb kBarInkLit = 0xFFFFFFFF;
constexpr QRgb kBarHoverWash = 0x2EFFFFFF;
constexpr QRgb kBarPressWash = 0x52FFFFFF;
constexpr QRgb kScrollFace = 0xFF34454F;
constexpr QRgb kScrollEdge = 0xFF5A7385;
// The badge: a pill under the count text, whose box is (21, 11, 22, 22).
constexpr QRectF kBadge(22.5, 13.5, 20, 15);
// The same RGB(61, 80, 94) as the bar, so the ring looks like a gap between the badge and the icon
// beneath it.
constexpr QRgb kBadgeRing = 0xFF3D505E;

// The values index kStateSuffix and bound the registration loops, so they must stay consecutive
// from 0 and in the suffixes' order.
enum State { kRest, kLit, kPressed };

// Like the other glyphs, draws in a 20 x 20 box from (0, 0) and relies on the pen, empty brush and
// translation set by DrawKind.
void Mail(QPainter &dc)
{
    dc.drawRoundedRect(QRectF(2, 4.5, 16, 11), 1.5, 1.5);
    dc.drawPolyline(QPolygonF({QPointF(2.5, 5.5), QPointF(10, 11), QPointF(17.5, 5.5)}));
}

void Approval(QPainter &dc)
{
    dc.drawRoundedRect(QRectF(3, 2, 12, 16), 1.5, 1.5);
    dc.drawPolyline(QPolygonF({QPointF(6, 10), QPointF(8.5, 12.5), QPointF(13, 7)}));
    dc.drawEllipse(QPointF(15.5, 14.5), 3, 3);
}

void Work(QPainter &dc)
{
    dc.drawRoundedRect(QRectF(4, 3.5, 12, 15), 1.5, 1.5);
    dc.drawRect(QRectF(7.5, 2, 5, 3));
    for (const qreal y : {9.0, 12.0, 15.0})
        dc.drawLine(QPointF(7, y), QPointF(13, y));
}

void Whisper(QPainter &dc)
{
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(2, 3, 16, 11), 4, 4);
    dc.drawPath(bubble);
    dc.drawPolyline(QPolygonF({QPointF(5.5, 14), QPointF(4.5, 18), QPointF(9, 14)}));
    for (const qreal x : {6.5, 10.0, 13.5})
        dc.drawPoint(QPointF(x, 8.5));
}

void Todo(QPainter &dc)
{
    for (const qreal y : {4.0, 10.0, 16.0}) {
        // The box is centred on its line: for y = 4 it spans 2.5 to 5.5.
        dc.drawRect(QRectF(2.5, y - 1.5, 3, 3));
        dc.drawLine(QPointF(8.5, y), QPointF(17.5, y));
    }
}

void Circular(QPainter &dc)
{
    dc.drawPolygon(
        QPolygonF({QPointF(3, 8), QPointF(8, 8), QPointF(15, 3.5), QPointF(15, 16.5), QPointF(8, 12), QPointF(3, 12)}));
    dc.drawLine(QPointF(6, 12), QPointF(7.5, 17));
}

void Board(QPainter &dc)
{
    dc.drawRoundedRect(QRectF(2, 3.5, 16, 13), 1.5, 1.5);
    dc.drawLine(QPointF(5.5, 8), QPointF(14.5, 8));
    dc.drawLine(QPointF(5.5, 12), QPointF(11.5, 12));
}

void DrawKind(QPainter &dc, void (*glyph)(QPainter &), State state)
{
    if (state != kRest)
        DrawPlate(dc, kIconPlate, kPlateRadius, state == kLit ? kBarHoverWash : kBarPressWash, 0);
    // Moved only after the plate is drawn, because the plate is given in picture coordinates and
    // the glyph in its own box. A pressed glyph sinks by half a pixel.
    dc.translate(kGlyphOrigin + QPointF(0, state == kPressed ? 0.5 : 0));
    dc.setPen(GlyphPen(state == kRest ? kBarInk : kBarInkLit, kStroke));
    dc.setBrush(Qt::NoBrush);
    glyph(dc);
}

void DrawBadge(QPainter &dc)
{
    // A radius of half the height, 7.5 of 15, turns the short sides into full half circles.
    DrawPlate(dc, kBadge, kBadge.height() / 2, kDanger, kBadgeRing);
}

// Focus ("(in)") and hover ("(put)") both light the chevron; hover also
// raises the plate.
void DrawScroll(QPainter &dc, bool right, State state)
{
    DrawPlate(dc, kScrollPlate, kPlateRadius, state == kPressed ? kScrollEdge : kScrollFace,
              state == kRest ? 0 : kScrollEdge);
    // The two chevrons mirror each other about x = 12.5, the middle of the picture: 25 - 15 = 10
    // and 25 - 10.5 = 14.5.
    const qreal tip = right ? 15 : 10;
    const qreal tail = right ? 10.5 : 14.5;
    dc.setPen(GlyphPen(state == kRest ? kBarInk : kBarInkLit, 2));
    dc.drawPolyline(QPolygonF({QPointF(tail, 11.5), QPointF(tip, 16), QPointF(tail, 20.5)}));
}

struct CKind
{
    const char *stem;
    void (*glyph)(QPainter &);
};

constexpr std::array<CKind, 7> kKinds = {{
    {"mail", Mail},
    {"Approval", Approval},
    {"Work", Work},
    {"Whisper", Whisper},
    {"Todo", Todo},
    {"Circular", Circular},
    {"Board", Board},
}};
constexpr std::array<const char *, 3> kStateSuffix = {".png", "(in).png", "(put).png"};

QString NameOf(const char *stem, int state)
{
    // For example "mail" with kLit gives "mail(in).png".
    return QLatin1String(stem) + QLatin1String(kStateSuffix[size_t(state)]);
}

bool AddTabMenuArt()
{
    for (const CKind &kind : kKinds)
        for (int state = kRest; state <= kPressed; ++state)
            AddSkinArt({kFolder, NameOf(kind.stem, state), kIconSize,
                        [glyph = kind.glyph, state](QPainter &dc) { DrawKind(dc, glyph, State(state)); }});
    // As large as an icon, so the badge's position is part of the picture and both can be laid at
    // the same origin.
    AddSkinArt({kFolder, "count.png", kIconSize, DrawBadge});
    for (int state = kRest; state <= kPressed; ++state) {
        AddSkinArt({kFolder, NameOf("left", state), kScrollSize,
                    [state](QPainter &dc) { DrawScroll(dc, false, State(state)); }});
        AddSkinArt({kFolder, NameOf("right", state), kScrollSize,
                    [state](QPainter &dc) { DrawScroll(dc, true, State(state)); }});
    }
    return true;
}

// Exists for its initialiser alone; nothing else calls AddTabMenuArt, so this object file has to
// be linked in for the pictures to appear.
const bool kRegistered = AddTabMenuArt();

} // namespace

} // namespace skin
