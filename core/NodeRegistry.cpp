/*
 * Stores nodes in an owning vector, with a hash from key to plain node pointers beside it, and
 * flattens presence lists into node arrays through that hash. ResolvePresenceOrder stamps the
 * order with the snapshot's change count; NeedsPresenceLookup compares such counts, then the keys,
 * to tell whether a held order still serves.
 */
#include "core/NodeRegistry.h"

#include <algorithm>

int CNodeArray::IndexOf(const TreeCtrlItem *node) const
{
    const auto it = std::find_if(m_nodes.begin(), m_nodes.end(),
                                 [node](const std::unique_ptr<TreeCtrlItem> &p) { return p.get() == node; });
    return it == m_nodes.end() ? -1 : int(it - m_nodes.begin());
}

TreeCtrlItem *CNodeArray::Append(std::unique_ptr<TreeCtrlItem> node)
{
    m_nodes.push_back(std::move(node));
    return m_nodes.back().get();
}

std::unique_ptr<TreeCtrlItem> CNodeArray::TakeAt(int index)
{
    // A negative index becomes a huge size_t, so at() throws for it too, before anything has
    // moved.
    std::unique_ptr<TreeCtrlItem> node = std::move(m_nodes.at(size_t(index)));
    m_nodes.erase(m_nodes.begin() + index);
    return node;
}

void CNodeArray::DeleteAll()
{
    // Swapping first leaves the array empty before the first node is destroyed; the explicit loop
    // then fixes the front-to-back order, which the vector's own destructor does not promise.
    Storage nodes;
    nodes.swap(m_nodes);
    for (std::unique_ptr<TreeCtrlItem> &node : nodes)
        node.reset();
}

TreeCtrlItem *CNodeMap::Lookup(const QString &key) const
{
    const auto it = m_index.constFind(key);
    // last() needs a non-empty list; Remove keeps that true by erasing a key together with its
    // last node.
    return it == m_index.cend() ? nullptr : it->last();
}

const QList<TreeCtrlItem *> &CNodeMap::Nodes(const QString &key) const
{
    static const QList<TreeCtrlItem *> kNone;
    const auto it = m_index.constFind(key);
    return it == m_index.cend() ? kNone : *it;
}

void CNodeMap::Enter(TreeCtrlItem *node)
{
    m_index[node->m_UserInfo.m_strKey].append(node);
}

void CNodeMap::Remove(TreeCtrlItem *node)
{
    auto it = m_index.find(node->m_UserInfo.m_strKey);
    if (it == m_index.end() || !it->contains(node)) {
        // The key was changed after the node was entered: look everywhere.
        it = std::find_if(m_index.begin(), m_index.end(),
                          [node](const QList<TreeCtrlItem *> &nodes) { return nodes.contains(node); });
        if (it == m_index.end())
            return;
    }
    it->removeOne(node);
    if (it->isEmpty())
        m_index.erase(it);
}

bool SamePresenceKeys(const QList<QString> &keys, const QList<CUserPresence> &entries)
{
    if (keys.size() != entries.size())
        return false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // Shared storage proves equality without reading characters; only unshared texts need the
        // full comparison.
        if (!entries[i].m_strKey.isSharedWith(keys[i]) && entries[i].m_strKey != keys[i])
            return false;
    }
    return true;
}

bool NeedsPresenceLookup(const CUserMapSnapshot &snapshot, const QList<CUserPresence> &entries)
{
    return snapshot.orderChanges != snapshot.mapChanges || !SamePresenceKeys(snapshot.orderKeys, entries);
}

void ResolvePresenceOrder(const CUserMapSnapshot &snapshot, const QList<CUserPresence> &entries, CPresenceOrder &order)
{
    order.mapChanges = snapshot.mapChanges;
    order.keys.clear();
    order.keys.reserve(entries.size());
    order.nodes.clear();
    order.nodes.reserve(size_t(entries.size()));
    order.ends.clear();
    order.ends.reserve(size_t(entries.size()));
    for (const CUserPresence &entry : entries) {
        order.keys.append(entry.m_strKey);
        const QList<TreeCtrlItem *> &nodes = snapshot.map.Nodes(entry.m_strKey);
        order.nodes.insert(order.nodes.end(), nodes.cbegin(), nodes.cend());
        // A running total: entries with 2, 0 and 1 nodes give ends 2, 2, 3, so a key without nodes
        // gets an empty range.
        order.ends.push_back(quint32(order.nodes.size()));
    }
    order.ownKey = snapshot.ownKey;
    FindOwnEntries(order);
}

void FindOwnEntries(CPresenceOrder &order)
{
    order.ownEntries.clear();
    for (qsizetype i = 0; i < order.keys.size(); ++i) {
        if (order.keys[i] == order.ownKey)
            order.ownEntries.push_back(i);
    }
}
