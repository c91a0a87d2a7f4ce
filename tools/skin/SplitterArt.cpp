// Chat splitter pictures (image/splitterview): the 8-pixel bar between the
// transcript and the editor, its two ends and the grip in its middle.
#include "SkinArt.h"
#include "SkinPalette.h"
#include "SkinShapes.h"

namespace skin {

namespace {

constexpr char kFolder[] = "splitterview";
constexpr QSize kEndSize(17, 8);
constexpr QSize kMiddleSize(8, 8); // stretched along the bar
constexpr QSize kCentreSize(143, 8);
constexpr QRgb kBarTop = 0xFFF3F8FC;
constexpr QRgb kBarBottom = 0xFFE4EEF7;
constexpr QRgb kGripDot = 0xFF8DA2B6;
constexpr int kGripDots = 7;
constexpr qreal kGripSpacing = 5;
constexpr qreal kGripRadius = 1.1;

void DrawBar(QPainter &dc, QSize size)
{
    FillVertical(dc, QRectF(QPointF(0, 0), QSizeF(size)), kBarTop, kBarBottom);
}

// The grip: a short row of dots on the bar, so the bar reads as draggable.
void DrawGrip(QPainter &dc)
{
    DrawBar(dc, kCentreSize);
    dc.setPen(Qt::NoPen);
    dc.setBrush(Colour(kGripDot));
    const qreal firstX = kCentreSize.width() / 2.0 - kGripSpacing * (kGripDots - 1) / 2;
    for (int i = 0; i < kGripDots; ++i)
        dc.drawEllipse(QPointF(firstX + i * kGripSpacing, kCentreSize.height() / 2.0), kGripRadius, kGripRadius);
}

bool AddSplitterArt()
{
    AddSkinArt({kFolder, "chat-middle-left.png", kEndSize, [](QPainter &dc) { DrawBar(dc, kEndSize); }});
    AddSkinArt({kFolder, "chat-middle.png", kMiddleSize, [](QPainter &dc) { DrawBar(dc, kMiddleSize); }});
    AddSkinArt({kFolder, "chat-middle-right.png", kEndSize, [](QPainter &dc) { DrawBar(dc, kEndSize); }});
    AddSkinArt({kFolder, "chat-center.png", kCentreSize, DrawGrip});
    return true;
}

const bool kRegistered = AddSplitterArt();

} // namespace

} // namespace skin
