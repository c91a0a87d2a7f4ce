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
    // A group for each group and, at most, for each user: room for all at
    // once, where growing would copy them over and over.
    m_arrParents.reserve(size_t(g_MainData.m_arrGroups.GetCount()) + size_t(g_MainData.m_arrUsers.GetCount()));
    for (TreeCtrlItem *group : g_MainData.m_arrGroups) {
        TreeCtrlItem *parent = g_MainData.FindParentGroup(group);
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
    for (; m_nNext < count && !StepOver(rows); ++m_nNext, --rows) {
        TreeCtrlItem *user = users.GetAt(m_nNext);
        if (user->m_UserInfo.m_strKey.contains(QLatin1String(kHiddenKeyPart)))
            continue;
        TreeCtrlItem *parent = g_MainData.FindParentGroup(user);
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
