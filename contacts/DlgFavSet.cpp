/*
 * Runs the favourites editor: an organisation tree on the left and a favourites tree on the right,
 * both filled with copies of the groups and users in g_MainData. Arrow buttons and drops arrive in
 * OnMessage and end in AddSelected or RemoveSelected, which send each change over the messenger
 * connection and alter the favourites tree at once, without waiting for an answer. The copies are
 * owned by m_arrGroupCopy and m_arrUserCopy, which must outlive the rows. Closing empties
 * everything and has g_MainData load the list again.
 */
#include "contacts/DlgFavSet.h"

#include "contacts/DlgMain.h"

#include "contacts/DlgFolderCreate.h"
#include "contacts/FavouriteNodes.h"
#include "contacts/SimpleTreeCtrl.h"
#include "controls/ControlNotify.h"
#include "controls/StaticEx.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/ResourcePath.h"
#include "protocol/XmlWork.h"

#include <QPainter>

namespace DLG_UI {

namespace {

using namespace COM_CONTROL;

constexpr UINT kTemplateId = 178;
// The template in pixels (dialog units of "MS Shell Dlg" 8 taken as 1.5
// pixels across and 1.625 down), client coordinates.
constexpr QSize kClientSize(494, 536);
constexpr QRect kLabelOrgRect(20, 28, 80, 18);
constexpr QRect kLabelFavRect(281, 28, 80, 18);
constexpr QRect kTreeOrgRect(15, 55, 204, 429);
constexpr QRect kTreeFavRect(279, 59, 204, 429);
constexpr QRect kAddRect(227, 215, 47, 28);
constexpr QRect kRemoveRect(225, 291, 47, 28);
constexpr QRect kFolderRect(393, 29, 93, 26);
constexpr QRect kConfirmRect(387, 499, 96, 31);
constexpr QRgb kBackground = 0xFFF5FAFE; // COLORREF 0xFEFAF5
constexpr char kNoDestinationTrace[] = "Destitem is NULL";

QString Lang(const char *key)
{
    return g_MainData.GetLangText(QString::fromLatin1(key));
}

// QSet keeps no order, so with several rows selected this is an arbitrary one of them.
TreeCtrlItem *FirstSelected(const CSimpleTreeCtrl *tree)
{
    const QSet<TreeCtrlItem *> &selection = tree->GetMultiSelection();
    return selection.isEmpty() ? nullptr : *selection.begin();
}

} // namespace

CDlgFavSet::CDlgFavSet(QWidget *parent) : CQevDialog(kTemplateId, parent)
{
    const QMargins margins = ClientMargins();
    setFixedSize(kClientSize.grownBy(margins));
    QWidget *client = ClientArea();
    m_pLabelOrg = new COM_CONTROL::CStaticEx(client);
    m_pLabelOrg->setGeometry(kLabelOrgRect);
    m_pLabelFav = new COM_CONTROL::CStaticEx(client);
    m_pLabelFav->setGeometry(kLabelFavRect);
    m_pTreeOrg = new CSimpleTreeCtrl(client);
    m_pTreeOrg->setGeometry(kTreeOrgRect);
    m_pTreeFav = new CSimpleTreeCtrl(client);
    m_pTreeFav->setGeometry(kTreeFavRect);
    m_pAddButton = new COM_CONTROL::CBmpButton(client, IDC_ADD);
    m_pAddButton->setGeometry(kAddRect);
    m_pAddButton->hide();
    m_pRemoveButton = new COM_CONTROL::CBmpButton(client, IDC_REMOVE);
    m_pRemoveButton->setGeometry(kRemoveRect);
    m_pRemoveButton->hide();
    m_pFolderButton = new QPushButton(client);
    m_pFolderButton->setGeometry(kFolderRect);
    connect(m_pFolderButton, &QPushButton::clicked, this, [this] { OnFolderButton(); });
    m_pConfirmButton = new QPushButton(client);
    m_pConfirmButton->setGeometry(kConfirmRect);
    connect(m_pConfirmButton, &QPushButton::clicked, this, [this] { OnClose(); });
    m_fnHasConnection = [] { return GetMessengerConnection()->IsConnected() != FALSE; };
}

CDlgFavSet::~CDlgFavSet()
{
    // The rows point at the copies: they go first.
    for (CSimpleTreeCtrl *tree : {m_pTreeOrg, m_pTreeFav}) {
        tree->ClearSelection();
        tree->DeleteAllItems();
        tree->m_pFavRoot = nullptr;
    }
}

BOOL CDlgFavSet::OnInitDialog()
{
    InitCaptionButtons();
    setWindowTitle(Lang("MAINMENU_FAVORITES_EDIT"));
    m_pLabelOrg->setText(Lang("ORGANIZATION_CHART"));
    m_pLabelFav->setText(Lang("FAVORITES"));
    for (COM_CONTROL::CStaticEx *label : {m_pLabelOrg, m_pLabelFav})
        label->m_clrBackground = kBackground;
    m_pFolderButton->setText(Lang("NEWFOLDER"));
    m_pConfirmButton->setText(Lang("TXT_CHECK"));
    SetupArrowButton(m_pAddButton, "=>");
    SetupArrowButton(m_pRemoveButton, "<=");
    SetupTree(m_pTreeOrg, kFavSetOrgFormat);
    SetupTree(m_pTreeFav, kFavSetFavFormat);
    m_pTreeOrg->BeginUpdate();
    m_pTreeFav->BeginUpdate();
    // Groups come first because CopyUsers finds each user's parent through the map that CopyGroups
    // fills.
    CopyGroups();
    CopyUsers();
    m_pTreeOrg->EndUpdate();
    m_pTreeFav->EndUpdate();
    QList<TreeCtrlItem *> groups;
    groups.reserve(qsizetype(m_arrGroupCopy.size()));
    for (const std::unique_ptr<TreeCtrlItem> &group : m_arrGroupCopy)
        groups.append(group.get());
    for (CSimpleTreeCtrl *tree : {m_pTreeOrg, m_pTreeFav}) {
        tree->scrollToTop();
        tree->UpdateGroupCounts(groups);
        tree->viewport()->update();
    }
    return TRUE;
}

void CDlgFavSet::SetupArrowButton(COM_CONTROL::CBmpButton *button, const char *caption)
{
    button->SetBigImages(QString::fromLatin1(caption));
    button->ShowImage(COM_CONTROL::CBmpButton::BMP_NORMAL);
    button->show();
}

void CDlgFavSet::SetupTree(CSimpleTreeCtrl *tree, const char *dragFormat)
{
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree->SetNotifyOwner(this);
    // Each tree marks its own drags, so a drop tells which tree it left.
    tree->SetDragFormat(QLatin1String(dragFormat));
    tree->DropTarget().Register(tree);
}

// Matches by key, as the sources' own pointers do not lead to the copies. Null when no group with
// that key has been copied yet.
TreeCtrlItem *CDlgFavSet::FindParentCopy(const TreeCtrlItem *node) const
{
    return m_mapFirstGroupCopy.value(node->m_UserInfo.m_strParentKey, nullptr);
}

bool CDlgFavSet::IsUnderFavouritesRoot(const TreeCtrlItem *node) const
{
    // Bounded: parent keys that run in a circle must not hang the editor.
    const size_t limit = m_arrGroupCopy.size() + 1;
    // The node itself is tested first, then the copies of its ancestors. With 3 groups copied the
    // limit is 4, so steps 0 to 4 test at most five nodes, enough for a node not yet copied and
    // its three possible ancestors.
    for (size_t step = 0; node && step <= limit; ++step) {
        if (node->m_UserInfo.m_strKey == QLatin1String(kFavRootKey))
            return true;
        node = FindParentCopy(node);
    }
    return false;
}

// Takes over the name and m_UserInfo alone; the place in a tree comes from the caller's insert.
// The returned pointer stays valid as the arrays grow, because they hold unique_ptrs. Where two
// groups share a key, the first one copied stays the parent that lookups find.
TreeCtrlItem *CDlgFavSet::MakeCopy(const TreeCtrlItem *source, bool group)
{
    auto copy = std::make_unique<TreeCtrlItem>(source->m_UserInfo.m_strName);
    copy->m_UserInfo = source->m_UserInfo;
    TreeCtrlItem *made = copy.get();
    if (group) {
        m_arrGroupCopy.push_back(std::move(copy));
        if (!m_mapFirstGroupCopy.contains(made->m_UserInfo.m_strKey))
            m_mapFirstGroupCopy.insert(made->m_UserInfo.m_strKey, made);
    } else {
        m_arrUserCopy.push_back(std::move(copy));
    }
    return made;
}

// Relies on parents standing before their children in m_arrGroups: a group whose parent has not
// been copied yet is inserted with a null parent, and into the organisation tree unless it is the
// favourites root itself.
void CDlgFavSet::CopyGroups()
{
    for (const TreeCtrlItem *group : g_MainData.m_arrGroups) {
        // Looked up before the copy is filed: a group never parents itself.
        TreeCtrlItem *parent = FindParentCopy(group);
        const bool underRoot = IsUnderFavouritesRoot(group);
        TreeCtrlItem *copy = MakeCopy(group, true);
        (underRoot ? m_pTreeFav : m_pTreeOrg)->InsertTreeItem(copy, parent);
        if (underRoot && copy->m_UserInfo.m_strKey == QLatin1String(kFavRootKey))
            m_pTreeFav->m_pFavRoot = copy;
    }
}

void CDlgFavSet::CopyUsers()
{
    for (const TreeCtrlItem *user : g_MainData.m_arrUsers) {
        TreeCtrlItem *copy = MakeCopy(user, false);
        TreeCtrlItem *parent = FindParentCopy(copy);
        // A user without a known parent gets no row, but the copy is already in m_arrUserCopy and
        // is freed with the others.
        if (!parent)
            continue;
        CSimpleTreeCtrl *tree = IsUnderFavouritesRoot(parent) ? m_pTreeFav : m_pTreeOrg;
        tree->InsertTreeItem(copy, parent);
        tree->ExpandNode(parent);
    }
}

// Copies a node and, for a group, everything below it into the favourites tree. The key map is not
// extended, since only the first fill looks parents up by key. Each level recounts its own parent
// last, so inner groups are counted before outer ones.
void CDlgFavSet::CopyNode(const TreeCtrlItem *source, TreeCtrlItem *parent)
{
    const QList<TreeCtrlItem *> children = source->m_arrChildren;
    const bool group = IsGroupNode(source);
    auto made = std::make_unique<TreeCtrlItem>(source->m_UserInfo.m_strName);
    made->m_UserInfo = source->m_UserInfo;
    TreeCtrlItem *copy = made.get();
    (group ? m_arrGroupCopy : m_arrUserCopy).push_back(std::move(made));
    m_pTreeFav->InsertTreeItem(copy, parent);
    if (group)
        for (const TreeCtrlItem *child : children)
            CopyNode(child, copy);
    RecountUpwards(parent);
}

void CDlgFavSet::RecountUpwards(TreeCtrlItem *parent)
{
    m_pTreeFav->ExpandNode(parent);
    m_pTreeFav->UpdateGroupCount(parent);
}

// An unset check counts as no connection, and without one the message is dropped, not queued.
void CDlgFavSet::Send(const QString &xml) const
{
    if (!m_fnHasConnection || !m_fnHasConnection())
        return;
    GetMessengerConnection()->SendXml(xml);
}

void CDlgFavSet::AddSelected(TreeCtrlItem *target)
{
    if (!target)
        return;
    TreeCtrlItem *root = m_pTreeFav->m_pFavRoot;
    const QList<TreeCtrlItem *> selection = m_pTreeOrg->GetMultiSelection().values();
    for (TreeCtrlItem *node : selection) {
        if (HasChildLike(target, node))
            continue;
        // A group goes directly under the favourites root, even when the target is a folder. A
        // person (kind 1) goes into the target if that is a folder and otherwise to the root:
        // dropped on a copied department, the person becomes a direct favourite.
        TreeCtrlItem *destination = target;
        if (IsGroupNode(node))
            destination = root;
        else if (node->m_UserInfo.m_nKind == 1)
            destination = IsFolderNode(target) ? target : root;
        if (!destination)
            continue;
        CXmlWork xml;
        if (IsFolderNode(destination)) {
            Send(xml.BuildUserFolderUserAdd(destination->m_UserInfo.m_strKey, node->m_UserInfo.m_strKey, QString()));
        } else if (node->m_UserInfo.m_nNodeKind == USERINFO::NODE_DEPARTMENT
                   || destination->m_UserInfo.m_nNodeKind == USERINFO::NODE_FAVROOT) {
            // Written before CopyNode takes the record, so the copy carries the root as its parent
            // key. RemoveSelected later tells a direct favourite from a department member by that
            // key.
            node->m_UserInfo.m_strParentKey = QLatin1String(kFavRootKey);
            Send(xml.BuildAlarmFavorite(FavouriteTarget(node), node->m_UserInfo.m_strKey, QLatin1String(kFavModeAdd)));
        }
        CopyNode(node, destination);
        if (m_fnAdded)
            m_fnAdded(node->m_UserInfo.m_strKey, node->m_UserInfo.m_nKind, destination->m_UserInfo.m_strKey);
    }
}

void CDlgFavSet::RemoveSelected()
{
    const QList<TreeCtrlItem *> selection = m_pTreeFav->GetMultiSelection().values();
    for (TreeCtrlItem *node : selection) {
        // Taken before the row is deleted, because the recount and the callback need the parent
        // afterwards.
        TreeCtrlItem *parent = node->m_pParent;
        if (!IsGroupNode(node) && node->m_UserInfo.m_strParentKey != QLatin1String(kFavRootKey)
            && !IsFolderNode(parent))
            continue; // a member of a copied department
        const QString &key = node->m_UserInfo.m_strKey;
        CXmlWork xml;
        // Outside folders the node is a direct favourite and gets the delete form of the favourite
        // message. A group that is a folder is deleted by its own key, while a person in a folder
        // needs the folder's key as well.
        if (!IsFolderNode(node) && !IsFolderNode(parent))
            Send(xml.BuildAlarmFavorite(FavouriteTarget(node), key, QLatin1String(kFavModeDelete)));
        else if (IsGroupNode(node))
            Send(xml.BuildUserFolderFolderDel(key));
        else
            Send(xml.BuildUserFolderUserDel(parent->m_UserInfo.m_strKey, key, QString()));
        m_pTreeFav->DeleteTreeItem(node, TRUE);
        if (parent)
            RecountUpwards(parent);
        if (m_fnRemoved && parent)
            m_fnRemoved(key, node->m_UserInfo.m_nKind, parent->m_UserInfo.m_strKey);
    }
}

// Renames the folder with this key among the root's direct children, or adds it when there is
// none. OnFolderButton only sends the request; the tree itself changes here.
void CDlgFavSet::SetFolder(const QString &name, const QString &folderKey)
{
    TreeCtrlItem *root = m_pTreeFav->m_pFavRoot;
    if (!root)
        return;
    for (TreeCtrlItem *child : root->m_arrChildren) {
        if (IsGroupNode(child) && child->m_UserInfo.m_strKey == folderKey) {
            child->SetName(name);
            m_pTreeFav->SetItemText(child->m_hItem, name);
            return;
        }
    }
    // A local node is enough, as CopyNode makes its own copy of the name and record.
    TreeCtrlItem folder(name);
    USERINFO &info = folder.m_UserInfo;
    info.m_nKind = 0;
    info.m_strKey = folderKey;
    info.m_strParentKey = QLatin1String(kFavRootKey);
    info.m_nNodeKind = USERINFO::NODE_FAVROOT;
    info.m_nFolder = 1;
    CopyNode(&folder, root);
}

void CDlgFavSet::OnAddButton()
{
    TreeCtrlItem *target = m_pTreeFav->GetAnchor();
    if (!target)
        target = m_pTreeFav->m_pFavRoot;
    // A person as anchor does nothing here, whereas a drop on a person falls back to the parent.
    if (target && IsGroupNode(target))
        AddSelected(target);
}

void CDlgFavSet::OnFolderButton()
{
    QString name;
    QString folderKey;
    if (const TreeCtrlItem *first = FirstSelected(m_pTreeFav); first && IsFolderNode(first)) {
        name = first->m_UserInfo.m_strName;
        folderKey = first->m_UserInfo.m_strKey;
    }
    name = CDlgFolderCreate::AskName(this, name, m_fnRunFolderDialog);
    if (name.isEmpty())
        return;
    CXmlWork xml;
    // With a folder selected its key goes along; otherwise folderKey is still empty, which marks a
    // request for a new folder.
    Send(xml.BuildUserFolderFolderCreate(name, QLatin1String(kTopFolderKey), folderKey));
}

// Keeps the button's text in step with what OnFolderButton would do: rename a selected folder,
// otherwise create one. With nothing selected the text stays as it was.
void CDlgFavSet::OnTreeClick(CSimpleTreeCtrl *tree)
{
    if (tree != m_pTreeFav)
        return;
    if (const TreeCtrlItem *first = FirstSelected(m_pTreeFav))
        m_pFolderButton->setText(Lang(IsFolderNode(first) ? "MAINMENU_FOLDERNAMECHANGE" : "NEWFOLDER"));
}

// Only drags between the editor's own two trees act: people dragged from the
// favourites onto the organisation chart leave the favourites, and people
// dragged the other way join them where they were dropped. The dragged
// people are the source tree's selection, which the drag was started from.
void CDlgFavSet::OnTreeDropUsers(TreeCtrlItem *node, const CSimpleTreeCtrl *tree)
{
    TreeCtrlItem *destination = node && node->m_UserInfo.m_nKind == 1 ? node->m_pParent : node;
    if (!destination) {
        DebugTrace(QLatin1String(kNoDestinationTrace));
        return;
    }
    const QMimeData *data = tree ? tree->GetLastDropData() : nullptr;
    if (!data)
        return;
    // The tree is the one dropped on, while the format names the one the drag left, so a drag
    // within a single tree matches neither branch.
    if (tree == m_pTreeOrg && data->hasFormat(QLatin1String(kFavSetFavFormat)))
        RemoveSelected();
    else if (tree == m_pTreeFav && data->hasFormat(QLatin1String(kFavSetOrgFormat)))
        AddSelected(destination);
}

void CDlgFavSet::OnClose()
{
    // The confirm button and reject both end here; the flag keeps a second call from loading the
    // user list again.
    if (m_bClosed)
        return;
    m_bClosed = true;
    for (CSimpleTreeCtrl *tree : {m_pTreeOrg, m_pTreeFav}) {
        tree->ClearSelection();
        tree->DeleteAllItems();
        tree->m_pFavRoot = nullptr;
    }
    m_mapFirstGroupCopy.clear();
    m_arrGroupCopy.clear();
    m_arrUserCopy.clear();
    // The cache still holds the list from before the edit: the server's is asked for.
    CDlgMain::DropTreeCache();
    g_MainData.LoadUserList(FALSE);
    hide();
}

// Takes the same path as confirming: changes were sent as they were made, so nothing is held back
// that could be discarded.
void CDlgFavSet::reject()
{
    OnClose();
}

LRESULT CDlgFavSet::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case COM_CONTROL::WM_COMMAND:
        // The low word is the button's id; an id other than these two leaves the switch and goes
        // on to CQevDialog.
        if (COM_CONTROL::LOWORD(wParam) == IDC_ADD)
            OnAddButton();
        else if (COM_CONTROL::LOWORD(wParam) == IDC_REMOVE)
            RemoveSelected();
        else
            break;
        return 0;
    case COM_CONTROL::UWM_TREE_CLICK:
        OnTreeClick(reinterpret_cast<CSimpleTreeCtrl *>(wParam));
        return 1;
    case COM_CONTROL::UWM_TREE_DROP_USERS:
        OnTreeDropUsers(reinterpret_cast<TreeCtrlItem *>(wParam), reinterpret_cast<CSimpleTreeCtrl *>(lParam));
        return 1;
    default:
        break;
    }
    return CQevDialog::OnMessage(msg, wParam, lParam);
}

void CDlgFavSet::OnPaint(QPainter &dc)
{
    const QRect client = ClientRect();
    dc.fillRect(QRect(client.left(), client.top(), client.width() - 2, client.height() - 2),
                QColor::fromRgba(kBackground));
    dc.setPen(QPen(Qt::black, 1));
    for (const CSimpleTreeCtrl *tree : {m_pTreeOrg, m_pTreeFav}) {
        const QRect r = tree->geometry();
        // A 1-pixel outline reaches one pixel beyond the width and height given. The tree at (15,
        // 55), 204 by 429, gives (14, 54), 205 by 430: vertical lines at x 14 and 219, just
        // outside the tree's columns 15 to 218.
        dc.drawRect(QRect(r.x() - 1, r.y() - 1, r.width() + 1, r.height() + 1));
    }
}

} // namespace DLG_UI
