#include "contacts/TreeBuilder.h"
#include "core/UserInfo.h"

#include "contacts/SimpleTreeCtrl.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"

#include <algorithm>
#include <limits>

namespace COM_CONTROL {

namespace {

constexpr char kHiddenKeyPart[] = "99999999A"; // placeholder users, never shown
constexpr char kFavRootKey[] = "-1";
// Rows between two looks at a step's deadline: a look costs about as much as a row.
constexpr int kRowsPerClockLook = 32;

TreeCtrlItem *Topmost(TreeCtrlItem *node)
{
    while (node->m_pParent)
        node = node->m_pParent;
    return node;
}

bool GoesToFavourites(const USERINFO &info)
{
    return info.m_nNodeKind != 0 || info.m_nFolder == 1 || info.m_nFavourite == 1;
}

} // namespace

// The group map's groups by key, as a table of key hashes beside the keys'
// characters side by side. The map's own look-up compares the key looked
// for with the texts of the keys it meets on its way, each in its own place
// in memory: for every user placed among thousands of departments those are
// far from the caches. Made from the groups' keys as they are; a key the
// map holds a group under that no group has any more is looked up in the map.
class CGroupIndex
{
public:
    // A key's groups, as the map holds them.
    struct CEntry
    {
        qsizetype at;   // the key's first character in m_chars
        qsizetype size; // its characters
        QList<TreeCtrlItem *> groups;
    };

    CGroupIndex(const CNodeArray &groups, const CNodeMap &map) : m_map(map)
    {
        size_t size = 2;
        while (size < 2 * size_t(groups.GetCount()))
            size *= 2;
        m_slots.resize(size);
        m_entries.reserve(size_t(groups.GetCount()));
        for (const TreeCtrlItem *group : groups) {
            const QString &key = group->m_UserInfo.m_strKey;
            const QList<TreeCtrlItem *> &held = map.Nodes(key);
            const quint32 hash = Hash(key);
            if (held.isEmpty() || Find(key, hash))
                continue; // a key the map no longer has, or one of several groups
            size_t at = hash & (m_slots.size() - 1);
            while (m_slots[at].entry != 0)
                at = (at + 1) & (m_slots.size() - 1);
            m_entries.push_back({m_chars.size(), key.size(), held});
            m_chars.append(key);
            m_slots[at] = {hash, quint32(m_entries.size())};
        }
    }

    static quint32 Hash(const QString &key) { return quint32(qHash(key)); }

    // Starts bringing in the place where a key of that hash is looked for.
    void PrefetchSlot(quint32 hash) const
    {
        MemoryHints::Fetch<MemoryHints::kPlacementFetch>(&m_slots[hash & (m_slots.size() - 1)]);
    }

    // Starts bringing in the entry the place of a key of that hash holds
    // first, once that place is in; then the entry's characters, once the
    // entry is: a look-up reads the three one after another.
    void PrefetchEntry(quint32 hash) const { MemoryHints::Fetch<MemoryHints::kPlacementFetch>(FirstEntry(hash)); }
    void PrefetchChars(quint32 hash) const
    {
        if (const CEntry *entry = FirstEntry(hash))
            MemoryHints::Fetch<MemoryHints::kPlacementFetch>(m_chars.constData() + entry->at);
    }

    // The key's entry; null when no group has the key.
    const CEntry *Find(const QString &key, quint32 hash) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const CSlot &slot = m_slots[at];
            if (slot.entry == 0)
                return nullptr;
            const CEntry &entry = m_entries[slot.entry - 1];
            if (slot.hash == hash && QStringView(m_chars).sliced(entry.at, entry.size) == key)
                return &entry;
        }
    }

    // The groups the map holds under the key.
    const QList<TreeCtrlItem *> &Groups(const QString &key) const
    {
        const CEntry *entry = Find(key, Hash(key));
        return entry ? entry->groups : m_map.Nodes(key);
    }

private:
    struct CSlot
    {
        quint32 hash = 0;
        quint32 entry = 0; // 1 + the index of the key's entry, 0 while free
    };

    // The entry the place of a key of that hash holds; null while it is free.
    const CEntry *FirstEntry(quint32 hash) const
    {
        const quint32 entry = m_slots[hash & (m_slots.size() - 1)].entry;
        return entry ? &m_entries[entry - 1] : nullptr;
    }

    const CNodeMap &m_map;
    std::vector<CSlot> m_slots;
    std::vector<CEntry> m_entries;
    QString m_chars; // the keys' characters, one after another
};

namespace {

// Placing a user reads its node and its texts, which lie one after another
// in the order the users are placed, and the group it goes to: the group's
// node, children and row, which lie all over memory. With thousands of
// departments a group is no longer in the nearest caches when its next user
// comes, so all of it is fetched some users ahead of their turn, in stages
// that each read what the one before brought in: the node, then its texts
// and the groups its parent key names, then those groups' parts and rows,
// then the rows' children.
class CPlacementFetcher
{
public:
    CPlacementFetcher(const CNodeArray &users, const CGroupIndex &index)
        : m_users(users), m_count(users.GetCount()), m_index(index)
    {}

    // The groups the parent key of the user at that place names, as looked
    // up ahead of its turn; null when they were not.
    const QList<TreeCtrlItem *> *GroupsOf(int at) const
    {
        const CAhead &ahead = m_ahead[at % kKept];
        return ahead.user == at && ahead.entry ? &ahead.entry->groups : nullptr;
    }

    // Fetches for the users ahead of the one at that place, about to be placed.
    void Before(int at)
    {
        if (at + kNodeAhead < m_count) {
            const TreeCtrlItem *user = m_users.GetAt(at + kNodeAhead);
            MemoryHints::FetchForWrite<MemoryHints::kPlacementFetch>(&user->m_hItem);
            MemoryHints::Fetch<MemoryHints::kPlacementFetch>(&user->m_UserInfo.m_nFavourite);
            MemoryHints::Fetch<MemoryHints::kPlacementFetch>(&user->m_UserInfo.m_strKey);
            MemoryHints::Fetch<MemoryHints::kPlacementFetch>(&user->m_UserInfo.m_strName);
            MemoryHints::FetchForWrite<MemoryHints::kPlacementFetch>(&user->m_pParent);
        }
        if (at + kTextsAhead < m_count) {
            const USERINFO &info = m_users.GetAt(at + kTextsAhead)->m_UserInfo;
            MemoryHints::Fetch<MemoryHints::kPlacementFetch>(info.m_strKey.constData());
            MemoryHints::Fetch<MemoryHints::kPlacementFetch>(info.m_strParentKey.constData());
            MemoryHints::FetchForWrite<MemoryHints::kPlacementFetch>(info.m_strName.constData()); // its count goes up
        }
        if (at + kHashAhead < m_count) {
            const int user = at + kHashAhead;
            const quint32 hash = CGroupIndex::Hash(m_users.GetAt(user)->m_UserInfo.m_strParentKey);
            m_ahead[user % kKept] = {user, hash, nullptr};
            m_index.PrefetchSlot(hash);
        }
        if (const CAhead *ahead = Ahead(at + kSlotAhead))
            m_index.PrefetchEntry(ahead->hash);
        if (const CAhead *ahead = Ahead(at + kCharsAhead))
            m_index.PrefetchChars(ahead->hash);
        if (CAhead *ahead = Ahead(at + kEntryAhead)) {
            ahead->entry = m_index.Find(m_users.GetAt(ahead->user)->m_UserInfo.m_strParentKey, ahead->hash);
            MemoryHints::Fetch<MemoryHints::kPlacementFetch>(ahead->entry);
        }
        if (const CGroupIndex::CEntry *entry = EntryOf(at + kListAhead))
            MemoryHints::Fetch<MemoryHints::kPlacementFetch>(entry->groups.constData());
        if (const CGroupIndex::CEntry *entry = EntryOf(at + kGroupAhead)) {
            for (const TreeCtrlItem *group : entry->groups) {
                MemoryHints::Fetch<MemoryHints::kPlacementFetch>(&group->m_hItem);
                MemoryHints::Fetch<MemoryHints::kPlacementFetch>(&group->m_UserInfo.m_nNodeKind);
                MemoryHints::Fetch<MemoryHints::kPlacementFetch>(&group->m_UserInfo.m_strKey);
                MemoryHints::Fetch<MemoryHints::kPlacementFetch>(&group->m_pParent);
                MemoryHints::Fetch<MemoryHints::kPlacementFetch>(&group->m_arrChildren
                                                                 + 1); // its end, on the next line
            }
        }
        if (const CGroupIndex::CEntry *entry = EntryOf(at + kPartsAhead)) {
            for (const TreeCtrlItem *group : entry->groups) {
                group->m_arrChildren.Prefetch();
                MemoryHints::Fetch<MemoryHints::kPlacementFetch>(group->m_hItem);
                MemoryHints::Fetch<MemoryHints::kPlacementFetch>(group->m_UserInfo.m_strKey.constData());
            }
        }
        // The row's children, whose end takes the user's row.
        if (const CGroupIndex::CEntry *entry = EntryOf(at + kRowsAhead)) {
            for (const TreeCtrlItem *group : entry->groups) {
                if (const auto *row = static_cast<const CTreeRow *>(group->m_hItem))
                    MemoryHints::FetchForWrite<MemoryHints::kPlacementFetch>(row->children.data()
                                                                             + row->children.size());
            }
        }
    }

private:
    // How far ahead each stage fetches, in users: the node, its texts, the
    // place of its parent key in the index, the entry that place holds, the
    // entry's characters, the key's entry as looked up, the entry's list of
    // groups, the groups' nodes, their parts, their rows.
    static constexpr int kNodeAhead = 24;
    static constexpr int kTextsAhead = 16;
    static constexpr int kHashAhead = 14;
    static constexpr int kSlotAhead = 12;
    static constexpr int kCharsAhead = 10;
    static constexpr int kEntryAhead = 9;
    static constexpr int kListAhead = 7;
    static constexpr int kGroupAhead = 5;
    static constexpr int kPartsAhead = 2;
    static constexpr int kRowsAhead = 1;
    // What the look-ahead found of the users from the one placed on.
    static constexpr int kKept = 16;
    static_assert(kKept > kHashAhead);
    struct CAhead
    {
        int user = -1;
        quint32 hash = 0;
        const CGroupIndex::CEntry *entry = nullptr;
    };

    CAhead *Ahead(int user)
    {
        CAhead &ahead = m_ahead[user % kKept];
        return ahead.user == user ? &ahead : nullptr;
    }
    const CGroupIndex::CEntry *EntryOf(int user)
    {
        const CAhead *ahead = Ahead(user);
        return ahead ? ahead->entry : nullptr;
    }

    const CNodeArray &m_users;
    const int m_count;
    const CGroupIndex &m_index;
    CAhead m_ahead[kKept];
};

void Reset(CSimpleTreeCtrl *tree)
{
    if (!tree)
        return;
    tree->BeginUpdate();
    tree->ClearSelection();
    tree->DeleteAllItems();
}

void Finish(CSimpleTreeCtrl *tree)
{
    if (!tree)
        return;
    tree->m_pFavRoot = g_MainData.FindGroupItem(QString::fromLatin1(kFavRootKey));
    tree->ShowRecount();
    tree->EndUpdate();
    tree->scrollToTop();
}

void InsertUser(TreeCtrlItem *user, CSimpleTreeCtrl *orgTree, CSimpleTreeCtrl *favTree, int favTab, bool filtered)
{
    TreeCtrlItem *parent = user->m_pParent;
    if (favTab == 0 || !favTree) {
        orgTree->InsertTreeItem(user, parent);
    } else {
        TreeCtrlItem *top = Topmost(user);
        if (top->m_UserInfo.m_strKey != QLatin1String(kFavRootKey)) {
            orgTree->InsertTreeItem(user, parent);
            orgTree->ExpandNode(top);
        } else {
            favTree->InsertTreeItem(user, parent);
            favTree->ExpandNode(parent);
        }
    }
    if (!filtered)
        return;
    for (TreeCtrlItem *node = parent; node && node->m_pParent; node = node->m_pParent)
        orgTree->ExpandNode(node);
}

} // namespace

bool CTreeBuilder::Matches(const TreeCtrlItem *user, const TreeCtrlItem *parent, const QString &lowerFilter,
                           const QString &filter)
{
    if (filter.isEmpty())
        return true;
    const USERINFO &info = user->m_UserInfo;
    const auto has = [&lowerFilter](const QString &text) { return text.toLower().contains(lowerFilter); };
    // The names themselves, not the display texts: in most tree modes those
    // carry position, duty or phone in "[...]", which a search must not hit.
    return has(info.m_strName) || (parent && has(parent->m_UserInfo.m_strName)) || has(info.m_strEmail)
           || has(info.m_strNickname) || has(info.m_strLocalPhone)
           || (info.m_nKind == kKindUser && info.m_strKey.contains(filter));
}

void CTreeBuilder::BuildTrees(CSimpleTreeCtrl *orgTree, CSimpleTreeCtrl *favTree, const QString &filter, int favTab)
{
    CTreeBuild(orgTree, favTree, filter, favTab).Step(std::numeric_limits<int>::max());
}

CTreeBuild::CTreeBuild(CSimpleTreeCtrl *orgTree, CSimpleTreeCtrl *favTree, const QString &filter, int favTab)
    : m_pOrgTree(orgTree), m_pFavTree(favTree), m_strFilter(filter), m_strLowerFilter(filter.toLower()),
      m_nFavTab(favTab), m_nRegistryChanges(CMainData::Exists() ? g_MainData.GetRegistryChanges() : 0)
{}

CTreeBuild::~CTreeBuild()
{
    // A filling given up while the groups were walked (a sign-out, a new
    // filling) leaves no walk behind in the trees.
    if (m_phase == Phase::Done)
        return;
    if (m_pOrgTree)
        m_pOrgTree->CancelRecount();
    if (m_pFavTree)
        m_pFavTree->CancelRecount();
}

void CTreeBuild::Restart()
{
    m_pGroupIndex.reset();
    m_phase = Phase::Start;
    m_nNext = 0;
    m_nSteps = 0;
    m_arrParents.clear();
    m_nRegistryChanges = g_MainData.GetRegistryChanges();
}

bool CTreeBuild::StepOver(int rows)
{
    return rows <= 0 || (++m_nStepRows % kRowsPerClockLook == 0 && m_deadline.hasExpired());
}

bool CTreeBuild::Step(int rows, QDeadlineTimer deadline)
{
    m_deadline = deadline;
    m_nStepRows = 0;
    if (m_phase == Phase::Done)
        return true;
    if (!m_pOrgTree || !CMainData::Exists()) {
        m_phase = Phase::Done;
        return true;
    }
    // Nodes came or went since the last step (a favourites folder removed, a
    // list read again): the groups kept so far may be freed.
    if (g_MainData.GetRegistryChanges() != m_nRegistryChanges)
        Restart();
    ++m_nSteps;
    if (m_phase == Phase::Count) {
        // Every row is in: the walk reads the nodes and leaves the rows as
        // they are, outside the trees' update, which the last step opens to
        // show the counts and the groups opened.
        if (!WalkGroups(rows))
            return false;
        m_pOrgTree->BeginUpdate();
        if (m_pFavTree)
            m_pFavTree->BeginUpdate();
        FinishTrees();
        m_phase = Phase::Done;
        return true;
    }
    if (m_phase == Phase::Start) {
        Reset(m_pOrgTree);
        Reset(m_pFavTree);
        rows = InsertGroups(rows);
    } else {
        m_pOrgTree->BeginUpdate();
        if (m_pFavTree)
            m_pFavTree->BeginUpdate();
    }
    if (m_phase == Phase::Users)
        rows = InsertUsers(rows);
    if (m_phase == Phase::Prune && rows > 0)
        rows = PruneGroups(rows);
    if (m_phase == Phase::Count && rows > 0 && WalkGroups(rows)) {
        FinishTrees();
        m_phase = Phase::Done;
        return true;
    }
    m_pOrgTree->EndUpdate();
    if (m_pFavTree)
        m_pFavTree->EndUpdate();
    return false;
}

bool CTreeBuild::WalkGroups(int &rows)
{
    if (CountsFavourites() && !m_pFavTree->RecountInParts(rows, m_deadline))
        return false;
    return m_pOrgTree->RecountInParts(rows, m_deadline);
}

int CTreeBuild::InsertGroups(int rows)
{
    for (TreeCtrlItem *group : g_MainData.m_arrGroups)
        group->m_arrChildren.clear();
    m_pGroupIndex = std::make_unique<CGroupIndex>(g_MainData.m_arrGroups, g_MainData.m_mapGroups);
    // A group for each group and, at most, for each user: room for all at
    // once, where growing would copy them over and over.
    m_arrParents.reserve(size_t(g_MainData.m_arrGroups.GetCount()) + size_t(g_MainData.m_arrUsers.GetCount()));
    for (TreeCtrlItem *group : g_MainData.m_arrGroups) {
        TreeCtrlItem *parent =
            g_MainData.FindParentGroup(group, m_pGroupIndex->Groups(group->m_UserInfo.m_strParentKey));
        group->m_pParent = parent;
        if (parent)
            m_arrParents.push_back(parent);
        const bool toFav = m_nFavTab != 0 && m_pFavTree && GoesToFavourites(group->m_UserInfo);
        (toFav ? m_pFavTree : m_pOrgTree)->InsertTreeItem(group, parent);
    }
    m_phase = Phase::Users;
    m_nNext = 0;
    return rows - std::min(rows, int(g_MainData.m_arrGroups.GetCount()));
}

int CTreeBuild::InsertUsers(int rows)
{
    const CNodeArray &users = g_MainData.m_arrUsers;
    const int count = users.GetCount();
    if (!m_pGroupIndex)
        m_pGroupIndex = std::make_unique<CGroupIndex>(g_MainData.m_arrGroups, g_MainData.m_mapGroups);
    const CGroupIndex &index = *m_pGroupIndex;
    CPlacementFetcher fetcher(users, index);
    for (; m_nNext < count && !StepOver(rows); ++m_nNext, --rows) {
        fetcher.Before(m_nNext);
        TreeCtrlItem *user = users.GetAt(m_nNext);
        if (user->m_UserInfo.m_strKey.contains(QLatin1String(kHiddenKeyPart)))
            continue;
        const QList<TreeCtrlItem *> *groups = fetcher.GroupsOf(m_nNext);
        TreeCtrlItem *parent =
            g_MainData.FindParentGroup(user, groups ? *groups : index.Groups(user->m_UserInfo.m_strParentKey));
        if (!parent)
            continue;
        user->m_pParent = parent;
        if (!CTreeBuilder::Matches(user, parent, m_strLowerFilter, m_strFilter))
            continue;
        InsertUser(user, m_pOrgTree, m_pFavTree, m_nFavTab, !m_strFilter.isEmpty());
        if (m_arrParents.empty() || m_arrParents.back() != parent)
            m_arrParents.push_back(parent);
    }
    if (m_nNext >= count) {
        m_phase = m_strFilter.isEmpty() ? Phase::Count : Phase::Prune;
        m_nNext = 0;
    }
    return rows;
}

int CTreeBuild::PruneGroups(int rows)
{
    const CNodeArray &groups = g_MainData.m_arrGroups;
    for (; m_nNext < groups.GetCount() && !StepOver(rows); ++m_nNext, --rows) {
        TreeCtrlItem *group = groups.GetAt(m_nNext);
        if (group->m_pTree != m_pOrgTree || group->HasUserBelow()
            || group->m_UserInfo.m_strKey == QLatin1String(kFavRootKey))
            continue;
        DebugTrace(QStringLiteral("DEL:") + group->GetDisplayText());
        m_pOrgTree->DeleteTreeItem(group, FALSE);
    }
    if (m_nNext >= groups.GetCount())
        m_phase = Phase::Count;
    return rows;
}

void CTreeBuild::ExpandAgain()
{
    // Each such group's flag says whether the rows (or the filter's opening
    // of their ancestors) opened it; as a filling at once would, a group
    // whose rows went again since is opened too.
    std::sort(m_arrParents.begin(), m_arrParents.end());
    m_arrParents.erase(std::unique(m_arrParents.begin(), m_arrParents.end()), m_arrParents.end());
    for (TreeCtrlItem *group : m_arrParents) {
        if (!group->m_bExpanded || !group->m_hItem)
            continue;
        if (group->m_pTree == m_pOrgTree)
            m_pOrgTree->ExpandNode(group);
        else if (m_pFavTree && group->m_pTree == m_pFavTree)
            m_pFavTree->ExpandNode(group);
    }
}

void CTreeBuild::FinishTrees()
{
    if (m_nSteps > 1)
        ExpandAgain();
    if (m_nFavTab != 0)
        Finish(m_pFavTree);
    else if (m_pFavTree)
        m_pFavTree->EndUpdate();
    Finish(m_pOrgTree);
}

} // namespace COM_CONTROL
