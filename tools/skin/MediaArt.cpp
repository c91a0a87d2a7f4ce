// The call window (image/voice_noti) and the capture window with its
// selection frame (image/captureview): round answer and hang-up buttons, the
// call backdrop and the generic person, and small glyph buttons.
#include "SkinArt.h"
#include "SkinPalette.h"
#include "SkinShapes.h"

#include <QPainterPath>

namespace skin {

namespace {

constexpr char kCallFolder[] = "voice_noti";
constexpr char kCaptureFolder[] = "captureview";
// Sizes are in logical pixels. At density 2 the renderer doubles both sides, so this backdrop
// becomes a 600 x 600 image while the drawing code keeps using 300.
constexpr QSize kCallSize(300, 300);
constexpr QSize kPersonSize(106, 168);
constexpr QSize kCallButtonSize(69, 32);
constexpr QSize kToolSize(45, 26);
constexpr QSize kFrameButtonSize(58, 32);
constexpr QSize kCursorSize(32, 32);
constexpr QPointF kPencilTip(3, 12); // where the drawing view records its points
constexpr QRgb kPencilWood = 0xFFF2C14E;
constexpr QRgb kPencilInk = 0xFF202020;
constexpr QRgb kCallTop = 0xFF2B5F8E;
constexpr QRgb kCallBottom = 0xFF12324F;
constexpr QRgb kPersonBack = 0xFFD7E3EE;
constexpr QRgb kPersonInk = 0xFF8CA3B8;
constexpr QRgb kAnswer = 0xFF2FA65A;
constexpr QRgb kAnswerDeep = 0xFF23824A;
constexpr QRgb kHangUp = 0xFFE0474E;

void DrawCallBackground(QPainter &dc)
{
    FillVertical(dc, QRectF(QPointF(0, 0), QSizeF(kCallSize)), kCallTop, kCallBottom);
}

void DrawPerson(QPainter &dc)
{
    dc.fillRect(QRectF(QPointF(0, 0), QSizeF(kPersonSize)), Colour(kPersonBack));
    dc.setPen(Qt::NoPen);
    dc.setBrush(Colour(kPersonInk));
    // The head is centred across the picture, since 53 is half of 106, and covers y 32 to 84,
    // which leaves 12 pixels before the body starts at 96.
    dc.drawEllipse(QPointF(53, 58), 26, 26);
    QPainterPath body;
    // The body reaches y 186 in a picture 168 high, so its last 18 pixels are cut off. The lower
    // corners start to curve at y 150, so the figure narrows only slightly before the picture
    // ends.
    body.addRoundedRect(QRectF(13, 96, 80, 90), 36, 36);
    dc.drawPath(body);
}

// A pill with a handset glyph, lifted (answer) or laid down (hang up).
FnDraw CallButton(QRgb fill, bool hangUp)
{
    // The drawing runs later, when the picture is rendered, so the colour and the flag are
    // captured by value.
    return [fill, hangUp](QPainter &dc) {
        const QRectF pill(0.5, 0.5, kCallButtonSize.width() - 1, kCallButtonSize.height() - 1);
        DrawPlate(dc, pill, pill.height() / 2, fill, fill);
        dc.setPen(GlyphPen(kOnColour, 3));
        dc.save();
        // The origin moves to the middle of the pill so that the rotation turns the handset on the
        // spot.
        dc.translate(pill.center());
        dc.rotate(hangUp ? 135 : 0);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arc runs from 200 to 340 degrees, the bottom of the circle; turned 135 degrees clockwise
        // for hanging up, it covers 65 to 205, the upper left.
        dc.drawArc(QRectF(-9, -9, 18, 18), 200 * 16, 140 * 16);
        dc.restore();
    };
}

// A small plate with a glyph drawn by the function, in the state's colours.
FnDraw ToolButton(QSize size, int state, std::function<void(QPainter &, QRgb)> glyph)
{
    return [size, state, glyph](QPainter &dc) {
        // The three tables share one index: 0 at rest, 1 hovered, 2 pressed. AddToolSet lists its
        // file suffixes in the same order, so a change here must be made there too.
        const QRgb fills[] = {kPlateFill, kPlateHoverFill, kPlatePressFill};
        const QRgb edges[] = {kPlateEdge, kPlateHoverEdge, kPlatePressEdge};
        const QRgb inks[] = {kInk, kInkHover, kInkPressed};
        DrawPlate(dc, QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 4, fills[state], edges[state]);
        // Glyphs draw around (0, 0), so the origin moves to the centre, (22.5, 13) for a 45 x 26
        // button. It is not moved back, because each picture is rendered with a painter of its
        // own.
        dc.translate(size.width() / 2.0, size.height() / 2.0);
        glyph(dc, inks[state]);
    };
}

// The coordinates are offsets from the button's centre and do not scale with it: the 45 x 26 and
// 58 x 32 buttons get the same camera on a different plate.
void CameraGlyph(QPainter &dc, QRgb ink)
{
    dc.setPen(GlyphPen(ink, 1.6));
    dc.setBrush(Qt::NoBrush);
    dc.drawRoundedRect(QRectF(-9, -5, 18, 12), 2, 2);
    dc.drawEllipse(QPointF(0, 1), 3.5, 3.5);
    // The three strokes form the hump on the camera's top edge, starting and ending on y -5, where
    // the body begins.
    dc.drawLine(QPointF(-4, -5), QPointF(-2, -8));
    dc.drawLine(QPointF(-2, -8), QPointF(2, -8));
    dc.drawLine(QPointF(2, -8), QPointF(4, -5));
}

void DownloadGlyph(QPainter &dc, QRgb ink)
{
    dc.setPen(GlyphPen(ink, 1.8));
    dc.drawLine(QPointF(0, -8), QPointF(0, 3));
    // Both barbs end at (0, 3), the foot of the shaft, 4 pixels above the base line.
    dc.drawLine(QPointF(-5, -2), QPointF(0, 3));
    dc.drawLine(QPointF(5, -2), QPointF(0, 3));
    dc.drawLine(QPointF(-8, 7), QPointF(8, 7));
}

void ShareGlyph(QPainter &dc, QRgb ink)
{
    dc.setPen(GlyphPen(ink, 1.6));
    dc.setBrush(Qt::NoBrush);
    dc.drawRect(QRectF(-8, -6, 12, 13));
    // The arrow starts inside the box and crosses its upper right corner to (8, -8), so the box
    // has to stay unfilled and end short of x 8.
    dc.drawLine(QPointF(-1, 1), QPointF(8, -8));
    dc.drawLine(QPointF(3, -8), QPointF(8, -8));
    dc.drawLine(QPointF(8, -8), QPointF(8, -3));
}

void EraserGlyph(QPainter &dc, QRgb ink)
{
    dc.setPen(GlyphPen(ink, 1.6));
    dc.setBrush(Qt::NoBrush);
    // A negative angle turns anticlockwise, which lifts the right end. The band across the block
    // is drawn in the same turned coordinates, so it stays square to the long sides.
    dc.rotate(-35);
    dc.drawRoundedRect(QRectF(-9, -4, 18, 8), 2, 2);
    dc.drawLine(QPointF(-2, -4), QPointF(-2, 4));
}

void CrossGlyph(QPainter &dc, QRgb ink)
{
    dc.setPen(GlyphPen(ink, 2));
    dc.drawLine(QPointF(-5, -5), QPointF(5, 5));
    dc.drawLine(QPointF(5, -5), QPointF(-5, 5));
}

// The drawing view's cursor: a pencil pointing down-left, its tip at kPencilTip.
void DrawPencilCursor(QPainter &dc)
{
    dc.translate(kPencilTip);
    // After this turn the local x axis points up and to the right, so the pencil is built along it
    // from the tip at 0. Its far end, at 16.5, lands near (14.7, 0.3), at the picture's top edge,
    // so there is no room for a longer one.
    dc.rotate(-45);
    dc.setPen(QPen(Colour(kPencilInk), 1));
    QPainterPath point;
    point.moveTo(0, 0);
    point.lineTo(4, -2);
    point.lineTo(4, 2);
    point.closeSubpath();
    dc.setBrush(Colour(kPencilInk));
    dc.drawPath(point);
    dc.setBrush(Colour(kPencilWood));
    // The shaft covers 4 to 14 and the end piece 14 to 16.5; each part starts where the previous
    // one stops, so a change in one length moves the next.
    dc.drawRect(QRectF(4, -2, 10, 4));
    dc.setBrush(Colour(kHangUp));
    dc.drawRect(QRectF(14, -2, 2.5, 4));
}

// Registers one button in its three states. The stem "capture" gives capture-off.png,
// capture-cursor.png and capture-in.png for states 0, 1 and 2.
bool AddToolSet(const char *folder, const QString &stem, QSize size, std::function<void(QPainter &, QRgb)> glyph)
{
    const char *suffixes[] = {"-off.png", "-cursor.png", "-in.png"};
    for (int state = 0; state < 3; ++state)
        AddSkinArt({folder, stem + QLatin1String(suffixes[state]), size, ToolButton(size, state, glyph)});
    return true;
}

// The constant exists for its initialiser, which fills the catalogue during static initialisation,
// without a call from elsewhere.
const bool kRegistered = [] {
    AddSkinArt({kCallFolder, "noti_background.png", kCallSize, DrawCallBackground});
    AddSkinArt({kCallFolder, "one.png", kPersonSize, DrawPerson});
    AddSkinArt({kCallFolder, "open-out.png", kCallButtonSize, CallButton(kAnswer, false)});
    AddSkinArt({kCallFolder, "open-in.png", kCallButtonSize, CallButton(kAnswerDeep, false)});
    AddSkinArt({kCallFolder, "close-out.png", kCallButtonSize, CallButton(kHangUp, true)});
    AddSkinArt({kCallFolder, "close-in.png", kCallButtonSize, CallButton(kDangerDeep, true)});
    AddToolSet(kCaptureFolder, QStringLiteral("capture"), kToolSize, CameraGlyph);
    AddToolSet(kCaptureFolder, QStringLiteral("download"), kToolSize, DownloadGlyph);
    AddToolSet(kCaptureFolder, QStringLiteral("[save]capture"), kToolSize, ShareGlyph);
    AddToolSet(kCaptureFolder, QStringLiteral("clean"), kToolSize, EraserGlyph);
    // The stems are parts of file names that the client loads, so their spelling, "[s]cancle"
    // included, has to stay as it is.
    AddToolSet(kCaptureFolder, QStringLiteral("[s]capture"), kFrameButtonSize, CameraGlyph);
    AddToolSet(kCaptureFolder, QStringLiteral("[s]cancle"), kFrameButtonSize, CrossGlyph);
    AddSkinArt({kCaptureFolder, "cursor162.png", kCursorSize, DrawPencilCursor});
    return true;
}();

} // namespace

} // namespace skin
