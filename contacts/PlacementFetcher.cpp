/*
 * Builds a linear-probing hash table with one entry per distinct group key, so look-ups can bypass
 * the map.
 */
#include "contacts/PlacementFetcher.h"

namespace COM_CONTROL {

CGroupIndex::CGroupIndex(const CNodeArray &groups, const CNodeMap &map) : m_map(map)
{
    size_t size = 2;
    // At least two slots per group leave free ones, which end the probing in Find: 3 groups give 8
    // slots.
    while (Tricks::On(Tricks::kGroupTable) && size < 2 * size_t(groups.GetCount()))
        size *= 2;
    m_slots.resize(size);
    if constexpr (!Tricks::On(Tricks::kGroupTable))
        return;
    m_entries.reserve(size_t(groups.GetCount()));
    for (const TreeCtrlItem *group : groups) {
        const QString &key = group->m_UserInfo.m_strKey;
        const QList<TreeCtrlItem *> &held = map.Nodes(key);
        const quint32 hash = Hash(key);
        if (held.isEmpty() || Find(key, hash))
            continue; // a key the map no longer has, or one of several groups
        size_t at = hash & (m_slots.size() - 1);
        while (m_slots[at].entry != 0)
            at = (at + 1) & (m_slots.size() - 1);
        m_entries.push_back({m_chars.size(), key.size(), held});
        m_chars.append(key);
        // The size after the push is the entry's index plus 1, so 0 still means free.
        m_slots[at] = {hash, quint32(m_entries.size())};
    }
}

} // namespace COM_CONTROL
