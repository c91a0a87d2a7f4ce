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
    std::unique_ptr<TreeCtrlItem> node = std::move(m_nodes.at(size_t(index)));
    m_nodes.erase(m_nodes.begin() + index);
    return node;
}

void CNodeArray::DeleteAll()
{
    Storage nodes;
    nodes.swap(m_nodes);
    for (std::unique_ptr<TreeCtrlItem> &node : nodes)
        node.reset();
}

TreeCtrlItem *CNodeMap::Lookup(const QString &key) const
{
    const auto it = m_index.constFind(key);
    return it == m_index.cend() ? nullptr : it->last();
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
