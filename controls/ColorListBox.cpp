/*
 * Lists named colours, each row drawn by a delegate of its own. AddColor stores the colour in the
 * item under kColorRole; the delegate reads it from there when painting, and GetItemColor when
 * asked for it.
 */
#include "controls/ColorListBox.h"

#include "controls/ControlTexts.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace COM_CONTROL {

namespace {

constexpr QRgb kSelected = 0xFF3399FF;
constexpr QRgb kNormal = 0xFFFFFFFF;
constexpr QRect kSwatch(4, 2, 16, 16); // top relative to the item's top
constexpr int kTextLeft = 20;
constexpr int kTextPoints = 8;

class CColorItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return QSize(option.rect.width(), CColorListBox::kItemHeight);
    }

    // Every part of the item is drawn every time, whatever changed.
    void paint(QPainter *dc, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect item = option.rect;
        const auto *view = qobject_cast<const QAbstractScrollArea *>(option.widget);
        // The background covers the visible width of the list, not just the item's own rectangle;
        // without a view the item's width is used.
        const int clientWidth = view ? view->viewport()->width() : item.width();
        const bool selected = option.state & QStyle::State_Selected;
        dc->save();
        dc->fillRect(QRect(item.left(), item.top(), clientWidth, CColorListBox::kItemHeight),
                     QColor::fromRgba(selected ? kSelected : kNormal));
        QColor colour = index.data(CColorListBox::kColorRole).value<QColor>();
        // Swatches are drawn opaque, whatever alpha the stored colour has.
        colour.setAlpha(255);
        // An item at y = 40 has its swatch at y = 42 to 57, two pixels clear of either edge.
        dc->fillRect(kSwatch.translated(0, item.top()), colour);
        QFont font(GetControlFontFace());
        font.setPointSize(kTextPoints);
        dc->setFont(font);
        dc->setPen(selected ? Qt::white : Qt::black);
        dc->drawText(QRect(kTextLeft, item.top(), item.right() + 1, CColorListBox::kItemHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, index.data(Qt::DisplayRole).toString());
        dc->restore();
    }
};

} // namespace

CColorListBox::CColorListBox(QWidget *pParent) : QListWidget(pParent)
{
    // The view does not own its delegate; the parent passed here deletes it.
    setItemDelegate(new CColorItemDelegate(this));
    // Holds because sizeHint gives each row the same height.
    setUniformItemSizes(true);
}

int CColorListBox::AddColor(const QString &name, const QColor &colour)
{
    // Constructing the item with the list as parent appends it, so its row is known at once.
    auto *item = new QListWidgetItem(name, this);
    item->setData(kColorRole, colour);
    return row(item);
}

QColor CColorListBox::GetItemColor(int row) const
{
    const QListWidgetItem *found = item(row);
    // A row out of range gives an invalid QColor.
    return found ? found->data(kColorRole).value<QColor>() : QColor();
}

} // namespace COM_CONTROL
