/*
 * Downloads a server's description page and turns it into the public fields of the global
 * ServerInfo. The blocking and the asynchronous entry both normalise the configured name,
 * download, and end in ReadServerPage, which resets the fields, checks the page, walks its
 * elements and then settles what depends on more than one of them. Elements are handled by table:
 * plain copies first, then a rule method where an element needs more. The fields have no lock, so
 * only the download itself runs off the owning thread.
 */
#include "core/ServerInfo.h"

#include "core/DebugTrace.h"
#include "core/FileLog.h"
#include "core/MainSetting.h"
#include "core/StringUtil.h"
#include "platform/Registry.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <thread>

// GetServerInfoAsync holds a bare pointer to the instance until its answer is read, which suits an
// object that lives as long as the program.
ServerInfo g_ServerInfo;

namespace {

// Prefixes cut from a configured server name.
constexpr char kHttpPrefix[] = "http://";
constexpr char kHttpsPrefix[] = "https://";
// The installation's web ports.
constexpr char kWebPortKey[] = "Software\\Kestrun";
constexpr char kSslWebPortValue[] = "sslWebPort";
constexpr char kWebPortValue[] = "WebPort";
// Servers once reached with TLS, each with its TLS port.
constexpr char kTlsServersKey[] = "Software\\Kestrun\\Messenger\\TlsServers";
// Written to the trace once the download is over.
constexpr char kEndTrace[] = "ServerInfo::GetServerInfo_ END";
// Logged when the page broke off while it was read.
constexpr char kReadErrorLog[] = " [ERROR] if->Read(buff,sizeof(buff) ";
// Limits below which the server's values are replaced.
constexpr quint32 kMinChatRoomOneLimit = 10;
constexpr int kMinLiveTime = 30;
constexpr int kDefaultLiveTimeout = 5;
// Values of idletime, locktime and logofftime that stand for themselves.
constexpr int kTimeKeepSetting = -1;
constexpr int kTimeOff = 0;

using COM_TXT::CMarkup;

// How a plain read is taken.
enum ReadFlag {
    // The flags are tested as bits, so one row could join 1 and 2; 0 meets neither test and stores
    // whatever was read.
    kAlways = 0,
    kWhenGiven = 1,   // only when the attribute is present and not empty
    kWhenNonZero = 2, // only when the number read is not 0
};

} // namespace

// The reader's tables: plain copies, rules and reset values.
struct CServerInfoTables
{
    // One value of an element: its text (no attribute) or an attribute, into a
    // number or a text field.
    struct CRead
    {
        const char *m_pszElement;
        const char *m_pszAttribute;
        // Num and Text each set one of these two pointers and leave the other null. ReadElement
        // tests the text one and otherwise writes through the number one, so a row with neither
        // must not exist.
        int ServerInfo::*m_pNumber;
        QString ServerInfo::*m_pText;
        int m_nFlags;
    };
    // What an element does beyond its plain reads, after them.
    struct CRule
    {
        const char *m_pszElement;
        // Called with the markup standing on the element. It arrives const, so a rule that steps
        // inside works on a copy.
        void (ServerInfo::*m_pRead)(const CMarkup &);
    };
    // A field with the value it takes before each page, so a switch the new page leaves out does
    // not carry over from the last one.
    struct CNumberReset
    {
        int ServerInfo::*m_pField;
        int m_nValue;
    };

    static constexpr CRead Num(const char *element, const char *attribute, int ServerInfo::*field, int flags = kAlways)
    {
        return {element, attribute, field, nullptr, flags};
    }
    // Takes no flags: an empty text from the page replaces the old one as well.
    static constexpr CRead Text(const char *element, const char *attribute, QString ServerInfo::*field)
    {
        return {element, attribute, nullptr, field, kAlways};
    }

    // The tables sit in this struct because ServerInfo names it as a friend; that is what lets
    // s_rules point at private methods.
    static const CRead s_reads[];
    static const CRule s_rules[];
    static const CNumberReset s_numberResets[];
    static QString ServerInfo::*const s_textResets[];
};

using T = CServerInfoTables;
using S = ServerInfo;

// Names are matched exactly as spelled here, case included, so respelling "cirular" or
// "encription", or lowering "SAVELOG", would stop those elements from being read. Several rows may
// name one element: "memo" has seven, and one visit to the element fills all of them.
const T::CRead T::s_reads[] = {
    Text("serverinfo", "ip", &S::m_strServerIp),
    Num("serverinfo", "port", &S::m_nServerPort),
    Text("update", "version", &S::m_strUpdateVersion),
    Text("update", "filename", &S::m_strUpdateFileName),
    // The blank is part of the name the page was always read with; it finds "filesize".
    Text("update", "filesize ", &S::m_strUpdateFileSize),
    Text("title", nullptr, &S::m_strTitle),
    Num("https", nullptr, &S::m_bHttps),
    Num("ssl", nullptr, &S::m_bSsl),
    Num("ssl", "port", &S::m_nSslPort),
    Num("zip", nullptr, &S::m_bZip),
    Num("groupware", nullptr, &S::m_bGroupware),
    Num("userlist", nullptr, &S::m_bUserList),
    Num("mail", nullptr, &S::m_bMail),
    Num("mail", "notmailusermenu", &S::m_bNotMailUserMenu),
    Text("mail", "url", &S::m_strMailUrl),
    Num("memo", nullptr, &S::m_bMemo),
    Num("memo", "mx", &S::m_nMemoX),
    Num("memo", "my", &S::m_nMemoY),
    Num("memo", "st", &S::m_nMemoSt),
    Num("memo", "memotop", &S::m_bMemoTop, kWhenGiven),
    Num("memo", "memoconfirm", &S::m_bMemoConfirm, kWhenGiven),
    Num("memo", "memotitletime", &S::m_bMemoTitleTime, kWhenGiven),
    Num("document", nullptr, &S::m_bDocument),
    Num("report", nullptr, &S::m_bReport),
    Num("todo", nullptr, &S::m_bTodo),
    Num("chattodo", nullptr, &S::m_bChatTodo),
    Num("cirular", nullptr, &S::m_bCircular),
    Num("board", nullptr, &S::m_bBoard),
    Num("punch", nullptr, &S::m_bPunch),
    Num("filetrans", nullptr, &S::m_bFileTrans),
    Num("filetrans", "filetranskind", &S::m_nFileTransKind),
    Num("pcscreen", nullptr, &S::m_bPcScreen),
    Num("autologonoff", nullptr, &S::m_bAutoLogonOff),
    Num("webdisk", nullptr, &S::m_bWebDisk),
    Num("postit", nullptr, &S::m_bPostit),
    Num("encription", nullptr, &S::m_bEncryption),
    Num("remotecontrol", nullptr, &S::m_bRemoteControl),
    Num("capture", nullptr, &S::m_bCapture),
    Num("videochat", nullptr, &S::m_bVideoChat),
    Num("voicechat", nullptr, &S::m_bVoiceChat),
    Num("guest", nullptr, &S::m_bGuest),
    Num("memologinenable", nullptr, &S::m_bMemoLoginEnable),
    Num("cast", nullptr, &S::m_bCast),
    Num("chatlog", nullptr, &S::m_bChatLog),
    Num("treeonelevelclose", nullptr, &S::m_bTreeOneLevelClose),
    Num("memoopened", nullptr, &S::m_bMemoOpened),
    Num("remotecontrolreverse", nullptr, &S::m_bRemoteControlReverse),
    Num("serverhtml", nullptr, &S::m_bServerHtml),
    Num("realarm", nullptr, &S::m_bReAlarm),
    Num("realarm", "min", &S::m_nReAlarmMin),
    Num("videotalk", nullptr, &S::m_bVideoTalk),
    Num("videotalk", "quality", &S::m_nVideoTalkQuality),
    Num("sms", nullptr, &S::m_bSms),
    Text("sms", "url", &S::m_strSmsUrl),
    Num("fax", nullptr, &S::m_bFax),
    Num("bottombanner", nullptr, &S::m_bBottomBanner),
    Text("bottombanner", "url", &S::m_strBottomBannerUrl),
    Num("heron", nullptr, &S::m_bHeron),
    Num("servergatefile", nullptr, &S::m_bServerGateFile),
    Num("servergatetele", nullptr, &S::m_bServerGateTele),
    Num("skype", nullptr, &S::m_bSkype),
    Num("velmora", nullptr, &S::m_bVelmora),
    Num("incheck", nullptr, &S::m_bInCheck),
    Num("outcheck", nullptr, &S::m_bOutCheck),
    Num("serversetting", nullptr, &S::m_bServerSetting),
    Num("usersearch", nullptr, &S::m_bUserSearch),
    Num("usersearch", "menu", &S::m_nUserSearchMenu),
    Text("setdomain", nullptr, &S::m_strSetDomain),
    Num("mydocfile", nullptr, &S::m_bMyDocFile),
    Num("screenshare", nullptr, &S::m_bScreenShare),
    Num("windowstart", nullptr, &S::m_bWindowStart),
    Num("tabchat", nullptr, &S::m_bTabChat),
    Num("mobilefile", "all", &S::m_bMobileFileAll),
    Num("chatenter", nullptr, &S::m_bChatEnter),
    Num("memotop", "hide", &S::m_bMemoTopHide),
    Num("SAVELOG", nullptr, &S::m_bSaveLog),
    Num("SAVELOG", "filesize", &S::m_nSaveLogFileSize, kWhenNonZero),
    Num("serverphoto", nullptr, &S::m_bServerPhoto),
    Num("nickname", nullptr, &S::m_bNickname),
    Text("messengerstyle", nullptr, &S::m_strMessengerStyle),
    Num("balloon_info", nullptr, &S::m_bBalloonInfo),
    Num("showmyimage", nullptr, &S::m_bShowMyImage),
    Num("treephoto", nullptr, &S::m_bTreePhoto),
    Text("manual", "url", &S::m_strManualUrl),
    Num("chatwindow", "listuserinfo", &S::m_bChatWindowListUserInfo),
    Num("alarmdelay", "mail", &S::m_nAlarmDelayMail),
    Num("localchatsaveview", nullptr, &S::m_bLocalChatSaveView),
    Num("htmleditor", nullptr, &S::m_bHtmlEditor),
    Num("favtab", nullptr, &S::m_bFavTab),
    Num("chatroom", "chatsort", &S::m_nChatRoomSort),
    Num("chatroom", "onelimit", &S::m_nChatRoomOneLimit),
    Num("servercon", "LIVETIMEOUT", &S::m_nLiveTimeout),
    Num("servercon", "LIVETIME", &S::m_nLiveTime),
    Num("newver", nullptr, &S::m_bNewVer),
    Num("logonoff", nullptr, &S::m_bLogonOff),
    Num("sip", nullptr, &S::m_bSip),
    Text("sip", "ip", &S::m_strSipIp),
    Text("sip", "port", &S::m_strSipPort),
    Text("sip", "protocol", &S::m_strSipProtocol),
    Num("sip", "video", &S::m_bSipVideo),
};

// Elements such as "punch" or "sip" also have plain rows, and their rules correct or pass on what
// those rows have just stored. "idletime", "locktime", "logofftime", "newmemo", the menus and
// "popuserinfo" have no plain row, so their rules do all the reading.
const T::CRule T::s_rules[] = {
    {"punch", &S::ReadPunch},
    {"realarm", &S::ReadReAlarm},
    {"idletime", &S::ReadIdleTime},
    {"locktime", &S::ReadLockTime},
    {"logofftime", &S::ReadLogoffTime},
    {"newmemo", &S::ReadNewMemo},
    {"tabchat", &S::ReadTabChat},
    {"chatroom", &S::ReadChatRoom},
    {"servercon", &S::ReadServerCon},
    {"sip", &S::ReadSip},
    {"mainmenu", &S::ReadMainMenu},
    {"mainleftmenu", &S::ReadMainLeftMenu},
    {"traymenu", &S::ReadTrayMenu},
    {"mainpopupmenu_group", &S::ReadMainPopupMenuGroup},
    {"mainpopupmenu", &S::ReadMainPopupMenu},
    {"popuserinfo", &S::ReadPopUserInfo},
};

// Fields missing here keep their values across downloads.
const T::CNumberReset T::s_numberResets[] = {
    {&S::m_bChatEnter, 1},
    {&S::m_nSslPort, 0},
    {&S::m_bSsl, 0},
    {&S::m_bZip, 0},
    {&S::m_bGroupware, 1},
    {&S::m_bUserList, 1},
    {&S::m_bMail, 1},
    {&S::m_bNotMailUserMenu, 0},
    {&S::m_bMemo, 1},
    {&S::m_nMemoX, 400},
    {&S::m_nMemoY, 400},
    {&S::m_nMemoSt, 0},
    {&S::m_bMemoTop, 1},
    {&S::m_bMemoConfirm, 0},
    {&S::m_bDocument, 1},
    {&S::m_bReport, 1},
    {&S::m_bTodo, 1},
    {&S::m_bChatTodo, 0},
    {&S::m_bCircular, 1},
    {&S::m_bBoard, 1},
    {&S::m_bPunch, 1},
    {&S::m_bHeron, 1},
    {&S::m_bWebDisk, 1},
    {&S::m_bPostit, 1},
    {&S::m_bEncryption, 1},
    {&S::m_bRemoteControl, 1},
    {&S::m_bCapture, 1},
    {&S::m_bGuest, 1},
    {&S::m_bVideoChat, 1},
    {&S::m_bVoiceChat, 1},
    {&S::m_bCast, 1},
    {&S::m_bChatLog, 1},
    {&S::m_bMemoLoginEnable, 0},
    {&S::m_bMemoOpened, 1},
    {&S::m_bTreeOneLevelClose, 0},
    {&S::m_bRemoteControlReverse, 0},
    {&S::m_bServerHtml, 0},
    {&S::m_bSms, 1},
    {&S::m_bVideoTalk, 1},
    {&S::m_bFax, 0},
    {&S::m_bBottomBanner, 0},
    {&S::m_bServerGateFile, 0},
    {&S::m_bServerGateTele, 0},
    {&S::m_bReAlarm, 0},
    {&S::m_nReAlarmMin, 0},
    {&S::m_bSkype, 0},
    {&S::m_bVelmora, 0},
    {&S::m_bInCheck, 0},
    {&S::m_bOutCheck, 0},
    {&S::m_bFileTrans, 1},
    {&S::m_nFileTransKind, 1},
    {&S::m_bPcScreen, 1},
    {&S::m_bAutoLogonOff, 0},
    {&S::m_bServerSetting, 0},
    {&S::m_bUserSearch, 0},
    {&S::m_nUserSearchMenu, 0},
    {&S::m_bMobileFileAll, 0},
    {&S::m_bMyDocFile, 0},
    {&S::m_bTabChat, 0},
    {&S::m_bBalloonInfo, 1},
    {&S::m_nIdleTime, -1},
    {&S::m_nLockTime, -1},
    {&S::m_nLogoffTime, -1},
    {&S::m_nNewMemoDay, 0},
    {&S::m_bWindowStart, 0},
    {&S::m_bMemoTopHide, 1},
    {&S::m_bServerPhoto, 0},
    {&S::m_bKanaName, 0},
    {&S::m_bSaveLog, 0},
    {&S::m_nSaveLogFileSize, 0x500000},
    {&S::m_bScreenShare, 1},
    {&S::m_bLocalChatSaveView, 0},
    {&S::m_bChatWindowListUserInfo, 0},
    {&S::m_nAlarmDelayMail, 7},
    {&S::m_bNewVer, 1},
    {&S::m_bSip, 0},
    {&S::m_bSipVideo, 0},
    {&S::m_bFavTab, 0},
    {&S::m_bSupportWhisperResult, 0},
    {&S::m_bLogonOff, 1},
    {&S::m_nLiveTimeout, 5},
    {&S::m_nLiveTime, 30},
    {&S::m_nChatRoomOneLimit, 50},
    {&S::m_nChatRoomSort, 0},
};

// Two of these steer later choices and must not survive a change of server: a leftover
// m_strSetDomain would win in WebHostOf, and a leftover m_strSipIp would keep an earlier address
// where no new one is given. Texts not listed, such as m_strTitle, keep their last value.
QString ServerInfo::*const T::s_textResets[] = {
    &S::m_strMailUrl, &S::m_strSmsUrl,  &S::m_strBottomBannerUrl, &S::m_strSetDomain,
    &S::m_strSipIp,   &S::m_strSipPort, &S::m_strSipProtocol,
};

ServerInfo::ServerInfo() = default;

ServerInfo::~ServerInfo() = default;

QString ServerInfo::NormaliseServerName(const QString &name)
{
    QString server = name.toLower();
    for (const char *prefix : {kHttpPrefix, kHttpsPrefix}) {
        const qsizetype at = server.indexOf(QLatin1String(prefix));
        if (at >= 0)
            server = server.mid(at + qsizetype(qstrlen(prefix)));
    }
    return server;
}

// indexOf gives -1 for a missing marker and 0 for one at the very start; both count as no marker,
// so something has to precede it.
BOOL ServerInfo::HasPageMarker(const QString &page)
{
    return page.indexOf(QLatin1String(kServerPageMarker)) > 0 ? TRUE : FALSE;
}

QString ServerInfo::GetHttpScheme() const
{
    return QLatin1String(m_bHttps == 1 ? kHttpsPrefix : kHttpPrefix);
}

QString ServerInfo::WebHostOf(const QString &domain) const
{
    // The page's own host is returned as it stands, without the registry port. Reset clears it, so
    // this holds only while the latest page names one.
    if (!m_strSetDomain.isEmpty())
        return m_strSetDomain;
    platform::CRegKey key;
    QString port;
    // Read afresh on every call, so a changed port takes effect at once. A missing key or value
    // leaves the port empty and the domain unchanged.
    if (key.Open(platform::RegRoot::CurrentUser, QString::fromLatin1(kWebPortKey)))
        key.QueryString(QString::fromLatin1(m_bHttps == 1 ? kSslWebPortValue : kWebPortValue), port);
    return port.isEmpty() ? domain : domain + QLatin1Char(':') + port;
}

QString ServerInfo::HttpsHostOf(const QString &domain) const
{
    platform::CRegKey key;
    QString port;
    if (key.Open(platform::RegRoot::CurrentUser, QString::fromLatin1(kWebPortKey)))
        key.QueryString(QString::fromLatin1(kSslWebPortValue), port);
    if (port.isEmpty())
        return domain;
    // Matches a port at the end of the name, or a bare colon there. With 8443 in the registry,
    // "srv:8080" becomes "srv:8443" and "srv" also becomes "srv:8443".
    static const QRegularExpression namedPort(QStringLiteral(":\\d*$"));
    // remove() edits the string in place, so it needs a copy of the caller's name.
    QString host = domain;
    return host.remove(namedPort) + QLatin1Char(':') + port;
}

// KeepTls and ReadSip ask here too; after a download has started, the name is already in its
// normalised form.
QString ServerInfo::ServerName() const
{
    return m_pHost ? m_pHost->GetServerName() : QString();
}

QString ServerInfo::NormaliseConfiguredServer()
{
    if (!m_pHost)
        return {};
    const QString server = NormaliseServerName(m_pHost->GetServerName());
    m_pHost->SetServerName(server);
    return server;
}

// Reset values are not always the constructor's: m_bPunch and m_bCapture start at 0 but reset to
// 1. A new field needs a row in one of the tables unless it is meant to outlast a page, as
// m_bHttps does.
void ServerInfo::Reset()
{
    // Covers the file, actions and tool lists only; the popup, left, tray and user-info lists stay
    // until a page replaces them.
    SetDefaultMenus();
    for (const T::CNumberReset &reset : T::s_numberResets)
        this->*reset.m_pField = reset.m_nValue;
    for (QString ServerInfo::*field : T::s_textResets)
        (this->*field).clear();
    // Comes from the user's settings and not from the page. Any text but "1", or no host, gives 0.
    m_bGroupwareView = m_pHost && m_pHost->GetGroupwareView() == QLatin1String("1") ? 1 : 0;
}

BOOL ServerInfo::GetServerInfo()
{
    const QString server = NormaliseConfiguredServer();
    const CServerPage page = CServerPageLoader::Download(server, m_downloadOptions);
    DebugOutput(QLatin1String(kEndTrace));
    return ReadServerPage(page);
}

// The worker gets copies of the name and options and touches no field of this object; everything
// that reads or writes fields happens before the thread starts or back on the calling thread.
void ServerInfo::GetServerInfoAsync(QObject *context, DoneFn done)
{
    const QString server = NormaliseConfiguredServer();
    const CServerPageOptions options = m_downloadOptions;
    QObject *relay = new QObject; // belongs to this thread: the answer is read here
    // Tells the answer whether the caller's object still exists. A null context looks the same as
    // a destroyed one, so nothing would be read and done would not be called.
    QPointer<QObject> guard(context);
    std::thread([this, server, options, relay, guard, done = std::move(done)] {
        const CServerPage page = CServerPageLoader::Download(server, options);
        DebugOutput(QLatin1String(kEndTrace));
        // The relay lives on the calling thread, so the queued call runs in that thread's event
        // loop, even though it is posted from the worker.
        QMetaObject::invokeMethod(
            relay,
            [this, page, relay, guard, done] {
                // Comes before the guard test so that the relay is also freed when the context is
                // gone. Deletion waits for the event loop, so the running call is not disturbed.
                relay->deleteLater();
                if (!guard)
                    return;
                const BOOL result = ReadServerPage(page);
                if (done)
                    done(result);
            },
            Qt::QueuedConnection);
    }).detach();
}

BOOL ServerInfo::ReadServerPage(const CServerPage &page)
{
    // Done before any check, so a failed download leaves the defaults and not the switches of the
    // server read before.
    Reset();
    m_bTlsKept = 0;
    // An answer of any kind rules this out, even if the loader also marked the server unreachable.
    m_bUnreachable = !page.m_bAnswered && page.m_bUnreachable ? 1 : 0;
    if (page.m_bReadFailed)
        WriteLog(QLatin1String(kReadErrorLog)); // the switch was just reset: kept for a page read later
    if (!page.IsUsable())
        return FALSE;
    const QString text = Utf8ToString(page.m_body);
    if (!HasPageMarker(text))
        return FALSE;
    ReadPage(text);
    // Has to follow ReadPage, since it compares the switch and port of this page with what is
    // remembered for the server.
    KeepTls(ServerName());
    // Settled after the whole page, because the two elements may come in either order and a later
    // "cirular" would switch the field on again.
    if (m_bVelmora == 1)
        m_bCircular = 0;
    return TRUE;
}

void ServerInfo::KeepTls(const QString &server)
{
    m_bTlsKept = 0;
    // An empty value name would address the registry key's default value, which belongs to no
    // server.
    if (server.isEmpty())
        return;
    platform::CRegKey key;
    DWORD port = 0;
    if (m_bSsl != 0) {
        // Written only when it changes: every write puts the whole store to
        // disk, and the description is read on the user-interface thread at
        // each start and sign-in.
        if (key.Open(platform::RegRoot::CurrentUser, QString::fromLatin1(kTlsServersKey))
            && key.QueryDword(server, port) && port == DWORD(m_nSslPort))
            return;
        // Create and not Open, since the key need not exist before the first TLS server. A server
        // whose port changed gets its value overwritten here.
        if (key.Create(platform::RegRoot::CurrentUser, QString::fromLatin1(kTlsServersKey)))
            key.SetDword(server, DWORD(m_nSslPort));
        return;
    }
    // No entry means the server was never recorded with TLS, so the page's 0 stands.
    if (!key.Open(platform::RegRoot::CurrentUser, QString::fromLatin1(kTlsServersKey)) || !key.QueryDword(server, port))
        return;
    // Whoever serves the plain copy must not take the encryption away.
    WriteLog(QStringLiteral("ssl 0 for a server reached with TLS before: TLS kept"));
    // Example: with 5223 stored and a page saying ssl 0, the fields end as m_bSsl 1, m_nSslPort
    // 5223 and m_bTlsKept 1. The stored value itself is not changed.
    m_bSsl = 1;
    m_nSslPort = int(port);
    m_bTlsKept = 1;
}

// A document that does not parse, or a root without children, leaves the reset values.
void ServerInfo::ReadPage(const QString &text)
{
    CMarkup xml;
    xml.SetDocument(text);
    // The first call moves to the root, whatever its name, and the second steps down to its
    // children.
    if (!xml.FindElement() || !xml.IntoElement())
        return;
    // Elements are taken in document order, so when one is repeated the later one overwrites the
    // earlier.
    while (xml.FindElement())
        ReadElement(xml);
}

void ServerInfo::ReadElement(const CMarkup &xml)
{
    const QString tag = xml.GetTagName();
    // The scan runs to the end of the table and does not stop at a match, because further rows may
    // read other attributes of the same element.
    for (const T::CRead &read : T::s_reads) {
        if (tag != QLatin1String(read.m_pszElement))
            continue;
        const QString value = read.m_pszAttribute ? xml.GetAttribute(read.m_pszAttribute) : xml.GetElementData();
        // Skipping keeps the value already there: a "memo" without memotop leaves m_bMemoTop at
        // its reset value of 1. Rows without this flag store even what an absent attribute yields,
        // so a "memo" without mx does not keep the 400.
        if ((read.m_nFlags & kWhenGiven) && value.isEmpty())
            continue;
        if (read.m_pText) {
            this->*read.m_pText = value;
            continue;
        }
        const int number = StrToInt(value);
        // For the log size a 0 is not a limit to store, so the 0x500000 of the reset stays.
        if (!(read.m_nFlags & kWhenNonZero) || number != 0)
            this->*read.m_pNumber = number;
    }
    // Runs after the plain reads, because rules such as ReadChatRoom and ReadSip work on the
    // fields just filled.
    for (const T::CRule &rule : T::s_rules) {
        if (tag == QLatin1String(rule.m_pszElement))
            (this->*rule.m_pRead)(xml);
    }
}

// KeepTls calls this after the page has been read, so its entry already follows that page's switch
// and size limit.
void ServerInfo::WriteLog(const QString &text)
{
    if (!m_bSaveLog)
        return;
    CFileLog().WriteServerInfoLog(ServerName(), text, m_nSaveLogFileSize);
}

// ---------------------------------------------------------------- element rules

void ServerInfo::ReadPunch(const CMarkup &)
{
    // Works one way only: a page can switch the user's setting off, but any other value leaves it
    // as the user has it.
    if (m_bPunch == 0 && m_pHost)
        m_pHost->SetAutoPunch(QStringLiteral("0"));
}

void ServerInfo::ReadReAlarm(const CMarkup &)
{
    // Happens only when the page has the element. Any switch value other than 0 is passed on as 1.
    if (m_pHost)
        m_pHost->SetReAlarm(m_bReAlarm != 0 ? 1 : 0, m_nReAlarmMin);
}

namespace {

// The text stands when it is -1 (keep the user's setting) or 0 (off); any other
// value switches the setting on with the minutes of the attribute time.
int ReadTimeSetting(const CMarkup &xml)
{
    const int value = StrToInt(xml.GetElementData());
    // Text 1 with time 15 gives 15, while text 0 gives 0 whatever time says. One number thus
    // carries both switch and minutes, and a time of 0 or -1 also reads as off or keep.
    return value == kTimeKeepSetting || value == kTimeOff ? value : StrToInt(xml.GetAttribute("time"));
}

} // namespace

void ServerInfo::ReadIdleTime(const CMarkup &xml)
{
    m_nIdleTime = ReadTimeSetting(xml);
}

void ServerInfo::ReadLockTime(const CMarkup &xml)
{
    m_nLockTime = ReadTimeSetting(xml);
}

void ServerInfo::ReadLogoffTime(const CMarkup &xml)
{
    m_nLogoffTime = ReadTimeSetting(xml);
}

// Each time is split again into a switch and its minutes. Turning a switch off leaves the minutes
// alone.
void ServerInfo::ApplyIdleTimes(CMainSetting &setting) const
{
    using S = CMainSetting;
    if (m_nIdleTime != kTimeKeepSetting) {
        setting.SetServerValue(&S::m_bSeatCheck, BYTE(m_nIdleTime != kTimeOff ? 1 : 0));
        if (m_nIdleTime != kTimeOff)
            setting.SetServerValue(&S::m_nSeatCheckMin, m_nIdleTime);
    }
    if (m_nLockTime != kTimeKeepSetting) {
        setting.SetServerValue(&S::m_bMessengerLockCheck, BYTE(m_nLockTime != kTimeOff ? 1 : 0));
        if (m_nLockTime != kTimeOff)
            setting.SetServerValue(&S::m_nMessengerLockMin, m_nLockTime);
    }
    if (m_nLogoffTime != kTimeKeepSetting) {
        setting.SetServerValue(&S::m_bMessengerLogoff, BYTE(m_nLogoffTime != kTimeOff ? 1 : 0));
        // Locking and logging off share one field for their minutes, and the larger wins: lock 10
        // with log-off 30 gives 30, and so does lock 30 with log-off 10. This block must stay
        // behind the lock block, which would otherwise overwrite the result.
        if (m_nLogoffTime != kTimeOff)
            setting.SetServerValue(&S::m_nMessengerLockMin, std::max(setting.m_nMessengerLockMin, m_nLogoffTime));
    }
}

// The element's text was always read and then replaced by the attribute day.
void ServerInfo::ReadNewMemo(const CMarkup &xml)
{
    m_nNewMemoDay = StrToInt(xml.GetAttribute("day"));
}

void ServerInfo::ReadTabChat(const CMarkup &)
{
    // m_bHtmlEditor has no reset row, so the 0 lasts until a later "htmleditor" element sets the
    // field, be it in this page or the next.
    if (m_bTabChat == 1)
        m_bHtmlEditor = 0;
}

// Compared unsigned, so a negative limit from the server stays as it is.
void ServerInfo::ReadChatRoom(const CMarkup &)
{
    // A limit of 5 becomes 10, while -1 turns into 4294967295 in the comparison and passes.
    if (quint32(m_nChatRoomOneLimit) < kMinChatRoomOneLimit)
        m_nChatRoomOneLimit = int(kMinChatRoomOneLimit);
}

// A negative keep-alive interval would arm a timer that never fires as meant,
// so it is raised like any interval below the minimum.
void ServerInfo::ReadServerCon(const CMarkup &)
{
    // Only an exact 0 is replaced, by 5; the interval below has a true minimum, so 10 becomes 30.
    if (m_nLiveTimeout == 0)
        m_nLiveTimeout = kDefaultLiveTimeout;
    if (m_nLiveTime < kMinLiveTime)
        m_nLiveTime = kMinLiveTime;
}

void ServerInfo::ReadSip(const CMarkup &)
{
    // Without an address of its own, SIP uses the configured messenger server. With no host wired
    // in, the field stays empty.
    if (m_strSipIp.isEmpty())
        m_strSipIp = ServerName();
}
