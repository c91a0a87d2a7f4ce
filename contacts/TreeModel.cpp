#include "contacts/TreeModel.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <mutex>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KC_ROW_POOL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KC_ROW_POOL_SANITIZED 1
#endif
#ifdef KC_ROW_POOL_SANITIZED
#include <sanitizer/asan_interface.h>
#endif

namespace COM_CONTROL {

namespace {

// Rows of one block of the row pool.
constexpr std::size_t kRowsPerBlock = 1024;
// Room a row makes for its children at its first: a department takes a dozen
// users or so, which would otherwise move its list four times as they come.
constexpr std::size_t kFirstChildrenRoom = 16;
// How many rows ahead of the one freed a removal of every row fetches.
constexpr std::size_t kFreeAhead = 8;

struct CFreeRow
{
    CFreeRow *next;
};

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

// The rows of every model. Rows are made and freed on the user-interface
// thread, but the lock keeps the pool sound wherever a model lives.
struct CRowPool
{
    std::mutex lock;
    std::vector<char *> room;  // the blocks, kept for the next rows
    std::size_t current = 0;   // the block rows are taken from, while next < end
    char *next = nullptr;      // the current block's first row never taken
    char *end = nullptr;       // the current block's end
    CFreeRow *freed = nullptr; // rows given back, the last first
    std::size_t inUse = 0;
};

// Never destroyed: rows of models that outlive the statics (and the leak
// checker's look at the end) still find their blocks held.
CRowPool &RowPool()
{
    static CRowPool *const pool = new CRowPool;
    return *pool;
}

// Under the address sanitizer a freed row is poisoned past its link, so that
// a row read after its removal is caught as with the allocator's own rows.
#ifdef KC_ROW_POOL_SANITIZED
void PoisonRow(void *row, std::size_t from)
{
    ASAN_POISON_MEMORY_REGION(static_cast<char *>(row) + from, sizeof(CTreeRow) - from);
}
void UnpoisonRow(void *row)
{
    ASAN_UNPOISON_MEMORY_REGION(row, sizeof(CTreeRow));
}
#else
void PoisonRow(void *, std::size_t)
{}
void UnpoisonRow(void *)
{}
#endif

} // namespace

void *CTreeRow::operator new(std::size_t size)
{
    if (size != sizeof(CTreeRow))
        return ::operator new(size);
    CRowPool &pool = RowPool();
    const std::lock_guard<std::mutex> guard(pool.lock);
    if (CFreeRow *row = pool.freed) {
        pool.freed = row->next;
        ++pool.inUse;
        UnpoisonRow(row);
        return row;
    }
    if (pool.next == pool.end) {
        if (pool.next)
            ++pool.current;
        if (pool.current == pool.room.size()) {
            pool.room.reserve(pool.room.size() + 1);
            pool.room.push_back(static_cast<char *>(::operator new(kRowsPerBlock * sizeof(CTreeRow))));
        }
        pool.next = pool.room[pool.current];
        pool.end = pool.next + kRowsPerBlock * sizeof(CTreeRow);
    }
    void *row = pool.next;
    pool.next += sizeof(CTreeRow);
    ++pool.inUse;
    UnpoisonRow(row);
    return row;
}

void CTreeRow::operator delete(void *memory, std::size_t size)
{
    if (!memory)
        return;
    if (size != sizeof(CTreeRow)) {
        ::operator delete(memory);
        return;
    }
    CRowPool &pool = RowPool();
    const std::lock_guard<std::mutex> guard(pool.lock);
    if (--pool.inUse == 0) {
        // The next rows are laid out from the first block again.
        pool.current = 0;
        pool.next = pool.end = nullptr;
        pool.freed = nullptr;
        PoisonRow(memory, 0);
        return;
    }
    auto *row = static_cast<CFreeRow *>(memory);
    row->next = pool.freed;
    pool.freed = row;
    PoisonRow(memory, sizeof(CFreeRow));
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

void CTreeModel::FreeRows(CTreeRow *row)
{
    // The rows of a tree lie in the order they were made, not in the tree's:
    // each child, then its node and text, is fetched a few rows ahead.
    auto &children = row->children;
    const size_t count = children.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + kFreeAhead < count)
            __builtin_prefetch(children[i + kFreeAhead].get(), 1);
        if (i + kFreeAhead / 2 < count) {
            const CTreeRow *ahead = children[i + kFreeAhead / 2].get();
            __builtin_prefetch(ahead->node, 1);
            PrefetchArrayHeader(ahead->text.constData()); // its count, which the row's end steps down
        }
        CTreeRow *child = children[i].get();
        if (child->node && child->node->m_hItem == child)
            child->node->m_hItem = nullptr;
        FreeRows(child);
        children[i].reset(); // while what it lets go of is still near
    }
    children.clear();
}

void CTreeModel::RemoveAll()
{
    if (!InBatch())
        beginResetModel();
    FreeRows(&m_root);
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
