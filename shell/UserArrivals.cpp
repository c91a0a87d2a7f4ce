#include "shell/UserArrivals.h"

#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "protocol/UserReplyHost.h"

namespace {

// Presence changes from the server recount the groups of the user's nodes.
constexpr int kResortGroups = 1;
// Key of the favourites root, which the first page of a user list makes.
constexpr char kFavouritesRoot[] = "-1";
// Parent key of a new folder that belongs directly under the favourites root.
constexpr char kTopFolderParent[] = "0";

constexpr char kFolderCreateTrace[] = "Folder Create...................";

} // namespace

void CUserArrivals::OnReLogin(const CReLogin &answer)
{
    for (const CUserStatus &status : answer.presence)
        g_MainData.SetUserStatus(status.userKey, status.status, status.loginType, kResortGroups);
    m_reLogin = answer;
}

void CUserArrivals::OnUserStatus(const CUserStatus &status)
{
    g_MainData.SetUserStatus(status.userKey, status.status, status.loginType, kResortGroups);
    m_status = status;
}

void CUserArrivals::OnLogOnOff(const CUserLogOnOff &change)
{
    g_MainData.SetUserStatus(change.userKey, change.login, change.loginType, kResortGroups);
    m_logOnOff = change;
}

void CUserArrivals::OnNickname(const CUserNickname &nickname)
{
    g_MainData.SetNickname(nickname.userKey, nickname.name);
}

void CUserArrivals::OnFolderCreate(const CFolderCreate &folder)
{
    DebugTrace(QLatin1String(kFolderCreateTrace));
    IUserReplyHost *host = GetUserReplyHost();
    if (TreeCtrlItem *node = g_MainData.FindGroupItem(folder.folderKey)) {
        node->SetName(folder.name);
        if (node->m_pTree && node->m_hItem)
            node->m_pTree->SetItemText(node->m_hItem, folder.name);
    } else if (folder.parentKey == QLatin1String(kTopFolderParent)) {
        TreeCtrlItem *root = g_MainData.FindGroupItem(QLatin1String(kFavouritesRoot));
        if (host && g_MainData.m_pMainDlg && root) {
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
    IUserReplyHost *host = g_MainData.m_pMainDlg ? GetUserReplyHost() : nullptr;
    for (const QString &key : added.userKeys) {
        TreeCtrlItem *user = g_MainData.FindUserItem(key);
        if (user && host)
            host->CopyToFavourites(user, folder);
    }
    if (folder->m_pTree)
        folder->m_pTree->UpdateGroupCount(folder);
}

void CUserArrivals::OnPushAlways(const CUserPushAlways &answer)
{
    if (answer.done)
        g_MainData.m_Setting.m_bPushAlways = answer.enable != 0 ? 1 : 0;
}

void CUserArrivals::OnAlertRoom(const CAlertRoom &alert)
{
    CListTalkBoxItem *room = g_MainData.m_pTalkList ? g_MainData.m_pTalkList->FindItem(alert.roomKey) : nullptr;
    if (!room)
        return;
    room->m_bAlert = alert.enable;
    if (IChatWindow *window = g_MainData.GetChatDlg(alert.roomKey, kChatShowAsSetting, kChatFindOnly, kChatDefaultSkin,
                                                    kChatPlaceDefault)) {
        window->SetAlarmState(room->m_bAlert);
        if (IUserReplyHost *host = GetUserReplyHost())
            host->RepaintTalkList();
    }
}
