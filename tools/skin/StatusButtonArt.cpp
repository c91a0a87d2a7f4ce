// The presence-status button of the main panel (image/status): its two
// backgrounds and the large status icons drawn over them.
#include "SkinArt.h"
#include "SkinPalette.h"
#include "SkinShapes.h"

namespace skin {

namespace {

constexpr char kFolder[] = "status";
constexpr QSize kBackground(54, 52);
constexpr QSize kIcon(45, 39);
constexpr QRectF kPlate(1.5, 1.5, 51, 49);
constexpr qreal kPlateRadius = 8;
constexpr QPointF kDotCentre(22.5, 19.5);
constexpr qreal kDotRadius = 14;
constexpr qreal kRing = 2.5;

// The large icons, with the colours of the tree's small presence dots.
struct CStatusArt
{
    const char *name;
    QRgb fill;
};
constexpr CStatusArt kStatus[] = {
    {"ONLINE_L.png", 0xFF3DAE4F},  {"IDLE_L.png", 0xFFF0B429},  {"BUSY_L.png", 0xFFE0474E},
    {"MEETING_L.png", 0xFF8E5CC2}, {"MEAL_L.png", 0xFFF08C29},  {"PHONE_L.png", 0xFF2F7CC0},
    {"OUT_L.png", 0xFF7A8793},     {"PCOFF_L.png", 0xFF5B6570},
};

void DrawBackground(QPainter &dc, bool hover)
{
    DrawPlate(dc, kPlate, kPlateRadius, hover ? 0xFFE4F1FB : 0xFFF4F9FD, hover ? 0xFF8DBBE4 : 0xFFC9DCEB);
}

void DrawStatus(QPainter &dc, QRgb fill)
{
    dc.setPen(GlyphPen(0xFFFFFFFF, kRing));
    dc.setBrush(Colour(fill));
    dc.drawEllipse(kDotCentre, kDotRadius, kDotRadius);
    // A soft highlight keeps the large dot from looking flat.
    dc.setPen(Qt::NoPen);
    dc.setBrush(QColor(255, 255, 255, 70));
    dc.drawEllipse(QPointF(kDotCentre.x() - 4, kDotCentre.y() - 5), 6, 4);
}

bool AddStatusButtonArt()
{
    AddSkinArt({kFolder, "BACKGROUND_OFF.png", kBackground, [](QPainter &dc) { DrawBackground(dc, false); }});
    AddSkinArt({kFolder, "BACKGROUND_ON.png", kBackground, [](QPainter &dc) { DrawBackground(dc, true); }});
    for (const CStatusArt &art : kStatus) {
        const QRgb fill = art.fill;
        AddSkinArt({kFolder, art.name, kIcon, [fill](QPainter &dc) { DrawStatus(dc, fill); }});
    }
    return true;
}

const bool kRegistered = AddStatusButtonArt();

} // namespace

} // namespace skin
