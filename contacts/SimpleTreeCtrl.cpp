#include "contacts/SimpleTreeCtrl.h"
#include "core/UserInfo.h"

#include "contacts/GroupCounter.h"
#include "contacts/TreeExpandFile.h"
#include "contacts/TreeItemPainter.h"
#include "controls/OwnerMessage.h"
#include "core/MainData.h"
#include "fast/MemoryHints.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <limits>

namespace COM_CONTROL {

namespace {

constexpr int kRowHeight = 25;       // icons of 19 px at 4 px from the top, two to spare
constexpr int kIndentation = 19;     // per level
constexpr int kWidenBand = 50;       // repainted left of the old right edge on widening
constexpr int kResizeBand = 5;       // from the side edges: the sizing cursor, a press at the left
constexpr int kResizePressRight = 4; // from the right edge: a press resizes the window
constexpr int kMainWindowLevels = 3; // the main window is the tree's great-grandparent
constexpr char kFavRootKey[] = "-1";
// How many users ahead of the one looked at a recount fetches: a look is a
// few instructions, and a node far in memory takes hundreds of them to come.
constexpr int kScanAhead = 64;

bool IsUser(const TreeCtrlItem *node)
{
    return node->m_UserInfo.m_nKind == kKindUser;
}

} // namespace

CSimpleTreeCtrl::CSimpleTreeCtrl(QWidget *parent)
    : QTreeView(parent), platform::MessageTarget(this), m_pModel(new CTreeModel(this)),
      m_pPainter(new CTreeItemPainter(this)), m_pDropTarget(std::make_unique<CSimpleTreeDropT>(this))
{
    setModel(m_pModel);
    setHeaderHidden(true);
    setIndentation(kIndentation);
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setExpandsOnDoubleClick(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
    setItemDelegate(m_pPainter);
    m_pPainter->SetRowHeight(kRowHeight);
    connect(m_pModel, &CTreeModel::RowsRepainted, viewport(), [this] { viewport()->update(); });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &i) { OnExpandChanged(i, true); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &i) { OnExpandChanged(i, false); });
    int trailer = 0;
    CTreeExpandFile::Read(m_mapExpand, trailer);
    if (CMainData::Exists())
        g_MainData.m_nTreeConfTrailer = trailer;
}

CSimpleTreeCtrl::~CSimpleTreeCtrl()
{
    m_mapMultiSel.clear();
    m_pModel->RemoveAll();
    if (CMainData::Exists())
        g_MainData.DetachTree(this);
}

CTreeRow *CSimpleTreeCtrl::RowOfNode(const TreeCtrlItem *node) const
{
    return node && node->m_pTree == this ? static_cast<CTreeRow *>(node->m_hItem) : nullptr;
}

// A user goes just before its parent's first group child (users stand above
// the sub-groups), last when there is none.
int CSimpleTreeCtrl::UserPosition(TreeCtrlItem *parent) const
{
    // Asked for every user a department takes: the children know their first
    // group at once, and its row, standing among the last rows below the
    // parent, is looked for from the end.
    const CTreeRow *parentRow = RowOfNode(parent);
    const TreeCtrlItem *group = parent->m_arrChildren.FirstGroup();
    if (!group)
        return -1;
    const auto *row = static_cast<const CTreeRow *>(group->m_hItem);
    if (!row || row->parent != parentRow)
        return -1;
    const auto &siblings = parentRow->children;
    for (size_t i = siblings.size(); i-- > 0;)
        if (siblings[i].get() == row)
            return int(i);
    return -1;
}

void CSimpleTreeCtrl::InsertTreeItem(TreeCtrlItem *node, TreeCtrlItem *parent)
{
    ForgetCounts();
    if (m_pRecount)
        CancelRecount();
    node->m_pParent = parent;
    CTreeRow *parentRow = RowOfNode(parent);
    const bool user = IsUser(node);
    const bool hidden = user && node->m_UserInfo.m_nStatus == kStatusLoggedOut && CMainData::Exists()
                        && g_MainData.m_Setting.m_nOnlineView != 0;
    if (!hidden) {
        int position = -1;
        if (user && parentRow && parent->m_UserInfo.m_strKey != QLatin1String(kFavRootKey))
            position = UserPosition(parent);
        m_pModel->InsertRow(node, node->GetDisplayText(), parentRow, position);
    }
    if (parentRow) {
        parent->m_arrChildren.append(node);
        const QString &key = parent->m_UserInfo.m_strKey;
        if (GetExpandState(key) != 0 || key == QLatin1String(kFavRootKey)) {
            parent->m_bExpanded = 1;
            ExpandNode(parent);
        } else {
            parent->m_bExpanded = 0;
        }
    }
    node->m_pTree = this;
    if (CMainData::Exists())
        g_MainData.AttachTree(this);
}

BOOL CSimpleTreeCtrl::DeleteTreeItem(TreeCtrlItem *node, BOOL keepSelection)
{
    ForgetCounts();
    CancelRecount();
    if (!keepSelection)
        ClearSelection();
    m_mapMultiSel.remove(node);
    CTreeRow *row = RowOfNode(node);
    if (!row)
        return FALSE;
    m_pModel->RemoveRow(row);
    ForgetDeadAnchor();
    if (node->m_pParent)
        node->m_pParent->m_arrChildren.removeOne(node);
    return TRUE;
}

struct CSimpleTreeCtrl::CRecount
{
    CGroupCounter counter;
    QList<TreeCtrlItem *> groups; // every group of the tree, the deepest first
    qsizetype next = 0;           // the next group to walk
    bool stale = false;           // groups were counted meanwhile
};

// Every group of the list is counted from one walk of the children below
// them all, then shows "NAME (online/total)".
void CSimpleTreeCtrl::RecountGroups(const QList<TreeCtrlItem *> &groups, bool everyGroup)
{
    if (everyGroup)
        CancelRecount(); // this count makes it needless
    else if (m_pRecount)
        m_pRecount->stale = true;
    CGroupCounter counter;
    BeginCount(counter, groups, everyGroup);
    for (TreeCtrlItem *group : groups)
        counter.Count(group);
    EndCount(counter, groups, everyGroup);
}

void CSimpleTreeCtrl::BeginCount(CGroupCounter &counter, const QList<TreeCtrlItem *> &groups, bool everyGroup)
{
    // Presence passes leave the rows as they are: the users that share a key
    // are known from the last full count, and no other key is looked at.
    if (m_bRepeatsKnown)
        counter.LimitRepeatsTo(&m_setRepeatedUsers);
    else if (CMainData::Exists())
        counter.ExpectUsers(g_MainData.m_arrUsers.GetCount());
    if (everyGroup) {
        counter.ExpectGroups(groups.size());
        // A new number, so that no node keeps what an older count saw of it.
        static quint32 s_nCountPass = 0;
        m_nCountPass = ++s_nCountPass;
        for (TreeCtrlItem *group : groups)
            group->m_pCountedIn = nullptr; // set again for those below another group
    }
    // A count of some groups alone marks its nodes as the last count of every
    // group did only where it also counts every group above them.
    if (everyGroup || m_bCountsWhole)
        counter.MarkNodes(m_nCountPass);
}

void CSimpleTreeCtrl::EndCount(CGroupCounter &counter, const QList<TreeCtrlItem *> &groups, bool everyGroup)
{
    counter.Finish();
    if (everyGroup && !m_bRepeatsKnown) {
        m_setRepeatedUsers = counter.RepeatedUsers();
        m_bRepeatsKnown = true;
    }
    if (everyGroup)
        m_bCountsWhole = counter.IsTree();
    if (everyGroup && m_bCountsWhole && CMainData::Exists())
        KeepRecountRoom();
    for (TreeCtrlItem *group : groups) {
        const CGroupCounter::CCounts counts = counter.Get(group);
        group->m_nTotal = counts.total;
        group->m_nOnline = counts.online;
        if (CTreeRow *row = RowOfNode(group))
            m_pModel->OweCaption(row);
    }
}

bool CSimpleTreeCtrl::RecountInParts(int &rows, QDeadlineTimer deadline)
{
    if (!CMainData::Exists())
        return true;
    if (!m_pRecount) {
        m_pRecount = std::make_unique<CRecount>();
        // The deepest groups first: a group's walk then meets only groups
        // walked already, and takes no more than its own children.
        const qsizetype limit = g_MainData.m_arrGroups.GetCount();
        QList<TreeCtrlItem *> groups;
        groups.reserve(limit);
        std::vector<int> depths;
        depths.reserve(size_t(limit));
        int deepest = 0;
        for (TreeCtrlItem *node : g_MainData.m_arrGroups) {
            if (node->m_pTree != this || node->m_UserInfo.m_nKind != 0)
                continue;
            int depth = 0;
            for (const TreeCtrlItem *up = node->m_pParent; up && depth < limit; up = up->m_pParent)
                ++depth;
            groups.append(node);
            depths.push_back(depth);
            deepest = std::max(deepest, depth);
        }
        std::vector<qsizetype> starts(size_t(deepest) + 2, 0);
        for (const int depth : depths)
            ++starts[size_t(deepest - depth) + 1];
        for (size_t i = 1; i < starts.size(); ++i)
            starts[i] += starts[i - 1];
        m_pRecount->groups.resize(groups.size());
        for (qsizetype i = 0; i < groups.size(); ++i)
            m_pRecount->groups[starts[size_t(deepest - depths[size_t(i)])]++] = groups[i];
        // The counts so far are no longer those of every group once the walk marks nodes.
        m_bCountsWhole = false;
        BeginCount(m_pRecount->counter, m_pRecount->groups, true);
    }
    CRecount &recount = *m_pRecount;
    // A call walks a group at least, however late: the walk always ends.
    for (bool first = true; recount.next < recount.groups.size(); first = false) {
        if (rows <= 0 || (!first && deadline.hasExpired()))
            return false;
        TreeCtrlItem *group = recount.groups[recount.next++];
        recount.counter.Count(group);
        rows -= 1 + int(std::min<qsizetype>(group->m_arrChildren.size(), std::numeric_limits<int>::max() - 1));
    }
    return true;
}

void CSimpleTreeCtrl::ShowRecount()
{
    if (!m_pRecount || m_pRecount->next < m_pRecount->groups.size()) {
        UpdateGroupCount(nullptr);
        return;
    }
    const std::unique_ptr<CRecount> recount = std::move(m_pRecount);
    EndCount(recount->counter, recount->groups, true);
    // Counts taken of some groups while the walk went on may have seen
    // users whose presence the walk had read before it changed.
    if (recount->stale)
        UpdateGroupCount(nullptr);
}

void CSimpleTreeCtrl::CancelRecount()
{
    m_pRecount.reset();
}

void CSimpleTreeCtrl::UpdateGroupCount(TreeCtrlItem *group)
{
    if (!group) {
        if (CMainData::Exists() && !RecountChangedUsers())
            RecountEveryGroup();
        return;
    }
    // The group and its parents; parents that run in a circle end the climb.
    QList<TreeCtrlItem *> groups;
    for (TreeCtrlItem *node = group; node && node->m_pTree == this && !IsUser(node) && !groups.contains(node);
         node = node->m_pParent)
        groups.append(node);
    RecountGroups(groups, false);
}

void CSimpleTreeCtrl::UpdateGroupCountAfterPresence(const std::vector<TreeCtrlItem *> *moved)
{
    if (CMainData::Exists() && !RecountChangedUsers(moved))
        RecountEveryGroup();
}

void CSimpleTreeCtrl::RecountEveryGroup()
{
    QList<TreeCtrlItem *> groups;
    for (TreeCtrlItem *node : g_MainData.m_arrGroups)
        if (node->m_pTree == this && node->m_UserInfo.m_nKind == 0)
            groups.append(node);
    RecountGroups(groups, true);
}

bool CSimpleTreeCtrl::RecountChangedUsers(const std::vector<TreeCtrlItem *> *moved)
{
    if (!m_bCountsWhole || !m_bRepeatsKnown)
        return false;
    // Every user that may have moved is looked at (every user, unless the
    // caller knows which), whatever changed its presence; only the groups
    // above those whose online state moved are written, however many moved
    // (the first answer after a sign-in moves most of them), and a group
    // none of whose users moved keeps its text. A moved user is counted in
    // its own group as it is met, while its node is at hand; then each group
    // that took users passes what it took on up its chain: the users are
    // many and all over the heap, the groups few.
    //
    // A group is queued to be shown once, the first time it is reached: its
    // flag (a group's own is otherwise unused) says so until it is shown.
    m_arrRecounted.clear();
    m_arrMoved.clear();
    const auto unqueue = [this] {
        for (TreeCtrlItem *group : m_arrRecounted)
            group->m_bCountedOnline = false;
    };
    // False when the groups must be counted anew.
    const auto take = [this](TreeCtrlItem *node) {
        if (node->m_nCountPass != m_nCountPass || node->m_pTree != this || !node->m_pCountedIn)
            return true; // no group of this count counted it
        const bool online = TreeCtrlItem::IsOnlineStatus(node->m_UserInfo.m_nStatus);
        if (online == node->m_bCountedOnline)
            return true;
        // A key that stands more than once counts once, and a group of
        // another count cannot be followed: the groups are counted anew,
        // which also sets every count this pass has moved.
        TreeCtrlItem *group = node->m_pCountedIn;
        if (group->m_nCountPass != m_nCountPass || (!m_setRepeatedUsers.isEmpty() && m_setRepeatedUsers.contains(node)))
            return false;
        if (!group->m_bCountedOnline) {
            group->m_bCountedOnline = true;
            m_arrRecounted.push_back(group);
            m_arrMoved.push_back(group->m_nOnline);
        }
        group->m_nOnline += online ? 1 : -1;
        node->m_bCountedOnline = online;
        return true;
    };
    // From the last user back: a presence answer has just gone over the
    // users in their order, and those it met last are the likeliest still
    // in the caches. The nodes lie one after another, far apart: each is
    // fetched some users ahead of its turn (what the recount reads of a node
    // lies in its first line).
    const auto takeAll = [&take](auto nodeAt, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (i >= kScanAhead)
                MemoryHints::FetchForWrite<Tricks::kPresenceUsers>(nodeAt(i - kScanAhead));
            if (!take(nodeAt(i)))
                return false;
        }
        return true;
    };
    const CNodeArray &users = g_MainData.m_arrUsers;
    const bool bTaken = moved ? takeAll([moved](int i) { return (*moved)[size_t(i)]; }, int(moved->size()))
                              : takeAll([&users](int i) { return users.GetAt(i); }, users.GetCount());
    if (!bTaken) {
        unqueue();
        return false;
    }
    if (!PassTakenUp()) {
        unqueue();
        return false;
    }
    ShowRecounted();
    return true;
}

bool CSimpleTreeCtrl::PassTakenUp()
{
    // What each group took from its own users, all taken before any is
    // passed on: a group may stand above another that took some.
    const size_t taking = m_arrRecounted.size();
    for (size_t i = 0; i < taking; ++i)
        m_arrMoved[i] = m_arrRecounted[i]->m_nOnline - m_arrMoved[i];
    const qsizetype groupLimit = g_MainData.m_arrGroups.GetCount();
    for (size_t i = 0; i < taking; ++i) {
        qsizetype steps = 0;
        for (TreeCtrlItem *group = m_arrRecounted[i]->m_pCountedIn; group; group = group->m_pCountedIn) {
            if (group->m_nCountPass != m_nCountPass || ++steps > groupLimit) {
                return false;
            }
            group->m_nOnline += m_arrMoved[i];
            if (!group->m_bCountedOnline) {
                group->m_bCountedOnline = true;
                m_arrRecounted.push_back(group);
            }
        }
    }
    return true;
}

void CSimpleTreeCtrl::ShowRecounted()
{
    const size_t shown = m_arrRecounted.size();
    for (size_t i = 0; i < shown; ++i) {
        TreeCtrlItem *group = m_arrRecounted[i];
        group->m_bCountedOnline = false;
        if (CTreeRow *row = RowOfNode(group))
            m_pModel->OweCaption(row);
    }
}

void CSimpleTreeCtrl::KeepRecountRoom()
{
    // The first presence answer after a sign-in moves nearly every user, so
    // its recount shows nearly every group: room for them all is made (and
    // written, so that its pages are in) while the trees are built rather
    // than grown during the answer.
    const size_t room = size_t(g_MainData.m_arrGroups.GetCount());
    if (m_arrRecounted.capacity() < room) {
        m_arrRecounted.assign(room, nullptr);
        m_arrRecounted.clear();
    }
    if (m_arrMoved.capacity() < room) {
        m_arrMoved.assign(room, 0);
        m_arrMoved.clear();
    }
}

void CSimpleTreeCtrl::ForgetCounts()
{
    m_bRepeatsKnown = false;
    m_bCountsWhole = false;
}

void CSimpleTreeCtrl::UpdateGroupCounts(const QList<TreeCtrlItem *> &nodes)
{
    // The groups above these may keep counts of the users counted here.
    m_bCountsWhole = false;
    QList<TreeCtrlItem *> groups;
    for (TreeCtrlItem *node : nodes)
        if (node->m_pTree == this && !IsUser(node))
            groups.append(node);
    RecountGroups(groups, false);
}

void CSimpleTreeCtrl::UpdateUserStatus(TreeCtrlItem *source, int status)
{
    if (!CMainData::Exists())
        return;
    // Taken first: the source is one of the copies.
    const QString key = source->m_UserInfo.m_strKey;
    const QString nickname = source->m_UserInfo.m_strNickname;
    const int timecard2 = source->m_UserInfo.m_nTimecard2;
    const int reserved = source->m_UserInfo.m_nReserved;
    for (TreeCtrlItem *node : g_MainData.m_mapUsers.Nodes(key)) {
        node->m_UserInfo.m_nStatus = status;
        node->m_UserInfo.m_strNickname = nickname;
        node->m_UserInfo.m_nTimecard2 = timecard2;
        node->m_UserInfo.m_nReserved = reserved;
        if (CTreeRow *row = RowOfNode(node))
            m_pModel->Repaint(row);
    }
}

void CSimpleTreeCtrl::ApplyLoginFilter(TreeCtrlItem *user, int status, const QString &text)
{
    if (!CMainData::Exists() || g_MainData.m_Setting.m_nOnlineView != 1)
        return;
    if (status == kStatusLoggedOut) {
        user->m_UserInfo.m_nStatus = kStatusLoggedOut;
        DeleteTreeItem(user, FALSE);
        return;
    }
    if (status != kStatusOnline)
        return;
    TreeCtrlItem *parent = user->m_pParent;
    if (!RowOfNode(user)) {
        ForgetCounts();
        CancelRecount();
        m_pModel->InsertRow(user, user->GetDisplayText(), RowOfNode(parent), -1);
        user->m_pTree = this;
        if (CMainData::Exists())
            g_MainData.AttachTree(this);
        // Signing out took the user from its parent's children; without it
        // back the counts would miss a signed-in user.
        if (parent && !parent->m_arrChildren.contains(user))
            parent->m_arrChildren.append(user);
    }
    user->m_UserInfo.m_nStatus = kStatusOnline;
    UpdateGroupCount(parent);
    if (parent)
        ExpandNode(parent);
    UpdateUserStatus(user, kStatusOnline);
    user->m_UserInfo.m_nReserved = 0;
    g_MainData.SetUserStatus(user->m_UserInfo.m_strKey, kStatusOnline, text, 1);
}

void CSimpleTreeCtrl::SaveExpand()
{
    if (!isVisible() || !CMainData::Exists())
        return;
    QList<CExpandRecord> records;
    records.reserve(g_MainData.m_arrGroups.GetCount());
    for (const TreeCtrlItem *group : g_MainData.m_arrGroups)
        records.append({group->m_UserInfo.m_strKey, group->m_bExpanded});
    CTreeExpandFile::Write(records, g_MainData.m_nTreeConfTrailer);
}

QString CSimpleTreeCtrl::GetSelectedUserKeys() const
{
    QString keys;
    for (const TreeCtrlItem *node : m_mapMultiSel)
        if (IsUser(node))
            keys += node->m_UserInfo.m_strKey + QLatin1Char(',');
    return keys;
}

void CSimpleTreeCtrl::ClearSelection()
{
    m_mapMultiSel.clear();
    viewport()->update();
}

void CSimpleTreeCtrl::SelectNode(TreeCtrlItem *node, BOOL select)
{
    if (select)
        m_mapMultiSel.insert(node);
    else
        m_mapMultiSel.remove(node);
    if (CTreeRow *row = RowOfNode(node))
        m_pModel->Repaint(row);
}

void CSimpleTreeCtrl::BeginUpdate()
{
    ForgetCounts();
    m_pModel->BeginBatch();
}

void CSimpleTreeCtrl::EndUpdate()
{
    m_pModel->EndBatch();
    if (m_pModel->InBatch())
        return;
    const QList<TreeCtrlItem *> pending = std::exchange(m_arrPendingExpand, {});
    m_setPendingExpand.clear();
    for (TreeCtrlItem *node : pending)
        ExpandNode(node);
}

void CSimpleTreeCtrl::ExpandNode(TreeCtrlItem *node, bool expand)
{
    if (m_pModel->InBatch()) {
        // A build asks the same few groups open for each of thousands of
        // users: each is held once.
        if (expand && !m_setPendingExpand.contains(node)) {
            m_setPendingExpand.insert(node);
            m_arrPendingExpand.append(node);
        }
        return;
    }
    if (CTreeRow *row = RowOfNode(node))
        setExpanded(m_pModel->IndexOf(row), expand);
}

bool CSimpleTreeCtrl::IsNodeExpanded(const TreeCtrlItem *node) const
{
    const CTreeRow *row = RowOfNode(node);
    return row && isExpanded(m_pModel->IndexOf(row));
}

QRect CSimpleTreeCtrl::NodeRect(const TreeCtrlItem *node) const
{
    const CTreeRow *row = RowOfNode(node);
    return row ? visualRect(m_pModel->IndexOf(row)) : QRect();
}

void CSimpleTreeCtrl::OnExpandChanged(const QModelIndex &index, bool expanded)
{
    CTreeRow *row = CTreeModel::RowOf(index);
    if (!row || !row->node)
        return;
    m_mapExpand.insert(row->node->m_UserInfo.m_strKey, expanded ? 1 : 0);
    row->node->m_bExpanded = expanded ? 1 : 0;
}

QString CSimpleTreeCtrl::GetItemText(HTREEITEM hItem) const
{
    return hItem ? CTreeModel::Text(static_cast<const CTreeRow *>(hItem)) : QString();
}

BOOL CSimpleTreeCtrl::SetItemText(HTREEITEM hItem, const QString &text)
{
    if (!hItem)
        return FALSE;
    m_pModel->SetText(static_cast<CTreeRow *>(hItem), text);
    return TRUE;
}

void CSimpleTreeCtrl::RepaintTree(HTREEITEM hItem)
{
    // The text stays: no need to read it for the repaint, which takes the whole tree.
    if (hItem)
        m_pModel->Repaint(static_cast<CTreeRow *>(hItem));
}

BOOL CSimpleTreeCtrl::DeleteAllItems()
{
    ForgetCounts();
    CancelRecount();
    m_pModel->RemoveAll();
    m_pAnchor = nullptr;
    return TRUE;
}

void CSimpleTreeCtrl::ForgetDeadAnchor()
{
    if (m_pAnchor && !RowOfNode(m_pAnchor))
        m_pAnchor = nullptr;
}

LRESULT CSimpleTreeCtrl::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == UWM_DROP_USERS || msg == UWM_DROP_FILES)
        return OnDropMessage(msg, wParam);
    if (msg != UWM_TREE_RECOUNT)
        return platform::MessageTarget::OnMessage(msg, wParam, lParam);
    UpdateGroupCount(reinterpret_cast<TreeCtrlItem *>(wParam));
    return 1;
}

void CSimpleTreeCtrl::OnTimer(UINT_PTR id)
{
    if (id == TIMER_HOVER_CARD)
        OnHoverTimer();
    if (id != TIMER_EXPAND_CARET)
        return;
    KillTimer(id);
    if (currentIndex().isValid())
        expand(currentIndex());
}

LRESULT CSimpleTreeCtrl::Notify(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (m_pNotifyOwner)
        return platform::SendMessage(m_pNotifyOwner, msg, wParam, lParam);
    return SendOwnerMessage(this, msg, wParam, lParam);
}

void CSimpleTreeCtrl::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTreeView::mouseDoubleClickEvent(event);
    const CTreeRow *row = CTreeModel::RowOf(currentIndex());
    if (event->button() != Qt::LeftButton || !row || !row->node || !IsUser(row->node))
        return;
    row->node->OnDoubleClick();
    Notify(UWM_TREE_DBLCLK, reinterpret_cast<WPARAM>(row->node), 1);
}

// The tree lies at the main window's side edges and lets the user resize the
// window from them (only where no scroll bar stands at the right).
Qt::Edges CSimpleTreeCtrl::ResizeEdgeAt(int x, int rightBand) const
{
    if (!verticalScrollBar()->isVisible() && x >= viewport()->width() - rightBand)
        return Qt::RightEdge;
    if (x < kResizeBand)
        return Qt::LeftEdge;
    return {};
}

bool CSimpleTreeCtrl::StartWindowResize(const QPoint &point)
{
    const Qt::Edges edge = ResizeEdgeAt(point.x(), kResizePressRight);
    if (!edge)
        return false;
    QWidget *main = this;
    for (int level = 0; main && level < kMainWindowLevels; ++level)
        main = main->parentWidget();
    if (main && main->window()->windowHandle())
        main->window()->windowHandle()->startSystemResize(edge);
    return true;
}

void CSimpleTreeCtrl::mouseMoveEvent(QMouseEvent *event)
{
    const int x = event->position().toPoint().x();
    if (ResizeEdgeAt(x, kResizeBand))
        viewport()->setCursor(Qt::SizeHorCursor);
    else
        viewport()->unsetCursor();
    OnHoverMove(event->position().toPoint());
    QTreeView::mouseMoveEvent(event);
}

void CSimpleTreeCtrl::mousePressEvent(QMouseEvent *event)
{
    // Presses at the window's edges resize it and go no further.
    if (event->button() == Qt::LeftButton && StartWindowResize(event->position().toPoint()))
        return;
    m_dragIndex = QPersistentModelIndex();
    if (event->button() == Qt::RightButton)
        return OnRightPress(event);
    if (event->button() == Qt::LeftButton && OnLeftPress(event))
        return;
    const QModelIndex caret = currentIndex();
    QTreeView::mousePressEvent(event);
    FollowCaret(caret);
}

void CSimpleTreeCtrl::mouseReleaseEvent(QMouseEvent *event)
{
    QTreeView::mouseReleaseEvent(event);
    KillTimer(TIMER_EXPAND_CARET);
    if (m_pNotifyOwner)
        platform::PostMessage(m_pNotifyOwner, UWM_TREE_CLICK, reinterpret_cast<WPARAM>(this), 0);
    else
        PostOwnerMessage(this, UWM_TREE_CLICK, reinterpret_cast<WPARAM>(this), 0);
}

void CSimpleTreeCtrl::keyPressEvent(QKeyEvent *event)
{
    // Moving the caret with the arrows leaves the multi-selection behind;
    // with Ctrl they scroll and keep both.
    const bool arrow = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
    if (arrow && event->modifiers().testFlag(Qt::ControlModifier)) {
        verticalScrollBar()->triggerAction(event->key() == Qt::Key_Up ? QAbstractSlider::SliderSingleStepSub
                                                                      : QAbstractSlider::SliderSingleStepAdd);
        return;
    }
    if (arrow)
        ClearSelection();
    const QModelIndex caret = currentIndex();
    QTreeView::keyPressEvent(event);
    FollowCaret(caret);
}

void CSimpleTreeCtrl::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    const int width = viewport()->width();
    // Rows are filled across the whole width, so widening must repaint the old edge.
    if (width != m_nLastWidth && m_nLastWidth >= 0)
        viewport()->update(QRect(m_nLastWidth - kWidenBand, 0, width, viewport()->height()));
    m_nLastWidth = width;
}

void CSimpleTreeCtrl::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The painter draws the whole row itself; the view's own highlight never shows.
    QStyleOptionViewItem opt = option;
    opt.rect = visualRect(index);
    m_pPainter->paint(painter, opt, index);
}

} // namespace COM_CONTROL
