#include "contacts/GroupCounter.h"
#include "core/UserInfo.h"

#include <algorithm>

namespace COM_CONTROL {

namespace {

// Room made at once for the keys of a large organisation's walk.
constexpr qsizetype kExpectedUsers = 32768;

} // namespace

bool CGroupCounter::IsOnline(int status)
{
    return status != kStatusLoggedOut && status != kStatusPcOff;
}

void CGroupCounter::Count(TreeCtrlItem *group)
{
    if (m_mapFirst.isEmpty() && !m_pKnownRepeats)
        m_mapFirst.reserve(std::max(kExpectedUsers, m_nExpectedUsers));
    if (m_mapGroups.value(group).state == 0)
        Walk(group);
}

void CGroupCounter::Walk(TreeCtrlItem *group)
{
    m_mapGroups[group].state = 1;
    if (m_nPass != 0)
        group->m_nCountPass = m_nPass;
    CCounts sum;
    for (TreeCtrlItem *child : group->m_arrChildren) {
        if (child->m_UserInfo.m_nKind == kKindUser) {
            const bool online = IsOnline(child->m_UserInfo.m_nStatus);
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
        if (!entry.up) {
            entry.up = group;
            if (m_nPass != 0)
                child->m_pCountedIn = group;
        } else if (entry.up != group) {
            m_bShared = true;
        }
        if (entry.state == 0)
            Walk(child);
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
    const QString &key = user->m_UserInfo.m_strKey;
    COccurrence &first = m_mapFirst[key]; // one look-up, whether new or not
    if (!first.user) {
        first = {group, user, online};
        return;
    }
    QList<COccurrence> &repeats = m_mapRepeated[key];
    if (repeats.isEmpty())
        repeats.append(first);
    repeats.append({group, user, online});
}

void CGroupCounter::Finish()
{
    for (const QList<COccurrence> &occurrences : std::as_const(m_mapRepeated)) {
        TakeOutRepeats(occurrences);
        for (const COccurrence &occurrence : occurrences)
            m_setRepeatedUsers.insert(occurrence.user);
    }
    m_mapRepeated.clear();
    m_mapFirst.clear();
}

// A key met n times below a group was summed n times there: it counts once.
void CGroupCounter::TakeOutRepeats(const QList<COccurrence> &occurrences)
{
    QHash<const TreeCtrlItem *, CCounts> seen;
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
