// Transcript pictures (image/chatview): the nine tiles of the own and the
// received message bubble, the send-state icons; (image/control): the ten
// frames of the loading picture and the generic photo of a user.
//
// The bubble tiles are windows onto one large rounded plate: every tile is
// the plate drawn with an offset, so corners, edges and the centre meet
// seamlessly however the transcript stretches them. The transcript places the
// corners 4 px outside the body; the own bubble's tail is at its bottom right,
// the received one's at its bottom left.
#include "SkinArt.h"
#include "SkinPalette.h"
#include "SkinShapes.h"

#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace skin {

namespace {

constexpr char kChatFolder[] = "chatview";
constexpr char kControlFolder[] = "control";

// Bubble colours: the own bubble a light accent blue, the received one a cool grey.
constexpr QRgb kOwnFill = 0xFFDCEBFA;
constexpr QRgb kOwnEdge = 0xFF9DBEDF;
constexpr QRgb kReceivedFill = 0xFFF1F3F6;
constexpr QRgb kReceivedEdge = 0xFFC3CCD6;

// The imaginary plate the tiles show parts of, and its corner radius.
constexpr qreal kPlateSide = 100;
constexpr qreal kBubbleRadius = 4;
// Drawn sizes of the tiles: corners, horizontal edges, vertical edges, centre.
constexpr QSize kCornerSize(12, 9);
constexpr QSize kRowEdgeSize(4, 9);
constexpr QSize kColumnEdgeSize(12, 4);
constexpr QSize kCentreSize(4, 4);
// Where the body's border falls inside the corner tiles.
constexpr qreal kLeftBorderAt = 4;       // left corners of both bubbles (top)
constexpr qreal kRightBorderEnd = 8;     // right corners: border column 7
constexpr qreal kTailedLeftBorderAt = 8; // received bottom-left corner, tail to its left
constexpr qreal kMiddle = 40;            // a window into the plate's straight middle

// Send-state icons and the loading picture.
constexpr QSize kIconSize(18, 18);
constexpr QSize kLoadSize(20, 20);
constexpr int kLoadFrames = 10;
constexpr int kLoadDots = 10;
constexpr qreal kLoadRadius = 7;
constexpr qreal kLoadDot = 1.6;
constexpr QRgb kLoadRest = 0xFFD3DDE7;
// The generic photo: a light plate with a head and shoulders.
constexpr QSize kPhotoSize(60, 60);
constexpr QRgb kPhotoBack = 0xFFE4EAF0;
constexpr QRgb kPhotoFigure = 0xFFA9B6C3;

struct CBubble
{
    QRgb fill;
    QRgb edge;
};
constexpr CBubble kOwn{kOwnFill, kOwnEdge};
constexpr CBubble kReceived{kReceivedFill, kReceivedEdge};

// The plate with its top-left corner at (dx, dy) of the tile.
void DrawPlateAt(QPainter &dc, const CBubble &bubble, qreal dx, qreal dy)
{
    DrawPlate(dc, QRectF(dx, dy, kPlateSide, kPlateSide), kBubbleRadius, bubble.fill, bubble.edge);
}

// A tail from the bottom corner of the body outwards: from the border at
// (borderX, top) to the tip, back along the bottom edge to inner.
void DrawTail(QPainter &dc, const CBubble &bubble, qreal borderX, qreal tipX, qreal innerX)
{
    const qreal bottom = kCornerSize.height() - 0.5;
    QPainterPath tail;
    tail.moveTo(borderX, 1);
    tail.quadTo(borderX, bottom - 1, tipX, bottom);
    tail.lineTo(innerX, bottom);
    tail.closeSubpath();
    dc.setPen(Qt::NoPen);
    dc.setBrush(Colour(bubble.fill));
    dc.drawPath(tail);
    QPainterPath outline;
    outline.moveTo(borderX, 1);
    outline.quadTo(borderX, bottom - 1, tipX, bottom);
    outline.lineTo(innerX, bottom);
    dc.setPen(QPen(Colour(bubble.edge), 1));
    dc.setBrush(Qt::NoBrush);
    dc.drawPath(outline);
}

void AddBubble(const char *const names[9], const CBubble &bubble, bool ownTail)
{
    const qreal bottom = kCornerSize.height() - kPlateSide;
    const qreal middle = -kMiddle;
    const qreal right = kRightBorderEnd - kPlateSide;
    const qreal rightEdge = kColumnEdgeSize.width() - kPlateSide;
    AddSkinArt(
        {kChatFolder, names[0], kCornerSize, [bubble](QPainter &dc) { DrawPlateAt(dc, bubble, kLeftBorderAt, 0); }});
    AddSkinArt(
        {kChatFolder, names[1], kRowEdgeSize, [bubble, middle](QPainter &dc) { DrawPlateAt(dc, bubble, middle, 0); }});
    AddSkinArt(
        {kChatFolder, names[2], kCornerSize, [bubble, right](QPainter &dc) { DrawPlateAt(dc, bubble, right, 0); }});
    AddSkinArt({kChatFolder, names[3], kColumnEdgeSize,
                [bubble, middle](QPainter &dc) { DrawPlateAt(dc, bubble, 0, middle); }});
    AddSkinArt({kChatFolder, names[4], kCentreSize,
                [bubble, middle](QPainter &dc) { DrawPlateAt(dc, bubble, middle, middle); }});
    AddSkinArt({kChatFolder, names[5], kColumnEdgeSize,
                [bubble, rightEdge, middle](QPainter &dc) { DrawPlateAt(dc, bubble, rightEdge, middle); }});
    if (ownTail) {
        AddSkinArt({kChatFolder, names[6], kCornerSize,
                    [bubble, bottom](QPainter &dc) { DrawPlateAt(dc, bubble, kLeftBorderAt, bottom); }});
    } else {
        AddSkinArt({kChatFolder, names[6], kCornerSize, [bubble, bottom](QPainter &dc) {
                        DrawPlateAt(dc, bubble, kTailedLeftBorderAt, bottom);
                        DrawTail(dc, bubble, kTailedLeftBorderAt + 0.5, 0.5, kCornerSize.width());
                    }});
    }
    AddSkinArt({kChatFolder, names[7], kRowEdgeSize,
                [bubble, middle, bottom](QPainter &dc) { DrawPlateAt(dc, bubble, middle, bottom); }});
    if (ownTail) {
        AddSkinArt({kChatFolder, names[8], kCornerSize, [bubble, right, bottom](QPainter &dc) {
                        DrawPlateAt(dc, bubble, right, bottom);
                        DrawTail(dc, bubble, kRightBorderEnd - 0.5, kCornerSize.width() - 0.5, 0);
                    }});
    } else {
        AddSkinArt({kChatFolder, names[8], kCornerSize,
                    [bubble, right, bottom](QPainter &dc) { DrawPlateAt(dc, bubble, right, bottom); }});
    }
}

// A round badge with a white glyph.
void DrawBadge(QPainter &dc, QRgb fill)
{
    dc.setPen(Qt::NoPen);
    dc.setBrush(Colour(fill));
    dc.drawEllipse(QRectF(1.5, 1.5, 15, 15));
}

void DrawSending(QPainter &dc)
{
    dc.setPen(QPen(Colour(kAccent), 1.6));
    dc.setBrush(Colour(kBoxFill));
    dc.drawEllipse(QRectF(2.5, 2.5, 13, 13));
    dc.setPen(GlyphPen(kAccent, 1.6));
    dc.drawLine(QPointF(9, 9), QPointF(9, 5.5));
    dc.drawLine(QPointF(9, 9), QPointF(11.8, 10.6));
}

void DrawCancel(QPainter &dc)
{
    DrawBadge(dc, kDanger);
    dc.setPen(GlyphPen(kOnColour, 1.8));
    dc.drawLine(QPointF(6.2, 6.2), QPointF(11.8, 11.8));
    dc.drawLine(QPointF(11.8, 6.2), QPointF(6.2, 11.8));
}

void DrawRetry(QPainter &dc)
{
    DrawBadge(dc, kAccent);
    dc.setPen(GlyphPen(kOnColour, 1.6));
    dc.setBrush(Qt::NoBrush);
    const QRectF arc(5, 5, 8, 8);
    dc.drawArc(arc, 60 * 16, 280 * 16);
    // Arrow head at the arc's start (upper right).
    const QPointF tip(12.6, 5.4);
    dc.drawLine(tip, QPointF(9.9, 5.0));
    dc.drawLine(tip, QPointF(12.9, 8.1));
}

void DrawLoadFrame(QPainter &dc, int frame)
{
    dc.setPen(Qt::NoPen);
    const QPointF centre(kLoadSize.width() / 2.0, kLoadSize.height() / 2.0);
    for (int dot = 0; dot < kLoadDots; ++dot) {
        // The lit dot walks clockwise; the two before it fade out behind it.
        const int behind = (frame - dot + kLoadDots) % kLoadDots;
        const QRgb colour = behind == 0 ? kAccent : behind == 1 ? kInkHover : behind == 2 ? kPlateHoverEdge : kLoadRest;
        const qreal angle = 2 * std::numbers::pi * dot / kLoadDots - std::numbers::pi / 2;
        const QPointF at = centre + QPointF(std::cos(angle), std::sin(angle)) * kLoadRadius;
        dc.setBrush(Colour(colour));
        dc.drawEllipse(at, kLoadDot, kLoadDot);
    }
}

void DrawPhoto(QPainter &dc)
{
    dc.fillRect(QRectF(QPointF(0, 0), QSizeF(kPhotoSize)), Colour(kPhotoBack));
    dc.setPen(Qt::NoPen);
    dc.setBrush(Colour(kPhotoFigure));
    dc.drawEllipse(QRectF(19, 10, 22, 22));
    dc.drawRoundedRect(QRectF(9, 36, 42, 34), 16, 16);
}

bool AddChatArt()
{
    static const char *const own[9] = {"corner1-1.png",    "middle- top .png",   "corner1-2.png",
                                       "middle- left.png", "middle.png",         "middle- right.png",
                                       "corner2-1.png",    "middle- lower .png", "corner2-2.png"};
    static const char *const received[9] = {"incorner1-1.png",   "inmiddle-top.png",   "incorner1-2.png",
                                            "inmiddle-left.png", "inmiddle.png",       "inmiddle-right.png",
                                            "incorner2-1.png",   "inmiddle-lower.png", "incorner2-2.png"};
    AddBubble(own, kOwn, true);
    AddBubble(received, kReceived, false);
    AddSkinArt({kChatFolder, "sending.png", kIconSize, DrawSending});
    AddSkinArt({kChatFolder, "cancle.png", kIconSize, DrawCancel});
    AddSkinArt({kChatFolder, "retry.png", kIconSize, DrawRetry});
    for (int frame = 0; frame < kLoadFrames; ++frame)
        AddSkinArt({kControlFolder, QStringLiteral("load-%1.png").arg(frame + 1), kLoadSize,
                    [frame](QPainter &dc) { DrawLoadFrame(dc, frame); }});
    AddSkinArt({kControlFolder, "one.bmp", kPhotoSize, DrawPhoto});
    return true;
}

const bool kRegistered = AddChatArt();

} // namespace

} // namespace skin
