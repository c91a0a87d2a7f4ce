#include "controls/OutsideItemDelegate.h"

#include "controls/OutsideText.h"

#include <QWidget>

#include <algorithm>

namespace COM_CONTROL {

void COutsideItemDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // A cell shows no more than its own width or, when the view measures a
    // text for a size, the view's.
    const int width = std::max(option->rect.width(), option->widget ? option->widget->width() : 0);
    option->text = ShowableText(option->text, width);
}

} // namespace COM_CONTROL
