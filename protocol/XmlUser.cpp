// The USER section: login and re-login, the user lists, presence, nickname,
// password and web keys, and the answers to the favourites-folder requests.
#include "protocol/XmlWork.h"

#include "core/Base64.h"
#include "core/DebugTrace.h"
#include "core/StringUtil.h"
#include "core/TreeCtrlItem.h"
#include "protocol/Arrivals.h"
#include "protocol/ReceivedBounds.h"
#include "protocol/ResultCodes.h"
#include "protocol/UserRecords.h"
#include "protocol/UserReplyHost.h"

#include <iterator>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace {

using namespace kcbounds;

// Result codes of the USER replies besides those the owner window acts on.
constexpr int kCodeNickname = 144;
constexpr int kCodeAlertRoom = 150;

// Nested documents a MNEWDATA reply may carry: one level, never a chain the
// server could make as deep as it likes.
constexpr int kMaxNestLevel = 1;
// Entries a RELOGIN presence list may hold when it gives no COUNT.
constexpr int kDefaultStatusLimit = 10000;
static_assert(kDefaultStatusLimit <= kMaxOrganisationUsers);
// A LOGINTYPE that leaves the node's device codes as they are made.
constexpr char kNoLoginType[] = "0";

constexpr char kCloseTrace[] = "(GetTagName() == _T(CLOSE))";

constexpr QChar kStatusEntryEnd = u'|';
constexpr QChar kStatusFieldSeparator = u':';
constexpr char kUserKeySeparator[] = ",";

// Attributes of a user node: a text word, a number word, or LOGINTYPE (neither),
// each with its bound (ReceivedBounds.h). A shared text is one many users have
// alike (their department's key, a position): the users of a list hold one
// copy of each value.
struct CUserAttribute
{
    const char16_t *m_pszName;
    QString USERINFO::*m_pText;
    int USERINFO::*m_pNumber;
    qsizetype m_nBound;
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
    {u"KEY", &USERINFO::m_strKey, nullptr, kMaxKeyUnits},
    {u"PKEY", &USERINFO::m_strParentKey, nullptr, kMaxKeyUnits, true},
    {u"NAME", &USERINFO::m_strName, nullptr, kMaxNameUnits},
    {u"LONGNAME", &USERINFO::m_strLongName, nullptr, kMaxNameUnits},
    {u"GANANAME", &USERINFO::m_strKanaName, nullptr, kMaxNameUnits},
    {u"NICKNAME", &USERINFO::m_strNickname, nullptr, kMaxNameUnits},
    {u"DUTY_NAME", &USERINFO::m_strDutyName, nullptr, kMaxNameUnits, true},
    {u"BASEGROUP", &USERINFO::m_strBaseGroup, nullptr, kMaxNameUnits, true},
    {u"LONGPOSITION", &USERINFO::m_strLongPosition, nullptr, kMaxNameUnits, true},
    {u"POSITION", &USERINFO::m_strPosition, nullptr, kMaxNameUnits, true},
    {u"LOCALPHONE", &USERINFO::m_strLocalPhone, nullptr, kMaxShortTextUnits},
    {u"PHONE", &USERINFO::m_strPhone, nullptr, kMaxShortTextUnits},
    {u"MOBILEPHONE", &USERINFO::m_strMobilePhone, nullptr, kMaxShortTextUnits},
    {u"EMAIL", &USERINFO::m_strEmail, nullptr, kMaxShortTextUnits},
    {u"PHOTOTIME", &USERINFO::m_strPhotoTime, nullptr, kMaxTimeUnits, true},
    {u"SIP", &USERINFO::m_strSip, nullptr, kMaxShortTextUnits},
    {u"SEX", nullptr, &USERINFO::m_nSex, kMaxNumberUnits},
    {u"STATUS", nullptr, &USERINFO::m_nStatus, kMaxNumberUnits},
    {u"LOGINTYPE", nullptr, nullptr, kMaxWordUnits},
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
    return StrToInt(xml.GetBoundedAttributeView(name, kMaxNumberUnits));
}

// A group node of a list element: department, favourites folder or entry.
std::unique_ptr<TreeCtrlItem> ReadGroupNode(const CXmlWork &xml, int nodeKind)
{
    auto node = std::make_unique<TreeCtrlItem>(xml.GetBoundedAttribute("NAME", kMaxNameUnits));
    USERINFO &info = node->m_UserInfo;
    info.m_strKey = xml.GetBoundedAttribute("KEY", kMaxKeyUnits);
    info.m_strParentKey = xml.GetBoundedAttribute("PKEY", kMaxKeyUnits);
    info.m_nKind = 0;
    info.m_strHeader = xml.GetBoundedAttribute("HEADER", kMaxNameUnits);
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
        // Unescaping never lengthens a value: one within its bound as it
        // stands is within it after.
        QString text;
        if (value.size() > attribute.m_nBound) {
            text = COM_TXT::CMarkup::UnescapeText(value);
            CutToBound(text, attribute.m_nBound);
        } else {
            text = attribute.m_bShared ? t_sharedTexts.Take(value) : COM_TXT::CMarkup::UnescapeText(value);
        }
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
    presence.append(CUserStatus{Bounded(QStringView(entry).left(colon), kMaxKeyUnits).toString(),
                                StrToInt(Bounded(status, kMaxNumberUnits)),
                                Bounded(devices, kMaxWordUnits).toString()});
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
    const QString loginResult = GetBoundedAttribute("RESULT", kMaxNumberUnits);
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
    answer.userKey = GetBoundedAttribute("USERKEY", kMaxKeyUnits);
    answer.userName = GetBoundedAttribute("USERNAME", kMaxNameUnits);
    answer.nickname = GetBoundedAttribute("NICKNAME", kMaxNameUnits);
    answer.localPhone = GetBoundedAttribute("LOCALPHONE", kMaxShortTextUnits);
    answer.id = GetBoundedAttribute("ID", kMaxNameUnits);
    answer.domain = GetBoundedAttribute("DOMAIN", kMaxShortTextUnits);
    answer.mobilePhone = GetBoundedAttribute("MOBILEPHONE", kMaxShortTextUnits);
    answer.sip = GetBoundedAttribute("MYSIP", kMaxShortTextUnits);
    answer.sipPassword = GetBoundedAttribute("MYSIPPASS", kMaxShortTextUnits);
    answer.sex = AttributeNumber(*this, "SEX");
    answer.runResource = GetAttributeView("RUNRESOURCE") == u"1";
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
    answer.webLoginKey = GetBoundedAttribute("AUTOLOGINKEY", kMaxAddressUnits);
    answer.userListStamp = GetBoundedAttribute("LASTMODIFIED_USERLIST", kMaxTimeUnits);
    UpdateServerTimeOffset(true);
    answer.mode = GetBoundedAttribute("MODE", kMaxWordUnits);
    answer.pushAlways = GetAttributeView("PUSHALWAYS") == u"1";
}

void CXmlWork::ParseLoginMenu(CLoginAnswer &answer)
{
    if (!FindElement("MENU"))
        return;
    // The first of two equal names counts, as GetAttribute reads it. The
    // server names a dozen menus: past kMaxMenuAttributes names none is read.
    QStringList seen;
    ForEachAttribute([&](QStringView name, QStringView value) {
        if (seen.size() >= kMaxMenuAttributes || seen.contains(name))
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
    for (int turn = 0; turn < std::min(count, kMaxDomains) && GetTagNameView() == u"ITEM"; ++turn) {
        QString caption;
        GetBoundedElementData(caption, kMaxNameUnits);
        answer.domains.append(COM_STRUCT::DOMAININFO{GetBoundedAttribute("URL", kMaxAddressUnits), caption,
                                                     GetBoundedAttribute("DOMAINKEY", kMaxKeyUnits)});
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
    GetBoundedElementData(answer.support, kMaxShortTextUnits);
}

int CXmlWork::ParseLoginReq()
{
    const CLoginReq inquiry{GetBoundedAttribute("USB", kMaxWordUnits), GetBoundedAttribute("MAC", kMaxWordUnits),
                            GetBoundedAttribute("CARD", kMaxWordUnits), GetBoundedAttribute("CARDKEY", kMaxKeyUnits)};
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnLoginReq(inquiry);
    return kCodeLoginReq;
}

int CXmlWork::ParseReLogin()
{
    const QString statusList = GetAttribute("STATUS");
    const QStringView count = GetBoundedAttributeView("COUNT", kMaxNumberUnits);
    CReLogin answer{AttributeNumber(*this, "RESULT"), {}};
    if (answer.result == 1)
        UpdateServerTimeOffset(true);

    // The list holds no more users than the organisation, whatever COUNT says.
    const int limit = count.isEmpty() ? kDefaultStatusLimit : std::min(StrToInt(count), kMaxOrganisationUsers);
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
    QString current = GetBoundedAttribute("CUR", kMaxNumberUnits);
    QString total = GetBoundedAttribute("TOTAL", kMaxNumberUnits);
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
    if (page.lastPage) {
        t_sharedTexts.Clear();
        page.document = GetDocument();
    }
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
    const CUserStatus status{Bounded(values[0], kMaxKeyUnits).toString(), StrToInt(Bounded(values[1], kMaxNumberUnits)),
                             Bounded(values[2], kMaxWordUnits).toString()};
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
    const CUserLogOnOff change{Bounded(values[0], kMaxKeyUnits).toString(),
                               StrToInt(Bounded(values[1], kMaxNumberUnits)),
                               Bounded(values[2], kMaxWordUnits).toString()};
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnLogOnOff(change);
    return kCodeLogOnOff;
}

int CXmlWork::ParsePassword()
{
    if (!TakeAsked(AskedAnswer::Password))
        return 0;
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnPassword(CUserPassword{AttributeNumber(*this, "RESULT")});
    return kCodePassword;
}

int CXmlWork::ParseWebAutoLogin()
{
    if (!TakeAsked(AskedAnswer::WebKey))
        return 0;
    const CUserWebAutoLogin key{GetBoundedAttribute("KEY", kMaxAddressUnits), AttributeNumber(*this, "KIND"),
                                GetBoundedAttribute("PARAMETER", kMaxAddressUnits),
                                GetBoundedAttribute("PARAMETER2", kMaxAddressUnits)};
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnWebAutoLogin(key);
    return kCodeWebAutoLogin;
}

int CXmlWork::ParseClose()
{
    DebugTrace(QLatin1String(kCloseTrace));
    const CUserClose close{GetBoundedAttribute("STAUTS", kMaxWordUnits)}; // spelled so by the server
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnClose(close);
    return kCodeClose;
}

int CXmlWork::ParseNickname()
{
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnNickname(
            CUserNickname{GetBoundedAttribute("USERKEY", kMaxKeyUnits), GetBoundedAttribute("NAME", kMaxNameUnits)});
    return kCodeNickname;
}

int CXmlWork::ParseFolderCreate()
{
    if (!TakeAsked(AskedAnswer::FolderCreate))
        return 0;
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnFolderCreate(CFolderCreate{GetBoundedAttribute("NAME", kMaxNameUnits),
                                               GetBoundedAttribute("FOLDERKEY", kMaxKeyUnits),
                                               GetBoundedAttribute("PFOLDERKEY", kMaxKeyUnits)});
    return 0;
}

int CXmlWork::ParseUserAdd()
{
    if (!TakeAsked(AskedAnswer::UserAdd))
        return 0;
    CUserAdd added{GetAttributeView("RESULT") == u"1", GetBoundedAttribute("FOLDERKEY", kMaxKeyUnits), {}};
    // Up to the first empty key, and no more keys than the organisation has users.
    const QStringView userKeys = GetAttributeView("USERKEY");
    for (const QStringView key : userKeys.tokenize(QLatin1String(kUserKeySeparator))) {
        if (key.isEmpty() || added.userKeys.size() >= kMaxOrganisationUsers)
            break;
        added.userKeys.append(Bounded(key, kMaxKeyUnits).toString());
    }
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnUserAdd(added);
    return 0;
}

int CXmlWork::ParsePushAlways()
{
    if (!TakeAsked(AskedAnswer::PushAlways))
        return 0;
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnPushAlways(CUserPushAlways{GetAttributeView("RESULT") == u"1", AttributeNumber(*this, "ENABLE")});
    return 0;
}

int CXmlWork::ParseAlertRoom()
{
    if (!TakeAsked(AskedAnswer::AlertRoom))
        return 0;
    if (IUserArrivals *arrivals = Arrivals().pUser)
        arrivals->OnAlertRoom(
            CAlertRoom{GetBoundedAttribute("ROOMKEY", kMaxKeyUnits), AttributeNumber(*this, "ENABLE")});
    return kCodeAlertRoom;
}
