#include "controls/SkinHeaderCtrl.h"

#include "controls/ControlTexts.h"
#include "controls/SkinImage.h"

#include <QPainter>

namespace COM_CONTROL {

namespace {

constexpr int kEdgeWidth = 1; // the left and right edge pictures
constexpr int kTextLeft = 3;  // caption offset inside its column
constexpr int kTextTop = 5;
constexpr int kTextPoints = 8;
constexpr QRgb kTextColour = 0xFF414141;
constexpr int kMaxTextLength = 255; // characters of a caption that are read

} // namespace

CSkinHeaderCtrl::CSkinHeaderCtrl(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{}

// Pictures come from the skin cache, not from disk on every paint.
QPixmap CSkinHeaderCtrl::Picture(const char *name) const
{
    return LoadSkinPixmap(m_ResourcePath.GetImagePath(kControlCategory, QLatin1String(name)), devicePixelRatioF());
}

void CSkinHeaderCtrl::paintEvent(QPaintEvent *)
{
    QPainter dc(viewport());
    const QPixmap face = Picture("Column-2.png");
    if (!face.isNull())
        dc.drawPixmap(viewport()->rect(), face);
    for (int logical = 0; logical < count(); ++logical) {
        if (isSectionHidden(logical))
            continue;
        const QRect item(sectionViewportPosition(logical), 0, sectionSize(logical), viewport()->height());
        const QString text =
            model() ? model()->headerData(logical, orientation(), Qt::DisplayRole).toString() : QString();
        PaintItem(dc, item, text.left(kMaxTextLength));
    }
}

// The item's alignment is not used: every caption starts at the same offset,
// on one line, unclipped.
void CSkinHeaderCtrl::PaintItem(QPainter &dc, const QRect &item, const QString &text)
{
    const QPixmap left = Picture("Column-1.png");
    const QPixmap face = Picture("Column-2.png");
    const QPixmap right = Picture("Column-3.png");
    if (!left.isNull())
        dc.drawPixmap(QRect(item.left(), item.top(), kEdgeWidth, item.height()), left);
    if (!face.isNull())
        dc.drawPixmap(QRect(item.left() + kEdgeWidth, item.top(), item.width() - 2 * kEdgeWidth, item.height()), face);
    if (!right.isNull())
        dc.drawPixmap(QRect(item.right() + 1 - kEdgeWidth, item.top(), kEdgeWidth, item.height()), right);

    QFont font(GetControlFontFace());
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(kTextPoints);
    dc.setFont(font);
    dc.setPen(QColor::fromRgba(kTextColour));
    dc.drawText(QPoint(item.left() + kTextLeft, item.top() + kTextTop + QFontMetrics(font).ascent()), text);
}

} // namespace COM_CONTROL
