// The organisation registries of the application data: lookups, collection of
// department users, placement of new nodes, removal, and the spreading of
// presence, time cards and nicknames to every node of a user.
#include "core/MainData.h"
#include "core/UserInfo.h"

#include "core/ChatWindowHost.h"
#include "core/DebugTrace.h"
#include "core/StringUtil.h"
#include "fast/MemoryHints.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <functional>
#include <vector>

namespace {

// Users whose key, from this character on, is the placeholder text stand for
// no real person and are never collected.
constexpr int kPlaceholderFrom = 3;
constexpr char kPlaceholderKey[] = "99999";
// The own user shown as logged out would look gone: the status "out" instead.
// Device code of no login.
constexpr QStringView kNoDeviceCode = u"0";
// Entries of a presence list whose nodes are fetched ahead of their turn.
constexpr size_t kPrefetchAhead = 16;
// Login type texts of a presence list whose device codes are kept while it is applied.
constexpr size_t kDeviceTextsKept = 8;
// Height of the main panel's top band that shows the own nickname, in pixels.
constexpr int kNicknameBandHeight = 70;
// The one resort value that recounts departments.
constexpr int kResort = 1;
// Bits of the filter of the open chat windows' member nodes: a few hundred
// members leave most of them clear, so most users of a presence list are
// told apart from every member at one look.
constexpr size_t kMemberFilterBits = 4096;
// Fibonacci hashing's multiplier (2^64 over the golden ratio): spreads node
// addresses, which lie a node's size apart, over the filter's bits.
constexpr quint64 kAddressSpread = 0x9E3779B97F4A7C15ULL;

// Brings in the parts of a node a presence list reads and writes.
void PrefetchPresence(const TreeCtrlItem *node)
{
    using namespace MemoryHints;
    FetchForWrite<Tricks::kPresenceFetch>(&node->m_hItem);
    FetchForWrite<Tricks::kPresenceFetch>(&node->m_UserInfo.m_nStatus);
    FetchForWrite<Tricks::kPresenceFetch>(&node->m_UserInfo.m_strPcDevice);
    FetchForWrite<Tricks::kPresenceFetch>(&node->m_UserInfo.m_strMobileDevice);
}

// The device codes of the login type texts of one presence list. The list's
// reader shares a few texts among all its entries, so a text is told by its
// characters' place and read once (an empty or a fixed one too, which sharing
// would not tell: each would be read anew and push a real one out).
class CDeviceCodes
{
public:
    void Read(const QString &text, QStringView &pc, QStringView &mobile)
    {
        for (size_t i = 0; i < m_nUsed; ++i) {
            const CRead &read = m_reads[i];
            if (HoldsSameCharacters(read.text, text)) {
                pc = read.pc;
                mobile = read.mobile;
                return;
            }
        }
        TreeCtrlItem::ReadLoginDevices(text, pc, mobile);
        // Views into a text kept here stay valid while it is.
        m_reads[m_nNext] = {text, pc, mobile};
        m_nNext = (m_nNext + 1) % m_reads.size();
        m_nUsed = std::max(m_nUsed, m_nNext == 0 ? m_reads.size() : m_nNext);
    }

private:
    struct CRead
    {
        QString text;
        QStringView pc;
        QStringView mobile;
    };
    std::array<CRead, kDeviceTextsKept> m_reads;
    size_t m_nNext = 0; // the slot the next text replaces
    size_t m_nUsed = 0; // slots holding a text
};

// The user nodes of the members of the open chat windows, for a presence
// list that asks of every user it changed whether some window lists it.
// Asking each window with the user's key would compare it with every member
// of every window, for each of tens of thousands of users; a user's nodes
// are at hand anyway, and a member's key has the nodes the map holds under it.
class CMemberNodes
{
public:
    void Collect(const QList<IChatWindow *> &windows, const CNodeMap &users)
    {
        for (const IChatWindow *window : windows) {
            for (const QString &key : window->GetMemberKeys()) {
                for (TreeCtrlItem *node : users.Nodes(key)) {
                    m_bits.set(Slot(node));
                    m_nodes.push_back(node);
                }
            }
        }
        std::sort(m_nodes.begin(), m_nodes.end(), std::less<>());
        m_nodes.erase(std::unique(m_nodes.begin(), m_nodes.end()), m_nodes.end());
    }
    bool Contains(const TreeCtrlItem *node) const
    {
        return m_bits.test(Slot(node)) && std::binary_search(m_nodes.cbegin(), m_nodes.cend(), node, std::less<>());
    }

private:
    static size_t Slot(const TreeCtrlItem *node)
    {
        static_assert(std::has_single_bit(kMemberFilterBits));
        constexpr int kSlotBits = std::countr_zero(kMemberFilterBits);
        return size_t((quint64(quintptr(node)) * kAddressSpread) >> (64 - kSlotBits));
    }

    std::bitset<kMemberFilterBits> m_bits;
    std::vector<const TreeCtrlItem *> m_nodes; // ascending
};

bool IsPlaceholderUser(const TreeCtrlItem *node)
{
    return node->m_UserInfo.m_strKey.mid(kPlaceholderFrom) == QLatin1String(kPlaceholderKey);
}

bool IsFavouritesGroupKind(int nodeKind)
{
    return nodeKind == USERINFO::NODE_DIRFAV || nodeKind == USERINFO::NODE_FAV || nodeKind == USERINFO::NODE_FAVROOT;
}

// Whether group may hold the new node item (besides the parent key).
bool AcceptsChild(const TreeCtrlItem *group, const TreeCtrlItem *item)
{
    const int groupKind = group->m_UserInfo.m_nNodeKind;
    if (item->m_UserInfo.m_nKind == 0) {
        if (IsFavouritesGroupKind(item->m_UserInfo.m_nNodeKind))
            return groupKind == USERINFO::NODE_DIRFAV || groupKind == USERINFO::NODE_FAVROOT;
        return groupKind == USERINFO::NODE_DEPARTMENT;
    }
    if (group->HasUserChild(item))
        return false;
    if (groupKind == USERINFO::NODE_FAV || groupKind == USERINFO::NODE_FAVROOT)
        return true;
    return groupKind == (item->m_UserInfo.m_nFavourite == 1 ? USERINFO::NODE_DIRFAV : USERINFO::NODE_DEPARTMENT);
}

// The users a presence list moved online or offline, kept for the recount
// while they are at most limit; kept turns false past it.
struct CMovedNodes
{
    std::vector<TreeCtrlItem *> &nodes;
    size_t limit;
    bool kept = true;

    void Note(TreeCtrlItem *node)
    {
        if (nodes.size() < limit)
            nodes.push_back(node);
        else
            kept = false;
    }
};

// One presence list's pass over the user nodes it names. Nodes set by the
// list carry its number; most users keep their presence from one answer to
// the next, so a node is written and repainted only when it changes.
struct CPresencePass
{
    quint32 pass;
    CMovedNodes moved;
    const ITreeView *liveTree = nullptr; // the last tree seen to exist
    int marked = 0;                      // nodes that carry this list's number

    // Sets the nodes [from, to) of one entry to applied; whether any of them
    // had another status before (for the member lists).
    bool Apply(const std::vector<TreeCtrlItem *> &nodes, size_t from, size_t to, int applied, QStringView pc,
               QStringView mobile)
    {
        bool bChanged = false;
        for (size_t n = from; n < to; ++n) {
            if (n + kPrefetchAhead < nodes.size())
                PrefetchPresence(nodes[n + kPrefetchAhead]);
            TreeCtrlItem *node = nodes[n];
            if (!node->m_hItem)
                continue;
            ITreeView *tree = node->m_pTree;
            if (tree != liveTree) {
                if (!tree || !tree->IsWindow())
                    break;
                liveTree = tree;
            }
            // Member lists repaint as they did after a reset: for a status
            // other than the reset's or than an earlier entry's.
            const bool bMarked = node->m_nPresencePass == pass;
            const int before = bMarked ? node->m_UserInfo.m_nStatus : kStatusLoggedOut;
            bChanged = bChanged || before != applied;
            marked += bMarked ? 0 : 1;
            node->m_nPresencePass = pass;
            if (node->SetPresence(applied, pc, mobile))
                tree->RepaintTree(node->m_hItem);
            if (TreeCtrlItem::IsOnlineStatus(applied) != node->m_bCountedOnline)
                moved.Note(node);
        }
        return bChanged;
    }

    // Resets every user node the list did not set (none in a tree), so that
    // each was looked at; a list that set every user node leaves none.
    void ResetTheRest(const CNodeArray &users)
    {
        if (marked == users.GetCount())
            return;
        for (TreeCtrlItem *node : users) {
            if (node->m_nPresencePass != pass) {
                node->SetPresence(kStatusLoggedOut, kNoDeviceCode, kNoDeviceCode);
                if (node->m_bCountedOnline)
                    moved.Note(node);
            }
        }
    }
};

} // namespace

TreeCtrlItem *CMainData::AddGroupItem(std::unique_ptr<TreeCtrlItem> node)
{
    AssertUiThread();
    TreeCtrlItem *added = m_arrGroups.Append(std::move(node));
    m_mapGroups.Enter(added);
    ++m_nRegistryChanges;
    return added;
}

TreeCtrlItem *CMainData::AddUserItem(std::unique_ptr<TreeCtrlItem> node)
{
    AssertUiThread();
    TreeCtrlItem *added = m_arrUsers.Append(std::move(node));
    m_mapUsers.Enter(added);
    ++m_nUserMapChanges;
    ++m_nRegistryChanges;
    return added;
}

void CMainData::RemoveUserData()
{
    AssertUiThread();
    try {
        // Every tree that shows registered nodes, the panel's and any other
        // (pickers, pop-ups), must drop its rows for the nodes deleted below.
        QList<ITreeView *> trees = m_arrTrees;
        if (m_pMainDlg && m_pMainDlg->IsWindow())
            trees << m_pMainDlg->GetTree() << m_pMainDlg->GetFavTreeView();
        for (ITreeView *tree : trees) {
            if (tree && tree->IsWindow()) {
                tree->ClearSelection();
                tree->DeleteAllItems();
            }
        }
        // The maps go first, so that no lookup ever meets a deleted node.
        m_mapUsers.RemoveAll();
        ++m_nUserMapChanges;
        m_mapGroups.RemoveAll();
        // Chat windows let go of the nodes until the new list binds them again.
        for (IChatWindow *window : std::as_const(m_arrChatDlgs))
            window->RebindMembers();
        ++m_nRegistryChanges;
        m_arrUsers.DeleteAll();
        m_arrGroups.DeleteAll();
    } catch (...) {
        DebugTrace(QStringLiteral("[TRY]CMainData::RemoveUserData()"));
    }
}

TreeCtrlItem *CMainData::FindGroupItem(const QString &key) const
{
    AssertUiThread();
    return m_mapGroups.Lookup(key);
}

TreeCtrlItem *CMainData::FindUserItem(const QString &userKey) const
{
    AssertUiThread();
    return m_mapUsers.Lookup(userKey);
}

void CMainData::FindGroupItems(const QString &key, QList<TreeCtrlItem *> &out) const
{
    AssertUiThread();
    out += m_mapGroups.FindAll(key);
}

void CMainData::FindUserItems(const QString &userKey, QList<TreeCtrlItem *> &out) const
{
    AssertUiThread();
    out += m_mapUsers.FindAll(userKey);
}

void CMainData::GetGroupUsers(const QString &groupKey, QList<TreeCtrlItem *> &out) const
{
    AssertUiThread();
    // The map lists the nodes of a key in array order: the first is the
    // first of the array.
    const QList<TreeCtrlItem *> groups = m_mapGroups.FindAll(groupKey);
    if (!groups.isEmpty())
        CollectGroupUsers(groups.first(), out);
}

void CMainData::GetAllGroupUsers(const QString &groupKey, QList<TreeCtrlItem *> &out) const
{
    AssertUiThread();
    for (const TreeCtrlItem *group : m_mapGroups.FindAll(groupKey))
        CollectGroupUsers(group, out);
}

void CMainData::CollectGroupUsers(const TreeCtrlItem *group, QList<TreeCtrlItem *> &out) const
{
    // Depth first in children order. A group is entered once, so a tree that
    // bad data made loop back on itself still ends; in a sound tree every
    // group has one parent and nothing changes.
    QSet<const TreeCtrlItem *> entered;
    std::function<void(const TreeCtrlItem *)> collect = [&](const TreeCtrlItem *node) {
        if (entered.contains(node))
            return;
        entered.insert(node);
        for (TreeCtrlItem *child : node->m_arrChildren) {
            if (child->m_UserInfo.m_nKind == 0)
                collect(child);
            else if (child->m_UserInfo.m_nKind == 1 && !IsPlaceholderUser(child))
                out.append(child);
        }
    };
    collect(group);
}

TreeCtrlItem *CMainData::FindParentGroup(const TreeCtrlItem *item) const
{
    return FindParentGroup(item, m_mapGroups.Nodes(item->m_UserInfo.m_strParentKey));
}

TreeCtrlItem *CMainData::FindParentGroup(const TreeCtrlItem *item, const QList<TreeCtrlItem *> &groups) const
{
    AssertUiThread();
    for (TreeCtrlItem *group : groups) {
        if (AcceptsChild(group, item))
            return group;
    }
    return nullptr;
}

std::unique_ptr<TreeCtrlItem> CMainData::RemoveUserItem(TreeCtrlItem *user)
{
    AssertUiThread();
    const int index = m_arrUsers.IndexOf(user);
    if (index < 0)
        return nullptr;
    m_mapUsers.Remove(user);
    ++m_nUserMapChanges;
    ++m_nRegistryChanges;
    return m_arrUsers.TakeAt(index);
}

std::vector<std::unique_ptr<TreeCtrlItem>> CMainData::RemoveGroupItem(TreeCtrlItem *group)
{
    AssertUiThread();
    std::vector<std::unique_ptr<TreeCtrlItem>> removed;
    TakeGroup(group, removed);
    return removed;
}

void CMainData::TakeGroup(TreeCtrlItem *group, std::vector<std::unique_ptr<TreeCtrlItem>> &out)
{
    const int index = m_arrGroups.IndexOf(group);
    if (index < 0)
        return;
    // Out of the array before its children are visited: a child that bad data
    // made an ancestor is then no longer listed and the walk ends.
    m_mapGroups.Remove(group);
    ++m_nRegistryChanges;
    std::unique_ptr<TreeCtrlItem> taken = m_arrGroups.TakeAt(index);
    const QList<TreeCtrlItem *> children = group->m_arrChildren;
    for (TreeCtrlItem *child : children) {
        if (child->m_UserInfo.m_nKind == 0) {
            TakeGroup(child, out);
        } else if (std::unique_ptr<TreeCtrlItem> user = RemoveUserItem(child)) {
            out.push_back(std::move(user));
        }
    }
    out.push_back(std::move(taken));
}

void CMainData::AttachTree(ITreeView *tree)
{
    if (!m_arrTrees.contains(tree))
        m_arrTrees.append(tree);
}

void CMainData::DetachTree(const ITreeView *tree)
{
    m_arrTrees.removeAll(tree);
    for (const CNodeArray *nodes : {&m_arrGroups, &m_arrUsers}) {
        for (TreeCtrlItem *node : *nodes) {
            if (node->m_pTree == tree)
                node->m_pTree = nullptr;
        }
    }
}

void CMainData::ResetAllUserStatus()
{
    AssertUiThread();
    for (TreeCtrlItem *node : m_arrUsers) {
        node->m_UserInfo.m_nStatus = kStatusLoggedOut;
        node->SetLoginDevices(QString());
    }
}

void CMainData::SetUserStatus(const QString &userKey, int status, const QString &devices, int resort)
{
    AssertUiThread();
    int applied = status;
    if (userKey == m_MyInfo.m_strKey) {
        if (status == kStatusLoggedOut)
            applied = kStatusOut;
        if (m_pMainDlg)
            m_pMainDlg->SetStatusButton(applied);
    }
    bool bChanged = false;
    for (TreeCtrlItem *node : m_mapUsers.Nodes(userKey)) {
        if (!node->m_hItem)
            continue;
        ITreeView *tree = node->m_pTree;
        if (!tree || !tree->IsWindow())
            break;
        bChanged = bChanged || node->m_UserInfo.m_nStatus != applied;
        node->m_UserInfo.m_nStatus = applied;
        node->SetLoginDevices(devices);
        // Setting the same text again makes the tree repaint the item.
        tree->SetItemText(node->m_hItem, tree->GetItemText(node->m_hItem));
        if (resort == kResort && (applied == kStatusLoggedOut || applied == kStatusOnline) && node->m_pParent)
            tree->UpdateGroupCount(node->m_pParent);
    }
    // One repaint of each member list shows the change of every node of the user.
    if (bChanged) {
        for (IChatWindow *window : std::as_const(m_arrChatDlgs)) {
            if (window->IsMember(userKey))
                window->RepaintMemberList();
        }
    }
}

void CMainData::ResolvePresenceNodes(const QList<CUserPresence> &entries, CPresenceOrder *resolved)
{
    CPresenceOrder &order = m_PresenceOrder;
    // A kept order still needs the own key's places found again when another
    // user has signed in since.
    const auto followOwnKey = [this, &order] {
        if (order.ownKey != m_MyInfo.m_strKey) {
            order.ownKey = m_MyInfo.m_strKey;
            FindOwnEntries(order);
        }
    };
    // Answers list the users in the same order each time: comparing each key
    // with the last answer's key at its place reads two arrays in order,
    // where hashing it reads the map all over the heap. The reader shares the
    // last answer's key texts, so most keys are told equal by their pointers.
    if (order.mapChanges == m_nUserMapChanges && SamePresenceKeys(order.keys, entries)) {
        followOwnKey();
        return;
    }
    // The lookups of a new order (the first list after a sign-in, or after
    // the map changed) were made on the worker that read the list.
    if (resolved && resolved->mapChanges == m_nUserMapChanges && resolved->keys.size() == entries.size()) {
        std::swap(order, *resolved);
        followOwnKey();
        return;
    }
    ResolvePresenceOrder(CUserMapSnapshot{m_mapUsers, m_nUserMapChanges, m_MyInfo.m_strKey, {}, 0}, entries, order);
}

std::shared_ptr<const CUserMapSnapshot> CMainData::UserMapSnapshot() const
{
    AssertUiThread();
    return std::make_shared<const CUserMapSnapshot>(CUserMapSnapshot{m_mapUsers, m_nUserMapChanges, m_MyInfo.m_strKey,
                                                                     m_PresenceOrder.keys, m_PresenceOrder.mapChanges});
}

void CMainData::ApplyUserPresence(const QList<CUserPresence> &entries, CPresenceOrder *resolved)
{
    AssertUiThread();
    // Nodes set by this list carry its number (CPresencePass); every other
    // user node ends as the reset leaves it.
    static quint32 s_nPass = 0;
    const quint32 pass = ++s_nPass;
    ResolvePresenceNodes(entries, resolved);
    CMemberNodes members;
    members.Collect(m_arrChatDlgs, m_mapUsers);
    // The nodes lie all over the heap: each is fetched a few nodes ahead of
    // its turn.
    const std::vector<TreeCtrlItem *> &nodes = m_PresenceOrder.nodes;
    const std::vector<quint32> &ends = m_PresenceOrder.ends;
    for (size_t i = 0; i < kPrefetchAhead && i < nodes.size(); ++i)
        PrefetchPresence(nodes[i]);
    CDeviceCodes devices;
    // Each node is looked at after it is set, while it is at hand: the
    // recount after the list then reads only the nodes that moved, unless
    // they are more than half the users. Room for that many is made at the
    // first list, the sign-in's own, not grown while the first answer after
    // it moves nearly everyone.
    std::vector<TreeCtrlItem *> &moved = m_arrPresenceMoved;
    const size_t movedLimit = size_t(m_arrUsers.GetCount()) / 2;
    moved.clear();
    moved.reserve(movedLimit);
    m_bPresenceMovedKept = false;
    CPresencePass applying{pass, {moved, movedLimit}};
    size_t from = 0;
    auto ownEntry = m_PresenceOrder.ownEntries.cbegin();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const CUserPresence &entry = entries[i];
        const size_t to = ends[size_t(i)];
        int applied = entry.m_nStatus;
        if (ownEntry != m_PresenceOrder.ownEntries.cend() && *ownEntry == i) {
            ++ownEntry;
            if (applied == kStatusLoggedOut)
                applied = kStatusOut;
            if (m_pMainDlg)
                m_pMainDlg->SetStatusButton(applied);
        }
        QStringView pc;
        QStringView mobile;
        devices.Read(entry.m_strDevices, pc, mobile);
        const bool bChanged = applying.Apply(nodes, from, to, applied, pc, mobile);
        // Every node of the user is a member's node when one is.
        const bool bMember = bChanged && members.Contains(nodes[from]);
        from = to;
        if (bMember) {
            for (IChatWindow *window : std::as_const(m_arrChatDlgs)) {
                if (window->IsMember(entry.m_strKey))
                    window->RepaintMemberList();
            }
        }
    }
    applying.ResetTheRest(m_arrUsers);
    m_bPresenceMovedKept = applying.moved.kept;
}

void CMainData::ClearTimecards()
{
    AssertUiThread();
    for (TreeCtrlItem *node : m_arrUsers) {
        node->m_UserInfo.m_nTimecard1 = 0;
        node->m_UserInfo.m_nTimecard2 = 0;
    }
}

void CMainData::SetUserTimecard(const QString &userKey, int flag1, int flag2)
{
    AssertUiThread();
    for (TreeCtrlItem *node : m_mapUsers.FindAll(userKey)) {
        node->m_UserInfo.m_nTimecard1 = flag1;
        node->m_UserInfo.m_nTimecard2 = flag2;
    }
}

void CMainData::SetNickname(const QString &userKey, const QString &nickname)
{
    AssertUiThread();
    if (!m_pMainDlg)
        return;
    if (userKey == m_MyInfo.m_strKey) {
        m_pMainDlg->SetNicknameText(nickname);
        m_MyInfo.m_strNickname = nickname;
        m_pMainDlg->InvalidateTop(kNicknameBandHeight);
    }
    for (TreeCtrlItem *node : m_mapUsers.FindAll(userKey)) {
        node->m_UserInfo.m_strNickname = nickname;
        node->UpdateDisplayText();
    }
}
