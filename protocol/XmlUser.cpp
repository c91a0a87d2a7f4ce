// The USER section: login and re-login, the user lists, presence, nickname,
// password and web keys, and the answers to the favourites-folder requests.
#include "protocol/XmlWork.h"

#include "core/Base64.h"
#include "core/DebugTrace.h"
#include "core/StringUtil.h"
#include "core/TreeCtrlItem.h"
#include "protocol/Arrivals.h"
#include "protocol/ResultCodes.h"
#include "protocol/UserRecords.h"
#include "protocol/UserReplyHost.h"

#include <iterator>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace {

// Result codes of the USER replies besides those the owner window acts on.
constexpr int kCodeNickname = 144;
constexpr int kCodeAlertRoom = 150;

// Nested documents a MNEWDATA reply may carry: one level, never a chain the
// server could make as deep as it likes.
constexpr int kMaxNestLevel = 1;
// Entries a RELOGIN presence list may hold when it gives no COUNT.
constexpr int kDefaultStatusLimit = 10000;
// A LOGINTYPE that leaves the node's device codes as they are made.
constexpr char kNoLoginType[] = "0";

constexpr char kCloseTrace[] = "(GetTagName() == _T(CLOSE))";

constexpr QChar kStatusEntryEnd = u'|';
constexpr QChar kStatusFieldSeparator = u':';
constexpr char kUserKeySeparator[] = ",";

// Attributes of a user node: a text word, a number word, or LOGINTYPE (neither).
// A shared text is one many users have alike (their department's key, a
// position): the users of a list hold one copy of each value.
struct CUserAttribute
{
    const char16_t *m_pszName;
    QString USERINFO::*m_pText;
    int USERINFO::*m_pNumber;
    bool m_bShared = false;
};

// The values of the shared texts met in the pages of one user list, each kept
// once. A list with more distinct values than kMaxSharedTexts keeps the first
// ones; the rest are each users' own, as every text was before.
class CSharedTexts
{
public:
    static constexpr size_t kMaxSharedTexts = 8192;

    // The text of an attribute value, shared when it was met before.
    QString Take(QStringView value)
    {
        if (value.isEmpty() || value.contains(u'&'))
            return COM_TXT::CMarkup::UnescapeText(value);
        const std::u16string_view key(value.utf16(), size_t(value.size()));
        if (const auto it = m_texts.find(key); it != m_texts.end())
            return it->second;
        QString text = value.toString();
        if (m_texts.size() < kMaxSharedTexts) // the key views the kept text's own characters, which never change
            m_texts.emplace(std::u16string_view(QStringView(text).utf16(), size_t(text.size())), text);
        return text;
    }
    void Clear() { m_texts.clear(); }

private:
    std::unordered_map<std::u16string_view, QString> m_texts;
};

// The texts shared by the pages of the list being read on this thread.
thread_local CSharedTexts t_sharedTexts;

constexpr CUserAttribute kUserAttributes[] = {
    {u"KEY", &USERINFO::m_strKey, nullptr},
    {u"PKEY", &USERINFO::m_strParentKey, nullptr, true},
    {u"NAME", &USERINFO::m_strName, nullptr},
    {u"LONGNAME", &USERINFO::m_strLongName, nullptr},
    {u"GANANAME", &USERINFO::m_strKanaName, nullptr},
    {u"NICKNAME", &USERINFO::m_strNickname, nullptr},
    {u"DUTY_NAME", &USERINFO::m_strDutyName, nullptr, true},
    {u"BASEGROUP", &USERINFO::m_strBaseGroup, nullptr, true},
    {u"LONGPOSITION", &USERINFO::m_strLongPosition, nullptr, true},
    {u"POSITION", &USERINFO::m_strPosition, nullptr, true},
    {u"LOCALPHONE", &USERINFO::m_strLocalPhone, nullptr},
    {u"PHONE", &USERINFO::m_strPhone, nullptr},
    {u"MOBILEPHONE", &USERINFO::m_strMobilePhone, nullptr},
    {u"EMAIL", &USERINFO::m_strEmail, nullptr},
    {u"PHOTOTIME", &USERINFO::m_strPhotoTime, nullptr, true},
    {u"SIP", &USERINFO::m_strSip, nullptr},
    {u"SEX", nullptr, &USERINFO::m_nSex},
    {u"STATUS", nullptr, &USERINFO::m_nStatus},
    {u"LOGINTYPE", nullptr, nullptr},
};
static_assert(std::size(kUserAttributes) <= 32, "one bit each in the seen mask");

// Index in kUserAttributes, -1 for an attribute a user node does not take.
// Servers write the attributes in one order: the one after the last found is
// tried first.
int UserAttributeIndex(QStringView name, int expected)
{
    const std::u16string_view key(name.utf16(), size_t(name.size()));
    if (expected >= 0 && expected < int(std::size(kUserAttributes)) && key == kUserAttributes[expected].m_pszName)
        return expected;
    static const std::unordered_map<std::u16string_view, int> index = [] {
        std::unordered_map<std::u16string_view, int> map;
        for (int i = 0; i < int(std::size(kUserAttributes)); ++i)
            map.emplace(kUserAttributes[i].m_pszName, i);
        return map;
    }();
    const auto it = index.find(key);
    return it == index.end() ? -1 : it->second;
}

// Group elements of the lists and the node kind each one makes.
struct CGroupElement
{
    const char *m_pszTag;
    int m_nNodeKind;
};

constexpr CGroupElement kGroupElements[] = {
    {"DIR", USERINFO::NODE_DEPARTMENT},
    {"DIRFAV", USERINFO::NODE_DIRFAV},
    {"FAV", USERINFO::NODE_FAV},
};

int AttributeNumber(const CXmlWork &xml, const char *name)
{
    return StrToInt(xml.GetAttributeView(name));
}

// A group node of a list element: department, favourites folder or entry.
std::unique_ptr<TreeCtrlItem> ReadGroupNode(const CXmlWork &xml, int nodeKind)
{
    auto node = std::make_unique<TreeCtrlItem>(xml.GetAttribute("NAME"));
    USERINFO &info = node->m_UserInfo;
    info.m_strKey = xml.GetAttribute("KEY");
    info.m_strParentKey = xml.GetAttribute("PKEY");
    info.m_nKind = 0;
    info.m_strHeader = xml.GetAttribute("HEADER");
    info.m_nNodeKind = nodeKind;
    if (nodeKind == USERINFO::NODE_FAV)
        info.m_nFolder = 1;
    return node;
}

// A user node of a list element. Lists bring thousands of these: the start
// tag is read once, the first of each attribute counts as GetAttribute's would.
std::unique_ptr<TreeCtrlItem> ReadUserNode(const CXmlWork &xml, int favourite)
{
    auto node = std::make_unique<TreeCtrlItem>();
    USERINFO &info = node->m_UserInfo;
    QString loginType;
    quint32 seen = 0;
    int expected = 0;
    xml.ForEachAttribute([&](QStringView name, QStringView value) {
        const int index = UserAttributeIndex(name, expected);
        if (index < 0 || (seen & (1u << index)))
            return;
        seen |= 1u << index;
        expected = index + 1;
        const CUserAttribute &attribute = kUserAttributes[index];
        QString text = attribute.m_bShared ? t_sharedTexts.Take(value) : COM_TXT::CMarkup::UnescapeText(value);
        if (attribute.m_pText)
            info.*attribute.m_pText = std::move(text);
        else if (attribute.m_pNumber)
            info.*attribute.m_pNumber = StrToInt(text);
        else
            loginType = std::move(text);
    });
    info.m_nKind = 1;
    info.m_nFavourite = favourite;
    if (loginType != QLatin1String(kNoLoginType))
        node->SetLoginDevices(loginType);
    return node;
}

// One "key:status[:devices]" entry of a presence list; false when it has no ":".
bool ReadStatusEntry(const QString &entry, QList<CUserStatus> &presence)
{
    const qsizetype colon = entry.indexOf(kStatusFieldSeparator);
    if (colon < 0)
        return false;
    const QString rest = entry.mid(colon + 1);
    const qsizetype second = rest.indexOf(kStatusFieldSeparator);
    // Without a second ":" the device text is the whole rest, status included.
    const QString status = second < 0 ? rest : rest.left(second);
    const QString devices = second < 0 ? rest : rest.mid(second + 1);
    presence.append(CUserStatus{entry.left(colon), StrToInt(status), devices});
    return true;
}

IUserReplyHost *g_pUserReplyHost = nullptr;

} // namespace

IUserReplyHost *GetUserReplyHost()
{
    return g_pUserReplyHost;
}

void SetUserReplyHost(IUserReplyHost *host)
{
    g_pUserReplyHost = host;
}

int CXmlWork::ParseUser()
{
    using Handler = int (CXmlWork::*)();
    struct CReply
    {
        QStringView m_tag; // its length taken when compiled
        Handler m_pHandler;
    };
    // USERDEL and every other reply leave nothing to do.
    static constexpr CReply kReplies[] = {
        {u"LOGIN", &CXmlWork::ParseLogin},
        {u"LOGINREQ", &CXmlWork::ParseLoginReq},
        {u"RELOGIN", &CXmlWork::ParseReLogin},
        {u"MNEWDATA", &CXmlWork::ParseNewData},
        {u"USERLIST", &CXmlWork::ParseUserList},
        {u"PUREUSERLIST", &CXmlWork::ParseUserList},
        {u"FAVUSERLIST", &CXmlWork::ParseUserList},
        {u"STATUS", &CXmlWork::ParseStatus},
        {u"LOGONOFF", &CXmlWork::ParseLogOnOff},
        {u"PASSWORD", &CXmlWork::ParsePassword},
        {u"WEBAUTOLOGIN", &CXmlWork::ParseWebAutoLogin},
        {u"CLOSE", &CXmlWork::ParseClose},
        {u"NICKNAME", &CXmlWork::ParseNickname},
        {u"FOLDERCREATE", &CXmlWork::ParseFolderCreate},
        {u"USERADD", &CXmlWork::ParseUserAdd},
        {u"PUSHALWAYS", &CXmlWork::ParsePushAlways},
        {u"ALERTROOM", &CXmlWork::ParseAlertRoom},
    };
    IntoElement();
    if (!FindElement())
        return 0;
    const QStringView tag = GetTagNameView();
    for (const CReply &reply : kReplies) {
        if (tag == reply.m_tag)
            return (this->*reply.m_pHandler)();
    }
    return 0;
}

int CXmlWork::ParseLogin()
{
    const QString loginResult = GetAttribute("RESULT");
    CLoginAnswer answer;
    answer.result = StrToInt(loginResult);
    answer.accepted = loginResult == u"1";
    if (answer.accepted)
        ParseLoginOwnRecord(answer);
    ParseLoginMenu(answer);
    ParseLoginDomain(answer);
    ParseLoginSupport(answer);
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnLoginAnswer(answer);
    return kCodeLogin;
}

void CXmlWork::ParseLoginOwnRecord(CLoginAnswer &answer)
{
    answer.userKey = GetAttribute("USERKEY");
    answer.userName = GetAttribute("USERNAME");
    answer.nickname = GetAttribute("NICKNAME");
    answer.localPhone = GetAttribute("LOCALPHONE");
    answer.id = GetAttribute("ID");
    answer.domain = GetAttribute("DOMAIN");
    answer.mobilePhone = GetAttribute("MOBILEPHONE");
    answer.sip = GetAttribute("MYSIP");
    answer.sipPassword = GetAttribute("MYSIPPASS");
    answer.sex = AttributeNumber(*this, "SEX");
    answer.runResource = GetAttribute("RUNRESOURCE") == u"1";
    answer.decide = AttributeNumber(*this, "DECIDE");
    answer.circulation = AttributeNumber(*this, "CIRCULATION");
    answer.mail = AttributeNumber(*this, "MAIL");
    answer.memo = AttributeNumber(*this, "MEMO");
    answer.report = AttributeNumber(*this, "REPORT");
    answer.todo = AttributeNumber(*this, "TODO");
    answer.board = AttributeNumber(*this, "BOARD");
    answer.notFile = AttributeNumber(*this, "NOTFILE");
    answer.setPassword = AttributeNumber(*this, "SETPASSWORD");
    answer.autoLogin = AttributeNumber(*this, "AUTOLOGIN");
    answer.webLoginKey = GetAttribute("AUTOLOGINKEY");
    answer.userListStamp = GetAttribute("LASTMODIFIED_USERLIST");
    UpdateServerTimeOffset(true);
    answer.mode = GetAttribute("MODE");
    answer.pushAlways = GetAttribute("PUSHALWAYS") == u"1";
}

void CXmlWork::ParseLoginMenu(CLoginAnswer &answer)
{
    if (!FindElement("MENU"))
        return;
    // The first of two equal names counts, as GetAttribute reads it.
    QStringList seen;
    ForEachAttribute([&](QStringView name, QStringView value) {
        if (seen.contains(name))
            return;
        seen.append(name.toString());
        if (value == u"0")
            answer.menuOff.append(name.toString());
    });
}

void CXmlWork::ParseLoginDomain(CLoginAnswer &answer)
{
    if (!FindElement("DOMAIN"))
        return;
    answer.hasDomains = true;
    const int count = AttributeNumber(*this, "COUNT");
    IntoElement();
    FindElement();
    // An element other than ITEM stops the walk where it stands (it would only
    // use up the remaining turns); so does the end of the items, where a
    // larger COUNT would otherwise repeat the last one.
    for (int turn = 0; turn < count && GetTagName() == u"ITEM"; ++turn) {
        answer.domains.append(COM_STRUCT::DOMAININFO{GetAttribute("URL"), GetElementData(), GetAttribute("DOMAINKEY")});
        if (!FindElement())
            break;
    }
}

void CXmlWork::ParseLoginSupport(CLoginAnswer &answer)
{
    // Forward from where the walk stands: inside DOMAIN when there was one.
    if (!FindElement("SUPPORT"))
        return;
    answer.hasSupport = true;
    answer.support = GetElementData();
}

int CXmlWork::ParseLoginReq()
{
    const CLoginReq inquiry{GetAttribute("USB"), GetAttribute("MAC"), GetAttribute("CARD"), GetAttribute("CARDKEY")};
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnLoginReq(inquiry);
    return kCodeLoginReq;
}

int CXmlWork::ParseReLogin()
{
    const QString statusList = GetAttribute("STATUS");
    const QString count = GetAttribute("COUNT");
    CReLogin answer{AttributeNumber(*this, "RESULT"), {}};
    if (answer.result == 1)
        UpdateServerTimeOffset(true);

    const int limit = count.isEmpty() ? kDefaultStatusLimit : StrToInt(count);
    qsizetype from = 0;
    for (int i = 0; i < limit; ++i) {
        const qsizetype end = statusList.indexOf(kStatusEntryEnd, from);
        if (end < 0 || !ReadStatusEntry(statusList.mid(from, end - from), answer.presence))
            break;
        from = end + 1;
    }
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnReLogin(answer);
    return kCodeReLogin;
}

int CXmlWork::ParseNewData()
{
    if (GetAttributeView("TOTAL") == u"0")
        return 0;
    if (m_nNestLevel >= kMaxNestLevel) {
        DebugTrace(QStringLiteral("MNEWDATA inside MNEWDATA is not parsed"));
        return 0;
    }
    CBase64 base64;
    const QByteArray bytes = base64.Decode(StringToAnsi(GetElementData()));
    const QString nested = Utf8ToString(bytes);
    ++m_nNestLevel;
    // The bytes the text was read from go to the file log as they stand.
    ParseReceived(nested, UpToZero(bytes));
    --m_nNestLevel;
    return 0;
}

int CXmlWork::ParseUserList()
{
    const QString tag = GetTagName();
    QString current = GetAttribute("CUR");
    QString total = GetAttribute("TOTAL");
    if (current.isEmpty())
        current = QStringLiteral("0");
    if (total.isEmpty())
        total = QStringLiteral("0");
    IntoElement();

    const bool bPure = IsTag(tag, u"PUREUSERLIST");
    const int code = bPure ? kCodePureUserList : IsTag(tag, u"FAVUSERLIST") ? kCodeFavUserList : kCodeUserList;
    IUserArrivals *arrivals = Arrivals().pUser;
    if (arrivals)
        arrivals->OnUserListStart(CUserListStart{code, current == u"0" && !bPure});
    if (current == u"0")
        t_sharedTexts.Clear();
    // Without a receiver the nodes would only be made to be dropped.
    while (arrivals && FindElement()) {
        const QStringView child = GetTagNameView();
        if (child == u"ITEM" || child == u"ITEMFAV") {
            arrivals->OnUserNode(ReadUserNode(*this, child == u"ITEMFAV" ? 1 : 0));
            continue;
        }
        for (const CGroupElement &group : kGroupElements) {
            if (child == QLatin1String(group.m_pszTag))
                arrivals->OnGroupNode(ReadGroupNode(*this, group.m_nNodeKind));
        }
    }

    CUserListPage page;
    page.lastPage = current == total;
    if (page.lastPage)
        t_sharedTexts.Clear();
    page.code = code;
    if (arrivals)
        arrivals->OnUserListPage(page);
    return page.code;
}

int CXmlWork::ParseStatus()
{
    static const CAttributeNames kStatusNames{QLatin1StringView("USERKEY"), QLatin1StringView("STATE"),
                                              QLatin1StringView("LOGINTYPE")};
    QStringView values[3];
    GetAttributeViews(kStatusNames, values);
    const CUserStatus status{values[0].toString(), StrToInt(values[1]), values[2].toString()};
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnUserStatus(status);
    return kCodeStatus;
}

int CXmlWork::ParseLogOnOff()
{
    static const CAttributeNames kLogOnOffNames{QLatin1StringView("USERKEY"), QLatin1StringView("LOGIN"),
                                                QLatin1StringView("LOGINTYPE")};
    QStringView values[3];
    GetAttributeViews(kLogOnOffNames, values);
    const CUserLogOnOff change{values[0].toString(), StrToInt(values[1]), values[2].toString()};
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnLogOnOff(change);
    return kCodeLogOnOff;
}

int CXmlWork::ParsePassword()
{
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnPassword(CUserPassword{AttributeNumber(*this, "RESULT")});
    return kCodePassword;
}

int CXmlWork::ParseWebAutoLogin()
{
    const CUserWebAutoLogin key{GetAttribute("KEY"), AttributeNumber(*this, "KIND"), GetAttribute("PARAMETER"),
                                GetAttribute("PARAMETER2")};
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnWebAutoLogin(key);
    return kCodeWebAutoLogin;
}

int CXmlWork::ParseClose()
{
    DebugTrace(QLatin1String(kCloseTrace));
    const CUserClose close{GetAttribute("STAUTS")}; // spelled so by the server
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnClose(close);
    return kCodeClose;
}

int CXmlWork::ParseNickname()
{
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnNickname(CUserNickname{GetAttribute("USERKEY"), GetAttribute("NAME")});
    return kCodeNickname;
}

int CXmlWork::ParseFolderCreate()
{
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnFolderCreate(
            CFolderCreate{GetAttribute("NAME"), GetAttribute("FOLDERKEY"), GetAttribute("PFOLDERKEY")});
    return 0;
}

int CXmlWork::ParseUserAdd()
{
    CUserAdd added{GetAttribute("RESULT") == u"1", GetAttribute("FOLDERKEY"), {}};
    const QString userKeys = GetAttribute("USERKEY");
    for (int field = 1;; ++field) {
        const QString key = GetToken(userKeys, field, QLatin1String(kUserKeySeparator));
        if (key.isEmpty())
            break;
        added.userKeys.append(key);
    }
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnUserAdd(added);
    return 0;
}

int CXmlWork::ParsePushAlways()
{
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnPushAlways(CUserPushAlways{GetAttribute("RESULT") == u"1", AttributeNumber(*this, "ENABLE")});
    return 0;
}

int CXmlWork::ParseAlertRoom()
{
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnAlertRoom(CAlertRoom{GetAttribute("ROOMKEY"), AttributeNumber(*this, "ENABLE")});
    return kCodeAlertRoom;
}
