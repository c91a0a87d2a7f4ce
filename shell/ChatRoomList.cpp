// What a ROOMLIST answer does: the whole list rebuilds the talk list, with
// each room's title, photos, time text and read state, and registers the
// visitors of live and guest rooms; the update form only makes open windows
// catch up, or closes those of rooms the user left.
#include "shell/ChatRoomList.h"

#include "controls/OutsideText.h"
#include "core/ChatWindowHost.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/RoomRegistry.h"
#include "core/StringUtil.h"
#include "core/TalkItem.h"
#include "protocol/ReplyWindows.h"
#include "protocol/XmlWork.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Room times are milliseconds; the time text shows local minutes ("MM-dd HH:mm").
constexpr qint64 kMsPerSecond = 1000;
constexpr qint64 kSecondsPerDay = 86400;
constexpr qint64 kJulianDay1970 = 2440588; // the Julian day of 1970-01-01
// Room times a list converts by its kept zone offsets, in seconds: 1970-01-01
// to 2100-01-01, what rooms carry with room to spare.
constexpr qint64 kFastFirstSecond = 0;
constexpr qint64 kFastEndSecond = 4102444800LL;
// Member keys of a room kept in a plain list and scanned; a room with more
// has them in a set as well.
constexpr qsizetype kScannedMemberKeys = 32;
// Offset stretches one list keeps: a year of summer and winter time, and a few more.
constexpr size_t kMaxStretches = 8;
// The system zone of the room times is taken again when TZ changes, and
// otherwise at least this often, so that a changed zone file shows within a
// minute: taking it stats the zone file and copies its transitions.
constexpr qint64 kZoneRecheckMs = 60 * 1000;
constexpr char kInsertTrace[] = "insert: ";

// "MM-dd HH:mm" filled in directly: the format parser costs more than the rest of a room.
QString MinuteText(const QDate &date, const QTime &clock)
{
    char16_t text[] = u"00-00 00:00";
    const auto put = [&text](qsizetype at, int value) {
        text[at] = char16_t(u'0' + value / 10 % 10);
        text[at + 1] = char16_t(u'0' + value % 10);
    };
    put(0, date.month());
    put(3, date.day());
    put(6, clock.hour());
    put(9, clock.minute());
    return QString(reinterpret_cast<const QChar *>(text), qsizetype(std::size(text)) - 1);
}

// The zone is the system's, taken once for a whole list: local time asks the C
// library, which looks at the zone file again on every conversion.
QString TimeText(qint64 lastTimeMs, const QTimeZone &zone)
{
    const qint64 seconds = lastTimeMs / kMsPerSecond;
    const QDateTime time =
        zone.isValid() ? QDateTime::fromSecsSinceEpoch(seconds, zone) : QDateTime::fromSecsSinceEpoch(seconds);
    if (!time.isValid())
        return {};
    return MinuteText(time.date(), time.time());
}

// The same texts for the rooms of the lists. A zone's offset holds from one of
// its transitions to the next: each such stretch a room falls in is looked up
// once and kept, so that the other rooms in it cost only arithmetic. An
// unknown zone, a time outside the years kept, or a stretch the zone cannot
// place take TimeText's way.
class CListTimeTexts
{
public:
    // Called before each list: the zone and its stretches are kept from one
    // list to the next while TZ stays the same, for at most kZoneRecheckMs.
    void Renew()
    {
        const char *tz = std::getenv("TZ");
        const bool bHasTz = tz != nullptr;
        const std::string_view tzText = bHasTz ? std::string_view(tz) : std::string_view();
        if (m_clock.isValid() && !m_clock.hasExpired(kZoneRecheckMs) && bHasTz == m_bHadTz && tzText == m_strTz)
            return;
        m_zone = QTimeZone::systemTimeZone();
        m_stretches.clear();
        m_bHadTz = bHasTz;
        m_strTz.assign(tzText);
        m_clock.start();
    }

    QString Text(qint64 lastTimeMs)
    {
        const qint64 seconds = lastTimeMs / kMsPerSecond;
        int offset = 0;
        if (!m_zone.isValid() || seconds < kFastFirstSecond || seconds >= kFastEndSecond
            || !FindOffset(seconds, offset))
            return TimeText(lastTimeMs, m_zone);
        const qint64 local = seconds + offset;
        // Floored: a local time before 1970 belongs to the day before.
        const qint64 days = local / kSecondsPerDay - (local % kSecondsPerDay < 0 ? 1 : 0);
        const int secondOfDay = int(local - days * kSecondsPerDay);
        return MinuteText(QDate::fromJulianDay(kJulianDay1970 + days), QTime(0, 0).addSecs(secondOfDay));
    }

private:
    struct Stretch
    {
        qint64 nFrom; // first second of the offset
        qint64 nTo;   // first second after it
        int nOffset;  // seconds east of UTC
    };

    bool FindOffset(qint64 seconds, int &offset)
    {
        for (const Stretch &stretch : m_stretches) {
            if (seconds >= stretch.nFrom && seconds < stretch.nTo) {
                offset = stretch.nOffset;
                return true;
            }
        }
        const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        Stretch stretch{kFastFirstSecond, kFastEndSecond, m_zone.offsetFromUtc(at)};
        if (m_zone.hasTransitions()) {
            // A transition at this very second starts the stretch.
            const QDateTime before = m_zone.previousTransition(at.addSecs(1)).atUtc;
            const QDateTime after = m_zone.nextTransition(at).atUtc;
            if (before.isValid())
                stretch.nFrom = std::max(stretch.nFrom, before.toSecsSinceEpoch());
            if (after.isValid())
                stretch.nTo = std::min(stretch.nTo, after.toSecsSinceEpoch());
        }
        if (seconds < stretch.nFrom || seconds >= stretch.nTo)
            return false;
        if (m_stretches.size() >= kMaxStretches)
            m_stretches.erase(m_stretches.begin());
        m_stretches.push_back(stretch);
        offset = stretch.nOffset;
        return true;
    }

    QTimeZone m_zone;
    std::vector<Stretch> m_stretches;
    QElapsedTimer m_clock; // since the zone was taken; invalid before the first list
    bool m_bHadTz = false;
    std::string m_strTz; // TZ when the zone was taken
};

// Room lists are read on the receiving thread only.
CListTimeTexts &ListTimeTexts()
{
    static CListTimeTexts times;
    return times;
}

bool IsVisitorRoom(const CChatRoomRow &row)
{
    return row.liveChat == QLatin1String(kFlagSet) || row.guestChat == QLatin1String(kFlagSet);
}

// A visitor of a live or guest room as a user node, made once per key.
void RegisterVisitor(const CChatRoomRow &row)
{
    const QString userType = row.liveChat == QLatin1String(kFlagSet) ? QStringLiteral("LIVE") : QStringLiteral("GUEST");
    if (TreeCtrlItem *known = g_MainData.FindUserItem(row.userKey)) {
        if (!known->m_UserInfo.m_strUserType.isEmpty()) {
            known->SetName(row.name);
            known->m_UserInfo.m_strUserType = userType;
        }
        return;
    }
    auto node = std::make_unique<TreeCtrlItem>(row.name);
    node->SetName(row.name);
    node->m_UserInfo.m_strKey = row.userKey;
    node->m_UserInfo.m_strUserType = userType;
    g_MainData.AddUserItem(std::move(node));
}

// A room's member keys, each once: a short list is scanned, a long one
// looked up in a set made once it grows past kScannedMemberKeys.
class CUniqueKeys
{
public:
    explicit CUniqueKeys(QStringList &keys) : m_keys(keys) {}

    // Whether the key was new (and is now listed).
    bool Add(const QString &key)
    {
        if (m_keys.size() < kScannedMemberKeys && m_set.isEmpty())
            return AddUniqueString(m_keys, key) != FALSE;
        if (m_set.isEmpty())
            m_set = QSet<QString>(m_keys.cbegin(), m_keys.cend());
        if (m_set.contains(key))
            return false;
        m_set.insert(key);
        m_keys.append(key);
        return true;
    }

private:
    QStringList &m_keys;
    QSet<QString> m_set;
};

// The name into the title while the title has room for it.
void AddTitleName(QString &title, const QString &name)
{
    if (title.size() <= COM_CONTROL::kMaxOutsideTitleUnits)
        title += COM_CONTROL::OutsideTextStart(name, COM_CONTROL::kMaxOutsideTitleUnits + 1 - title.size());
}

void AddMemberName(CListTalkBoxItem *item, const QString &key, QString &title, CUniqueKeys &members)
{
    if (key == g_MainData.m_MyInfo.m_strKey)
        return;
    if (TreeCtrlItem *node = g_MainData.FindUserItem(key)) {
        AddTitleName(title, node->m_UserInfo.m_strName);
        if (members.Add(key) && item->m_arrPhoto.size() < kMaxRoomPhotos) {
            if (IReplyHost *host = GetReplyHost())
                item->m_arrPhoto.append(host->LoadUserPhoto(key, node));
        }
    } else if (key.contains(u'G') && !key.contains(u'L')) {
        AddTitleName(title, item->m_strVisitorName);
        members.Add(item->m_RoomInfo.m_strUserKey);
    }
}

// The display names of the other members, joined by ",", as long as a title
// keeps; one pass over the first kMaxShownRoomMembers keys.
QString MemberTitle(CListTalkBoxItem *item, const QString &users)
{
    QString title;
    CUniqueKeys members(item->m_RoomInfo.m_arrUsers);
    qsizetype from = 0;
    bool bLast = users.isEmpty();
    for (qsizetype looked = 0; !bLast && looked < kMaxShownRoomMembers; ++looked) {
        QString key;
        const qsizetype comma = users.indexOf(u',', from);
        // A key list that goes on with a comma ends in one key: the rest.
        if (comma < 0 || comma == from) {
            key = users.mid(from);
            bLast = true;
        } else {
            key = users.mid(from, comma - from);
            from = comma + 1;
        }
        if (!title.isEmpty() && !title.endsWith(u','))
            title += u',';
        AddMemberName(item, key, title, members);
    }
    if (title.endsWith(u','))
        title.chop(1);
    title.replace(QLatin1String(",,"), QLatin1String(","));
    return COM_CONTROL::OutsideTitleText(title);
}

void BindOpenWindow(CListTalkBoxItem *item)
{
    for (IChatWindow *window : std::as_const(g_MainData.m_arrChatDlgs)) {
        if (window->GetRoomKey() != item->m_strRoomKey)
            continue;
        item->m_pChatDlg = window;
        if (IChatReplyWindow *reply = AsReplyWindow(window))
            reply->AttachRoom();
        else
            window->BindRoom();
        return;
    }
}

// The trace of a record about to be handed to the list.
void TraceInsert(const QString &lastTime)
{
    // The local time costs a time zone look-up: only for a trace that is on.
    if (IsDebugTraceEnabled())
        DebugTrace(QLatin1String(kInsertTrace) + TimeText(StrToInt64(lastTime), QTimeZone::systemTimeZone()));
}

// False when nobody took the registry's record: it goes at the next settle.
bool AppendRecord(CListTalkBoxItem *item)
{
    TraceInsert(item->m_strLastTime);
    if (IReplyHost *host = GetReplyHost()) {
        host->AppendTalkItem(item);
        return true;
    }
    ITalkList *list = g_MainData.m_pTalkList;
    return list && list->AddItem(item);
}

// A record's field set to a row's text. Most rooms of a list are as they were:
// a field that holds the text already is left alone, and one that changed is
// copied into its own room where it has that, so that neither the record's
// field nor the row's text (refilled by the next list) becomes shared and has
// to be allocated anew. A field shared elsewhere, or one whose null state
// differs, takes the text as a copy does.
void TakeText(QString &field, const QString &text)
{
    if (field.isNull() != text.isNull() || !field.isDetached()) {
        field = text;
        return;
    }
    if (field != text)
        AssignKeepingRoom(field, text);
}

// With neither a talk list nor a host to hand records to, a record made for
// the room would be dropped as soon as it was filled, its title, photos and
// time text with it: only what outlives it is done, the visitor registered
// and the insert traced, as for a record handed over. No open window is bound
// to it either, which would keep the dropped record.
void PassUnlistedRoom(const CChatRoomRow &row)
{
    if (IsVisitorRoom(row))
        RegisterVisitor(row);
    TraceInsert(row.lastTime);
}

void ApplyRoom(const CChatRoomRow &row, CListTimeTexts &times)
{
    IReplyHost *host = GetReplyHost();
    ITalkList *list = g_MainData.m_pTalkList;
    if (!host && !list) {
        PassUnlistedRoom(row);
        return;
    }
    if (host) {
        if (StrToInt64(row.statusTime) > StrToInt64(host->GetRoomListStamp()))
            host->SetRoomListStamp(row.statusTime);
    }
    CListTalkBoxItem *item = list ? list->FindItem(row.roomKey) : nullptr;
    const bool bFresh = !item || StrToInt64(item->m_strLastTime) < StrToInt64(row.lastTime);
    if (bFresh) {
        // A newer row makes a new record; the registry keeps the old one
        // while a window reads it, until the new one is shown.
        if (item)
            list->RemoveItem(row.roomKey);
        item = CRoomRegistry::Instance().Create(row.roomKey);
    }
    // Every field but the members, which the titles gather.
    ROOMINFO &room = item->m_RoomInfo;
    TakeText(room.m_strRoomKey, row.roomKey);
    TakeText(room.m_strAlias, row.alias);
    TakeText(room.m_strLastMessageNumber, row.lastMessageNumber);
    TakeText(room.m_strLastTime, row.lastTime);
    TakeText(room.m_strMsg, row.msg);
    TakeText(room.m_strIRead, row.iRead);
    TakeText(room.m_strLiveChat, row.liveChat);
    TakeText(room.m_strGuestChat, row.guestChat);
    TakeText(room.m_strStatusTime, row.statusTime);
    TakeText(room.m_strName, row.name);
    TakeText(room.m_strUserKey, row.userKey);
    TakeText(room.m_strType, row.type);
    // No ALERTROOM, or an empty one, counts as on.
    item->m_bAlert = row.alertRoom.isEmpty() ? TRUE : StrToInt(row.alertRoom);
    TakeText(item->m_strRoomKey, row.roomKey);
    if (IsVisitorRoom(row)) {
        item->m_bLiveChat = 1;
        item->m_strVisitorName = row.name;
        RegisterVisitor(row);
    }
    item->m_strTitle = MemberTitle(item, row.users);
    TakeText(item->m_strMsg, row.msg);
    TakeText(item->m_strLastMsgNo, row.lastMessageNumber);
    item->m_strTime = times.Text(StrToInt64(row.lastTime));
    TakeText(item->m_strLastTime, row.lastTime);
    TakeText(item->m_strAlias, row.alias);
    item->m_nUnread = StrToInt(row.unread);
    // A record nobody took is gone, its read state with it, and no open
    // window is bound to it: the window keeps the record it has. One that
    // was taken is bound once it is filled.
    if (bFresh && !AppendRecord(item))
        return;
    BindOpenWindow(item);
    item->SetRead(StrToInt(row.iRead));
}

void RenewTalkTabMark()
{
    if (g_MainData.m_pMainDlg)
        g_MainData.m_pMainDlg->UpdateTalkTabMark();
}

} // namespace

void ApplyRoomList(const CChatRoomList &list)
{
    if (list.update) {
        for (const CChatRoomRow &row : list.rooms) {
            IChatWindow *window = g_MainData.GetChatDlg(row.roomKey, kChatShowAsSetting, kChatFindOnly,
                                                        kChatDefaultSkin, kChatPlaceDefault);
            if (!window)
                continue;
            IChatReplyWindow *reply = AsReplyWindow(window);
            if (!row.leaved) {
                if (reply)
                    reply->RequestNewTalk(StrToInt(row.msgCount), StrToInt(row.lastMessageNumber));
                continue;
            }
            if (CListTalkBoxItem *item = window->GetRoomItem(); item && item->m_pList)
                item->m_pList->RemoveItem(row.roomKey);
            if (reply)
                reply->PostDestroy();
            RenewTalkTabMark();
        }
        return;
    }
    CListTimeTexts &times = ListTimeTexts();
    times.Renew();
    for (const CChatRoomRow &row : list.rooms) {
        if (row.leaved) {
            if (g_MainData.m_pTalkList)
                g_MainData.m_pTalkList->RemoveItem(row.roomKey);
        } else {
            ApplyRoom(row, times);
        }
        RenewTalkTabMark();
    }
    if (IReplyHost *host = GetReplyHost())
        host->RebuildTalkList(g_MainData.m_Setting.m_bFirstTalkListSort);
}
