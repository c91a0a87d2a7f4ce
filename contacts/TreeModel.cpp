#include "contacts/TreeModel.h"

#include "fast/SlotPool.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace COM_CONTROL {

namespace {

// Rows of one block of the row pool.
constexpr std::size_t kRowsPerBlock = 1024;
// Room a row makes for its children at its first: a department takes a dozen
// users or so, which would otherwise move its list four times as they come.
constexpr std::size_t kFirstChildrenRoom = 16;
// Removed rows the list of rows made keeps as nulls before it is closed up:
// at least this many, and more than it holds of live ones, so that closing
// it up costs little beside the removals that led to it.
constexpr std::size_t kForgottenBeforeCompact = 1024;

// Writes "NAME (online/total)" into text: in one allocation, where
// QString::arg parses its pattern twice, and in the room the text has when
// that is its own and large enough (the counts' digits rarely grow), so that
// captions written over and over neither allocate nor free.
void WriteCaption(QString &text, const QString &name, int online, int total)
{
    constexpr int kIntChars = std::numeric_limits<int>::digits10 + 2; // a sign and every digit
    char digits[2 * kIntChars + 4];
    char *end = digits;
    *end++ = ' ';
    *end++ = '(';
    char *const onlineAt = end;
    end = std::to_chars(end, end + kIntChars, online).ptr;
    const qsizetype onlineDigits = end - onlineAt;
    *end++ = '/';
    char *const totalAt = end;
    end = std::to_chars(end, end + kIntChars, total).ptr;
    const qsizetype totalDigits = end - totalAt;
    *end++ = ')';
    const QLatin1StringView counts(digits, end - digits);
    const qsizetype size = name.size() + counts.size();
    if (!text.isDetached() || text.capacity() < size) {
        // Room for as many online digits as the total has: the first answer
        // after a sign-in turns "(0/N)" into "(N/N)" for nearly every group,
        // and takes no new room for it.
        QString made;
        made.reserve(size + std::max<qsizetype>(totalDigits - onlineDigits, 0));
        text = std::move(made);
    }
    text.resize(0);
    text += name;
    text += counts;
}

// The rows of every model, side by side in the order they were made.
using CRowSlots = CSlotPool<CTreeRow, sizeof(CTreeRow), kRowsPerBlock * sizeof(CTreeRow)>;

} // namespace

void *CTreeRow::operator new(std::size_t size)
{
    return CRowSlots::New(size);
}

void CTreeRow::operator delete(void *memory, std::size_t size)
{
    CRowSlots::Delete(memory, size);
}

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
    if (under->children.capacity() == 0)
        under->children.reserve(kFirstChildrenRoom);
    auto row = std::make_unique<CTreeRow>();
    row->node = node;
    row->parent = under;
    row->text = text;
    CTreeRow *made = row.get();
    made->made = quint32(m_arrMade.size());
    m_arrMade.push_back(made);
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
    ForgetRows(row);
    if (!InBatch())
        beginRemoveRows(IndexOf(under), position, position);
    under->children.erase(under->children.begin() + position);
    CloseUpMade();
    if (!InBatch())
        endRemoveRows();
}

void CTreeModel::ForgetRows(CTreeRow *row)
{
    if (row->node && row->node->m_hItem == row)
        row->node->m_hItem = nullptr;
    if (row->made < m_arrMade.size() && m_arrMade[row->made] == row) {
        m_arrMade[row->made] = nullptr;
        ++m_nForgotten;
    }
    for (auto &child : row->children)
        ForgetRows(child.get());
}

void CTreeModel::CloseUpMade()
{
    if (m_nForgotten < kForgottenBeforeCompact || 2 * m_nForgotten < m_arrMade.size())
        return;
    // Closed up in order, so that the rows keep the order they were made in.
    std::size_t kept = 0;
    for (CTreeRow *made : m_arrMade) {
        if (!made)
            continue;
        made->made = quint32(kept);
        m_arrMade[kept++] = made;
    }
    m_arrMade.resize(kept);
    m_nForgotten = 0;
}

void CTreeModel::FreeRows()
{
    // A row is made after its parent, so each row's own children come after
    // it: a row lets go of them unfreed and frees itself, and they are freed
    // in their turn. Rows, and their users, lie in the order they were made,
    // so the walk reads memory in sequence.
    for (auto &top : m_root.children)
        (void)top.release();
    m_root.children.clear();
    const std::size_t count = m_arrMade.size();
    for (std::size_t i = 0; i < count; ++i) {
        CTreeRow *row = m_arrMade[i];
        if (!row)
            continue;
        if (row->node && row->node->m_hItem == row)
            row->node->m_hItem = nullptr;
        for (auto &child : row->children)
            (void)child.release();
        delete row;
    }
    m_arrMade.clear();
    m_nForgotten = 0;
}

void CTreeModel::RemoveAll()
{
    if (!InBatch())
        beginResetModel();
    FreeRows();
    if (!InBatch())
        endResetModel();
}

void CTreeModel::SetText(CTreeRow *row, const QString &text)
{
    // Setting the same text again still repaints, as the presence walk expects.
    row->captionOwed = false;
    if (!row->text.isSharedWith(text))
        row->text = text;
    Repaint(row);
}

const QString &CTreeModel::Text(const CTreeRow *row)
{
    if (row->captionOwed) {
        row->captionOwed = false;
        if (const TreeCtrlItem *node = row->node)
            WriteCaption(row->text, node->m_UserInfo.m_strName, node->m_nOnline, node->m_nTotal);
    }
    return row->text;
}

void CTreeModel::OweCaption(CTreeRow *row)
{
    row->captionOwed = true;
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
        return Text(row);
    return {};
}

} // namespace COM_CONTROL
