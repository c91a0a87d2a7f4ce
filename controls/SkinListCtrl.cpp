/*
 * Row shading is painted beneath the items by drawRow, while row height comes from the installed
 * delegate. SetOwnerDrawFixed swaps between a delegate that keeps the normal height and one that
 * answers with the fixed measured height.
 */
#include "controls/SkinListCtrl.h"

#include "controls/OutsideItemDelegate.h"
#include "core/DebugTrace.h"

#include <QPainter>

namespace COM_CONTROL {

namespace {

constexpr QRgb kEvenRow = 0xFFF2F2F2;
constexpr QRgb kOddRow = 0xFFFFFFFF;

// Rows of an owner-drawn list: as high as the measure request says.
class CMeasuredRows : public COutsideItemDelegate
{
public:
    using COutsideItemDelegate::COutsideItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = COutsideItemDelegate::sizeHint(option, index);
        int height = size.height();
        CSkinListCtrl::OnMeasureItem(height);
        return QSize(size.width(), height);
    }
};

} // namespace

CSkinListCtrl::CSkinListCtrl(QWidget *parent) : QTreeWidget(parent), m_pHeader(new CSkinHeaderCtrl(this))
{
    // A flat report: no tree lines or expanders, the skinned header on top.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // The view measures one row and applies its height to all, so a delegate's height must not
    // vary by row.
    setUniformRowHeights(true);
    setHeader(m_pHeader);
    QAbstractItemDelegate *standard = itemDelegate();
    setItemDelegate(new COutsideItemDelegate(this));
    // The view does not take ownership of a delegate set on it, so the replaced one is deleted
    // here, once the new one is in place.
    delete standard;
}

QColor CSkinListCtrl::RowColour(int nRow)
{
    return QColor::fromRgba(nRow % 2 == 0 ? kEvenRow : kOddRow);
}

void CSkinListCtrl::SetOwnerDrawFixed(bool ownerDraw)
{
    if (ownerDraw == m_bOwnerDrawFixed)
        return;
    m_bOwnerDrawFixed = ownerDraw;
    QAbstractItemDelegate *old = itemDelegate();
    setItemDelegate(ownerDraw ? new CMeasuredRows(this) : new COutsideItemDelegate(this));
    delete old;
}

void CSkinListCtrl::paintEvent(QPaintEvent *event)
{
    DebugTrace(QStringLiteral("CDRF_NOTIFYITEMDRAW"));
    QTreeWidget::paintEvent(event);
}

void CSkinListCtrl::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The rectangle spans the whole viewport from x 0, so the shade also covers the space past the
    // last column. Filled after the base call, it would hide the text.
    const QRect row(0, option.rect.top(), viewport()->width(), option.rect.height());
    painter->fillRect(row, RowColour(index.row()));
    QTreeWidget::drawRow(painter, option, index);
}

} // namespace COM_CONTROL
