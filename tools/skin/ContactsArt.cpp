// Tree pictures (image/status): the presence dots of users, the mobile and
// holiday marks drawn over or beside them, and the department, user-folder
// and favourites folders open and closed.
#include "SkinArt.h"
#include "SkinPalette.h"
#include "SkinShapes.h"

#include <cmath>

namespace skin {

namespace {

constexpr char kFolder[] = "status";
constexpr QSize kUserIcon(22, 19);
constexpr QSize kFolderIcon(22, 15);
constexpr QSize kHolidayIcon(16, 16);
// The exact middle of the 22 x 19 user icon; it has to follow any change of kUserIcon.
constexpr QPointF kDotCentre(11, 9.5);
constexpr qreal kDotRadius = 6;
constexpr qreal kStroke = 1.6;

// Presence colours, one per status code 0..8.
struct CPresenceArt
{
    const char *name;
    QRgb fill;
};
constexpr CPresenceArt kPresence[] = {
    {"LOGOUT_S.png", 0xFFB4BCC4}, {"ONLINE_S.png", 0xFF3DAE4F},  {"IDLE_S.png", 0xFFF0B429},
    {"BUSY_S.png", 0xFFE0474E},   {"MEETING_S.png", 0xFF8E5CC2}, {"MEAL_S.png", 0xFFF08C29},
    {"PHONE_S.png", 0xFF2F7CC0},  {"OUT_S.png", 0xFF7A8793},     {"PCOFF_S.png", 0xFF5B6570},
};
constexpr QRgb kFolderBack = 0xFFE3B74F;
constexpr QRgb kFolderFront = 0xFFF4CF6E;
constexpr QRgb kUserFolderBack = 0xFF5E9BD1;
constexpr QRgb kUserFolderFront = 0xFF8DBBE4;
constexpr QRgb kStar = 0xFFF0B429;
constexpr QRgb kHoliday = 0xFF3DAE4F;

// The disc covers x 5 to 17 and y 3.5 to 15.5 of the icon, with a white ring along its edge.
void DrawPresence(QPainter &dc, QRgb fill)
{
    dc.setPen(GlyphPen(0xFFFFFFFF, 1.2));
    dc.setBrush(Colour(fill));
    dc.drawEllipse(kDotCentre, kDotRadius, kDotRadius);
}

// Uses the same canvas size as the presence dots, so both line up when drawn at one position. The
// phone fills the lower right, x 13 to 20, and there overlaps the dot, which ends at x 17.
void DrawMobile(QPainter &dc)
{
    const QRectF phone(13, 8, 7, 10.5);
    DrawPlate(dc, phone, 1.5, 0xFF46535F, 0xFFFFFFFF);
    // The screen leaves 1.3 of the case at either side and a wider 2.5 below it.
    dc.fillRect(QRectF(14.3, 9.5, 4.4, 6.5), Colour(0xFFDCEAF7));
}

// Paints from back to front: tab, body, then the front panel over them. Closed, the panel starts
// at y 5 and leaves a strip of the back visible above it. Open, it becomes a slanted sheet that
// starts lower, at y 6, and leans out to x 21, past the body's right edge at 19.
void DrawFolder(QPainter &dc, QRgb back, QRgb front, bool open)
{
    dc.setPen(Qt::NoPen);
    dc.setBrush(Colour(back));
    dc.drawRoundedRect(QRectF(3, 1.5, 7, 4), 1, 1);
    dc.drawRoundedRect(QRectF(3, 3, 16, 11), 1.5, 1.5);
    dc.setBrush(Colour(front));
    if (open) {
        QPolygonF lid;
        lid << QPointF(5, 6) << QPointF(21, 6) << QPointF(18.5, 14) << QPointF(3, 14);
        dc.drawPolygon(lid);
    } else {
        dc.drawRoundedRect(QRectF(3, 5, 16, 9), 1.5, 1.5);
    }
}

void DrawFavourites(QPainter &dc)
{
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        // Even points are the tips and odd ones the notches, 36 degrees apart. The start at -90
        // degrees points up because y grows downwards: point 0 is 11,1 and point 5, the bottom
        // notch, is 11,10.6.
        const qreal radius = i % 2 ? 2.8 : 6.8;
        const qreal angle = M_PI / 5 * i - M_PI / 2;
        star << QPointF(11 + radius * std::cos(angle), 7.8 + radius * std::sin(angle));
    }
    dc.setPen(GlyphPen(0xFFB7862A, 1));
    dc.setBrush(Colour(kStar));
    dc.drawPolygon(star);
}

void DrawHoliday(QPainter &dc)
{
    DrawPlate(dc, QRectF(1.5, 2.5, 13, 12), 2, 0xFFFFFFFF, kHoliday);
    // The band covers the top 3.5 of the plate and so must come after it; the tick below stays
    // within the white part.
    dc.fillRect(QRectF(1.5, 2.5, 13, 3.5), Colour(kHoliday));
    dc.setPen(GlyphPen(kHoliday, kStroke));
    dc.drawLine(QPointF(5, 10), QPointF(7, 12));
    dc.drawLine(QPointF(7, 12), QPointF(11.5, 7.5));
}

bool AddContactsArt()
{
    for (const CPresenceArt &art : kPresence) {
        // The lambda gets its own copy of the colour, so it does not depend on the loop variables.
        const QRgb fill = art.fill;
        AddSkinArt({kFolder, art.name, kUserIcon, [fill](QPainter &dc) { DrawPresence(dc, fill); }});
    }
    AddSkinArt({kFolder, "MOBILE_S.png", kUserIcon, DrawMobile});
    AddSkinArt({kFolder, "holiday_s.png", kHolidayIcon, DrawHoliday});
    AddSkinArt({kFolder, "favorites.png", kFolderIcon, DrawFavourites});
    // In both folder families the name ending in -1 is the open folder and -2 the closed one.
    AddSkinArt(
        {kFolder, "folder-1.png", kFolderIcon, [](QPainter &dc) { DrawFolder(dc, kFolderBack, kFolderFront, true); }});
    AddSkinArt(
        {kFolder, "folder-2.png", kFolderIcon, [](QPainter &dc) { DrawFolder(dc, kFolderBack, kFolderFront, false); }});
    AddSkinArt({kFolder, "userfolder-1.png", kFolderIcon,
                [](QPainter &dc) { DrawFolder(dc, kUserFolderBack, kUserFolderFront, true); }});
    AddSkinArt({kFolder, "userfolder-2.png", kFolderIcon,
                [](QPainter &dc) { DrawFolder(dc, kUserFolderBack, kUserFolderFront, false); }});
    return true;
}

// Calling the function here registers the pictures during static initialisation. It returns true
// only so that there is a value to initialise with.
const bool kRegistered = AddContactsArt();

} // namespace

} // namespace skin
