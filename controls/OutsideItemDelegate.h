// The item painter of a list whose texts come from outside (file names,
// member names, room titles): the style measures and elides only what the
// list's width can show of a text, never the whole of it.
#pragma once

#include <QStyledItemDelegate>

namespace COM_CONTROL {

class COutsideItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

} // namespace COM_CONTROL
