// Counts the distinct users below many groups in one walk of the children:
// each group's users are summed from its children once, and only users who
// stand more than once below one group are looked at again. The numbers are
// those of counting each group's own set of keys.
#pragma once

#include "core/TreeCtrlItem.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <vector>

namespace COM_CONTROL {

class CGroupCounter
{
public:
    struct CCounts
    {
        int total = 0;  // distinct user keys below the group
        int online = 0; // of them, with a copy neither logged out nor PC off
    };

    // Only these users may share their key with another user below the
    // groups (as an earlier walk of the same children found); the others
    // are summed without looking at their keys. Null: every user is looked at.
    void LimitRepeatsTo(const QSet<const TreeCtrlItem *> *users) { m_pKnownRepeats = users; }
    // Numbers the nodes the walk counts with pass: each user and group walked
    // notes the pass, the group that counted it, and a user whether it counted
    // as online.
    void MarkNodes(quint32 pass) { m_nPass = pass; }
    // About how many users the walk may meet: room for their keys is made
    // once, where growing the map as it goes would hash every key met so far
    // again at each step.
    void ExpectUsers(qsizetype users) { m_nExpectedUsers = users; }
    // About how many groups the walk may meet, for the same reason.
    void ExpectGroups(qsizetype groups) { m_mapGroups.reserve(groups); }

    // Counts the group and every group below it; groups counted by an
    // earlier call are reused.
    void Count(TreeCtrlItem *group);
    // Takes out the users counted twice; call once, after the last Count.
    void Finish();
    CCounts Get(const TreeCtrlItem *group) const;
    // The users whose key was met more than once (known after Finish).
    const QSet<const TreeCtrlItem *> &RepeatedUsers() const { return m_setRepeatedUsers; }
    // Whether every group walked was reached from one parent only: the
    // groups above a node are then the chain of the groups that counted it.
    bool IsTree() const { return !m_bShared; }

private:
    struct CEntry
    {
        CCounts counts;
        int state = 0;                    // 0 not seen, 1 being walked, 2 walked
        const TreeCtrlItem *up = nullptr; // the group the walk came from
    };
    struct COccurrence
    {
        const TreeCtrlItem *group = nullptr; // the user's own group
        const TreeCtrlItem *user = nullptr;
        bool online = false;
    };

    // A place of the table of keys met: the key's hash and 1 + the index of
    // its first occurrence in m_arrFirst, 0 while free.
    struct CSlot
    {
        quint32 hash = 0;
        quint32 first = 0;
    };

    void Walk(TreeCtrlItem *group);
    void NoteUser(const TreeCtrlItem *group, const TreeCtrlItem *user, bool online);
    // Makes the table of keys at least twice as large as the keys it holds.
    void GrowSlots(size_t keys);
    void TakeOutRepeats(const QList<COccurrence> &occurrences);

    QHash<const TreeCtrlItem *, CEntry> m_mapGroups;
    // The keys met so far, told by the hash each user node keeps of its key:
    // a table of a few bytes a key, open addressed, that a walk of 100,000
    // users all over memory reads from the cache, where a map of the key
    // texts would read each user's text from wherever it lies.
    std::vector<CSlot> m_arrSlots;
    std::vector<COccurrence> m_arrFirst;              // where each key was met first
    QHash<QString, QList<COccurrence>> m_mapRepeated; // keys met more than once
    const QSet<const TreeCtrlItem *> *m_pKnownRepeats = nullptr;
    QSet<const TreeCtrlItem *> m_setRepeatedUsers;
    quint32 m_nPass = 0; // 0: the nodes are not marked
    qsizetype m_nExpectedUsers = 0;
    bool m_bShared = false;
};

} // namespace COM_CONTROL
