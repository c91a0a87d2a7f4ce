/*
 * Paints a row of equally wide text cells between two end caps, with the selected cell in its own
 * picture, and reports left presses through SelectChange. The items and the selected index are the
 * whole state; paintEvent draws the strip from them each time.
 */
#include "controls/SelectButton.h"

#include "controls/ControlTexts.h"
#include "controls/SkinImage.h"

#include <QMouseEvent>
#include <QPainter>

namespace COM_CONTROL {

namespace {

constexpr int kTextPoints = 8;
constexpr QRgb kTextColour = 0xFF000000;

} // namespace

CSelectButton::CSelectButton(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::TabFocus);
}

void CSelectButton::AddItem(const QString &text)
{
    m_arrItems.append(ITEM{text});
}

int CSelectButton::StripWidth(int cells)
{
    // Lines stand only between cells: three cells take two lines, and no cells take none rather
    // than -1, leaving just the two caps. paintEvent advances x by the same sums.
    return 2 * kCapWidth + cells * kCellWidth + (cells > 0 ? cells - 1 : 0) * kLineWidth;
}

int CSelectButton::IndexAt(int x)
{
    return x / kCellWidth;
}

QPixmap CSelectButton::Picture(const char *name) const
{
    // The current pixel ratio is passed on each call, so a repaint on another screen asks for
    // pictures to suit it.
    return LoadSkinPixmap(m_ResourcePath.GetImagePath(kControlCategory, QLatin1String(name)), devicePixelRatioF());
}

// A missing picture leaves its place empty; the texts are drawn all the same.
void CSelectButton::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    const auto draw = [&dc](const QPixmap &picture, int x, int width) {
        if (!picture.isNull())
            dc.drawPixmap(QRect(x, 0, width, kCellHeight), picture);
    };
    const QPixmap on = Picture("month-M-on.png");
    const QPixmap off = Picture("month-M-off.png");
    const QPixmap line = Picture("month-line-1.png");
    draw(Picture("month-L-off.png"), 0, kCapWidth);

    QFont font(GetControlFontFace());
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(kTextPoints);
    dc.setFont(font);
    dc.setPen(QColor::fromRgba(kTextColour));
    int x = kCapWidth;
    for (int i = 0; i < m_arrItems.size(); ++i) {
        draw(i == m_nSelected ? on : off, x, kCellWidth);
        // Drawn after the cell's picture, which would otherwise cover the text.
        dc.drawText(QRect(x, 0, kCellWidth, kCellHeight), Qt::AlignLeft | Qt::AlignVCenter, m_arrItems[i].strText);
        x += kCellWidth;
        if (i + 1 < m_arrItems.size()) {
            draw(line, x, kLineWidth);
            x += kLineWidth;
        }
    }
    draw(Picture("month-R-off.png"), x, kCapWidth);
}

void CSelectButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_nSelected = IndexAt(event->position().toPoint().x());
    // The new index is stored before the signal goes out, so a slot already finds the changed
    // state. Pressing the selected cell again emits too.
    update();
    emit SelectChange(m_nSelected);
}

} // namespace COM_CONTROL
