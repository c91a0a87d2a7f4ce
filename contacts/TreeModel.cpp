#include "contacts/TreeModel.h"

#include <algorithm>

namespace COM_CONTROL {

CTreeModel::CTreeModel(QObject *parent) : QAbstractItemModel(parent)
{}

CTreeModel::~CTreeModel()
{
    for (auto &row : m_root.children)
        ClearHandles(row.get());
}

int CTreeModel::PositionOf(const CTreeRow *row)
{
    const auto &siblings = row->parent->children;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == row)
            return int(i);
    return -1;
}

void CTreeModel::ClearHandles(CTreeRow *row)
{
    if (row->node && row->node->m_hItem == row)
        row->node->m_hItem = nullptr;
    for (auto &child : row->children)
        ClearHandles(child.get());
}

QModelIndex CTreeModel::IndexOf(const CTreeRow *row) const
{
    if (!row || row == &m_root)
        return {};
    return createIndex(PositionOf(row), 0, const_cast<CTreeRow *>(row));
}

CTreeRow *CTreeModel::RowOf(const QModelIndex &index)
{
    return index.isValid() ? static_cast<CTreeRow *>(index.internalPointer()) : nullptr;
}

CTreeRow *CTreeModel::InsertRow(TreeCtrlItem *node, const QString &text, CTreeRow *parentRow, int position)
{
    CTreeRow *under = parentRow ? parentRow : &m_root;
    const int count = int(under->children.size());
    if (position < 0 || position > count)
        position = count;
    auto row = std::make_unique<CTreeRow>();
    row->node = node;
    row->parent = under;
    row->text = text;
    CTreeRow *made = row.get();
    if (!InBatch())
        beginInsertRows(IndexOf(under), position, position);
    under->children.insert(under->children.begin() + position, std::move(row));
    if (!InBatch())
        endInsertRows();
    node->m_hItem = made;
    return made;
}

void CTreeModel::RemoveRow(CTreeRow *row)
{
    CTreeRow *under = row->parent;
    const int position = PositionOf(row);
    if (position < 0)
        return;
    ClearHandles(row);
    if (!InBatch())
        beginRemoveRows(IndexOf(under), position, position);
    under->children.erase(under->children.begin() + position);
    if (!InBatch())
        endRemoveRows();
}

void CTreeModel::RemoveAll()
{
    if (!InBatch())
        beginResetModel();
    for (auto &row : m_root.children)
        ClearHandles(row.get());
    m_root.children.clear();
    if (!InBatch())
        endResetModel();
}

void CTreeModel::SetText(CTreeRow *row, const QString &text)
{
    // Setting the same text again still repaints, as the presence walk expects.
    if (!row->text.isSharedWith(text))
        row->text = text;
    Repaint(row);
}

void CTreeModel::Repaint(CTreeRow *)
{
    if (InBatch() || m_bRepaintPending)
        return;
    m_bRepaintPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bRepaintPending = false;
            emit RowsRepainted();
        },
        Qt::QueuedConnection);
}

void CTreeModel::BeginBatch()
{
    if (m_nBatch++ == 0)
        beginResetModel();
}

void CTreeModel::EndBatch()
{
    if (m_nBatch > 0 && --m_nBatch == 0)
        endResetModel();
}

QModelIndex CTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const CTreeRow *under = parent.isValid() ? RowOf(parent) : &m_root;
    if (column != 0 || row < 0 || row >= int(under->children.size()))
        return {};
    return createIndex(row, 0, under->children[size_t(row)].get());
}

QModelIndex CTreeModel::parent(const QModelIndex &child) const
{
    const CTreeRow *row = RowOf(child);
    return row ? IndexOf(row->parent) : QModelIndex();
}

int CTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    const CTreeRow *under = parent.isValid() ? RowOf(parent) : &m_root;
    return int(under->children.size());
}

int CTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant CTreeModel::data(const QModelIndex &index, int role) const
{
    const CTreeRow *row = RowOf(index);
    if (row && role == Qt::DisplayRole)
        return row->text;
    return {};
}

} // namespace COM_CONTROL
