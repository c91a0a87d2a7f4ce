// The main panel's two caches: the talk list's rooms from one sign-in to the
// next (QRlist.dat) and the last organisation list (QRlistTree.dat), both in
// the documents folder, written whole with mode 0600 and read only for the
// signed-in domain and user.
#include "contacts/DlgMain.h"
#include "core/TalkItem.h"

#include "contacts/CacheArchive.h"
#include "contacts/CacheRecords.h"
#include "contacts/ListTalkBox.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/RoomRegistry.h"
#include "core/StringUtil.h"
#include "platform/KnownFolders.h"
#include "protocol/ReplyWindows.h"
#include "protocol/XmlWork.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <memory>

namespace DLG_UI {

namespace {

using COM_CONTROL::CCacheWriter;

constexpr quint32 kRoomListVersion = 9;
constexpr quint32 kTreeCacheVersion = 1;
constexpr char kCacheFolder[] = "/Messenger";
constexpr char kRoomListFile[] = "/Messenger/QRlist.dat";
constexpr char kTreeCacheFile[] = "/Messenger/QRlistTree.dat";
// Largest cache file read: a bigger one is taken for damaged. The organisation
// list of tens of thousands of users runs to some ten megabytes.
constexpr qint64 kMaxRoomListBytes = 32 * 1024 * 1024;
constexpr qint64 kMaxTreeCacheBytes = 128 * 1024 * 1024;
// Member photos a room record shows at most.
constexpr char kMemberSeparator[] = ",";
// A room without a last time shows second 1 of 1970 (in milliseconds).
constexpr char kNoLastTime[] = "1";
constexpr qint64 kMsPerSecond = 1000;
constexpr char kTimeTextFormat[] = "MM-dd HH:mm";

QString CachePath(const char *file)
{
    QDir().mkpath(platform::GetDocumentsFolder() + QLatin1String(kCacheFolder));
    return platform::GetDocumentsFolder() + QLatin1String(file);
}

void SetRoomListStamp(const QString &stamp)
{
    if (IReplyHost *host = GetReplyHost())
        host->SetRoomListStamp(stamp);
}

// A stale or damaged talk-list cache goes, and the next room list is asked
// for whole.
void DropRoomList(const QString &path)
{
    QFile::remove(path);
    SetRoomListStamp(QString());
}

void WriteRoom(CCacheWriter &out, CListTalkBoxItem *item)
{
    ROOMINFO &room = item->m_RoomInfo;
    room.m_strIRead = QString::number(item->m_bRead);
    const bool bOpen = item->m_pChatDlg != nullptr;
    const QString live = QString::number(item->m_bLiveChat);
    const QString members = bOpen ? item->m_pChatDlg->GetMemberKeys().join(QLatin1String(kMemberSeparator))
                                  : room.m_arrUsers.join(QLatin1String(kMemberSeparator));
    const std::initializer_list<const QString *> texts = {bOpen ? &live : &room.m_strGuestChat,
                                                          bOpen ? &live : &room.m_strLiveChat,
                                                          &room.m_strStatusTime,
                                                          &room.m_strIRead,
                                                          &room.m_strLastMessageNumber,
                                                          bOpen ? &item->m_strLastTime : &room.m_strLastTime,
                                                          bOpen ? &item->m_strMsg : &room.m_strMsg,
                                                          bOpen ? &item->m_strRoomKey : &room.m_strRoomKey,
                                                          bOpen ? &item->m_strAlias : &room.m_strAlias,
                                                          &room.m_strType,
                                                          &members,
                                                          &room.m_strUserKey,
                                                          &room.m_strName};
    for (const QString *text : texts)
        out.WriteText(*text);
    out.WriteDword(quint32(item->m_nUnread));
    out.WriteDword(quint32(item->m_bAlert));
}

// The visitor of a guest or live room as a user node, made once per key.
void RegisterVisitor(CListTalkBoxItem *item)
{
    const ROOMINFO &room = item->m_RoomInfo;
    item->m_bLiveChat = 1;
    item->m_strVisitorName = room.m_strName;
    if (room.m_strUserKey.isEmpty())
        return;
    const QString userType =
        room.m_strLiveChat == QLatin1String(kFlagSet) ? QStringLiteral("LIVE") : QStringLiteral("GUEST");
    TreeCtrlItem *node = g_MainData.FindUserItem(room.m_strUserKey);
    if (node && node->m_UserInfo.m_strUserType.isEmpty())
        return; // a user of the organisation keeps the node
    if (!node) {
        auto visitor = std::make_unique<TreeCtrlItem>(room.m_strName);
        visitor->m_UserInfo.m_strKey = room.m_strUserKey; // the registry files it under its key
        node = g_MainData.AddUserItem(std::move(visitor));
    }
    node->SetName(room.m_strName);
    node->m_UserInfo.m_strUserType = userType;
}

// The saved member text as keys: each key runs to the next comma, and a
// comma right where a key would start makes the whole rest the last key.
QStringList MemberKeys(const QString &members)
{
    QStringList keys;
    for (qsizetype from = 0; !members.isEmpty();) {
        const qsizetype comma = members.indexOf(u',', from);
        if (comma < 0 || comma == from) {
            keys.append(members.mid(from));
            break;
        }
        keys.append(members.mid(from, comma - from));
        from = comma + 1;
    }
    return keys;
}

// The other members' names joined by ",", and up to four of their photos.
QString WalkMembers(CListTalkBoxItem *item, const QString &members)
{
    const QString &ownKey = g_MainData.m_MyInfo.m_strKey;
    QString title;
    int counter = 0;
    for (const QString &key : MemberKeys(members)) {
        if (!title.isEmpty()) {
            title += u',';
            title.replace(QLatin1String(",,"), QLatin1String(","));
        }
        if (key == ownKey)
            continue;
        if (TreeCtrlItem *node = g_MainData.FindUserItem(key)) {
            AddUniqueString(item->m_RoomInfo.m_arrUsers, key);
            title += node->m_UserInfo.m_strName;
            if (counter < kMaxRoomPhotos) {
                g_MainData.LoadUserPhoto(key, node);
                item->m_arrPhoto.append(g_MainData.GetUserPhotoPath(key));
            }
        } else if (key.contains(u'G') && !key.contains(u'L')) {
            title += item->m_strVisitorName;
            AddUniqueString(item->m_RoomInfo.m_arrUsers, item->m_RoomInfo.m_strUserKey);
        }
        ++counter;
    }
    if (title.endsWith(u','))
        title.chop(1);
    title.replace(QLatin1String(",,"), QLatin1String(","));
    return title;
}

void FillRoom(CListTalkBoxItem *item, const QString &members)
{
    const ROOMINFO &room = item->m_RoomInfo;
    if (room.m_strLiveChat == QLatin1String(kFlagSet) || room.m_strGuestChat == QLatin1String(kFlagSet))
        RegisterVisitor(item);
    item->m_strTitle = WalkMembers(item, members);
    const QString lastTime = room.m_strLastTime.isEmpty() ? QString::fromLatin1(kNoLastTime) : room.m_strLastTime;
    item->m_strTime =
        QDateTime::fromSecsSinceEpoch(StrToInt64(lastTime) / kMsPerSecond).toString(QLatin1String(kTimeTextFormat));
    item->m_strMsg = room.m_strMsg;
    item->m_strLastMsgNo = room.m_strLastMessageNumber;
    item->m_strLastTime = lastTime;
    item->m_strRoomKey = room.m_strRoomKey;
    item->m_strAlias = room.m_strAlias;
}

} // namespace

COM_CONTROL::CListTalkBox *CDlgMain::GetTalkListBox() const
{
    return qobject_cast<COM_CONTROL::CListTalkBox *>(m_pTalkList);
}

void CDlgMain::SaveRoomList()
{
    COM_CONTROL::CListTalkBox *list = GetTalkListBox();
    if (!list || !g_MainData.m_pTalkList)
        return;
    IReplyHost *host = GetReplyHost();
    CCacheWriter out;
    out.WriteDword(kRoomListVersion);
    out.WriteText(g_MainData.m_strDomain);
    out.WriteText(g_MainData.m_strUserId);
    out.WriteText(host ? host->GetRoomListStamp() : QString());
    out.WriteDword(quint32(list->GetRecordCount()));
    for (int i = 0; i < list->GetRecordCount(); ++i)
        WriteRoom(out, list->GetRecord(i));
    if (!COM_CONTROL::WriteCacheFile(CachePath(kRoomListFile), out.Bytes()))
        DebugTrace(QStringLiteral("[CACHE] the talk list cannot be saved"));
}

void CDlgMain::LoadRoomList()
{
    COM_CONTROL::CListTalkBox *list = GetTalkListBox();
    const QString path = CachePath(kRoomListFile);
    const QByteArray bytes = COM_CONTROL::ReadCacheFile(path, kMaxRoomListBytes);
    if (!list || bytes.isEmpty())
        return;
    CRoomListCache cache;
    if (!ReadRoomListCache(bytes, kRoomListVersion, cache) || cache.domain != g_MainData.m_strDomain
        || cache.userId != g_MainData.m_strUserId)
        return DropRoomList(path);
    SetRoomListStamp(cache.stamp);
    for (CCachedRoom &cached : cache.rooms) {
        if (cached.item->m_RoomInfo.m_strRoomKey.isEmpty())
            continue;
        FillRoom(cached.item.get(), cached.members);
        // Listed first, then placed by its read flag: each room once (one the
        // list refuses goes with the registry's next settle).
        CListTalkBoxItem *room = CRoomRegistry::Instance().Add(std::move(cached.item));
        if (list->AddItem(room) == 0)
            continue;
        room->SetRead(StrToInt(room->m_RoomInfo.m_strIRead));
    }
    if (cache.damaged)
        DropRoomList(path); // the rooms read so far stay
}

void CDlgMain::SaveTreeCache(const QString &stamp, const QString &payload)
{
    const QString path = CachePath(kTreeCacheFile);
    // A list that came in pages, or as favourites and the rest apart, is not
    // one document the parser could take whole: nothing stale is left either.
    if (!CMainData::IsWholeUserList(payload)) {
        QFile::remove(path);
        return;
    }
    CCacheWriter out;
    out.WriteDword(kTreeCacheVersion);
    out.WriteText(stamp);
    out.WriteDword(quint32(g_MainData.m_Setting.m_nTreeItemSort));
    out.WriteText(g_MainData.m_strLanguage);
    out.WriteText(payload);
    // Whose list it is: another account on this machine never reads it.
    out.WriteText(g_MainData.m_strDomain);
    out.WriteText(g_MainData.m_strUserId);
    if (!COM_CONTROL::WriteCacheFile(path, out.Bytes()))
        DebugTrace(QStringLiteral("[CACHE] the organisation list cannot be saved"));
}

QString CDlgMain::LoadTreeCache(const QString &stamp)
{
    const QString update = QString::fromLatin1(kTreeCacheUpdate);
    const QByteArray bytes = COM_CONTROL::ReadCacheFile(CachePath(kTreeCacheFile), kMaxTreeCacheBytes);
    if (bytes.isEmpty())
        return update;
    CTreeCacheRecord cache;
    if (!ReadTreeCache(bytes, cache) || cache.version != kTreeCacheVersion || cache.stamp != stamp
        || cache.sort != quint32(g_MainData.m_Setting.m_nTreeItemSort) || cache.language != g_MainData.m_strLanguage
        || cache.domain != g_MainData.m_strDomain || cache.userId != g_MainData.m_strUserId)
        return update;
    return cache.payload;
}

void CDlgMain::DropTreeCache()
{
    QFile::remove(CachePath(kTreeCacheFile));
}

} // namespace DLG_UI
