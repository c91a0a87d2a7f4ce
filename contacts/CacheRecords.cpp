#include "contacts/CacheRecords.h"

#include "contacts/CacheArchive.h"
#include "core/StringUtil.h"
#include "protocol/ChatRecords.h"

namespace DLG_UI {

namespace {

using COM_CONTROL::CCacheReader;

// Fields 1 to 15 of one room; the member keys come back apart.
std::unique_ptr<CListTalkBoxItem> ReadRoom(CCacheReader &in, QString &members)
{
    auto item = std::make_unique<CListTalkBoxItem>();
    ROOMINFO &room = item->m_RoomInfo;
    // The file keeps the numbers and times as the server wrote them.
    QString statusTime;
    QString read;
    QString lastNumber;
    QString lastTime;
    for (QString *text :
         {&room.m_strGuestChat, &room.m_strLiveChat, &statusTime, &read, &lastNumber, &lastTime, &room.m_strMsg,
          &room.m_strRoomKey, &room.m_strAlias, &room.m_strType, &members, &room.m_strUserKey, &room.m_strName})
        in.ReadText(*text);
    room.m_nStatusTime = ReadChatTime(statusTime);
    room.m_nIRead = StrToInt(read);
    room.m_nLastMessageNumber = ReadChatNumber(lastNumber);
    room.m_nLastTime = ReadChatTime(lastTime);
    quint32 unread = 0;
    quint32 alert = 0;
    in.ReadDword(unread);
    in.ReadDword(alert);
    item->m_nUnread = int(unread);
    item->m_bAlert = int(alert);
    return item;
}

} // namespace

bool ReadRoomListCache(const QByteArray &bytes, quint32 version, CRoomListCache &out)
{
    CCacheReader in(bytes);
    quint32 stored = 0;
    if (!in.ReadDword(stored) || stored != version)
        return false;
    quint32 count = 0;
    in.ReadText(out.domain);
    in.ReadText(out.userId);
    in.ReadText(out.stamp);
    in.ReadDword(count);
    if (in.Failed())
        return false;
    // The count is only believed as far as the bytes go: each room reads on
    // until the first one that breaks off.
    for (quint32 i = 0; i < count; ++i) {
        CCachedRoom room;
        room.item = ReadRoom(in, room.members);
        if (in.Failed()) {
            out.damaged = true;
            break;
        }
        out.rooms.push_back(std::move(room));
    }
    return true;
}

bool ReadTreeCache(const QByteArray &bytes, CTreeCacheRecord &out)
{
    CCacheReader in(bytes);
    in.ReadDword(out.version);
    in.ReadText(out.stamp);
    in.ReadDword(out.sort);
    in.ReadText(out.language);
    in.ReadText(out.payload);
    in.ReadText(out.domain);
    in.ReadText(out.userId);
    return !in.Failed();
}

} // namespace DLG_UI
