/*
 * Fills a list widget with guests and paints each row through its own delegate, without the widget
 * style. AddGuest stores the name under kNameRole, and that role is the only text the delegate
 * reads when it paints.
 */
#include "controls/GuestUserList.h"

#include "controls/ControlTexts.h"
#include "controls/OutsideText.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace COM_CONTROL {

namespace {

constexpr QRgb kSelected = 0xFF3399FF;
constexpr QRgb kNormal = 0xFFFFFFFF;
constexpr QRgb kText = 0xFF414141;
constexpr QPoint kTextAt(10, 2); // from the item's top-left corner
constexpr int kTextPoints = 11;

class CGuestItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return QSize(option.rect.width(), CGuestUserList::kItemHeight);
    }

    void paint(QPainter *dc, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!index.isValid())
            return;
        const QRect item = option.rect;
        // The painter is shared with the other rows, so the font and pen set here must be undone
        // by restore().
        dc->save();
        dc->fillRect(item, QColor::fromRgba(option.state & QStyle::State_Selected ? kSelected : kNormal));
        QFont font(GetControlFontFace());
        font.setPointSize(kTextPoints);
        dc->setFont(font);
        dc->setPen(QColor::fromRgba(kText));
        dc->drawText(QRect(item.topLeft() + kTextAt, item.bottomRight()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     ShowableText(index.data(CGuestUserList::kNameRole).toString(), item.width()));
        dc->restore();
    }
};

} // namespace

CGuestUserList::CGuestUserList(QWidget *pParent) : QListWidget(pParent)
{
    // The list is the delegate's parent because a view does not take ownership of its delegate.
    setItemDelegate(new CGuestItemDelegate(this));
    // Lets the view measure one row for all; this holds while sizeHint gives the same height for
    // every index.
    setUniformItemSizes(true);
}

int CGuestUserList::AddGuest(const QString &name)
{
    auto *item = new QListWidgetItem(name, this);
    item->setData(kNameRole, name);
    return row(item);
}

} // namespace COM_CONTROL
