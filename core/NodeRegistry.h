// The organisation registries of the application data: an owning array of
// tree nodes in arrival order, and the key map beside it. Only CMainData
// changes them, so the map never points at a node the array no longer holds.
#pragma once

#include "core/TreeCtrlItem.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

class CMainData;

// One user of a presence list: the status and the login type text.
struct CUserPresence
{
    QString m_strKey;
    int m_nStatus = 0;
    QString m_strDevices;
};

// Every group or every user node, owned, in the order they were added.
class CNodeArray
{
public:
    using Storage = std::vector<std::unique_ptr<TreeCtrlItem>>;

    // Iterates the nodes as plain pointers, in array order.
    class const_iterator
    {
    public:
        explicit const_iterator(Storage::const_iterator it) : m_it(it) {}
        TreeCtrlItem *operator*() const { return m_it->get(); }
        const_iterator &operator++()
        {
            ++m_it;
            return *this;
        }
        bool operator==(const const_iterator &other) const = default;

    private:
        Storage::const_iterator m_it;
    };

    int GetCount() const { return int(m_nodes.size()); }
    bool IsEmpty() const { return m_nodes.empty(); }
    TreeCtrlItem *GetAt(int index) const { return m_nodes.at(size_t(index)).get(); }
    // Index of the first occurrence, -1 when absent.
    int IndexOf(const TreeCtrlItem *node) const;
    const_iterator begin() const { return const_iterator(m_nodes.begin()); }
    const_iterator end() const { return const_iterator(m_nodes.end()); }

private:
    friend class CMainData;
    TreeCtrlItem *Append(std::unique_ptr<TreeCtrlItem> node);
    std::unique_ptr<TreeCtrlItem> TakeAt(int index);
    void DeleteAll(); // in array order; the storage is released

    Storage m_nodes;
};

// Key -> node. Lookup gives the node entered last with the key; FindAll gives
// every node with the key in array order. Removing a node hands its key to the
// last remaining node with that key, or drops the key when none is left.
class CNodeMap
{
public:
    TreeCtrlItem *Lookup(const QString &key) const;
    // Every node with the key, in array order; empty when none.
    QList<TreeCtrlItem *> FindAll(const QString &key) const { return m_index.value(key); }
    // The same without a copy; valid until the map changes.
    const QList<TreeCtrlItem *> &Nodes(const QString &key) const;
    bool Contains(const QString &key) const { return m_index.contains(key); }
    int GetCount() const { return int(m_index.size()); }
    bool IsEmpty() const { return m_index.isEmpty(); }

private:
    friend class CMainData;
    void Enter(TreeCtrlItem *node);
    void Remove(TreeCtrlItem *node);
    void RemoveAll() { m_index.clear(); }

    QHash<QString, QList<TreeCtrlItem *>> m_index;
};

// The user nodes of each entry of a presence list, flat: the nodes of entry i
// are nodes[ends[i - 1] .. ends[i]). Made for one state of the user map
// (mapChanges) and valid only while the map stays in it.
struct CPresenceOrder
{
    quint64 mapChanges = 0;
    QList<QString> keys;
    std::vector<TreeCtrlItem *> nodes;
    std::vector<quint32> ends;
    QString ownKey;                    // the own key when ownEntries were found
    std::vector<qsizetype> ownEntries; // places of the own key among keys, ascending
};

// The user map as it stood at one moment, for a worker thread: the copy
// shares the map's storage until the user-interface thread changes the map,
// which then takes a copy of its own. The worker only looks the nodes up and
// never touches one. orderKeys and orderChanges are those of the order the
// user-interface thread holds.
struct CUserMapSnapshot
{
    CNodeMap map;
    quint64 mapChanges = 0;
    QString ownKey;
    QList<QString> orderKeys;
    quint64 orderChanges = 0;
};

// The entries list exactly keys, in their order (shared texts compare at once).
bool SamePresenceKeys(const QList<QString> &keys, const QList<CUserPresence> &entries);
// The order the user-interface thread holds does not serve the entries: they
// need a lookup.
bool NeedsPresenceLookup(const CUserMapSnapshot &snapshot, const QList<CUserPresence> &entries);
// Looks up the nodes of every entry in the snapshot; any thread.
void ResolvePresenceOrder(const CUserMapSnapshot &snapshot, const QList<CUserPresence> &entries, CPresenceOrder &order);
// The places of order.ownKey among order.keys.
void FindOwnEntries(CPresenceOrder &order);
