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

    // The height the list answers a measure request with: it governs the rows
    // only of an owner-drawn list (one whose rows are all that high).
    static constexpr int kMeasuredItemHeight = 140;

    CSkinHeaderCtrl *GetHeaderCtrl() const { return m_pHeader; }
    // Owner-drawn rows take the measured height; report rows keep their own.
    void SetOwnerDrawFixed(bool ownerDraw);
    bool IsOwnerDrawFixed() const { return m_bOwnerDrawFixed; }
    // The measure request: the item height becomes 140.
    static void OnMeasureItem(int &itemHeight) { itemHeight = kMeasuredItemHeight; }
    // The background of a row: light grey for even rows, white for odd ones.
    static QColor RowColour(int nRow);

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Each paint of the rows starts with the custom-draw trace.
    void paintEvent(QPaintEvent *event) override;

private:
    CSkinHeaderCtrl *m_pHeader; // owned by the list
    bool m_bOwnerDrawFixed = false;
};

} // namespace COM_CONTROL
