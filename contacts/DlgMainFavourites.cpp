// The main panel's favourites, folder and talk-log commands, and the copies
// that put organisation nodes into the favourites.
#include "contacts/DlgFavSet.h"
#include "contacts/DlgFolderCreate.h"
#include "contacts/DlgMain.h"
#include "contacts/FavouriteNodes.h"
#include "contacts/SimpleTreeCtrl.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "protocol/XmlWork.h"

#include <QSet>

#include <algorithm>

namespace DLG_UI {

namespace {

using namespace COM_CONTROL;

constexpr char kSeparator[] = ","; // follows each key and name of a list

QList<TreeCtrlItem *> SelectionOf(const CSimpleTreeCtrl *tree)
{
    return tree ? tree->GetMultiSelection().values() : QList<TreeCtrlItem *>();
}

// The favourites root, or the first group below it with the key: a
// department's copy there shares its key with the department itself.
TreeCtrlItem *FindFavouritesGroup(const QString &key)
{
    TreeCtrlItem *root = g_MainData.FindGroupItem(QLatin1String(kFavRootKey));
    QList<TreeCtrlItem *> queue{root};
    QSet<const TreeCtrlItem *> seen;
    // Each group once: children that bad data made ancestors end the walk.
    for (qsizetype i = 0; i < queue.size(); ++i) {
        TreeCtrlItem *group = queue[i];
        if (!group || seen.contains(group))
            continue;
        seen.insert(group);
        if (group->m_UserInfo.m_strKey == key)
            return group;
        for (TreeCtrlItem *child : group->m_arrChildren)
            if (IsGroupNode(child))
                queue.append(child);
    }
    return nullptr;
}

} // namespace

CSimpleTreeCtrl *CDlgMain::GetVisibleTree() const
{
    return m_pTreeOrg->isVisible() ? m_pTreeOrg : m_pTreeFav;
}

BOOL CDlgMain::OnCommand(WORD id)
{
    switch (id) {
    case ID_FAVORITE_ADD:
        OnAddFavorite();
        return TRUE;
    case ID_FAVORITE_DELETE:
        OnDeleteFavorite();
        return TRUE;
    case ID_FAVORITES_EDITOR:
        OnFavouritesEditor();
        return TRUE;
    case ID_FOLDER_CREATE:
        OnFolderCreate();
        return TRUE;
    case ID_FOLDER_RENAME:
        OnFolderRename();
        return TRUE;
    case ID_TALK_LOG:
        OnTalkLog();
        return TRUE;
    case ID_MENU_USERINFO:
        OnUserInfo();
        return TRUE;
    default:
        if (OnCallCommand(id))
            return TRUE;
        return OnPanelCommand(id);
    }
}

TreeCtrlItem *CDlgMain::CopyNodeToFavourites(TreeCtrlItem *source, TreeCtrlItem *favParent,
                                             QList<TreeCtrlItem *> &groups)
{
    auto made = std::make_unique<TreeCtrlItem>(source->m_UserInfo.m_strName);
    made->CopyFrom(*source);
    // The copy gets its own row: a handle or tree taken over from the source
    // would let the copy act on the source's row.
    made->m_hItem = nullptr;
    made->m_pTree = nullptr;
    made->m_UserInfo.m_nNodeKind = USERINFO::NODE_DIRFAV;
    made->m_UserInfo.m_strParentKey = favParent->m_UserInfo.m_strKey;
    // Taken before the copy goes in, so a copy never copies itself.
    const QList<TreeCtrlItem *> children = source->m_arrChildren;
    const bool group = IsGroupNode(source);
    TreeCtrlItem *copy = nullptr;
    if (group) {
        copy = g_MainData.AddGroupItem(std::move(made));
        groups.append(copy);
    } else {
        made->m_UserInfo.m_nFavourite = 1;
        copy = g_MainData.AddUserItem(std::move(made));
    }
    (g_ServerInfo.m_bFavTab == 1 ? m_pTreeFav : m_pTreeOrg)->InsertTreeItem(copy, favParent);
    if (group)
        for (TreeCtrlItem *child : children)
            CopyNodeToFavourites(child, copy, groups);
    return copy;
}

void CDlgMain::CopyToFavourites(TreeCtrlItem *source, TreeCtrlItem *favParent)
{
    // A node shown there already stays single: the editor shows an addition
    // at once, before the server's answer to it asks for the same copy.
    if (!source || !favParent || HasChildLike(favParent, source))
        return;
    QList<TreeCtrlItem *> groups;
    CopyNodeToFavourites(source, favParent, groups);
    // The copied groups get their captions, and the counts above them
    // include the copies.
    CSimpleTreeCtrl *tree = g_ServerInfo.m_bFavTab == 1 ? m_pTreeFav : m_pTreeOrg;
    tree->UpdateGroupCounts(groups);
    tree->UpdateGroupCount(favParent);
}

void CDlgMain::OnAddFavorite()
{
    const QList<TreeCtrlItem *> selection = SelectionOf(GetVisibleTree());
    for (TreeCtrlItem *node : selection) {
        TreeCtrlItem *root = g_MainData.FindGroupItem(QLatin1String(kFavRootKey));
        if (!root)
            return;
        m_pTreeOrg->m_pFavRoot = root;
        if (HasChildLike(root, node) || node->m_UserInfo.m_nNodeKind != USERINFO::NODE_DEPARTMENT)
            continue;
        CXmlWork xml;
        Send(xml.BuildAlarmFavorite(FavouriteTarget(node), node->m_UserInfo.m_strKey, QLatin1String(kFavModeAdd)));
        CopyToFavourites(node, root);
    }
}

void CDlgMain::OnDeleteFavorite()
{
    CSimpleTreeCtrl *tree = GetVisibleTree();
    RemoveFavourites(SelectionOf(tree), tree, true);
    m_pTreeOrg->ClearSelection();
    tree->UpdateGroupCount(tree->m_pFavRoot);
}

void CDlgMain::RemoveFavourites(const QList<TreeCtrlItem *> &nodes, CSimpleTreeCtrl *tree, bool tellServer)
{
    // Removed nodes live until the end: a later node may stand below an
    // earlier one, and parents are recounted after removal.
    std::vector<std::unique_ptr<TreeCtrlItem>> removed;
    QSet<const TreeCtrlItem *> gone;
    for (TreeCtrlItem *node : nodes) {
        TreeCtrlItem *parent = node->m_pParent;
        if (!parent || gone.contains(node))
            continue;
        if (tellServer) {
            const QString &key = node->m_UserInfo.m_strKey;
            CXmlWork xml;
            if (IsFolderNode(node) || IsFolderNode(parent)) {
                Send(IsGroupNode(node) ? xml.BuildUserFolderFolderDel(key)
                                       : xml.BuildUserFolderUserDel(parent->m_UserInfo.m_strKey, key, QString()));
            } else {
                Send(xml.BuildAlarmFavorite(FavouriteTarget(node), key, QLatin1String(kFavModeDelete)));
            }
        }
        // The row goes from the tree that shows it, so that no row outlives
        // its node (the given tree, unless the node stands in the other).
        (node->m_pTree == m_pTreeFav || node->m_pTree == m_pTreeOrg ? static_cast<CSimpleTreeCtrl *>(node->m_pTree)
                                                                    : tree)
            ->DeleteTreeItem(node, tellServer ? FALSE : TRUE);
        // A user the online-only view shows no row for is still its parent's
        // child; the parent must not keep it once it is freed.
        parent->m_arrChildren.removeOne(node);
        if (IsGroupNode(node)) {
            for (std::unique_ptr<TreeCtrlItem> &taken : g_MainData.RemoveGroupItem(node))
                removed.push_back(std::move(taken));
        } else if (std::unique_ptr<TreeCtrlItem> taken = g_MainData.RemoveUserItem(node)) {
            removed.push_back(std::move(taken));
        }
        for (const std::unique_ptr<TreeCtrlItem> &taken : removed)
            gone.insert(taken.get());
        if (!gone.contains(parent) && parent->m_pTree)
            parent->m_pTree->UpdateGroupCount(parent);
    }
    // Nothing keeps a node that is about to be freed.
    for (CSimpleTreeCtrl *each : {m_pTreeOrg, m_pTreeFav}) {
        if (gone.contains(each->m_pFavRoot))
            each->m_pFavRoot = nullptr;
        for (TreeCtrlItem *selected : each->GetMultiSelection().values())
            if (gone.contains(selected))
                each->SelectNode(selected, FALSE);
    }
}

void CDlgMain::OnFavouritesEditor()
{
    m_pFavSet.reset();
    m_pFavSet = std::make_unique<CDlgFavSet>();
    m_pFavSet->SetConnectionCheck([this] { return HasConnection(); });
    m_pFavSet->SetFolderDialogRunner(m_fnRunFolderDialog);
    m_pFavSet->SetAddedHandler(
        [this](const QString &key, int kind, const QString &parentKey) { ShowAddedFavourite(key, kind, parentKey); });
    m_pFavSet->SetRemovedHandler(
        [this](const QString &key, int kind, const QString &parentKey) { ShowRemovedFavourite(key, kind, parentKey); });
    m_pFavSet->show();
}

void CDlgMain::ShowAddedFavourite(const QString &key, int kind, const QString &parentKey)
{
    TreeCtrlItem *parent = g_MainData.FindGroupItem(parentKey);
    if (!parent)
        return;
    // The organisation's node: the first one with the key that is no favourite copy.
    QList<TreeCtrlItem *> nodes;
    if (kind == 0)
        g_MainData.FindGroupItems(key, nodes);
    else
        g_MainData.FindUserItems(key, nodes);
    const auto source = std::find_if(nodes.begin(), nodes.end(), [](const TreeCtrlItem *node) {
        return node->m_UserInfo.m_nNodeKind != USERINFO::NODE_DIRFAV;
    });
    if (source == nodes.end() || HasChildLike(parent, *source))
        return;
    CopyToFavourites(*source, parent);
}

void CDlgMain::ShowRemovedFavourite(const QString &key, int kind, const QString &parentKey)
{
    TreeCtrlItem *parent = FindFavouritesGroup(parentKey);
    if (!parent)
        return;
    const auto node =
        std::find_if(parent->m_arrChildren.begin(), parent->m_arrChildren.end(), [&](const TreeCtrlItem *child) {
            return child->m_UserInfo.m_strKey == key && child->m_UserInfo.m_nKind == kind;
        });
    if (node == parent->m_arrChildren.end())
        return;
    RemoveFavourites({*node}, g_ServerInfo.m_bFavTab == 1 ? m_pTreeFav : m_pTreeOrg, false);
}

void CDlgMain::SetFavEditorFolder(const QString &name, const QString &folderKey)
{
    if (m_pFavSet && m_pFavSet->isVisible())
        m_pFavSet->SetFolder(name, folderKey);
}

void CDlgMain::RepaintTalkList()
{
    if (m_pTalkList)
        m_pTalkList->update();
}

QString CDlgMain::RunFolderDialog(const QString &name)
{
    return CDlgFolderCreate::AskName(this, name, m_fnRunFolderDialog);
}

void CDlgMain::OnFolderCreate()
{
    const QString name = RunFolderDialog(QString());
    if (name.isEmpty())
        return;
    CXmlWork xml;
    Send(xml.BuildUserFolderFolderCreate(name, QLatin1String(kTopFolderKey), QString()));
}

void CDlgMain::OnFolderRename()
{
    const QList<TreeCtrlItem *> selection = SelectionOf(GetVisibleTree());
    if (selection.isEmpty())
        return;
    const TreeCtrlItem *node = selection.first();
    const QString key = node->m_UserInfo.m_strKey;
    const QString name = RunFolderDialog(node->m_UserInfo.m_strName);
    CXmlWork xml;
    Send(xml.BuildUserFolderFolderCreate(name, QLatin1String(kTopFolderKey), key));
}

void CDlgMain::OnTalkLog()
{
    QString names;
    QString keys;
    for (const TreeCtrlItem *node : SelectionOf(GetVisibleTree())) {
        names += node->m_UserInfo.m_strName + QLatin1String(kSeparator);
        keys += node->m_UserInfo.m_strKey + QLatin1String(kSeparator);
    }
    m_pTreeOrg->ClearSelection();
    if (m_pOwner)
        m_pOwner->OpenChatHistory(names, keys);
}

} // namespace DLG_UI
