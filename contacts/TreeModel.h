// The item model behind the organisation and favourites trees: one row per
// inserted node, in the tree control's own order. A row's address is the
// node's item handle; every handle is cleared when its row goes, so no node
// ever keeps a handle to a dead row.
#pragma once

#include "core/TreeCtrlItem.h"

#include <QAbstractItemModel>

#include <memory>
#include <vector>

namespace COM_CONTROL {

// One item of the control.
struct CTreeRow
{
    TreeCtrlItem *node = nullptr; // item data; not owned
    CTreeRow *parent = nullptr;   // null at the top level
    std::vector<std::unique_ptr<CTreeRow>> children;
    // Read through CTreeModel::Text: a group's caption owed since its counts
    // changed is written there, from its node, when first read.
    mutable QString text;
    mutable bool captionOwed = false;
    // Its place in the model's rows in the order they were made.
    quint32 made = 0;

    // Rows lie side by side in a slot pool, in the order they were made: a
    // tree of 100,000 rows is torn down and built again without the heap's
    // bookkeeping of as many small blocks.
    static void *operator new(std::size_t size);
    static void operator delete(void *memory, std::size_t size);
};

class CTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit CTreeModel(QObject *parent = nullptr);
    ~CTreeModel() override;

    // Inserts a row for the node under parentRow (null: top level) at
    // position (clamped; -1 appends) and stores the handle in the node.
    CTreeRow *InsertRow(TreeCtrlItem *node, const QString &text, CTreeRow *parentRow, int position);
    // Removes the row and its descendants, clearing their nodes' handles.
    void RemoveRow(CTreeRow *row);
    void RemoveAll();
    void SetText(CTreeRow *row, const QString &text);
    // The row's text: a caption owed is written first.
    static const QString &Text(const CTreeRow *row);
    // The group's row is to show "NAME (online/total)" of its node's name and
    // counts (TreeCtrlItem::m_nOnline, m_nTotal), and is repainted. The text
    // is written when first read: a presence answer that moves the counts of
    // thousands of groups writes the captions of the few the tree shows.
    void OweCaption(CTreeRow *row);
    // Tells the view the row needs repainting. Repaints asked for in one go
    // (a presence pass touches thousands of rows) reach the view as one
    // RowsRepainted once control returns to the event loop.
    void Repaint(CTreeRow *row);

    // Inserts and removals between these two signal one reset instead of
    // one change per row (building a whole tree at once).
    void BeginBatch();
    void EndBatch();
    bool InBatch() const { return m_nBatch > 0; }

    QModelIndex IndexOf(const CTreeRow *row) const;
    static CTreeRow *RowOf(const QModelIndex &index);
    int TopCount() const { return int(m_root.children.size()); }
    const CTreeRow &Root() const { return m_root; }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

signals:
    void RowsRepainted();

private:
    static int PositionOf(const CTreeRow *row);
    static void ClearHandles(CTreeRow *row);
    // Clears the handles of the row and its descendants and takes them out
    // of the rows made, ahead of their removal.
    void ForgetRows(CTreeRow *row);
    // Takes the nulls out of the rows made once there are many.
    void CloseUpMade();
    // Clears the handles of every row and frees them, in the order they were made.
    void FreeRows();

    CTreeRow m_root;
    // Every row of the model in the order it was made (null where one was
    // removed since): a removal of every row walks them as they lie in the
    // row pool, and their nodes as they lie in the node pool, where the
    // tree's order would take each user of a department from somewhere else.
    std::vector<CTreeRow *> m_arrMade;
    std::size_t m_nForgotten = 0; // the nulls among them
    int m_nBatch = 0;
    bool m_bRepaintPending = false;
};

} // namespace COM_CONTROL
