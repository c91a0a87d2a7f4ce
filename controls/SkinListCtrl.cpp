#include "controls/SkinListCtrl.h"

#include <QPainter>

namespace COM_CONTROL {

namespace {

constexpr QRgb kEvenRow = 0xFFF2F2F2;
constexpr QRgb kOddRow = 0xFFFFFFFF;

} // namespace

CSkinListCtrl::CSkinListCtrl(QWidget *parent) : QTreeWidget(parent), m_pHeader(new CSkinHeaderCtrl(this))
{
    // A flat report: no tree lines or expanders, the skinned header on top.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setHeader(m_pHeader);
}

QColor CSkinListCtrl::RowColour(int nRow)
{
    return QColor::fromRgba(nRow % 2 == 0 ? kEvenRow : kOddRow);
}

void CSkinListCtrl::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect row(0, option.rect.top(), viewport()->width(), option.rect.height());
    painter->fillRect(row, RowColour(index.row()));
    QTreeWidget::drawRow(painter, option, index);
}

} // namespace COM_CONTROL
