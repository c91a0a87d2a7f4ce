// The request builders: the envelope, one request element, its attributes in
// the order the server reads them. The text is what the document class's
// writing rules make of these additions, byte for byte.
#include "protocol/XmlWork.h"

#include "core/MainData.h"
#include "core/ServerInfo.h"

namespace {

// LOGIN's device name and ZIP's value.
constexpr char kDeviceName[] = "WINDOWS";
constexpr char kZipOn[] = "1";
// Seconds the server waits for a chat message to be delivered.
constexpr char kMessageTimeout[] = "30";
// Member keys of ROOMCREATE are joined with this.
constexpr QChar kMemberSeparator = u'|';
// Joins the chat font's face, size and colour.
constexpr QChar kFontSeparator = u'|';
// CHECKMEMO and TODO of a memo, written only when set.
constexpr char kFlagOn[] = "1";

// TREEITEMSORT values and the SORT texts they give.
constexpr int kSortJobTitle = 1;
constexpr int kSortName = 2;
constexpr int kSortKana = 3;

// File types by the text after the last dot.
constexpr const char *kImageTypes[] = {"JPG", "PNG", "GIF", "TIFF", "BMP"};
constexpr const char *kVideoTypes[] = {"AVI", "MOV", "MP4"};

template <size_t N>
bool IsOneOf(const QString &text, const char *const (&names)[N])
{
    for (const char *name : names) {
        if (text == QLatin1String(name))
            return true;
    }
    return false;
}

QString OwnUserKey()
{
    return g_MainData.m_MyInfo.m_strKey;
}

QString ChatFont()
{
    const CMainSetting &setting = g_MainData.m_Setting;
    return setting.m_strChatFont + kFontSeparator + setting.m_strChatFontSize + kFontSeparator
           + setting.m_strChatFontColor;
}

} // namespace

void CXmlWork::BeginEnvelope(const char *section, const QString &sectionText)
{
    SetDocument(QString());
    AddElement(kRootElement);
    IntoElement();
    AddElement(kVersionElement, QLatin1String(kProtocolVersion));
    AddElement(section, sectionText);
    IntoElement();
}

void CXmlWork::AddRequest(const char *element, Attributes attributes, const QString &text)
{
    AddElement(element, text);
    SetAttributes(attributes);
}

void CXmlWork::SetAttributes(Attributes attributes)
{
    for (const CAttribute &attribute : attributes)
        SetAttribute(attribute.m_pszName, attribute.m_strValue);
}

void CXmlWork::SetAttributeIfNotEmpty(const char *name, const QString &value)
{
    if (!value.isEmpty())
        SetAttribute(name, value);
}

void CXmlWork::SetZipFlag()
{
    if (g_ServerInfo.m_bZip == 1)
        SetAttribute("ZIP", QLatin1String(kZipOn));
}

QString CXmlWork::BuildRequest(const char *section, const char *element, Attributes attributes, const QString &text)
{
    BeginEnvelope(section);
    AddRequest(element, attributes, text);
    return GetDocument();
}

QString CXmlWork::GetFileType(const QString &fileName)
{
    const QString extension = fileName.mid(fileName.lastIndexOf(QLatin1Char('.')) + 1).toUpper();
    if (IsOneOf(extension, kImageTypes))
        return QStringLiteral("IMAGE");
    if (IsOneOf(extension, kVideoTypes))
        return QStringLiteral("VIDEO");
    return QStringLiteral("ETC");
}

QString CXmlWork::GetListSort(int treeItemSort)
{
    switch (treeItemSort) {
    case kSortName:
        return QStringLiteral("NAME");
    case kSortKana:
        return QStringLiteral("KANA");
    case kSortJobTitle:
    default:
        return QStringLiteral("JOBTITLE");
    }
}

QString CXmlWork::BuildAlarmMemoRevDataResult(const QString &index)
{
    return BuildRequest("ALARM", "MEMOREVDATARESULT", {{"INDEX", index}});
}

QString CXmlWork::BuildUserWebAutoLogin(int kind, const QString &parameter, const QString &parameter2)
{
    NoteRequestOut(AskedAnswer::WebKey);
    return BuildRequest("USER", "WEBAUTOLOGIN",
                        {{"KIND", QString::number(kind)}, {"PARAMETER", parameter}, {"PARAMETER2", parameter2}});
}

QString CXmlWork::BuildUserPushAlways(const QString &enable)
{
    NoteRequestOut(AskedAnswer::PushAlways);
    return BuildRequest("USER", "PUSHALWAYS", {{"ENABLE", enable}});
}

QString CXmlWork::BuildUserLogin(const QString &id, const QString &password, const QString &domain,
                                 const QString &autoLoginKey, const QString &loginMode, const QString &punch)
{
    BeginEnvelope("USER");
    AddRequest("LOGIN", {{"ID", id},
                         {"PASS", password},
                         {"DOMAIN", domain},
                         {"AUTOLOGINKEY", autoLoginKey},
                         {"MODE", loginMode},
                         {"PUNCH", punch},
                         {"DEVICE", QLatin1String(kDeviceName)}});
    SetZipFlag();
    return GetDocument();
}

QString CXmlWork::BuildUserLoginRes(const QString &usb, const QString &mac, const QString &card)
{
    BeginEnvelope("USER");
    AddRequest("LOGINRES", {});
    IntoElement();
    AddRequest("LOGINAUTH", {{"USB", usb}, {"MAC", mac}, {"CARD", card}});
    return GetDocument();
}

QString CXmlWork::BuildUserReLogin()
{
    BeginEnvelope("USER");
    AddRequest("RELOGIN", {{"USERKEY", OwnUserKey()}, {"SENTTIME", GetServerTime()}});
    SetZipFlag();
    return GetDocument();
}

QString CXmlWork::BuildUserListRequest(const char *element, const QString &domain)
{
    BeginEnvelope("USER");
    AddRequest(element, {{"USERKEY", OwnUserKey()}, {"SORT", GetListSort(g_MainData.m_Setting.m_nTreeItemSort)}});
    SetAttributeIfNotEmpty("DOMAIN", domain);
    SetAttributeIfNotEmpty("LANGUAGE", g_MainData.m_strLanguage);
    return GetDocument();
}

QString CXmlWork::BuildUserUserList(const QString &domain)
{
    return BuildUserListRequest("USERLIST", domain);
}

QString CXmlWork::BuildUserPureUserList(const QString &domain)
{
    return BuildUserListRequest("PUREUSERLIST", domain);
}

QString CXmlWork::BuildChatRoomCreate(const QString &members, int count, const QString &tag)
{
    NoteRequestOut(AskedAnswer::RoomCreate);
    BeginEnvelope("CHAT");
    AddRequest("ROOMCREATE", {{"TAG", tag}});
    IntoElement();
    QString rest = members;
    for (int i = 0; i < count && !rest.isEmpty(); ++i) {
        // A separator in the very first place does not count: the key is then the whole text.
        const qsizetype separator = rest.indexOf(kMemberSeparator, 1);
        QString key;
        if (separator > 0) {
            key = rest.left(separator);
            rest = rest.mid(separator + 1);
        } else {
            key = rest;
            rest.clear();
        }
        AddRequest("ROOM", {{"WHO", key}});
        if (const auto *node = g_MainData.FindUserItem(key))
            SetAttribute("NAME", node->m_UserInfo.m_strName);
    }
    return GetDocument();
}

QString CXmlWork::BuildChatRoomInvite(const QString &roomKey, const QStringList &invited)
{
    BeginEnvelope("CHAT");
    AddRequest("ROOMINVITE", {{"ROOMKEY", roomKey}, {"USERKEY", OwnUserKey()}});
    IntoElement();
    for (const QString &key : invited)
        AddRequest("ROOM", {{"WHO", key}});
    return GetDocument();
}

QString CXmlWork::BuildChatMsg(const QString &roomKey, const QString &senderKey, const QString &text, int clientNumber)
{
    const CMainSetting &setting = g_MainData.m_Setting;
    return BuildRequest("CHAT", "MSG",
                        {{"ROOMKEY", roomKey},
                         {"USERKEY", senderKey},
                         {"FONT", ChatFont()},
                         {"FORMAT", setting.m_strChatCf},
                         {"FORMATSIZE", setting.m_strChatCfSize},
                         {"CLIENTKEY", QLatin1String(kClientKeyPrefix) + QString::number(clientNumber)},
                         {"SENTTIME", GetServerTime()},
                         {"TIMEOUT", QLatin1String(kMessageTimeout)}},
                        text);
}

QString CXmlWork::BuildChatMsgResult(const QString &roomKey, const QString &number)
{
    return BuildRequest("CHAT", "MSGRESULT", {{"ROOMKEY", roomKey}, {"NUMBER", number}});
}

QString CXmlWork::BuildChatRoomName(const QString &name, const QString &roomKey)
{
    return BuildRequest("CHAT", "ROOMNAME", {{"NAME", name}, {"ROOMKEY", roomKey}});
}

QString CXmlWork::BuildChatActivedRoom(const QString &active, const QString &roomKey)
{
    return BuildRequest("CHAT", "ACTIVEDROOM", {{"ACTIVE", active}, {"ROOMKEY", roomKey}});
}

QString CXmlWork::BuildChatRoomOne(const QString &roomKey)
{
    return BuildRequest("CHAT", "ROOMONE", {{"ROOMKEY", roomKey}});
}

QString CXmlWork::BuildChatTyping(const QString &roomKey, const QString &userKey, const QString &status,
                                  const QString &userName)
{
    return BuildRequest("CHAT", "TYPING",
                        {{"ROOMKEY", roomKey}, {"USERKEY", userKey}, {"STATUS", status}, {"USERNAME", userName}});
}

QString CXmlWork::BuildChatRoomOut(const QString &roomKey, const QString &userKey)
{
    return BuildRequest("CHAT", "ROOMOUT", {{"ROOMKEY", roomKey}, {"USERKEY", userKey}});
}

QString CXmlWork::BuildAlarmTimeCard()
{
    return BuildRequest("ALARM", "TIMECARD", {});
}

QString CXmlWork::BuildChatAllRead(const QString &roomKey, const QString &userKey)
{
    return BuildRequest("CHAT", "ALLREAD",
                        {{"ROOMKEY", roomKey}, {"USERKEY", userKey.isEmpty() ? OwnUserKey() : userKey}});
}

QString CXmlWork::BuildChatRoomList(const QString &roomKey, const QString &statusTime, const QString &listMode)
{
    BeginEnvelope("CHAT");
    AddRequest("ROOMLIST", {});
    SetAttributeIfNotEmpty("ROOMKEY", roomKey);
    SetAttributeIfNotEmpty("STATUSTIME", statusTime);
    SetAttributeIfNotEmpty("MODE", listMode);
    return GetDocument();
}

QString CXmlWork::BuildUserAlertRoom(const QString &roomKey, const QString &enable)
{
    NoteRequestOut(AskedAnswer::AlertRoom);
    return BuildRequest("USER", "ALERTROOM", {{"ROOMKEY", roomKey}, {"ENABLE", enable}});
}

QString CXmlWork::BuildAlarmLive()
{
    return BuildRequest("ALARM", "LIVE", {{"SENTTIME", GetServerTime()}});
}

QString CXmlWork::BuildAlarmNewMemoReq(const QString &oldDay)
{
    return BuildRequest("ALARM", "NEWMEMOREQ", {{"OLDDAY", oldDay}});
}

QString CXmlWork::BuildUserStatus(const QString &state, const QString &userKey)
{
    return BuildRequest("USER", "STATUS", {{"STATE", state}, {"USERKEY", userKey}});
}

QString CXmlWork::BuildUserNickname(const QString &name, const QString &userKey)
{
    return BuildRequest("USER", "NICKNAME", {{"NAME", name}, {"USERKEY", userKey}});
}

QString CXmlWork::BuildUserLogout(const QString &punch)
{
    return BuildRequest("USER", "LOGOUT", {{"PUNCH", punch}});
}

QString CXmlWork::BuildAlarmMemoSendData(const QString &receivers, const QString &clientKey, const QString &memo,
                                         int check, const QStringList &fileKeys, const QStringList &fileTexts,
                                         const QStringList &fileSizes, int todo)
{
    BeginEnvelope("ALARM");
    AddRequest("MEMOSENDDATA", {{"USERKEY", receivers}, {"SENDUSERKEY", OwnUserKey()}, {"CLIENTKEY", clientKey}}, memo);
    if (check != 0)
        SetAttribute("CHECKMEMO", QLatin1String(kFlagOn));
    if (todo != 0)
        SetAttribute("TODO", QLatin1String(kFlagOn));
    // Lists shorter than the keys give empty values rather than reading past their end.
    for (qsizetype i = 0; i < fileKeys.size(); ++i)
        AddRequest("FILE", {{"FILEKEY", fileKeys[i]}, {"SIZE", fileSizes.value(i)}}, fileTexts.value(i));
    return GetDocument();
}

QString CXmlWork::BuildFileMFileReq(const QString &size, const QString &roomKey, const QString &path,
                                    const QString &name, const QString &receiver, const QString &thumbnail)
{
    BeginEnvelope("FILE", thumbnail);
    AddRequest("THUMBNAIL", {});
    AddRequest("MFILEREQ", {{"SIZE", size},
                            {"ROOMKEY", roomKey},
                            {"PATH", path},
                            {"NAME", name},
                            {"RECVER", receiver},
                            {"FILETYPE", GetFileType(name)}});
    AddRequest("THUMBNAIL", {}, thumbnail);
    return GetDocument();
}

QString CXmlWork::BuildFileMFileFinish(const QString &fileKey)
{
    return BuildRequest("FILE", "MFILEFINISH", {{"FILEKEY", fileKey}});
}

QString CXmlWork::BuildFileStamped(const char *element, const QString &roomKey, const QString &number, qint64 timeStamp)
{
    return BuildRequest("FILE", element,
                        {{"ROOMKEY", roomKey}, {"NUMBER", number}, {"TIMESTAMP", QString::number(quint64(timeStamp))}});
}

QString CXmlWork::BuildFileMFileWant(const QString &roomKey, const QString &number, qint64 timeStamp)
{
    return BuildFileStamped("MFILEWANT", roomKey, number, timeStamp);
}

QString CXmlWork::BuildFileMFileSave(const QString &roomKey, const QString &number, qint64 timeStamp)
{
    NoteRequestOut(AskedAnswer::FileSave);
    return BuildFileStamped("MFILESAVE", roomKey, number, timeStamp);
}

QString CXmlWork::BuildGuestGuestList()
{
    NoteRequestOut(AskedAnswer::GuestList);
    return BuildRequest("GUEST", "GUESTLIST", {});
}

QString CXmlWork::BuildUserFolderUserDel(const QString &folderKey, const QString &userKey, const QString &groupKey)
{
    return BuildRequest("USERFOLDER", "USERDEL",
                        {{"FOLDERKEY", folderKey}, {"USERKEY", userKey}, {"GROUPKEY", groupKey}});
}

QString CXmlWork::BuildUserFolderUserAdd(const QString &folderKey, const QString &userKey, const QString &groupKey)
{
    NoteRequestOut(AskedAnswer::UserAdd);
    return BuildRequest("USERFOLDER", "USERADD",
                        {{"FOLDERKEY", folderKey}, {"USERKEY", userKey}, {"GROUPKEY", groupKey}});
}

QString CXmlWork::BuildUserFolderFolderCreate(const QString &name, const QString &parentFolderKey,
                                              const QString &folderKey)
{
    NoteRequestOut(AskedAnswer::FolderCreate);
    return BuildRequest("USERFOLDER", "FOLDERCREATE",
                        {{"NAME", name}, {"PFOLDERKEY", parentFolderKey}, {"FOLDERKEY", folderKey}});
}

QString CXmlWork::BuildUserFolderFolderDel(const QString &folderKey)
{
    return BuildRequest("USERFOLDER", "FOLDERDEL", {{"FOLDERKEY", folderKey}});
}

QString CXmlWork::BuildAlarmFavorite(const QString &target, const QString &key, const QString &favMode)
{
    return BuildRequest("ALARM", "FAVORITE", {{"TARGET", target}, {"KEY", key}, {"MODE", favMode}});
}

QString CXmlWork::BuildChatGetTalk(const QString &roomKey, int fromNumber, const QString &lastTime, int count,
                                   const QString &sort)
{
    return BuildRequest("CHAT", "GETTALK",
                        {{"ROOMKEY", roomKey},
                         {"FROM_MESSAGE_NUMBER", QString::number(fromNumber)},
                         {"LASTTIME", lastTime},
                         {"COUNT", QString::number(count)},
                         {"SORT", sort}});
}

QString CXmlWork::BuildUserPassword(const QString &id, const QString &password)
{
    NoteRequestOut(AskedAnswer::Password);
    return BuildRequest("USER", "PASSWORD", {{"ID", id}, {"VALUE", password}});
}

QString CXmlWork::BuildChatRemote(const QString &myKey, const QString &otherKey)
{
    return BuildRequest("CHAT", "REMOTE", {{"MYKEY", myKey}, {"OTHERKEY", otherKey}});
}

QString CXmlWork::BuildChatRemoteResult(const QString &roomKey, const QString &myKey, const QString &otherKey,
                                        const QString &remoteResult, const QString &ip, const QString &port)
{
    return BuildRequest("CHAT", "REMOTERESULT",
                        {{"ROOMKEY", roomKey},
                         {"IP", ip},
                         {"PORT", port},
                         {"MYKEY", myKey},
                         {"OTHERKEY", otherKey},
                         {"RESULT", remoteResult}});
}

QString CXmlWork::BuildChatRemoteStart(const QString &roomKey, const QString &myKey, const QString &otherKey)
{
    return BuildRequest("CHAT", "REMOTESTART", {{"ROOMKEY", roomKey}, {"MYKEY", myKey}, {"OTHERKEY", otherKey}});
}

QString CXmlWork::BuildGuestGuestAdd(const QString &name)
{
    NoteRequestOut(AskedAnswer::GuestAdd);
    return BuildRequest("GUEST", "GUESTADD", {{"NAME", name}});
}

QString CXmlWork::BuildGuestGuestRoom(const QString &guestKey)
{
    NoteRequestOut(AskedAnswer::GuestRoom);
    return BuildRequest("GUEST", "GUESTROOM", {{"GUESTKEY", guestKey}});
}

QString CXmlWork::BuildAlarmSip(const QString &fromKey, const QString &toKey, const QString &video)
{
    return BuildRequest("ALARM", "SIP", {{"FROM_USERKEY", fromKey}, {"TO_USERKEY", toKey}, {"VIDEO", video}});
}

QString CXmlWork::BuildAlarmSipResult(const QString &callKey, const QString &callResult, const QString &fromKey,
                                      const QString &toKey)
{
    return BuildRequest(
        "ALARM", "SIPRESULT",
        {{"SIPKEY", callKey}, {"RESULT", callResult}, {"FROM_USERKEY", fromKey}, {"TO_USERKEY", toKey}});
}

QString CXmlWork::BuildSipCall(const char *element, const QString &callKey, const QString &fromKey,
                               const QString &toKey)
{
    return BuildRequest("ALARM", element, {{"SIPKEY", callKey}, {"FROM_USERKEY", fromKey}, {"TO_USERKEY", toKey}});
}

QString CXmlWork::BuildAlarmSipClose(const QString &callKey, const QString &fromKey, const QString &toKey)
{
    return BuildSipCall("SIPCLOSE", callKey, fromKey, toKey);
}

QString CXmlWork::BuildAlarmSipHangup(const QString &callKey, const QString &fromKey, const QString &toKey)
{
    return BuildSipCall("SIPHANGUP", callKey, fromKey, toKey);
}

QString CXmlWork::BuildAlarmSipAnswer(const QString &callKey, const QString &fromKey, const QString &toKey)
{
    return BuildSipCall("SIPANSWER", callKey, fromKey, toKey);
}
