/*
 * Records are owned in one map, indexed by room key in a second, and window holds are counted per
 * key in a third. Adding, holding, releasing or refiling marks the affected key, and the first
 * mark queues a settle on the event loop. The settle frees the marked keys' records that no row
 * shows, except the one Find answers while a window holds the key. CRoomRef ties a hold to the
 * generation, which Clear advances, so older references become unbound.
 */
#include "core/RoomRegistry.h"

#include <utility>

CRoomRegistry &CRoomRegistry::Instance()
{
    // Never destroyed: a window going at program exit still lets go of its room.
    static CRoomRegistry *registry = new CRoomRegistry;
    return *registry;
}

CListTalkBoxItem *CRoomRegistry::Add(std::unique_ptr<CListTalkBoxItem> item)
{
    if (!item)
        return nullptr;
    CListTalkBoxItem *record = item.get();
    // The filing key is a copy: the record's own key may change later, and the index entry must
    // still be found under the old one.
    const QString key = record->m_strRoomKey;
    m_records.emplace(record, CEntry{std::move(item), key, 0});
    m_byKey[key].append(record);
    // Nobody may take it: then it goes with the next settle.
    MarkChanged(key);
    return record;
}

CListTalkBoxItem *CRoomRegistry::Create(const QString &roomKey)
{
    auto item = std::make_unique<CListTalkBoxItem>();
    item->m_strRoomKey = roomKey;
    return Add(std::move(item));
}

CListTalkBoxItem *CRoomRegistry::Find(const QString &roomKey) const
{
    const auto it = m_byKey.constFind(roomKey);
    if (it == m_byKey.constEnd() || it->isEmpty())
        return nullptr;
    for (auto record = it->crbegin(); record != it->crend(); ++record) {
        if (m_records.at(*record).rows > 0)
            return *record;
    }
    return it->front();
}

// Compares the address only, so a pointer to a record already freed may be passed.
bool CRoomRegistry::Contains(const CListTalkBoxItem *item) const
{
    return item && m_records.count(item) != 0;
}

void CRoomRegistry::HoldRow(CListTalkBoxItem *item)
{
    const auto it = m_records.find(item);
    if (it == m_records.end())
        return;
    // Refiling comes first, so that the mark below falls on the new key; Refile itself marks the
    // old one.
    Refile(item, it->second);
    ++it->second.rows;
    // A newer record shown in a row becomes the room's: the one its windows
    // read before may go.
    MarkChanged(it->second.key);
}

void CRoomRegistry::ReleaseRow(CListTalkBoxItem *item)
{
    const auto it = m_records.find(item);
    if (it == m_records.end())
        return;
    if (it->second.rows > 0)
        --it->second.rows;
    MarkChanged(it->second.key);
}

bool CRoomRegistry::IsRowed(const CListTalkBoxItem *item) const
{
    const auto it = m_records.find(item);
    return it != m_records.end() && it->second.rows > 0;
}

quint64 CRoomRegistry::HoldRoom(const QString &roomKey)
{
    ++m_windows[roomKey];
    return m_nGeneration;
}

void CRoomRegistry::ReleaseRoom(const QString &roomKey, quint64 generation)
{
    if (generation != m_nGeneration)
        return;
    const auto it = m_windows.find(roomKey);
    if (it == m_windows.end())
        return;
    if (--*it <= 0)
        m_windows.erase(it);
    MarkChanged(roomKey);
}

void CRoomRegistry::Refile(CListTalkBoxItem *item, CEntry &entry)
{
    if (item->m_strRoomKey == entry.key)
        return;
    // Filled after it was added: the old key is settled too, for a window of
    // it may have read this record.
    const auto old = m_byKey.find(entry.key);
    if (old != m_byKey.end()) {
        old->removeOne(item);
        if (old->isEmpty())
            m_byKey.erase(old);
    }
    // Must precede the assignment below, which overwrites the old key.
    MarkChanged(entry.key);
    entry.key = item->m_strRoomKey;
    // Appended last, the record counts as the newest of its new key, whenever it was created.
    m_byKey[entry.key].append(item);
}

// The item must be on file, as at() throws otherwise. With records A then B under a held key, B in
// a row keeps B and drops A; with neither in a row, A stays and B goes.
bool CRoomRegistry::IsKept(const CListTalkBoxItem *item) const
{
    const CEntry &entry = m_records.at(item);
    if (entry.rows > 0)
        return true;
    return m_windows.value(entry.key) > 0 && Find(entry.key) == item;
}

void CRoomRegistry::MarkChanged(const QString &roomKey)
{
    m_changed.insert(roomKey);
    if (std::exchange(m_bSettlePending, true))
        return;
    QMetaObject::invokeMethod(
        &m_settleContext, [this] { Settle(); }, Qt::QueuedConnection);
}

void CRoomRegistry::SettleKey(const QString &roomKey)
{
    const auto it = m_byKey.find(roomKey);
    if (it == m_byKey.end())
        return;
    // Decided against the room's record as it stands, then freed: what is
    // kept does not change by the others going.
    QVector<CListTalkBoxItem *> gone;
    for (CListTalkBoxItem *record : std::as_const(*it)) {
        if (!IsKept(record))
            gone.append(record);
    }
    for (CListTalkBoxItem *record : std::as_const(gone)) {
        it->removeOne(record);
        m_records.erase(record);
    }
    if (it->isEmpty())
        m_byKey.erase(it);
}

void CRoomRegistry::Settle()
{
    // Reset before the work, so that a mark made from here on queues another settle.
    m_bSettlePending = false;
    const QSet<QString> changed = std::exchange(m_changed, {});
    for (const QString &key : changed)
        SettleKey(key);
}

void CRoomRegistry::Clear()
{
    m_byKey.clear();
    m_windows.clear();
    m_changed.clear();
    m_records.clear();
    // A settle still queued then finds no keys, or just those marked since.
    ++m_nGeneration;
}

// --- a window's reference

void CRoomRef::Bind(const QString &roomKey)
{
    if (IsBound() && m_strKey == roomKey)
        return;
    // After a Clear this release carries an outdated generation and is ignored, so the new hold is
    // counted once.
    Unbind();
    m_strKey = roomKey;
    m_nGeneration = CRoomRegistry::Instance().HoldRoom(roomKey);
}

void CRoomRef::Unbind()
{
    if (m_nGeneration != 0)
        CRoomRegistry::Instance().ReleaseRoom(m_strKey, std::exchange(m_nGeneration, 0));
}

bool CRoomRef::IsBound() const
{
    return m_nGeneration != 0 && m_nGeneration == CRoomRegistry::Instance().GetGeneration();
}

CListTalkBoxItem *CRoomRef::Get() const
{
    return IsBound() ? CRoomRegistry::Instance().Find(m_strKey) : nullptr;
}
