// Page-tab pictures (image/tabwindows): the 90 x 27 selected tab, the other
// tabs (also stretched over the rest of the header) and the 16 x 16
// new-message mark.
#include "SkinArt.h"
#include "SkinPalette.h"
#include "SkinShapes.h"

#include <QPainterPath>

namespace skin {

namespace {

constexpr char kFolder[] = "tabwindows";
constexpr QSize kTabSize(90, 27);
constexpr QSize kMarkSize(16, 16);
constexpr qreal kTabRadius = 4;
constexpr qreal kAccentHeight = 2;
constexpr QRgb kTabEdge = 0xFFC9D3DC;
constexpr QRgb kIdleTop = 0xFFF1F4F7;
constexpr QRgb kIdleBottom = 0xFFE3E9EF;

void DrawSelectedTab(QPainter &dc)
{
    QPainterPath tab;
    tab.moveTo(0.5, kTabSize.height());
    tab.lineTo(0.5, kTabRadius + 0.5);
    tab.quadTo(0.5, 0.5, kTabRadius + 0.5, 0.5);
    tab.lineTo(kTabSize.width() - kTabRadius - 0.5, 0.5);
    tab.quadTo(kTabSize.width() - 0.5, 0.5, kTabSize.width() - 0.5, kTabRadius + 0.5);
    tab.lineTo(kTabSize.width() - 0.5, kTabSize.height());
    dc.setPen(QPen(Colour(kTabEdge), 1));
    dc.setBrush(Colour(kBoxFill));
    dc.drawPath(tab);
    dc.setPen(Qt::NoPen);
    dc.setBrush(Colour(kAccent));
    dc.drawRoundedRect(QRectF(1, 0, kTabSize.width() - 2, kAccentHeight + 1), 1, 1);
}

// Uniform along its width, so that stretching it over the header keeps it
// looking the same.
void DrawOtherTab(QPainter &dc)
{
    const QRectF all(QPointF(0, 0), QSizeF(kTabSize));
    FillVertical(dc, all, kIdleTop, kIdleBottom);
    dc.fillRect(QRectF(0, all.height() - 1, all.width(), 1), Colour(kTabEdge));
}

void DrawNewMark(QPainter &dc)
{
    DrawPlate(dc, QRectF(QPointF(0, 0), QSizeF(kMarkSize)).adjusted(1, 1, -1, -1), 7, kDanger, kOnColour);
    dc.setPen(Qt::NoPen);
    dc.setBrush(Colour(kOnColour));
    dc.drawEllipse(QPointF(8, 8), 2.5, 2.5);
}

bool AddTabWindowsArt()
{
    AddSkinArt({kFolder, "talk.png", kTabSize, DrawSelectedTab});
    AddSkinArt({kFolder, "join in.png", kTabSize, DrawOtherTab});
    AddSkinArt({kFolder, "New.png", kMarkSize, DrawNewMark});
    return true;
}

const bool kRegistered = AddTabWindowsArt();

} // namespace

} // namespace skin
