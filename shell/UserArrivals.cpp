/*
 * Takes the server's answers about users, already decoded into structures, and applies them to the
 * program-wide g_MainData and g_ServerInfo. Handlers that also inform the owner do so last, so
 * that it finds the new state in place; m_owner.Acting() may give null, and then only the shared
 * state changes. A user list that starts over first clears the old data and puts in a favourites
 * root, and the nodes that follow go into g_MainData one by one. The folder handlers later look up
 * that root and its folders by key, and reach the favourites view through the reply host, which
 * may be absent.
 */
#include "shell/UserArrivals.h"

#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "protocol/UserReplyHost.h"

namespace {

// Presence changes from the server recount the groups of the user's nodes.
constexpr int kResortGroups = 1;
// Keys and texts of the favourites root that the first page of a list makes.
constexpr char kFavouritesRoot[] = "-1";
constexpr char kFavouritesRootParent[] = "00000000";
constexpr char kFavouritesRootHeader[] = "00000000";
constexpr char kFavouritesTextKey[] = "FAVORITES";
// Parent key of a new folder that belongs directly under the favourites root.
constexpr char kTopFolderParent[] = "0";

constexpr char kFolderCreateTrace[] = "Folder Create...................";

// MENU attributes whose "0" switches a feature off.
struct CMenuSwitch
{
    const char *m_pszAttribute;
    int ServerInfo::*m_pFirst;
    // Test this for null before using it: most rows of the table govern a single switch.
    int ServerInfo::*m_pSecond; // null when the attribute governs one switch
};

// TIMECARD clears two switches at once, while DISK and WEBDISK both clear m_bWebDisk, so either of
// them is enough to turn it off.
constexpr CMenuSwitch kMenuSwitches[] = {
    {"MAIL", &ServerInfo::m_bMail, nullptr},         {"SMS", &ServerInfo::m_bSms, nullptr},
    {"FAX", &ServerInfo::m_bFax, nullptr},           {"TIMECARD", &ServerInfo::m_bInCheck, &ServerInfo::m_bOutCheck},
    {"APPROVAL", &ServerInfo::m_bDocument, nullptr}, {"DIARY", &ServerInfo::m_bReport, nullptr},
    {"TODO", &ServerInfo::m_bTodo, nullptr},         {"CIRCULATION", &ServerInfo::m_bCircular, nullptr},
    {"DISK", &ServerInfo::m_bWebDisk, nullptr},      {"WEBDISK", &ServerInfo::m_bWebDisk, nullptr},
    {"BOARD", &ServerInfo::m_bBoard, nullptr},       {"POSTIT", &ServerInfo::m_bMemo, nullptr},
};

// Functions the server names in SUPPORT, and the switch each one turns on.
struct CSupportFlag
{
    const char *m_pszFunction;
    int ServerInfo::*m_pFlag;
};

constexpr CSupportFlag kSupportFlags[] = {
    {"ACTIVEDROOM", &ServerInfo::m_bSupportActivedRoom},     {"ROOMNAME", &ServerInfo::m_bSupportRoomName},
    {"ALERTROOM", &ServerInfo::m_bSupportAlertRoom},         {"PUREUSERLIST", &ServerInfo::m_bSupportPureUserList},
    {"WHISPERRESULT", &ServerInfo::m_bSupportWhisperResult},
};

// The own user's fields and the login values of an accepted sign-in.
void ApplyOwnRecord(const CLoginAnswer &answer)
{
    USERINFO &me = g_MainData.m_MyInfo;
    me.m_strKey = answer.userKey;
    me.m_strName = answer.userName;
    me.m_strNickname = answer.nickname;
    me.m_strLocalPhone = answer.localPhone;
    me.m_strId = answer.id;
    me.m_strDomain = answer.domain;
    me.m_strMobilePhone = answer.mobilePhone;
    me.m_strSip = answer.sip;
    me.m_strSipPassword = answer.sipPassword;
    me.m_nSex = answer.sex;
    // SIP needs both the account and its password; with either one empty the feature is switched
    // off. This function never switches it on.
    if (me.m_strSip.isEmpty() || me.m_strSipPassword.isEmpty())
        g_ServerInfo.m_bSip = 0;
    // The tool is started with an argument list from the settings and the own
    // ID; the answer only says when.
    if (answer.runResource)
        g_MainData.RunQevcol();
    g_MainData.m_nDecide = answer.decide;
    g_MainData.m_nCirculation = answer.circulation;
    g_MainData.m_nMail = answer.mail;
    g_MainData.m_nMemo = answer.memo;
    g_MainData.m_nReport = answer.report;
    g_MainData.m_nTodo = answer.todo;
    g_MainData.m_nBoard = answer.board;
    g_MainData.m_nNotFile = answer.notFile;
    g_MainData.m_nSetPassword = answer.setPassword;
    g_MainData.m_nAutoLogin = answer.autoLogin;
    g_MainData.m_strWebLoginKey = answer.webLoginKey;
    g_MainData.m_strUserListStamp = answer.userListStamp;
    // The answer can only take the setting away; when it allows push, the value already in the
    // settings stays.
    if (!answer.pushAlways)
        g_MainData.m_Setting.m_bPushAlways = 0;
}

// Menu entries can only switch features off, and an attribute missing from menuOff leaves its
// switch as it was. Domains and support flags are touched only when the answer carries them.
void ApplyMenuAndSupport(const CLoginAnswer &answer)
{
    for (const CMenuSwitch &menu : kMenuSwitches) {
        if (!answer.menuOff.contains(QLatin1String(menu.m_pszAttribute)))
            continue;
        g_ServerInfo.*menu.m_pFirst = 0;
        if (menu.m_pSecond)
            g_ServerInfo.*menu.m_pSecond = 0;
    }
    // The list is built anew from the fixed rows plus the server's, so a second sign-in replaces
    // the earlier domains instead of adding to them.
    if (answer.hasDomains)
        g_MainData.m_arrDomains = COM_STRUCT::DOMAININFO::FixedRows() + answer.domains;
    if (!answer.hasSupport)
        return;
    // These flags are cleared before the table is applied, so that a function named at an earlier
    // sign-in but not in this answer goes off again.
    g_ServerInfo.m_bSupportActivedRoom = 0;
    g_ServerInfo.m_bSupportRoomName = 0;
    g_ServerInfo.m_bSupportAlertRoom = 0;
    for (const CSupportFlag &support : kSupportFlags) {
        if (answer.support.contains(QLatin1String(support.m_pszFunction)))
            g_ServerInfo.*support.m_pFlag = 1;
    }
}

} // namespace

// The result is stored as the own status even when the sign-in is refused, and the menu switches
// are applied either way; only the own user's record depends on acceptance.
void CUserArrivals::OnLoginAnswer(const CLoginAnswer &answer)
{
    g_MainData.m_MyInfo.m_nStatus = answer.result;
    if (answer.accepted)
        ApplyOwnRecord(answer);
    ApplyMenuAndSupport(answer);
    if (IUserArrivalsOwner *owner = m_owner.Acting())
        owner->OnLoginAnswer(answer);
}

void CUserArrivals::OnLoginReq(const CLoginReq &inquiry)
{
    if (IUserArrivalsOwner *owner = m_owner.Acting())
        owner->OnLoginReq(inquiry);
}

void CUserArrivals::OnUserListStart(const CUserListStart &start)
{
    // Without startOver the tree built so far is kept, and the nodes that follow add to it.
    if (!start.startOver)
        return;
    g_MainData.RemoveUserData();
    auto root = std::make_unique<TreeCtrlItem>(g_MainData.GetLangText(QLatin1String(kFavouritesTextKey)));
    USERINFO &info = root->m_UserInfo;
    info.m_strKey = QLatin1String(kFavouritesRoot);
    info.m_strParentKey = QLatin1String(kFavouritesRootParent);
    info.m_nKind = 0;
    info.m_strHeader = QLatin1String(kFavouritesRootHeader);
    info.m_nNodeKind = USERINFO::NODE_FAVROOT;
    // The reference info points into the node, so each field has to be set before ownership moves
    // on here.
    g_MainData.AddGroupItem(std::move(root));
}

void CUserArrivals::OnGroupNode(std::unique_ptr<TreeCtrlItem> node)
{
    g_MainData.AddGroupItem(std::move(node));
}

void CUserArrivals::OnUserNode(std::unique_ptr<TreeCtrlItem> node)
{
    g_MainData.AddUserItem(std::move(node));
}

void CUserArrivals::OnUserListPage(const CUserListPage &page)
{
    if (IUserArrivalsOwner *owner = m_owner.Acting())
        owner->OnUserListPage(page);
}

void CUserArrivals::OnReLogin(const CReLogin &answer)
{
    // The whole presence list is applied before the owner hears of the answer, so it never sees a
    // half-updated one.
    for (const CUserStatus &status : answer.presence)
        g_MainData.SetUserStatus(status.userKey, status.status, status.loginType, kResortGroups);
    if (IUserArrivalsOwner *owner = m_owner.Acting())
        owner->OnReLoginAnswer(answer);
}

void CUserArrivals::OnUserStatus(const CUserStatus &status)
{
    g_MainData.SetUserStatus(status.userKey, status.status, status.loginType, kResortGroups);
    if (IUserArrivalsOwner *owner = m_owner.Acting())
        owner->OnUserStatus(status);
}

void CUserArrivals::OnLogOnOff(const CUserLogOnOff &change)
{
    // The login value takes the place that the status has in OnUserStatus.
    g_MainData.SetUserStatus(change.userKey, change.login, change.loginType, kResortGroups);
    if (IUserArrivalsOwner *owner = m_owner.Acting())
        owner->OnLogOnOff(change);
}

void CUserArrivals::OnPassword(const CUserPassword &answer)
{
    if (IUserArrivalsOwner *owner = m_owner.Acting())
        owner->OnPassword(answer);
}

void CUserArrivals::OnWebAutoLogin(const CUserWebAutoLogin &key)
{
    if (IUserArrivalsOwner *owner = m_owner.Acting())
        owner->OnWebAutoLogin(key);
}

void CUserArrivals::OnClose(const CUserClose &close)
{
    if (IUserArrivalsOwner *owner = m_owner.Acting())
        owner->OnClose(close);
}

void CUserArrivals::OnNickname(const CUserNickname &nickname)
{
    g_MainData.SetNickname(nickname.userKey, nickname.name);
}

// A known folder key means a rename; an unknown key under parent "0" means a new folder in the
// favourites root; any other parent is ignored. For example, unknown key "12" with parent "0"
// becomes a node with key "12" and parent "-1", the key under which the root is stored here.
void CUserArrivals::OnFolderCreate(const CFolderCreate &folder)
{
    DebugTrace(QLatin1String(kFolderCreateTrace));
    IUserReplyHost *host = GetUserReplyHost();
    if (TreeCtrlItem *node = g_MainData.FindGroupItem(folder.folderKey)) {
        node->SetName(folder.name);
        // A node can exist in the data without being shown in a tree control, so the visible text
        // is changed only when both the control and the item are set.
        if (node->m_pTree && node->m_hItem)
            node->m_pTree->SetItemText(node->m_hItem, folder.name);
    } else if (folder.parentKey == QLatin1String(kTopFolderParent)) {
        TreeCtrlItem *root = g_MainData.FindGroupItem(QLatin1String(kFavouritesRoot));
        if (host && g_MainData.m_pMainDlg && root) {
            // This node lives on the stack and is gone after the block, so the host must not keep
            // its address.
            TreeCtrlItem folderNode(folder.name);
            USERINFO &info = folderNode.m_UserInfo;
            info.m_strKey = folder.folderKey;
            info.m_strParentKey = QLatin1String(kFavouritesRoot);
            info.m_nKind = 0;
            info.m_nNodeKind = USERINFO::NODE_FAVROOT;
            info.m_nFolder = 1;
            host->CopyToFavourites(&folderNode, root);
        }
    } else {
        // Leaving here also skips the favourites editor below, which is told of renamed folders as
        // well as new ones.
        return;
    }
    if (host && g_MainData.m_pMainDlg)
        host->SetFavEditorFolder(folder.name, folder.folderKey);
}

void CUserArrivals::OnUserAdd(const CUserAdd &added)
{
    if (!added.done)
        return;
    TreeCtrlItem *folder = g_MainData.FindGroupItem(added.folderKey);
    if (!folder)
        return;
    // Without a main window the host counts as absent, and the loop below then copies nothing.
    IUserReplyHost *host = g_MainData.m_pMainDlg ? GetUserReplyHost() : nullptr;
    for (const QString &key : added.userKeys) {
        TreeCtrlItem *user = g_MainData.FindUserItem(key);
        if (user && host)
            host->CopyToFavourites(user, folder);
    }
    // The count is refreshed once after all the users are in, and only for a folder that belongs
    // to a tree control.
    if (folder->m_pTree)
        folder->m_pTree->UpdateGroupCount(folder);
}

void CUserArrivals::OnPushAlways(const CUserPushAlways &answer)
{
    // A refused change leaves the setting alone; an accepted one is reduced to 0 or 1, so an
    // enable value of 2 is stored as 1.
    if (answer.done)
        g_MainData.m_Setting.m_bPushAlways = answer.enable != 0 ? 1 : 0;
}

void CUserArrivals::OnAlertRoom(const CAlertRoom &alert)
{
    CListTalkBoxItem *room = g_MainData.m_pTalkList ? g_MainData.m_pTalkList->FindItem(alert.roomKey) : nullptr;
    if (!room)
        return;
    // The flag is kept in the room's list entry before a chat window is looked for, so it holds
    // even when there is none.
    room->m_bAlert = alert.enable;
    if (IChatWindow *window = g_MainData.GetChatDlg(alert.roomKey, kChatShowAsSetting, kChatFindOnly, kChatDefaultSkin,
                                                    kChatPlaceDefault)) {
        window->SetAlarmState(room->m_bAlert);
        if (IUserReplyHost *host = GetUserReplyHost())
            host->RepaintTalkList();
    }
}
