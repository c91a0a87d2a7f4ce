/*
 * Walk adds up users from the bottom, counting each copy of a user, while NoteUser records which
 * keys turn up again. Finish then lets TakeOutRepeats subtract the surplus from each group above
 * the copies, so Get gives distinct users only after Finish. The limits, the pass and the expected
 * sizes must be set before the first Count, because that call sizes the key table and the walk
 * reads them as it goes.
 */
#include "contacts/GroupCounter.h"
#include "core/UserInfo.h"

#include <algorithm>

namespace COM_CONTROL {

namespace {

// Room made at once for the keys of a large organisation's walk.
constexpr qsizetype kExpectedUsers = 32768;
// Room made for the keys of a walk that notes only known repeats.
constexpr size_t kFewKeys = 32;

} // namespace

void CGroupCounter::Count(TreeCtrlItem *group)
{
    if (m_arrSlots.empty()) {
        // With no known repeats and no larger estimate this asks for 32768 keys, which GrowSlots
        // turns into 65536 slots; with known repeats it is 32 keys and 64 slots.
        const size_t keys = m_pKnownRepeats ? kFewKeys : size_t(std::max(kExpectedUsers, m_nExpectedUsers));
        GrowSlots(keys);
        m_arrFirst.reserve(keys);
    }
    if (m_mapGroups.value(group).state == 0)
        Walk(group);
}

void CGroupCounter::Walk(TreeCtrlItem *group)
{
    // Set before the children are visited, so that a group that leads back to itself is recognised
    // below by state 1.
    m_mapGroups[group].state = 1;
    if (m_nPass != 0)
        group->m_nCountPass = m_nPass;
    CCounts sum;
    const CTreeChildren &children = group->m_arrChildren;
    for (qsizetype i = 0; i < children.size(); ++i) {
        TreeCtrlItem *child = children[i];
        if (child->m_UserInfo.m_nKind == kKindUser) {
            const bool online = TreeCtrlItem::IsOnlineStatus(child->m_UserInfo.m_nStatus);
            ++sum.total;
            sum.online += online ? 1 : 0;
            if (m_nPass != 0) {
                child->m_pCountedIn = group;
                child->m_nCountPass = m_nPass;
                child->m_bCountedOnline = online;
            }
            if (!m_pKnownRepeats || m_pKnownRepeats->contains(child))
                NoteUser(group, child, online);
            continue;
        }
        CEntry &entry = m_mapGroups[child];
        if (entry.state == 1) {
            m_bShared = true;
            continue; // children that run in a circle are walked once
        }
        // Only the first parent is kept in up, the link TakeOutRepeats climbs. A different second
        // parent still adds the counts to its own sum but marks the walk as shared.
        if (!entry.up) {
            entry.up = group;
            if (m_nPass != 0)
                child->m_pCountedIn = group;
        } else if (entry.up != group) {
            m_bShared = true;
        }
        if (entry.state == 0)
            Walk(child);
        // Looked up afresh because the recursive Walk may insert groups and rehash the map, which
        // leaves the reference entry invalid. The group's own entry is fetched after the loop for
        // the same reason.
        const CCounts below = m_mapGroups.value(child).counts;
        sum.total += below.total;
        sum.online += below.online;
    }
    CEntry &entry = m_mapGroups[group];
    entry.counts = sum;
    entry.state = 2;
}

void CGroupCounter::NoteUser(const TreeCtrlItem *group, const TreeCtrlItem *user, bool online)
{
    // Keeps the table at most half full, so probing always reaches a free slot. With 64 slots the
    // 32nd key still fits (2 * 32 = 64); the 33rd gives 66 and grows the table to 128.
    if (2 * (m_arrFirst.size() + 1) > m_arrSlots.size())
        GrowSlots(m_arrFirst.size() + 1);
    const quint32 hash = user->m_nKeyHash;
    const size_t mask = m_arrSlots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        CSlot &slot = m_arrSlots[at];
        if (slot.first == 0) {
            m_arrFirst.push_back({group, user, online});
            slot = {hash, quint32(m_arrFirst.size())};
            return;
        }
        // Keys are read only where the hashes agree: a repeat, or rarely two keys of one hash.
        const COccurrence &first = m_arrFirst[slot.first - 1];
        if (slot.hash != hash || first.user->m_UserInfo.m_strKey != user->m_UserInfo.m_strKey)
            continue;
        // The first repeat also brings in the first occurrence, so a key met n times has n entries
        // here.
        QList<COccurrence> &repeats = m_mapRepeated[user->m_UserInfo.m_strKey];
        if (repeats.isEmpty())
            repeats.append(first);
        repeats.append({group, user, online});
        return;
    }
}

// The size stays a power of two so that hash & mask can stand for the remainder. Slots are placed
// again from their stored hashes, without touching the user nodes.
void CGroupCounter::GrowSlots(size_t keys)
{
    size_t size = 2;
    while (size < 2 * keys)
        size *= 2;
    if (size <= m_arrSlots.size())
        return;
    std::vector<CSlot> table(size);
    const size_t mask = size - 1;
    for (const CSlot &slot : m_arrSlots) {
        if (slot.first == 0)
            continue;
        size_t at = slot.hash & mask;
        while (table[at].first != 0)
            at = (at + 1) & mask;
        table[at] = slot;
    }
    m_arrSlots.swap(table);
}

void CGroupCounter::Finish()
{
    for (const QList<COccurrence> &occurrences : std::as_const(m_mapRepeated)) {
        TakeOutRepeats(occurrences);
        for (const COccurrence &occurrence : occurrences)
            m_setRepeatedUsers.insert(occurrence.user);
    }
    m_mapRepeated.clear();
    m_arrSlots = {};
    m_arrFirst = {};
}

// A key met n times below a group was summed n times there: it counts once.
void CGroupCounter::TakeOutRepeats(const QList<COccurrence> &occurrences)
{
    QHash<const TreeCtrlItem *, CCounts> seen;
    // No chain of distinct groups is longer than the map, so this bound ends the climb even if the
    // up links form a circle.
    const qsizetype limit = m_mapGroups.size();
    for (const COccurrence &occurrence : occurrences) {
        const TreeCtrlItem *group = occurrence.group;
        for (qsizetype step = 0; group && step < limit; ++step) {
            CCounts &counts = seen[group];
            ++counts.total;
            counts.online += occurrence.online ? 1 : 0;
            group = m_mapGroups.value(group).up;
        }
    }
    // For a key in groups A and B, both under R, seen holds 1, 1 and 2: R loses one, A and B
    // nothing. The online test matters when all copies are offline, as 0 - 1 would otherwise add
    // one.
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        CCounts &counts = m_mapGroups[it.key()].counts;
        counts.total -= it->total - 1;
        if (it->online > 0)
            counts.online -= it->online - 1;
    }
}

CGroupCounter::CCounts CGroupCounter::Get(const TreeCtrlItem *group) const
{
    return m_mapGroups.value(group).counts;
}

} // namespace COM_CONTROL
