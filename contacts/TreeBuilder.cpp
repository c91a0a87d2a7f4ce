#include "contacts/TreeBuilder.h"
#include "core/UserInfo.h"

#include "contacts/SimpleTreeCtrl.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"

namespace COM_CONTROL {

namespace {

constexpr char kHiddenKeyPart[] = "99999999A"; // placeholder users, never shown
constexpr char kFavRootKey[] = "-1";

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
    tree->UpdateGroupCount(nullptr);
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
    if (!orgTree || !CMainData::Exists())
        return;
    Reset(orgTree);
    Reset(favTree);
    for (TreeCtrlItem *group : g_MainData.m_arrGroups)
        group->m_arrChildren.clear();
    for (TreeCtrlItem *group : g_MainData.m_arrGroups) {
        TreeCtrlItem *parent = g_MainData.FindParentGroup(group);
        group->m_pParent = parent;
        const bool toFav = favTab != 0 && favTree && GoesToFavourites(group->m_UserInfo);
        (toFav ? favTree : orgTree)->InsertTreeItem(group, parent);
    }
    const QString lowerFilter = filter.toLower();
    for (TreeCtrlItem *user : g_MainData.m_arrUsers) {
        if (user->m_UserInfo.m_strKey.contains(QLatin1String(kHiddenKeyPart)))
            continue;
        TreeCtrlItem *parent = g_MainData.FindParentGroup(user);
        if (!parent)
            continue;
        user->m_pParent = parent;
        if (Matches(user, parent, lowerFilter, filter))
            InsertUser(user, orgTree, favTree, favTab, !filter.isEmpty());
    }
    if (!filter.isEmpty()) {
        for (TreeCtrlItem *group : g_MainData.m_arrGroups) {
            if (group->m_pTree != orgTree || group->HasUserBelow()
                || group->m_UserInfo.m_strKey == QLatin1String(kFavRootKey))
                continue;
            DebugTrace(QStringLiteral("DEL:") + group->GetDisplayText());
            orgTree->DeleteTreeItem(group, FALSE);
        }
    }
    if (favTab != 0)
        Finish(favTree);
    else if (favTree)
        favTree->EndUpdate();
    Finish(orgTree);
}

} // namespace COM_CONTROL
