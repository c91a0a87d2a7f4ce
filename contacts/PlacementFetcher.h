// What a tree filling reads ahead of the users it places: the group map's
// groups by key in a table of its own, and the stages that fetch a user's
// node, texts, group entry and groups some users ahead of their turn. The
// filling itself (contacts/TreeBuilder.cpp) asks only for a user's groups.
#pragma once

#include "contacts/TreeModel.h"
#include "core/NodeRegistry.h"
#include "core/TreeCtrlItem.h"
#include "core/UserInfo.h"
#include "fast/MemoryHints.h"

#include <QList>
#include <QString>

#include <vector>

namespace COM_CONTROL {

// The group map's groups by key, as a table of key hashes beside the keys'
// characters side by side. The map's own look-up compares the key looked
// for with the texts of the keys it meets on its way, each in its own place
// in memory: for every user placed among thousands of departments those are
// far from the caches. Made from the groups' keys as they are; a key the
// map holds a group under that no group has any more is looked up in the map.
// Without its trick the table is empty and every look-up is the map's.
class CGroupIndex
{
public:
    // A key's groups, as the map holds them.
    struct CEntry
    {
        qsizetype at;   // the key's first character in m_chars
        qsizetype size; // its characters
        QList<TreeCtrlItem *> groups;
    };

    CGroupIndex(const CNodeArray &groups, const CNodeMap &map);

    static quint32 Hash(const QString &key) { return quint32(qHash(key)); }

    // Starts bringing in the place where a key of that hash is looked for.
    void PrefetchSlot(quint32 hash) const
    {
        MemoryHints::Fetch<Tricks::kPlaceSlot>(&m_slots[hash & (m_slots.size() - 1)]);
    }

    // Starts bringing in the entry the place of a key of that hash holds
    // first, once that place is in; then the entry's characters, once the
    // entry is: a look-up reads the three one after another.
    void PrefetchEntry(quint32 hash) const { MemoryHints::Fetch<Tricks::kPlaceEntry>(FirstEntry(hash)); }
    void PrefetchChars(quint32 hash) const
    {
        if (const CEntry *entry = FirstEntry(hash))
            MemoryHints::Fetch<Tricks::kPlaceChars>(m_chars.constData() + entry->at);
    }

    // The groups the map holds under the key (of that hash).
    const QList<TreeCtrlItem *> &Groups(const QString &key, quint32 hash) const
    {
        if constexpr (!Tricks::On(Tricks::kGroupTable))
            return m_map.Nodes(key);
        const CEntry *entry = Find(key, hash);
        return entry ? entry->groups : m_map.Nodes(key);
    }
    const QList<TreeCtrlItem *> &Groups(const QString &key) const { return Groups(key, Hash(key)); }

private:
    struct CSlot
    {
        quint32 hash = 0;
        quint32 entry = 0; // 1 + the index of the key's entry, 0 while free
    };

    // The key's entry; null when no group has the key.
    const CEntry *Find(const QString &key, quint32 hash) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const CSlot &slot = m_slots[at];
            if (slot.entry == 0)
                return nullptr;
            const CEntry &entry = m_entries[slot.entry - 1];
            if (slot.hash == hash && QStringView(m_chars).sliced(entry.at, entry.size) == key)
                return &entry;
        }
    }

    // The entry the place of a key of that hash holds; null while it is free.
    const CEntry *FirstEntry(quint32 hash) const
    {
        const quint32 entry = m_slots[hash & (m_slots.size() - 1)].entry;
        return entry ? &m_entries[entry - 1] : nullptr;
    }

    const CNodeMap &m_map;
    std::vector<CSlot> m_slots;
    std::vector<CEntry> m_entries;
    QString m_chars; // the keys' characters, one after another
};

// Placing a user reads its node and its texts, which lie one after another
// in the order the users are placed, and the group it goes to: the group's
// node, children and row, which lie all over memory. With thousands of
// departments a group is no longer in the nearest caches when its next user
// comes, so all of it is fetched some users ahead of their turn, in stages
// that each read what the one before brought in: the node, then its texts
// and the groups its parent key names, then those groups' parts and rows,
// then the rows' children.
class CPlacementFetcher
{
public:
    CPlacementFetcher(const CNodeArray &users, const CGroupIndex &index)
        : m_users(users), m_count(users.GetCount()), m_index(index)
    {}

    // The groups the parent key of the user at that place names, as looked
    // up ahead of its turn; null when they were not.
    const QList<TreeCtrlItem *> *GroupsOf(int at) const
    {
        const CAhead &ahead = m_ahead[at % kKept];
        return ahead.user == at ? ahead.groups : nullptr;
    }

    // Fetches for the users ahead of the one at that place, about to be placed.
    void Before(int at)
    {
        FetchNode(at + kNodeAhead);
        FetchTexts(at + kTextsAhead);
        if (at + kHashAhead < m_count)
            LookAhead(at + kHashAhead);
        if (const CAhead *ahead = Ahead(at + kSlotAhead))
            m_index.PrefetchEntry(ahead->hash);
        if (const CAhead *ahead = Ahead(at + kCharsAhead))
            m_index.PrefetchChars(ahead->hash);
        CAhead *const looked = Tricks::On(Tricks::kPlaceLookUp) ? Ahead(at + kEntryAhead) : nullptr;
        if (CAhead *ahead = looked) {
            ahead->groups = &m_index.Groups(m_users.GetAt(ahead->user)->m_UserInfo.m_strParentKey, ahead->hash);
            MemoryHints::Fetch<Tricks::kPlaceLookUp>(ahead->groups);
        }
        if (const QList<TreeCtrlItem *> *groups = GroupsOf(at + kListAhead))
            MemoryHints::Fetch<Tricks::kPlaceList>(groups->constData());
        if (const QList<TreeCtrlItem *> *groups = GroupsOf(at + kGroupAhead))
            FetchGroups(*groups);
        if (const QList<TreeCtrlItem *> *groups = GroupsOf(at + kPartsAhead))
            FetchParts(*groups);
        if (const QList<TreeCtrlItem *> *groups = GroupsOf(at + kRowsAhead))
            FetchRows(*groups);
    }

private:
    // How far ahead each stage fetches, in users: the node, its texts, the
    // place of its parent key in the index, the entry that place holds, the
    // entry's characters, the key's entry as looked up, the entry's list of
    // groups, the groups' nodes, their parts, their rows.
    static constexpr int kNodeAhead = 24;
    static constexpr int kTextsAhead = 16;
    static constexpr int kHashAhead = 14;
    static constexpr int kSlotAhead = 12;
    static constexpr int kCharsAhead = 10;
    static constexpr int kEntryAhead = 9;
    static constexpr int kListAhead = 7;
    static constexpr int kGroupAhead = 5;
    static constexpr int kPartsAhead = 2;
    static constexpr int kRowsAhead = 1;
    // What the look-ahead found of the users from the one placed on.
    static constexpr int kKept = 16;
    static_assert(kKept > kHashAhead);
    struct CAhead
    {
        int user = -1;
        quint32 hash = 0;
        const QList<TreeCtrlItem *> *groups = nullptr;
    };

    CAhead *Ahead(int user)
    {
        CAhead &ahead = m_ahead[user % kKept];
        return ahead.user == user ? &ahead : nullptr;
    }

    void FetchNode(int at) const
    {
        if constexpr (Tricks::On(Tricks::kPlaceNode)) {
            if (at >= m_count)
                return;
            const TreeCtrlItem *user = m_users.GetAt(at);
            MemoryHints::FetchForWrite<Tricks::kPlaceNode>(&user->m_hItem);
            MemoryHints::Fetch<Tricks::kPlaceNode>(&user->m_UserInfo.m_nFavourite);
            MemoryHints::Fetch<Tricks::kPlaceNode>(&user->m_UserInfo.m_strKey);
            MemoryHints::Fetch<Tricks::kPlaceNode>(&user->m_UserInfo.m_strName);
            MemoryHints::FetchForWrite<Tricks::kPlaceNode>(&user->m_pParent);
        }
    }
    void FetchTexts(int at) const
    {
        if constexpr (Tricks::On(Tricks::kPlaceTexts)) {
            if (at >= m_count)
                return;
            const USERINFO &info = m_users.GetAt(at)->m_UserInfo;
            MemoryHints::Fetch<Tricks::kPlaceTexts>(info.m_strKey.constData());
            MemoryHints::Fetch<Tricks::kPlaceTexts>(info.m_strParentKey.constData());
            MemoryHints::FetchForWrite<Tricks::kPlaceTexts>(info.m_strName.constData()); // its count goes up
        }
    }
    // Notes the user's parent key's hash, for the stages after it.
    void LookAhead(int user)
    {
        const quint32 hash = CGroupIndex::Hash(m_users.GetAt(user)->m_UserInfo.m_strParentKey);
        m_ahead[user % kKept] = {user, hash, nullptr};
        m_index.PrefetchSlot(hash);
    }
    static void FetchGroups(const QList<TreeCtrlItem *> &groups)
    {
        if constexpr (Tricks::On(Tricks::kPlaceGroups)) {
            for (const TreeCtrlItem *group : groups) {
                MemoryHints::Fetch<Tricks::kPlaceGroups>(&group->m_hItem);
                MemoryHints::Fetch<Tricks::kPlaceGroups>(&group->m_UserInfo.m_nNodeKind);
                MemoryHints::Fetch<Tricks::kPlaceGroups>(&group->m_UserInfo.m_strKey);
                MemoryHints::Fetch<Tricks::kPlaceGroups>(&group->m_pParent);
                MemoryHints::Fetch<Tricks::kPlaceGroups>(&group->m_arrChildren + 1); // its end, on the next line
            }
        }
    }
    static void FetchParts(const QList<TreeCtrlItem *> &groups)
    {
        if constexpr (Tricks::On(Tricks::kPlaceParts)) {
            for (const TreeCtrlItem *group : groups) {
                group->m_arrChildren.Prefetch();
                MemoryHints::Fetch<Tricks::kPlaceParts>(group->m_hItem);
                MemoryHints::Fetch<Tricks::kPlaceParts>(group->m_UserInfo.m_strKey.constData());
            }
        }
    }
    // The row's children, whose end takes the user's row.
    static void FetchRows(const QList<TreeCtrlItem *> &groups)
    {
        if constexpr (Tricks::On(Tricks::kPlaceRows)) {
            for (const TreeCtrlItem *group : groups) {
                if (const auto *row = static_cast<const CTreeRow *>(group->m_hItem))
                    MemoryHints::FetchForWrite<Tricks::kPlaceRows>(row->children.data() + row->children.size());
            }
        }
    }

    const CNodeArray &m_users;
    const int m_count;
    const CGroupIndex &m_index;
    CAhead m_ahead[kKept];
};

} // namespace COM_CONTROL
