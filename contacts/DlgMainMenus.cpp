// The main panel's right-click menus: the group and user menus of the trees
// (the user menu in its fixed layout or as the server's key list) and the
// talk-list menu, each built for one click from language texts, server
// switches and the settings.
#include "contacts/DlgMain.h"

#include "contacts/ListTalkBox.h"
#include "contacts/SimpleTreeCtrl.h"
#include "controls/ControlNotify.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"

#include <QContextMenuEvent>
#include <QMenu>

#include <algorithm>
#include <iterator>

namespace DLG_UI {

namespace {

using COM_CONTROL::CSimpleTreeCtrl;

// Entries whose commands have no action here or anywhere: shown, but greyed
// rather than left as clicks that do nothing (group SMS, user search, to-do,
// sort by name reading, memo and to-do history).
constexpr int kDeadCommands[] = {CDlgMain::ID_GROUP_SMS,    CDlgMain::ID_USER_SEARCH, CDlgMain::ID_TODO_SEND,
                                 CDlgMain::ID_SORT_READING, CDlgMain::ID_MEMO_LOG,    CDlgMain::ID_TODO_LOG};

// Sort modes of the TREEITEMSORT setting.
constexpr int kSortByPosition = 1;
// Has to agree with OnPanelCommand, which passes SetTreeSort 1 for ID_SORT_POSITION and 2 for
// ID_SORT_NAME; otherwise the tick would stand on the wrong entry.
constexpr int kSortByName = 2;
constexpr int kSortByReading = 3;

// The switches are integers, and just the value 1 counts as on: 0, 2 or -1 all leave an entry out.
bool On(int serverSwitch)
{
    return serverSwitch == 1;
}

// The command id travels in the action's data: Grey finds entries by it, and RunMenu reads it back
// to send the command. The mnemonic is appended to the translated caption, so "(&C)" gives the
// same access key in any language.
QAction *AddEntry(QMenu &menu, int id, const char *key, const char *mnemonic = "")
{
    QAction *action = menu.addAction(g_MainData.GetLangText(QLatin1String(key)) + QLatin1String(mnemonic));
    action->setData(id);
    if (std::find(std::begin(kDeadCommands), std::end(kDeadCommands), id) != std::end(kDeadCommands))
        action->setEnabled(false);
    return action;
}

// Only ticked entries are checkable: an unticked check box would show.
void Tick(QAction *action, bool ticked)
{
    action->setCheckable(ticked);
    action->setChecked(ticked);
}

// Looks at the menu's own actions, not at those inside its sub-menus. Ids the menu does not hold
// are passed over, so callers may name entries that a switch or layout left out. It disables and
// never enables again, so several calls add up in any order.
void Grey(QMenu &menu, std::initializer_list<int> ids)
{
    for (QAction *action : menu.actions()) {
        const int id = action->data().toInt();
        if (std::find(ids.begin(), ids.end(), id) != ids.end())
            action->setEnabled(false);
    }
}

// Both the add and the delete entry go in here; the caller then greys the one that does not fit
// where the clicked node stands.
void AddFavouriteEntries(QMenu &menu)
{
    AddEntry(menu, CDlgMain::ID_FAVORITE_ADD, "MAINMENU_FAVORITESADD");
    AddEntry(menu, CDlgMain::ID_FAVORITE_DELETE, "MAINMENU_FAVORITESDELETE");
    AddEntry(menu, CDlgMain::ID_FAVORITES_EDITOR, "MAINMENU_FAVORITES_EDIT");
    // Two settings must agree before the search entry appears: the feature switch and the menu
    // setting, both at 1.
    if (On(g_ServerInfo.m_bUserSearch) && g_ServerInfo.m_nUserSearchMenu == 1) {
        menu.addSeparator();
        AddEntry(menu, CDlgMain::ID_USER_SEARCH, "MAINMENU_USERSEARCH");
    }
}

// Either mail or groupware is enough, but a nonzero m_bNotMailUserMenu overrules both. With mail
// 0, groupware 1 and that setting 0 the entry shows; with the setting at 1 it does not.
bool MailEntryShown()
{
    return (On(g_ServerInfo.m_bMail) || On(g_ServerInfo.m_bGroupware)) && g_ServerInfo.m_bNotMailUserMenu == 0;
}

struct CViewEntry
{
    int id;
    const char *key;        // fixed layout's caption
    const char *keyListKey; // the key list's caption; null: not in its sub-menu
    bool nicknameOnly;
    // Compared with the saved m_nTreeItemView to place the tick.
    int mode;
};

// Ids and modes must pair up as in kViewCommands, which turns the chosen id into the mode that is
// saved; a mismatch would tick another entry than the one clicked. The key list shows mode 2 under
// the caption the fixed layout gives to mode 7, and leaves mode 7 out, so no caption key comes
// twice.
const CViewEntry kViewEntries[] = {
    {CDlgMain::ID_VIEW_NAME_NICK, "TREEVIEW_NAME_NICK", "TREEVIEW_NAME_NICK", true, 1},
    {CDlgMain::ID_VIEW_NAME_TITLE, "TREEVIEW_NAME_TITLE", "TREEVIEW_NAME_POS", false, 2},
    {CDlgMain::ID_VIEW_NAME_TITLE_NICK, "TREEVIEW_NAME_TITLE_NICK", "TREEVIEW_NAME_TITLE_NICK", true, 3},
    {CDlgMain::ID_VIEW_NAME_EXE_TITLE, "TREEVIEW_NAME_EXE_TITLE", "TREEVIEW_NAME_EXE_TITLE", false, 4},
    {CDlgMain::ID_VIEW_NAME_EXE, "TREEVIEW_NAME_EXE", "TREEVIEW_NAME_EXE", false, 5},
    {CDlgMain::ID_VIEW_NAME, "TREEVIEW_NAME", "TREEVIEW_NAME", false, 6},
    {CDlgMain::ID_VIEW_NAME_POS, "TREEVIEW_NAME_POS", nullptr, false, 7},
    {CDlgMain::ID_VIEW_POS_TITLE, "TREEVIEW_POS_TITLE", nullptr, false, 8},
};

void AddViewMenu(QMenu &menu, bool keyList)
{
    QMenu *view = menu.addMenu(g_MainData.GetLangText(QStringLiteral("MAINMENU_TREEVIEW")));
    const CMainSetting &setting = g_MainData.m_Setting;
    for (const CViewEntry &entry : kViewEntries) {
        const char *key = keyList ? entry.keyListKey : entry.key;
        // A saved mode whose entry is skipped here stays in force with nothing ticked, for example
        // mode 3 while nicknames are off.
        if (!key || (entry.nicknameOnly && !On(g_ServerInfo.m_bNickname)))
            continue;
        Tick(AddEntry(*view, entry.id, key), setting.m_nTreeItemView == entry.mode);
    }
    view->addSeparator();
    // Independent of the view modes above: OnLoginStaff flips the setting between 1 and 0, so the
    // tick shows the present state and a click reverses it.
    Tick(AddEntry(*view, CDlgMain::ID_LOGIN_STAFF, "MAINMENU_LOGINSTAFF"), setting.m_nOnlineView == 1);
}

void AddSortMenu(QMenu &menu, bool keyList)
{
    QMenu *sort = menu.addMenu(g_MainData.GetLangText(QStringLiteral("MAINMENU_TREESORT")));
    const int mode = g_MainData.m_Setting.m_nTreeItemSort;
    Tick(AddEntry(*sort, CDlgMain::ID_SORT_POSITION, "TREEVIEW_POS"), mode == kSortByPosition);
    // The second sort entry depends on the layout: by name in the fixed one; in the key list by
    // reading if m_bKanaName is on, else by name. With mode 2 saved and the reading entry shown,
    // neither entry is ticked.
    if (!keyList)
        Tick(AddEntry(*sort, CDlgMain::ID_SORT_NAME, "TREEVIEW_NAME"), mode == kSortByName);
    else if (On(g_ServerInfo.m_bKanaName))
        Tick(AddEntry(*sort, CDlgMain::ID_SORT_READING, "TREESORT_NAME"), mode == kSortByReading);
    else
        Tick(AddEntry(*sort, CDlgMain::ID_SORT_NAME, "TREESORT_NAME"), mode == kSortByName);
}

std::unique_ptr<QMenu> BuildGroupMenu(const TreeCtrlItem *node)
{
    // A filled group key list means no group menu at all; RunMenu accepts the null and shows
    // nothing.
    if (!g_ServerInfo.m_arrMainPopupMenuGroup.isEmpty())
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    AddEntry(*menu, CDlgMain::ID_GROUP_TALK, "MAINMENU_GROUPTALK", "(&C)");
    if (On(g_ServerInfo.m_bMemo))
        AddEntry(*menu, CDlgMain::ID_GROUP_MEMO, "MAINMENU_GROUPWHISPER", "(&W)");
    if (MailEntryShown())
        AddEntry(*menu, CDlgMain::ID_GROUP_MAIL, "MAINMENU_GROUPMAIL", "(&M)");
    if (On(g_ServerInfo.m_bSms) && g_ServerInfo.m_bNotMailUserMenu == 0)
        AddEntry(*menu, CDlgMain::ID_GROUP_SMS, "MAINMENU_GROUPSMS", "(&S)");
    menu->addSeparator();
    AddFavouriteEntries(*menu);
    const USERINFO &info = node->m_UserInfo;
    if (info.m_nNodeKind == USERINFO::NODE_FAVROOT)
        AddEntry(*menu, CDlgMain::ID_FOLDER_CREATE, "MAINMENU_ADDFOLDER");
    if (info.m_nFolder == 1)
        AddEntry(*menu, CDlgMain::ID_FOLDER_RENAME, "MAINMENU_FOLDERNAMECHANGE");
    // The favourites root itself can be neither added nor deleted. Any other group keeps exactly
    // one of the two: delete below the favourites, add elsewhere.
    if (info.m_nNodeKind == USERINFO::NODE_FAVROOT)
        Grey(*menu, {CDlgMain::ID_FAVORITE_ADD, CDlgMain::ID_FAVORITE_DELETE});
    else
        Grey(*menu, {node->IsUnderFavourites() ? CDlgMain::ID_FAVORITE_ADD : CDlgMain::ID_FAVORITE_DELETE});
    return menu;
}

// Server switches decide which entries exist; what depends on the clicked user is left to
// ApplyMenuGreying, which must run afterwards because it can grey just what is already in the
// menu.
void BuildFixedUserMenu(QMenu &menu)
{
    AddEntry(menu, CDlgMain::ID_TALK, "MAINMENU_TALK", "(&C)");
    if (On(g_ServerInfo.m_bMemo))
        AddEntry(menu, CDlgMain::ID_MEMO, "MAINMENU_WHISPER", "(&W)");
    if (MailEntryShown())
        AddEntry(menu, CDlgMain::ID_MAIL, "MAINMENU_MAIL", "(&M)");
    if (On(g_ServerInfo.m_bSms))
        AddEntry(menu, CDlgMain::ID_SMS, "MAINMENU_SMS", "(&S)");
    if (On(g_ServerInfo.m_bRemoteControl))
        AddEntry(menu, CDlgMain::ID_REMOTE, "MAINMENU_REMOTE");
    if (On(g_ServerInfo.m_bSip))
        AddEntry(menu, CDlgMain::ID_VOICE_TALK, "VOICETALK");
    // Video needs the general call switch as well: with m_bSip 0 and m_bSipVideo 1 neither call
    // entry appears.
    if (On(g_ServerInfo.m_bSip) && On(g_ServerInfo.m_bSipVideo))
        AddEntry(menu, CDlgMain::ID_VIDEO_TALK, "FACETALK");
    menu.addSeparator();
    AddViewMenu(menu, false);
    AddSortMenu(menu, false);
    menu.addSeparator();
    AddFavouriteEntries(menu);
    menu.addSeparator();
    AddEntry(menu, CDlgMain::ID_TALK_LOG, "MAINEMNU_CHATLOG");
    menu.addSeparator();
    AddEntry(menu, CDlgMain::ID_MENU_USERINFO, "MAINMENU_USERINFO");
}

// The server's list sets both content and order: "talk", "sp", "memo" gives talk, a separator,
// then memo. A key given twice makes two entries, and an unknown one, or one in other letter case,
// adds nothing. The feature switches for memo and the like are not consulted here.
void BuildKeyListUserMenu(QMenu &menu)
{
    struct CKeyEntry
    {
        const char *key;
        int id;
        const char *caption;
        const char *mnemonic;
    };
    static const CKeyEntry kEntries[] = {
        {"talk", CDlgMain::ID_TALK, "MAINMENU_TALK", "(&C)"},
        {"memo", CDlgMain::ID_MEMO, "MAINMENU_WHISPER", "(&W)"},
        {"todo", CDlgMain::ID_TODO_SEND, "MAINMENU_TODOSEND", "(&T)"},
        {"addfavorite", CDlgMain::ID_FAVORITE_ADD, "MAINMENU_FAVORITESADD", ""},
        {"deletefavorite", CDlgMain::ID_FAVORITE_DELETE, "MAINMENU_FAVORITESDELETE", ""},
        {"editfavorite", CDlgMain::ID_FAVORITES_EDITOR, "MAINMENU_FAVORITES_EDIT", ""},
        {"talkhistory", CDlgMain::ID_TALK_LOG, "MAINMENU_TALKLOG", ""},
        {"memohistory", CDlgMain::ID_MEMO_LOG, "MAINMENU_WHISPERLOG", ""},
        {"todohistory", CDlgMain::ID_TODO_LOG, "MAINMENU_TODOLOG", ""},
    };
    for (const QString &key : g_ServerInfo.m_arrMainPopupMenu) {
        if (key == u"sp") {
            menu.addSeparator();
        } else if (key == u"changeviewform") {
            AddViewMenu(menu, true);
        } else if (key == u"changesortform") {
            AddSortMenu(menu, true);
        } else {
            for (const CKeyEntry &entry : kEntries) {
                if (key == QLatin1String(entry.key))
                    AddEntry(menu, entry.id, entry.caption, entry.mnemonic);
            }
        }
    }
}

} // namespace

// Returns null where no menu is due: no node, a group clicked with Ctrl held, or a kind other than
// 0 and 1. The caller owns the menu and must allow for null.
std::unique_ptr<QMenu> CDlgMain::BuildTreeMenu(TreeCtrlItem *node, bool ctrl)
{
    if (!node)
        return nullptr;
    if (node->m_UserInfo.m_nKind == 0)
        return ctrl ? nullptr : BuildGroupMenu(node);
    if (node->m_UserInfo.m_nKind != 1)
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    const bool fixedLayout = g_ServerInfo.m_arrMainPopupMenu.isEmpty();
    if (fixedLayout)
        BuildFixedUserMenu(*menu);
    else
        BuildKeyListUserMenu(*menu);
    ApplyMenuGreying(*menu, node, fixedLayout);
    return menu;
}

void CDlgMain::ApplyMenuGreying(QMenu &menu, const TreeCtrlItem *node, bool fixedLayout) const
{
    const USERINFO &info = node->m_UserInfo;
    // Without a m_fnRemoteRunning callback the remote entry is not greyed on this ground.
    if (fixedLayout && m_fnRemoteRunning && m_fnRemoteRunning())
        Grey(menu, {ID_REMOTE});
    // The key list keeps talk enabled on the user's own entry; OnTalk drops the own key and, with
    // no one else selected, sends nothing.
    if (fixedLayout && info.m_strKey == g_MainData.m_MyInfo.m_strKey)
        Grey(menu, {ID_TALK, ID_MAIL, ID_SMS, ID_REMOTE, ID_VOICE_TALK, ID_VIDEO_TALK});
    // Applies to both layouts. A memo to a user with status 0 stays possible unless
    // m_bMemoLoginEnable is 1.
    if (info.m_nStatus == 0) {
        Grey(menu, {ID_REMOTE, ID_VOICE_TALK, ID_VIDEO_TALK});
        if (On(g_ServerInfo.m_bMemoLoginEnable))
            Grey(menu, {ID_MEMO});
    }
    if (fixedLayout && info.m_strSip.isEmpty())
        Grey(menu, {ID_VOICE_TALK, ID_VIDEO_TALK});
    Grey(menu, {node->IsUnderFavourites() ? ID_FAVORITE_ADD : ID_FAVORITE_DELETE});
}

// The entries do not depend on the room. Their commands act on the list's current selection, so
// ShowTalkListMenu selects the clicked line first; with nothing selected they do nothing.
std::unique_ptr<QMenu> CDlgMain::BuildTalkListMenu()
{
    auto menu = std::make_unique<QMenu>();
    if (On(g_ServerInfo.m_bSupportRoomName))
        AddEntry(*menu, ID_ROOM_NAME, "MAINMENU_NAMECHANGE", "(&N)");
    AddEntry(*menu, ID_ROOM_ALLREAD, "MAINMENU_ALLREAD", "(&A)");
    AddEntry(*menu, ID_ROOM_OUT, "MAINMENU_ROOMOUT", "(&O)");
    return menu;
}

void CDlgMain::contextMenuEvent(QContextMenuEvent *event)
{
    OnContextMenu(event->globalPos(), event->modifiers().testFlag(Qt::ControlModifier));
    // Accepted even if no menu came up, so the event does not pass on to the parent widget.
    event->accept();
}

void CDlgMain::OnContextMenu(const QPoint &screenPoint, bool ctrl)
{
    // Must come before GetVisibleTree, which falls back to the favourites tree whenever the
    // organisation tree is hidden, even if neither is showing.
    if (!m_pTreeOrg->isVisible() && !m_pTreeFav->isVisible()) {
        if (m_pTalkList && m_pTalkList->isVisible())
            ShowTalkListMenu(screenPoint);
        return;
    }
    CSimpleTreeCtrl *tree = GetVisibleTree();
    const QPoint point = tree->viewport()->mapFromGlobal(screenPoint);
    if (!tree->viewport()->rect().contains(point))
        return;
    // The menu is built for the node under the pointer, while commands such as OnTalk and OnMemo
    // read the tree's selection, which this method leaves alone.
    const COM_CONTROL::CTreeRow *row = COM_CONTROL::CTreeModel::RowOf(tree->indexAt(point));
    if (row && row->node)
        RunMenu(BuildTreeMenu(row->node, ctrl), screenPoint);
}

void CDlgMain::ShowTalkListMenu(const QPoint &screenPoint)
{
    if (COM_CONTROL::CListTalkBox *list = GetTalkListBox()) {
        const QPoint point = list->viewport()->mapFromGlobal(screenPoint);
        // The nearest line: below the last one that is the last one.
        int line = list->ItemFromPoint(point);
        if (line < 0 && point.y() >= 0)
            line = list->GetCount() - 1;
        if (line >= 0)
            list->SetCurSel(line);
    }
    RunMenu(BuildTalkListMenu(), screenPoint);
}

// Holds the menu until the end of the call, because the chosen action belongs to it and is read
// after the menu has closed.
void CDlgMain::RunMenu(std::unique_ptr<QMenu> menu, const QPoint &screenPoint)
{
    if (!menu)
        return;
    const QAction *chosen = m_fnRunMenu ? m_fnRunMenu(*menu, screenPoint) : menu->exec(screenPoint);
    // Dismissing the menu gives null and sends nothing. The enabled check also covers m_fnRunMenu,
    // which could hand back a greyed entry.
    if (chosen && chosen->isEnabled())
        platform::SendMessage(this, COM_CONTROL::WM_COMMAND, WPARAM(chosen->data().toInt()), 0);
}

} // namespace DLG_UI
