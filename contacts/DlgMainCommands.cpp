// The main panel's commands on the people selected in its trees and on the
// room selected in its talk list, the search box and tab handlers, the
// groupware bar and main-menu strip, and the tree view commands.
#include "contacts/DlgFolderCreate.h"
#include "contacts/DlgMain.h"
#include "contacts/ListTalkBox.h"
#include "contacts/SimpleTreeCtrl.h"
#include "controls/DlgMessageBox.h"
#include "controls/SearchEdit.h"
#include "controls/TabMainMenu.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/MemoWindowHost.h"
#include "core/MessengerConnection.h"
#include "core/ServerInfo.h"
#include "core/SiblingPrograms.h"
#include "core/WebAddress.h"
#include "platform/Process.h"
#include "protocol/ReplyWindows.h"
#include "protocol/RoomOneRequest.h"
#include "protocol/WebLoginKinds.h"
#include "protocol/XmlWork.h"

#include <QKeyEvent>

namespace DLG_UI {

namespace {

using COM_CONTROL::CSimpleTreeCtrl;

// Joins the members of a new room's request.
constexpr char kMemberSeparator[] = "|";
// Joins the recipients of the mail and SMS pages.
constexpr char kRecipientSeparator[] = ",";
// What makes the post-it program open a new note.
constexpr char kPostitNew[] = "/new";
// Caption of the room-size message box.
constexpr char kTalkCaption[] = "Talk";

struct CKindEntry
{
    WPARAM source; // bar key or strip command
    int kind;
};

// Groupware bar keys 1 to 6 (key 0, mail, may open the server's own address).
constexpr CKindEntry kBarKinds[] = {{1, kPageApproval}, {2, kPageReport},   {3, kPageMemo},
                                    {4, kPageTodo},     {5, kPageCircular}, {6, kPageBoard}};
constexpr CKindEntry kStripKinds[] = {
    {CDlgMain::ID_STRIP_GROUPWARE, kPageHome},
    {CDlgMain::ID_STRIP_WEBDISK, kPageWebDisk},
    {CDlgMain::ID_STRIP_SMS, kPageSms},
    {CDlgMain::ID_STRIP_FAX, kPageFax},
    {CDlgMain::ID_STRIP_TIMECARD_IN, kPunchInReport},
    {CDlgMain::ID_STRIP_TIMECARD_OUT, kPunchOut},
};

int KindOf(const CKindEntry *begin, const CKindEntry *end, WPARAM source)
{
    for (const CKindEntry *entry = begin; entry != end; ++entry) {
        if (entry->source == source)
            return entry->kind;
    }
    return 0;
}

struct CViewCommand
{
    WORD id;
    int mode;
};

constexpr CViewCommand kViewCommands[] = {
    {CDlgMain::ID_VIEW_NAME_NICK, 1},      {CDlgMain::ID_VIEW_NAME_TITLE, 2}, {CDlgMain::ID_VIEW_NAME_TITLE_NICK, 3},
    {CDlgMain::ID_VIEW_NAME_EXE_TITLE, 4}, {CDlgMain::ID_VIEW_NAME_EXE, 5},   {CDlgMain::ID_VIEW_NAME, 6},
    {CDlgMain::ID_VIEW_NAME_POS, 7},       {CDlgMain::ID_VIEW_POS_TITLE, 8},
};

// The strip's icons whose command starts a sibling program (the web disk's
// page hands over to the web drive).
struct CStripSibling
{
    WPARAM command;
    ESiblingProgram program;
};
constexpr CStripSibling kStripSiblings[] = {
    {CDlgMain::ID_STRIP_WEBDISK, ESiblingProgram::WebDrive},
    {CDlgMain::ID_STRIP_POSTIT, ESiblingProgram::Postit},
};

// Whether the strip command needs a sibling program that is not there.
bool StripProgramMissing(WPARAM command)
{
    for (const CStripSibling &entry : kStripSiblings) {
        if (entry.command == command)
            return !IsSiblingProgramInstalled(entry.program);
    }
    return false;
}

// Commands the panel takes without an action of its own (their entries are greyed).
constexpr WORD kQuietCommands[] = {CDlgMain::ID_GROUP_SMS, CDlgMain::ID_USER_SEARCH, CDlgMain::ID_TODO_SEND};

QList<TreeCtrlItem *> Selection(const CSimpleTreeCtrl *tree)
{
    return tree ? tree->GetMultiSelection().values() : QList<TreeCtrlItem *>();
}

bool IsGroup(const TreeCtrlItem *node)
{
    return node->m_UserInfo.m_nKind == 0;
}

// The users a selection stands for: users as they are, groups by their users
// (below the first group node with the key, or below every one).
QList<TreeCtrlItem *> SelectedUsers(const QList<TreeCtrlItem *> &selection, bool everyGroupCopy)
{
    QList<TreeCtrlItem *> users;
    for (TreeCtrlItem *node : selection) {
        if (!IsGroup(node))
            users.append(node);
        else if (everyGroupCopy)
            g_MainData.GetAllGroupUsers(node->m_UserInfo.m_strKey, users);
        else
            g_MainData.GetGroupUsers(node->m_UserInfo.m_strKey, users);
    }
    return users;
}

QString OwnKey()
{
    return g_MainData.m_MyInfo.m_strKey;
}

} // namespace

BOOL CDlgMain::OnPanelCommand(WORD id)
{
    switch (id) {
    case ID_TALK:
    case ID_GROUP_TALK:
        OnTalk();
        return TRUE;
    case ID_ROOM_NAME:
        OnRoomRename();
        return TRUE;
    case ID_ROOM_ALLREAD:
        OnRoomAllRead();
        return TRUE;
    case ID_ROOM_OUT:
        OnRoomOut();
        return TRUE;
    case ID_MEMO:
    case ID_GROUP_MEMO:
        OnMemo();
        return TRUE;
    case ID_MAIL:
    case ID_GROUP_MAIL:
        OnMail();
        return TRUE;
    case ID_SMS:
        OnSms();
        return TRUE;
    case ID_REMOTE:
        OnRemoteRequest();
        return TRUE;
    case ID_SORT_POSITION:
    case ID_SORT_NAME:
        SetTreeSort(id == ID_SORT_POSITION ? 1 : 2);
        return TRUE;
    case ID_LOGIN_STAFF:
        OnLoginStaff();
        return TRUE;
    default:
        break;
    }
    for (const CViewCommand &view : kViewCommands) {
        if (view.id == id) {
            SetTreeView(view.mode);
            return TRUE;
        }
    }
    if (std::find(std::begin(kQuietCommands), std::end(kQuietCommands), id) != std::end(kQuietCommands))
        return TRUE;
    // The owner's commands (the user card, say) are not the panel's.
    DebugTrace(QStringLiteral("[CDlgMain::OnCommand] %1 is not the panel's").arg(id));
    return FALSE;
}

// --- people

void CDlgMain::OnTalk()
{
    QStringList keys;
    for (const TreeCtrlItem *user : SelectedUsers(Selection(GetVisibleTree()), false)) {
        if (user->m_UserInfo.m_strKey != OwnKey())
            keys.append(user->m_UserInfo.m_strKey);
    }
    const int count = int(keys.size());
    // A negative limit in the server description means no limit, as in the chat window.
    const int limit = g_ServerInfo.m_nChatRoomOneLimit;
    if (limit >= 0 && count > limit) {
        const QString text = QString::number(limit) + g_MainData.GetLangText(QStringLiteral("CHATROOM_ONELIMIT"));
        if (m_fnMessageBox)
            m_fnMessageBox(text, QLatin1String(kTalkCaption));
        else
            ShowMessageBox(text, QLatin1String(kTalkCaption), CDlgMessageBox::MB_OK, this);
        return;
    }
    if (count == 0)
        return;
    QString roomKey;
    if (count == 1) {
        if (CListTalkBoxItem *room = m_fnFindOneToOneRoom ? m_fnFindOneToOneRoom(keys.first()) : nullptr)
            roomKey = room->m_strRoomKey;
    } else if (COM_CONTROL::CListTalkBox *list = GetTalkListBox()) {
        roomKey = list->FindRoomByMembers(keys);
    }
    if (roomKey.isEmpty()) {
        CXmlWork xml;
        Send(xml.BuildChatRoomCreate(keys.join(QLatin1String(kMemberSeparator)), count, QString()));
        return;
    }
    OpenRoom(roomKey, kChatPlaceDefault);
}

void CDlgMain::OpenRoom(const QString &roomKey, int placement)
{
    IChatWindow *window =
        g_MainData.GetChatDlg(roomKey, kChatShowInFront, kChatCreateIfMissing, kChatDefaultSkin, placement);
    if (window)
        window->ShowWindow(SW_SHOW);
    SendRoomOne(*GetMessengerConnection(), roomKey);
    // Its activation need not ask for the room again.
    if (IChatReplyWindow *reply = AsReplyWindow(window))
        reply->SetRoomJoined(1);
}

void CDlgMain::OnMemo()
{
    IMemoWriteFactory *factory = g_MainData.m_pMemoWriteFactory;
    IMemoWriteWindow *window = factory ? factory->CreateMemoWrite() : nullptr;
    if (!window) {
        DebugTrace(QStringLiteral("[CDlgMain::OnMemo] no memo window can be made"));
        return;
    }
    // The window itself passes over a user it already holds.
    for (TreeCtrlItem *user : SelectedUsers(Selection(GetVisibleTree()), true))
        window->AddRecipient(user->m_UserInfo.m_strName, user);
    window->ShowWindow(SW_SHOW);
}

void CDlgMain::OnMail()
{
    SendWebLoginWithKeys(kPageMailWrite);
}

void CDlgMain::OnSms()
{
    SendWebLoginWithKeys(kPageSms);
}

void CDlgMain::SendWebLoginWithKeys(int kind)
{
    QStringList keys;
    for (const TreeCtrlItem *user : SelectedUsers(Selection(GetVisibleTree()), true))
        keys.append(user->m_UserInfo.m_strKey);
    if (keys.isEmpty())
        return;
    // The page opener encodes the keys when it puts them into the address.
    if (m_pOwner)
        m_pOwner->SetWebLoginParameter(QLatin1String(kWebLoginPrefix) + keys.join(QLatin1String(kRecipientSeparator)));
    CXmlWork xml;
    Send(xml.BuildUserWebAutoLogin(kind, QString(), QString()));
}

TreeCtrlItem *CDlgMain::CaretNode() const
{
    const CSimpleTreeCtrl *tree = GetVisibleTree();
    const COM_CONTROL::CTreeRow *row = COM_CONTROL::CTreeModel::RowOf(tree->currentIndex());
    return row ? row->node : nullptr;
}

void CDlgMain::OnRemoteRequest()
{
    const TreeCtrlItem *caret = CaretNode();
    if (Selection(GetVisibleTree()).isEmpty() || !caret)
        return;
    CXmlWork xml;
    Send(xml.BuildChatRemote(OwnKey(), caret->m_UserInfo.m_strKey));
}

// --- rooms

CListTalkBoxItem *CDlgMain::SelectedRoom() const
{
    const COM_CONTROL::CListTalkBox *list = GetTalkListBox();
    const int line = list ? list->GetCurSel() : -1;
    return line < 0 ? nullptr : list->GetItemDataPtr(line);
}

void CDlgMain::OnRoomRename()
{
    const CListTalkBoxItem *room = SelectedRoom();
    if (!room)
        return;
    // The record may go while the dialog runs (a room list arrives): keep the key.
    const QString roomKey = room->m_strRoomKey;
    CDlgFolderCreate dialog(this);
    dialog.m_strHeading = g_MainData.GetLangText(QStringLiteral("MAINMENU_NAMECHANGE"));
    dialog.m_strName = room->m_strAlias;
    const int result = m_fnRunFolderDialog ? m_fnRunFolderDialog(dialog) : dialog.exec();
    if (result != IDOK)
        return;
    CXmlWork xml;
    Send(xml.BuildChatRoomName(dialog.m_strName, roomKey));
}

void CDlgMain::OnRoomAllRead()
{
    CListTalkBoxItem *room = SelectedRoom();
    if (!room)
        return;
    CXmlWork xml;
    Send(xml.BuildChatAllRead(room->m_strRoomKey, QString()));
    COM_CONTROL::CListTalkBox *list = GetTalkListBox();
    // Only the record the key finds first can be moved: another one with the
    // same key would be taken out in its place.
    if (g_MainData.m_Setting.m_bFirstTalkListSort != 1 && list->FindItem(room->m_strRoomKey) == room) {
        list->RemoveItem(room->m_strRoomKey);
        list->InsertItem(room, list->FindReadPosition(room));
    }
    room->m_bRead = 1;
    UpdateTalkTabMark();
    list->viewport()->update();
}

void CDlgMain::OnRoomOut()
{
    if (const CListTalkBoxItem *room = SelectedRoom()) {
        CXmlWork xml;
        Send(xml.BuildChatRoomOut(room->m_strRoomKey, OwnKey()));
    }
}

// --- search and tabs

void CDlgMain::OnSearch()
{
    DebugOutput(QStringLiteral("OnSearchEd"));
    const QString text = m_pSearchEdit->GetSearchText().trimmed();
    COM_CONTROL::CTabWindows::TabItem *selected = nullptr;
    COM_CONTROL::CTabWindows::TabItem *orgTab = nullptr;
    COM_CONTROL::CTabWindows::TabItem *favTab = nullptr;
    for (int i = 0; i < m_pTabWindows->GetTabCount(); ++i) {
        COM_CONTROL::CTabWindows::TabItem *tab = m_pTabWindows->GetTab(i);
        if (!selected && tab->selected == 1)
            selected = tab;
        if (!orgTab && tab->page == m_pTreeOrg)
            orgTab = tab;
        if (!favTab && tab->page == m_pTreeFav)
            favTab = tab;
    }
    if (!selected)
        return;
    selected->searchText = text;
    // The two trees share one search.
    if (selected == orgTab || selected == favTab) {
        if (COM_CONTROL::CTabWindows::TabItem *other = selected == orgTab ? favTab : orgTab)
            other->searchText = text;
        BuildTrees(text);
    } else if (selected->page == m_pTalkList) {
        if (COM_CONTROL::CListTalkBox *list = GetTalkListBox())
            list->SetFilter(text);
    }
}

void CDlgMain::OnTabSelected(COM_CONTROL::CTabWindows::TabItem *tab)
{
    // The message was posted: the tab must still be one of ours.
    for (int i = 0; i < m_pTabWindows->GetTabCount(); ++i) {
        if (m_pTabWindows->GetTab(i) == tab) {
            m_pSearchEdit->SetSearchText(tab->searchText);
            return;
        }
    }
}

void CDlgMain::keyPressEvent(QKeyEvent *event)
{
    // The panel sits in the owner dialog: Enter and Escape must not end it.
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- groupware bar and main-menu strip

LRESULT CDlgMain::OnGroupwareMenuItem(WPARAM key)
{
    DebugOutput(QStringLiteral("OnMMenu"));
    CXmlWork xml;
    if (key == 0) {
        if (g_ServerInfo.m_strMailUrl.isEmpty()) {
            Send(xml.BuildUserWebAutoLogin(kPageMail, QString(), QString()));
        } else if (!ShellOpen(MailPageAddress(g_ServerInfo.m_strMailUrl, g_MainData.m_strUserId))) {
            DebugTrace(QStringLiteral("[CDlgMain] the mail address is no web page"));
        }
        return 1;
    }
    if (const int kind = KindOf(std::begin(kBarKinds), std::end(kBarKinds), key))
        Send(xml.BuildUserWebAutoLogin(kind, QString(), QString()));
    return 1;
}

QString CDlgMain::MainMenuTipText(int command) const
{
    const auto *art = COM_CONTROL::CTabMainMenu::FindCommandArt(command);
    if (!art)
        return QString();
    QString tip = g_MainData.GetLangText(QLatin1String(art->tipKey));
    // As the menus say it of their entries.
    if (StripProgramMissing(WPARAM(command)))
        tip += g_MainData.GetLangText(QStringLiteral("MENU_NOTINSTALLED"));
    return tip;
}

void CDlgMain::SayNotInstalled(int command)
{
    const auto *art = COM_CONTROL::CTabMainMenu::FindCommandArt(command);
    const QString text = g_MainData.GetLangText(QLatin1String(art ? art->tipKey : ""))
                         + g_MainData.GetLangText(QStringLiteral("MENU_NOTINSTALLED"));
    if (m_fnMessageBox)
        m_fnMessageBox(text, g_ServerInfo.m_strTitle);
    else
        ShowMessageBox(text, g_ServerInfo.m_strTitle, CDlgMessageBox::MB_OK, nullptr);
}

LRESULT CDlgMain::OnMainMenuItem(WPARAM command)
{
    CXmlWork xml;
    switch (command) {
    case ID_STRIP_POSTIT:
        // A click that can start nothing says why instead of doing nothing.
        if (!platform::StartProgram(SiblingProgramPath(ESiblingProgram::Postit), {QLatin1String(kPostitNew)}))
            SayNotInstalled(int(command));
        return 1;
    case ID_STRIP_WEBDISK:
        // Its page only hands over to the web drive: without it nothing would open.
        if (!IsSiblingProgramInstalled(ESiblingProgram::WebDrive)) {
            SayNotInstalled(int(command));
            return 1;
        }
        break;
    case ID_STRIP_GUEST:
        Send(xml.BuildGuestGuestList());
        return 0;
    case ID_STRIP_TALK_HISTORY:
        if (m_pOwner)
            m_pOwner->OpenChatHistory(QString(), QString());
        return 1;
    default:
        break;
    }
    if (const int kind = KindOf(std::begin(kStripKinds), std::end(kStripKinds), command))
        Send(xml.BuildUserWebAutoLogin(kind, QString(), QString()));
    return 1;
}

// --- view commands

void CDlgMain::SetTreeView(int mode)
{
    CMainSetting &setting = g_MainData.m_Setting;
    if (setting.m_nTreeItemView == mode)
        return;
    setting.m_nTreeItemView = mode;
    setting.Save();
    for (TreeCtrlItem *user : g_MainData.m_arrUsers)
        user->UpdateDisplayText();
}

void CDlgMain::SetTreeSort(int mode)
{
    CMainSetting &setting = g_MainData.m_Setting;
    if (setting.m_nTreeItemSort == mode)
        return;
    setting.m_nTreeItemSort = mode;
    setting.Save();
    // The cached list was sorted the old way: the server's list is asked for.
    g_MainData.LoadUserList();
}

void CDlgMain::OnLoginStaff()
{
    CMainSetting &setting = g_MainData.m_Setting;
    setting.m_nOnlineView = setting.m_nOnlineView == 1 ? 0 : 1;
    setting.Save();
}

} // namespace DLG_UI
