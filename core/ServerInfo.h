// The server description: the page (server.xml) every messenger server
// publishes for its clients, with feature switches, limits, addresses, the log
// switch and the menu lists. One global instance, g_ServerInfo, owned by the
// user-interface thread: readers use its public fields directly.
#pragma once

#include "core/Markup.h"
#include "core/ServerPage.h"
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>
#include <functional>

class QObject;
class CMainSetting;

// The value shared by the client and the servers inside the page's marker element.
inline constexpr char kServerPageKey[] = "5A17C3E90B6D4F28A1E4C7093B5D2F86";
// The marker element as every genuine page carries it, searched for as it stands.
inline constexpr char kServerPageMarker[] = "<pagekey>5A17C3E90B6D4F28A1E4C7093B5D2F86</pagekey>";

// What the server description reads from and writes into the application
// data and its settings record; the application data implements it.
class CServerInfoHost
{
public:
    virtual ~CServerInfoHost() = default;
    // The configured server name (the login "domain"); every download normalises it in place.
    virtual QString GetServerName() const = 0;
    virtual void SetServerName(const QString &name) = 0;
    // The settings record's GROUPWAREVIEW text.
    virtual QString GetGroupwareView() const = 0;
    // The settings record's AUTOFUNCH text.
    virtual void SetAutoPunch(const QString &value) = 0;
    // The settings record's REALARM switch and its re-alarm interval in minutes.
    virtual void SetReAlarm(int bReAlarm, int nMinutes) = 0;
};

class ServerInfo
{
public:
    ServerInfo();
    ~ServerInfo();
    ServerInfo(const ServerInfo &) = delete;
    ServerInfo &operator=(const ServerInfo &) = delete;

    // Normalises the configured server name, downloads its page and reads it.
    // TRUE when a page was read (also one without known elements); FALSE when no
    // page could be had or it lacks the marker. Blocks the calling thread within
    // the download's limits (ServerPage.h): for start-up before any window exists.
    BOOL GetServerInfo();

    // The same with the download on a worker thread, for the windows: the name is
    // normalised now; later, on this thread (which runs an event loop), the page
    // is read and done(result) called, unless context has been destroyed by then
    // (then nothing is read). Call it on the thread that owns the object.
    using DoneFn = std::function<void(BOOL)>;
    void GetServerInfoAsync(QObject *context, DoneFn done);

    // Resets the fields, checks a downloaded page and reads it; the result of
    // GetServerInfo. A worker that ran CServerPageLoader::Download itself hands
    // the page to this on the owning thread.
    BOOL ReadServerPage(const CServerPage &page);

    // "https://" when m_bHttps is exactly 1, otherwise "http://".
    QString GetHttpScheme() const;
    // The host web pages of `domain` are asked on: the description's setdomain
    // when it has one, else the domain with the web port the installation
    // keeps in the registry (the https one when m_bHttps is 1), if any.
    QString WebHostOf(const QString &domain) const;
    // The host HTTPS pages of `domain` itself are asked on: the domain on the
    // installation's HTTPS web port when one is kept (in place of a port the
    // domain names), else the domain as it stands.
    QString HttpsHostOf(const QString &domain) const;
    // Puts the idle, lock and log-off times of the description over the
    // user's own, in memory only: a save writes the user's own, and the next
    // load of the settings brings them back.
    // A time of -1 leaves the setting alone, 0 turns its switch off.
    void ApplyIdleTimes(CMainSetting &setting) const;

    // The description's own log entry (only while m_bSaveLog is on).
    void WriteLog(const QString &text);

    // Refills the three main menu lists with their defaults.
    void SetDefaultMenus();
    // Fills the three main menu lists from a copy positioned on "mainmenu".
    void ParseMenu(COM_TXT::CMarkup xml);

    // Lower case, everything up to "http://" and then up to "https://" cut.
    static QString NormaliseServerName(const QString &name);
    // The marker at character position 1 or later.
    static BOOL HasPageMarker(const QString &page);

    // Wired in at start-up; without one the server name is empty and settings are left alone.
    void SetHost(CServerInfoHost *host) { m_pHost = host; }
    void SetDownloadOptions(const CServerPageOptions &options) { m_downloadOptions = options; }

    // Menu lists.
    QStringList m_arrFileMenu;
    QStringList m_arrActionsMenu;
    QStringList m_arrToolMenu;
    QStringList m_arrMainPopupMenu;
    QStringList m_arrMainPopupMenuGroup;
    QStringList m_arrMainLeftMenu;
    QStringList m_arrTrayMenu;

    // Fields, with their constructor values.
    int m_bChatEnter = 1;
    QString m_strServerIp;
    int m_nServerPort = 0;
    QString m_strUpdateVersion;
    QString m_strUpdateFileName;
    QString m_strUpdateFileSize;
    QString m_strClientVersion;
    QString m_strTitle;
    QStringList m_arrPopUserInfo;
    int m_bHttps = 0;
    int m_nSslPort = 0;
    int m_bSsl = 0;
    // 1 when the last description turned TLS off for a server reached with
    // TLS before: TLS was kept and the user is to be told.
    int m_bTlsKept = 0;
    // 1 when the last fetch reached nobody at a name that resolved (refused or
    // timed out): the address is fine, the server is not there.
    int m_bUnreachable = 0;
    int m_bZip = 0;
    int m_bGroupware = 1;
    int m_bGroupwareView = 0;
    int m_bUserList = 1;
    int m_bMail = 1;
    int m_bNotMailUserMenu = 0;
    QString m_strMailUrl;
    int m_bMemo = 1;
    int m_nMemoX = 400;
    int m_nMemoY = 400;
    int m_nMemoSt = 0;
    int m_bMemoTop = 1;
    int m_bMemoConfirm = 0;
    int m_bMemoTitleTime = 0;
    int m_bDocument = 1;
    int m_bReport = 1;
    int m_bTodo = 1;
    int m_bChatTodo = 0;
    int m_bCircular = 1;
    int m_bBoard = 1;
    int m_bPunch = 0;
    int m_bHeron = 1;
    int m_bWebDisk = 1;
    int m_bPostit = 1;
    int m_bEncryption = 1;
    int m_bRemoteControl = 1;
    int m_bCapture = 0;
    int m_bGuest = 1;
    int m_bVideoChat = 1;
    int m_bVoiceChat = 1;
    int m_bCast = 1;
    int m_bChatLog = 1;
    int m_bMemoLoginEnable = 0;
    int m_bMemoOpened = 1;
    int m_bTreeOneLevelClose = 0;
    int m_bRemoteControlReverse = 0;
    int m_bServerHtml = 0;
    int m_bSms = 1;
    QString m_strSmsUrl;
    int m_bVideoTalk = 1;
    int m_nVideoTalkQuality = 0;
    int m_bFax = 0;
    int m_bBottomBanner = 0;
    QString m_strBottomBannerUrl;
    int m_bServerGateFile = 0;
    int m_bServerGateTele = 0;
    int m_bReAlarm = 0;
    int m_nReAlarmMin = 0;
    int m_bSkype = 0;
    int m_bVelmora = 0;
    int m_bInCheck = 0;
    int m_bOutCheck = 0;
    int m_bFileTrans = 1;
    int m_nFileTransKind = 1;
    int m_bPcScreen = 1;
    int m_bAutoLogonOff = 0;
    int m_bServerSetting = 0;
    int m_bUserSearch = 0;
    int m_nUserSearchMenu = 0;
    QString m_strSetDomain;
    int m_bMobileFileAll = 0;
    int m_bMyDocFile = 0;
    int m_bTabChat = 0;
    int m_bBalloonInfo = 1;
    QString m_strMessengerStyle = QStringLiteral("NONE2");
    int m_nIdleTime = -1;
    int m_nLockTime = -1;
    int m_nLogoffTime = -1;
    int m_nNewMemoDay = 0;
    QString m_strManualUrl;
    int m_bWindowStart = 0;
    int m_bMemoTopHide = 1;
    int m_bServerPhoto = 0;
    int m_bKanaName = 0;
    int m_bSaveLog = 0;
    int m_nSaveLogFileSize = 0x500000;
    int m_bNickname = 1;
    int m_bScreenShare = 1;
    int m_bShowMyImage = 0;
    int m_bTreePhoto = 0;
    int m_bHtmlEditor = 1;
    int m_bLocalChatSaveView = 0;
    int m_bChatWindowListUserInfo = 0;
    int m_nAlarmDelayMail = 7;
    int m_bNewVer = 1;
    int m_bSip = 0;
    int m_bSipVideo = 0;
    QString m_strSipIp;
    QString m_strSipPort;
    QString m_strSipProtocol;
    int m_bFavTab = 0;
    int m_bSupportActivedRoom = 0;
    int m_bSupportRoomName = 0;
    int m_bSupportAlertRoom = 0;
    int m_bSupportPureUserList = 0;
    int m_bSupportWhisperResult = 0;
    int m_bLogonOff = 1;
    int m_nLiveTimeout = 5;
    int m_nLiveTime = 30;
    int m_nChatRoomOneLimit = 50;
    int m_nChatRoomSort = 0;

private:
    // Elements that are more than a plain copy; the reader's table names them.
    friend struct CServerInfoTables;
    void ReadPunch(const COM_TXT::CMarkup &xml);
    void ReadReAlarm(const COM_TXT::CMarkup &xml);
    void ReadIdleTime(const COM_TXT::CMarkup &xml);
    void ReadLockTime(const COM_TXT::CMarkup &xml);
    void ReadLogoffTime(const COM_TXT::CMarkup &xml);
    void ReadNewMemo(const COM_TXT::CMarkup &xml);
    void ReadTabChat(const COM_TXT::CMarkup &xml);
    void ReadChatRoom(const COM_TXT::CMarkup &xml);
    void ReadServerCon(const COM_TXT::CMarkup &xml);
    void ReadSip(const COM_TXT::CMarkup &xml);
    void ReadMainMenu(const COM_TXT::CMarkup &xml);
    void ReadMainLeftMenu(const COM_TXT::CMarkup &xml);
    void ReadTrayMenu(const COM_TXT::CMarkup &xml);
    void ReadMainPopupMenuGroup(const COM_TXT::CMarkup &xml);
    void ReadMainPopupMenu(const COM_TXT::CMarkup &xml);
    void ReadPopUserInfo(const COM_TXT::CMarkup &xml);

    void Reset();
    void ReadPage(const QString &text);
    // Remembers a server reached with TLS; keeps TLS on when a later
    // description (a plain copy, say) turns it off.
    void KeepTls(const QString &server);
    void ReadElement(const COM_TXT::CMarkup &xml);
    QString ServerName() const;
    QString NormaliseConfiguredServer();

    CServerInfoHost *m_pHost = nullptr;
    CServerPageOptions m_downloadOptions;
};

extern ServerInfo g_ServerInfo;
