// The slide-in notice (image/control): a rounded card with a title strip
// carrying the product's mark. Pure black around the card is what the
// notice leaves see-through, so the card itself never uses it.
#include "SkinArt.h"
#include "SkinPalette.h"
#include "SkinShapes.h"

#include <QFont>
#include <QPainterPath>

namespace skin {

namespace {

constexpr char kFolder[] = "control";
constexpr char kFace[] = "DejaVu Sans";
constexpr QSize kCardSize(243, 86);
constexpr QRectF kCard(0.5, 0.5, 242, 85);
constexpr qreal kCardRadius = 6;
constexpr qreal kStripHeight = 25; // the notice's title strip
constexpr QRectF kMarkRect(7, 4, 20, 17);
constexpr QRectF kWordRect(31, 3, 66, 19);
constexpr int kWordPixels = 11;
constexpr char kWord[] = "Kestrun";
constexpr QRgb kCardTop = 0xFFFDFEFF;
constexpr QRgb kCardBottom = 0xFFE9F1F9;
constexpr QRgb kStripTopColour = 0xFFE4EFFA;
constexpr QRgb kStripBottomColour = 0xFFCFE1F3;

void DrawCard(QPainter &dc)
{
    dc.fillRect(QRectF(QPointF(0, 0), QSizeF(kCardSize)), Qt::black);
    QPainterPath card;
    card.addRoundedRect(kCard, kCardRadius, kCardRadius);
    dc.save();
    dc.setClipPath(card);
    FillVertical(dc, kCard, kCardTop, kCardBottom);
    FillVertical(dc, QRectF(0, 0, kCardSize.width(), kStripHeight), kStripTopColour, kStripBottomColour);
    dc.setPen(QPen(Colour(kStripEdge), 1));
    dc.drawLine(QPointF(0, kStripHeight - 0.5), QPointF(kCardSize.width(), kStripHeight - 0.5));
    dc.restore();
    DrawPlate(dc, kCard, kCardRadius, 0, kPlateEdge);

    const QRectF bounds = BubbleMarkBounds();
    dc.save();
    dc.translate(kMarkRect.topLeft());
    dc.scale(kMarkRect.width() / bounds.width(), kMarkRect.height() / bounds.height());
    dc.translate(-bounds.topLeft());
    DrawBubbleMark(dc);
    dc.restore();

    QFont font(QString::fromLatin1(kFace));
    font.setPixelSize(kWordPixels);
    font.setBold(true);
    dc.setFont(font);
    dc.setPen(Colour(kAccentDeep));
    dc.drawText(kWordRect, Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(kWord));
}

const bool kRegistered = AddSkinArt({kFolder, "taskbarnotifier.bmp", kCardSize, DrawCard});

} // namespace

} // namespace skin
