// Paints one row of the organisation or favourites tree: the full-width
// background (grey in the multi-selection), the folder or presence icon with
// the holiday and mobile marks, and the 8-point caption.
#pragma once

#include <QStyledItemDelegate>

namespace COM_CONTROL {

class CSimpleTreeCtrl;

class CTreeItemPainter : public QStyledItemDelegate
{
public:
    // Left of the caption's text rectangle inside an item: room for the
    // holiday mark and the presence icon.
    static constexpr int kTextLeft = 50;

    explicit CTreeItemPainter(CSimpleTreeCtrl *tree);
    void SetRowHeight(int height) { m_nRowHeight = height; }

    // The status picture of a user by its PC code and status; empty for none.
    static QString UserIconName(const QString &pcDevice, int status);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    // The caption the view measures is what the tree's width can show of it.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    // Every picture a row may show, loaded at the first paint: a presence
    // change later paints from memory, never from the disk.
    void LoadPictures(QPainter *painter) const;

    CSimpleTreeCtrl *m_pTree;
    int m_nRowHeight = 0;
    mutable qreal m_dLoadedRatio = 0; // the device ratio the pictures were loaded for
};

} // namespace COM_CONTROL
