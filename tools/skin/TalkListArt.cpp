// Talk-list pictures (image/listtalkbox): the live-chat avatar, the unread
// mark laid over an avatar, the file-transfer and alarm-off state icons. The
// generic member picture (image/control/one.bmp) is drawn with the chat art.
#include "SkinArt.h"
#include "SkinPalette.h"
#include "SkinShapes.h"

#include <QPainterPath>

namespace skin {

namespace {

constexpr char kFolder[] = "listtalkbox";
constexpr QSize kAvatarSize(30, 30);
constexpr QSize kStateIcon(24, 23);
constexpr qreal kStroke = 1.8;

constexpr QRgb kLiveBack = 0xFF2F9E6E;  // visitor avatar disc
constexpr QRgb kUnreadDot = 0xFFE0474E; // new-message mark
constexpr QRgb kTransfer = 0xFF2F7CC0;  // file on its way
constexpr QRgb kAlarmOff = 0xFF8A96A3;  // silenced bell

// A visitor: a disc with a speech bubble.
void DrawLiveChat(QPainter &dc)
{
    dc.setPen(Qt::NoPen);
    dc.setBrush(Colour(kLiveBack));
    dc.drawEllipse(QRectF(0, 0, 30, 30));
    dc.setBrush(Colour(kOnColour));
    dc.drawRoundedRect(QRectF(7, 8, 16, 11), 3, 3);
    QPolygonF tail;
    tail << QPointF(10, 18) << QPointF(15, 18) << QPointF(9, 23);
    dc.drawPolygon(tail);
}

// A red dot at the avatar's top-right; the rest stays clear.
void DrawUnread(QPainter &dc)
{
    dc.setPen(QPen(Colour(kOnColour), 1.5));
    dc.setBrush(Colour(kUnreadDot));
    dc.drawEllipse(QRectF(19, 1, 10, 10));
}

// A page with an arrow to the right.
void DrawTransfer(QPainter &dc)
{
    DrawPlate(dc, QRectF(4, 3, 12, 16), 2, 0xFFFFFFFF, kTransfer);
    dc.setPen(GlyphPen(kTransfer, kStroke));
    dc.drawLine(QPointF(9, 11), QPointF(21, 11));
    dc.drawLine(QPointF(17, 7), QPointF(21, 11));
    dc.drawLine(QPointF(17, 15), QPointF(21, 11));
}

// A bell struck through.
void DrawAlarmOff(QPainter &dc)
{
    dc.setPen(Qt::NoPen);
    dc.setBrush(Colour(kAlarmOff));
    QPainterPath bell;
    bell.moveTo(5, 17);
    bell.cubicTo(7, 15, 7, 12, 7, 10);
    bell.cubicTo(7, 6, 9, 4, 12, 4);
    bell.cubicTo(15, 4, 17, 6, 17, 10);
    bell.cubicTo(17, 12, 17, 15, 19, 17);
    bell.closeSubpath();
    dc.drawPath(bell);
    dc.drawEllipse(QRectF(10, 17, 4, 4));
    dc.setPen(GlyphPen(0xFFFFFFFF, 3));
    dc.drawLine(QPointF(4, 4), QPointF(20, 20));
    dc.setPen(GlyphPen(kAlarmOff, kStroke));
    dc.drawLine(QPointF(4, 4), QPointF(20, 20));
}

bool AddTalkListArt()
{
    AddSkinArt({kFolder, "livecchat.png", kAvatarSize, DrawLiveChat});
    AddSkinArt({kFolder, "talk list-count.png", kAvatarSize, DrawUnread});
    AddSkinArt({kFolder, "filetran.png", kStateIcon, DrawTransfer});
    AddSkinArt({kFolder, "alarm-off-icon.png", kStateIcon, DrawAlarmOff});
    return true;
}

const bool kRegistered = AddTalkListArt();

} // namespace

} // namespace skin
