// The one application-data object, g_MainData: the state every window and
// every protocol reader shares (settings, login values, the own user, unread
// counts, the organisation registries, the open chat and memo windows, queued
// notices, monitors, drop markers and the language texts). Made once after the
// Qt application object (fonts and screens need it); it serves the server
// description (g_ServerInfo) as its host. Windows above the core reach it and
// are reached through the small interfaces of the *Host.h headers.
// Everything here belongs to the user-interface thread, except the fields that
// say otherwise.
#pragma once

#include "core/ChatMessage.h"
#include "core/ChatWindowHost.h"
#include "core/LangTable.h"
#include "core/MainSetting.h"
#include "core/MemoWindowHost.h"
#include "core/NodeRegistry.h"
#include "core/PanelHost.h"
#include "core/RequestSink.h"
#include "core/TalkItem.h"
#include "core/TreeCtrlItem.h"
#include "core/UserInfo.h"
#include "core/UserPhotos.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class CServerInfoHost;
class QThread;

namespace platform {
class MessageTarget;
}

// Name of the private drag format of the trees and windows; drags carry it
// as the MIME type COM_CONTROL::kPrivateDragFormat, made from this name.
inline constexpr char kPrivateClipboardFormat[] = "Kestrun_09CFE9D1_6D61_4cb6_9D0B_3BB3F643CA82";

// The messenger server address; empty until start-up sets it.
extern QString g_strServerAddress;

class CMainData
{
public:
    // Makes g_MainData; call once, after the Qt application object exists.
    // It is destroyed with the application object (or by Destroy).
    static CMainData &Create();
    static void Destroy();
    static bool Exists();

    CMainData(const CMainData &) = delete;
    CMainData &operator=(const CMainData &) = delete;

    // --- language and log
    // Chooses the language from the LANGUAGE setting or else from the
    // system's language, and loads its texts.
    void LoadLanguage();
    void LoadLanguage(const QLocale &systemLocale);
    // The text for the key; empty when the key is missing.
    QString GetLangText(const QString &key) const;
    // Appends an entry to the file log of the current server while the server
    // description's SAVELOG switch is on.
    void WriteLog(const QString &text);
    // The entry head + text + tail, the text not copied to join them; utf8,
    // when given, the bytes the text was read from (see CFileLog::WriteLog).
    void WriteLog(QLatin1StringView head, const QString &text, QLatin1StringView tail, QByteArrayView utf8 = {});
    // The 9-point font of the system's default face, made on first use.
    const QFont &GetDialogFont();

    // --- registries
    // Appends the node to the group (user) array and enters it in the group
    // (user) map under its key, where it replaces an earlier node with that
    // key; the array keeps both. Answers the node, now owned by the array.
    TreeCtrlItem *AddGroupItem(std::unique_ptr<TreeCtrlItem> node);
    TreeCtrlItem *AddUserItem(std::unique_ptr<TreeCtrlItem> node);
    // Deletes every node of both arrays and empties arrays and maps; the
    // organisation tree of the main panel is emptied first.
    void RemoveUserData();
    // Grows whenever users are registered or taken out (the user map changes).
    quint64 GetUserMapChanges() const { return m_nUserMapChanges; }
    // Grows whenever a user or a group is registered or taken out: a node
    // kept from before may since have been freed.
    quint64 GetRegistryChanges() const { return m_nRegistryChanges; }
    TreeCtrlItem *FindGroupItem(const QString &key) const;
    TreeCtrlItem *FindUserItem(const QString &userKey) const;
    // Append every node with the key, in array order.
    void FindGroupItems(const QString &key, QList<TreeCtrlItem *> &out) const;
    void FindUserItems(const QString &userKey, QList<TreeCtrlItem *> &out) const;
    // Users below the first (every) group node with the key; placeholder
    // users (key from the fourth character on "99999") are left out.
    void GetGroupUsers(const QString &groupKey, QList<TreeCtrlItem *> &out) const;
    void GetAllGroupUsers(const QString &groupKey, QList<TreeCtrlItem *> &out) const;
    void CollectGroupUsers(const TreeCtrlItem *group, QList<TreeCtrlItem *> &out) const;
    // The group a new node is to be placed under, or null.
    TreeCtrlItem *FindParentGroup(const TreeCtrlItem *item) const;
    // The same, among the groups the group map holds under the node's parent
    // key (m_mapGroups.Nodes), which the caller looked up.
    TreeCtrlItem *FindParentGroup(const TreeCtrlItem *item, const QList<TreeCtrlItem *> &groups) const;
    // Take the group with its sub-groups and their users (the user) out of the
    // arrays and the maps; a key keeps pointing at the last remaining node
    // with it. The removed nodes are handed back to the caller, who deletes
    // them (by letting the result go) once the trees no longer show them.
    // A node that is not listed gives nothing back and changes nothing.
    std::vector<std::unique_ptr<TreeCtrlItem>> RemoveGroupItem(TreeCtrlItem *group);
    std::unique_ptr<TreeCtrlItem> RemoveUserItem(TreeCtrlItem *user);
    // Records a tree that shows registered nodes, so that removing them
    // empties it first.
    void AttachTree(ITreeView *tree);
    // Forgets the tree in every node that points at it (the tree is going).
    void DetachTree(const ITreeView *tree);

    // --- presence, time cards, nicknames
    // Every user node: presence 0, both device codes "0".
    void ResetAllUserStatus();
    void SetUserStatus(const QString &userKey, int status, const QString &devices, int resort);
    // A whole presence list: the same as ResetAllUserStatus then SetUserStatus
    // of each entry in order without resort, but nodes whose status and device
    // codes stay as they were are neither written nor repainted.
    // resolved, when given, is the entries' nodes a worker looked up in a
    // snapshot (UserMapSnapshot); it is used only when the map has not changed
    // since, and may be taken over.
    void ApplyUserPresence(const QList<CUserPresence> &entries, CPresenceOrder *resolved = nullptr);
    // The user nodes the last ApplyUserPresence left online where their
    // tree's last count saw them offline, or the other way round (some maybe
    // twice, or moved back since): every other user node stands as counted.
    // Null when more than half the users moved (the recount then reads every
    // user). Valid until a node's presence is next written.
    const std::vector<TreeCtrlItem *> *PresenceMoved() const
    {
        return m_bPresenceMovedKept ? &m_arrPresenceMoved : nullptr;
    }
    // The user map for a worker's lookup of a presence list's nodes.
    std::shared_ptr<const CUserMapSnapshot> UserMapSnapshot() const;
    void ClearTimecards();
    void SetUserTimecard(const QString &userKey, int flag1, int flag2);
    void SetNickname(const QString &userKey, const QString &nickname);

    // --- chat windows and received chat data
    // Finds the room's window, or with create makes one (show modes 0 to 2).
    IChatWindow *GetChatDlg(const QString &roomKey, int showMode, BOOL create, int skin, int placement);
    // Closes surplus hidden windows, never keep.
    void CountRooms(IChatWindow *keep);
    // Unlists the room's window and deletes it (deferred); FALSE when the room
    // has none. Safe from the window's own destruction.
    BOOL RemoveChatDlg(const QString &roomKey);
    void DeleteAllChatDlgs();
    void ShowAllWindows();
    void HideAllWindows();
    // Index of the removed entry, or the count when the window is not listed.
    int RemoveWisperRead(IMemoReadWindow *window);
    void OnAllRead(const QString &roomKey, const QString &userKey, qint64 time);
    void OnMsgRead(const QString &roomKey, const ChatNumber &messageNumber, const QString &userKey);
    void OnCaptureView(const QByteArray &data, int size, int number, const QString &roomKey, const QString &senderKey);
    void OnCaptureDraw(const QByteArray &data, int ignored, int value1, int value2, const QString &roomKey,
                       const QString &senderKey);
    void OpenGuestRoom(const QString &roomKey, const QString &guestKey, const QString &guestName);
    void SetGuestRoomInfo(const QString &roomKey, const QString &userKey, const QString &userName);
    void RequestRoomList();
    // Tell every chat window that the messenger connection closed, or that a sign-in completed.
    void NotifyConnectionLost();
    void NotifySignedIn();

    // --- folders, hosts, tools
    // Folder for a file received from the user (created as needed).
    QString GetReceiveFolder(const QString &userKey);
    // Asks the main panel for its cached organisation list unless useCache
    // is FALSE; without a cached list it asks the server.
    void LoadUserList(BOOL useCache = TRUE);
    // Whether the text is a user list the parser takes whole: a USER USERLIST
    // document of one page, and no other protocol action.
    static bool IsWholeUserList(const QString &text);
    void RunQevcol();
    QString GetWebHost() const;

    // --- user photos (MainDataPhotos.cpp)
    // The cache file of the user when it exists, else the default picture.
    QString GetUserPhotoPath(const QString &userKey);
    // The cache file of the user, existing or not (its folder is made);
    // empty when the key makes no cache file name.
    QString GetUserPhotoCachePath(const QString &userKey);
    static QString GetDefaultPhotoPath();
    // Gives the node (null: the user's registered node) a photo unless it has
    // one: the cached one while PHOTOTIME matches its stamp, else the cached
    // or default picture until a fetch brings the new one.
    void LoadUserPhoto(const QString &userKey, TreeCtrlItem *node);
    // Stores the picture as JPEG under path with PHOTOTIME as its times;
    // PHOTOTIME "0" or empty deletes the file.
    static void SaveUserPhoto(const QImage &image, const QString &path, const QString &photoTime);
    CUserPhotoFetcher &PhotoFetcher();

    // --- wiring of the layers above (not owned; set by app/ and the windows)
    IChatWindowFactory *m_pChatDlgFactory = nullptr;
    IMemoWriteFactory *m_pMemoWriteFactory = nullptr;
    IRequestSink *m_pRequestSink = nullptr;

    // --- fields, in the order of the record
    int m_nDpiX = 0; // logical dots per inch of the screen; 0 without one
    int m_nDpiY = 0;
    CMainSetting m_Setting;
    int m_bLocked = 0;           // 1 while the messenger is locked and its windows hidden
    QFont m_fontDefault;         // 8 points of m_strFontFace
    QString m_strFontFace;       // face of the text of the skinned windows
    QString m_strDomain;         // name of the messenger server of the login
    QString m_strUserId;         // login ID
    QString m_strPassword;       // login password
    int m_bGuestMode = 0;        // 1 after "-guest"
    int m_nServerPort = 0;       // messenger port in use (TLS port with TLS)
    QString m_strLanguage;       // code of the language texts
    QString m_strWebLoginKey;    // AUTOLOGINKEY of the LOGIN reply
    int m_nServerTimeOffset = 0; // server minus client clock, whole seconds
    USERINFO m_MyInfo;           // the own user
    // Groupware counters of the LOGIN reply. The alarm check reads the first
    // seven from its worker thread, so they are atomic.
    std::atomic<int> m_nMail{0};
    std::atomic<int> m_nDecide{0};
    std::atomic<int> m_nReport{0};
    std::atomic<int> m_nTodo{0};
    std::atomic<int> m_nBoard{0};
    std::atomic<int> m_nMemo{0};
    std::atomic<int> m_nCirculation{0};
    int m_nNotFile = 0;
    int m_nSetPassword = 0;
    int m_nAutoLogin = 0;
    QString m_strUserListStamp; // LASTMODIFIED_USERLIST of the LOGIN reply
    QList<COM_STRUCT::DOMAININFO> m_arrDomains;
    QList<IMemoReadWindow *> m_arrMemoReadWnds;   // not owned
    QList<IMemoWriteWindow *> m_arrMemoWriteWnds; // not owned
    QList<AlarmmDoc> m_arrNotices;                // notices without element text
    QList<AlarmmDoc> m_arrTextNotices;            // notices with element text
    ITalkList *m_pTalkList = nullptr;             // the main panel's talk list, not owned
    IGuestWindow *m_pGuestWnd = nullptr;          // guest-mode window, not owned
    QList<MONITORINFOEx> m_arrMonitors;
    // Drop markers of dragged memo attachments. The drive watch uses these
    // three from its thread: hold m_mutexDrop for the map and the folder.
    QHash<QString, platform::MessageTarget *> m_mapDropMarkers; // marker -> memo read window
    std::atomic<int> m_bDropWatchStop{0};
    QString m_strDropFolder;
    QMutex m_mutexDrop;
    int m_nTreeConfTrailer = 0; // trailing value of tree_n.conf
    CLangTable m_LangTable;
    CNodeMap m_mapUsers;                // user key -> user node
    CNodeMap m_mapGroups;               // group key -> group node
    CNodeArray m_arrGroups;             // every group node, owned
    CNodeArray m_arrUsers;              // every user node, owned
    QList<ITreeView *> m_arrTrees;      // every live tree that showed nodes, not owned
    IMainPanel *m_pMainDlg = nullptr;   // not owned; null without a main panel
    QList<IChatWindow *> m_arrChatDlgs; // every open chat window, owned
    QFont m_fontDialog;
    std::unique_ptr<CUserPhotoFetcher> m_pPhotoFetcher; // made on first use

private:
    CMainData();
    ~CMainData();

    // Registry operations belong to the user-interface thread.
    void AssertUiThread() const;
    void ListChatDlg(IChatWindow *window);
    void UnlistChatDlg(IChatWindow *window, const QString &roomKey);
    static void DeleteChatDlg(IChatWindow *window);
    void ShowNewChatDlg(IChatWindow *window, int showMode);
    void BindChatDlg(IChatWindow *window);
    void RefreshTalkTabMark(const QString &roomKey);
    void TakeGroup(TreeCtrlItem *group, std::vector<std::unique_ptr<TreeCtrlItem>> &out);
    // The user nodes of each entry of a presence list: taken from the last
    // list when it held the same keys in the same order, else from resolved
    // (a worker's lookup) when it was made for the map as it is, else looked up.
    void ResolvePresenceNodes(const QList<CUserPresence> &entries, CPresenceOrder *resolved);

    CPresenceOrder m_PresenceOrder;
    std::vector<TreeCtrlItem *> m_arrPresenceMoved; // see PresenceMoved
    bool m_bPresenceMovedKept = false;              // m_arrPresenceMoved holds every moved user
    quint64 m_nUserMapChanges = 1;                  // bumped whenever m_mapUsers changes
    quint64 m_nRegistryChanges = 1;                 // bumped whenever either array gains or loses a node

    QThread *m_pUiThread = nullptr;
    bool m_bDialogFontMade = false;
    // What the server description reads and writes of this object.
    std::unique_ptr<CServerInfoHost> m_pServerInfoHost;
};

// Valid between CMainData::Create and the end of the application object.
extern CMainData &g_MainData;
