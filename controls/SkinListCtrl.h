// The report list of the chat archive window: rows in alternating shades
// under the skinned column header.
#pragma once

#include "controls/SkinHeaderCtrl.h"

#include <QTreeWidget>

namespace COM_CONTROL {

class CSkinListCtrl : public QTreeWidget
{
    Q_OBJECT
public:
    explicit CSkinListCtrl(QWidget *parent = nullptr);

    CSkinHeaderCtrl *GetHeaderCtrl() const { return m_pHeader; }
    // The background of a row: light grey for even rows, white for odd ones.
    static QColor RowColour(int nRow);

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    CSkinHeaderCtrl *m_pHeader; // owned by the list
};

} // namespace COM_CONTROL
