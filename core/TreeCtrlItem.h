// One node of the organisation or favourites tree (a department, folder or
// user) as the application data owns it, and the little the data needs of the
// tree control that shows it. The tree control itself lives above the core and
// implements ITreeView; CSimpleTreeCtrl::TreeCtrlItem names this class there.
#pragma once

#include "core/UserInfo.h"
#include "platform/WinTypes.h"

#include <QImage>
#include <QList>
#include <QMultiHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TreeCtrlItem;

// Handle of a node's item in its tree control; null while the node is in no tree.
using HTREEITEM = void *;

// The tree control as the application data sees it. Destroying the control
// detaches every registered node that still points at it, so a node never
// keeps a dangling tree (its item handle stays, and the presence walk then
// treats the tree as gone).
class ITreeView
{
public:
    virtual ~ITreeView();

    // Whether the control's window still exists.
    virtual BOOL IsWindow() const = 0;
    virtual QString GetItemText(HTREEITEM hItem) const = 0;
    virtual BOOL SetItemText(HTREEITEM hItem, const QString &text) = 0;
    // Repaints the tree for a change of the item, as setting its own text again does.
    virtual void RepaintTree(HTREEITEM hItem) { SetItemText(hItem, GetItemText(hItem)); }
    // Counts the users and online users below the group (null: every group)
    // and its parents, and shows " (%d/%d)" after their names.
    virtual void UpdateGroupCount(TreeCtrlItem *group) = 0;
    // The same for every group after a presence pass that looked at every
    // user node: only those of moved, when given, may stand otherwise than
    // the last count saw them (CMainData::PresenceMoved).
    virtual void UpdateGroupCountAfterPresence(const std::vector<TreeCtrlItem *> *moved)
    {
        (void)moved;
        UpdateGroupCount(nullptr);
    }
    // Empties the multi-selection and repaints.
    virtual void ClearSelection() = 0;
    // Deletes every item of the control (the nodes stay registered).
    virtual BOOL DeleteAllItems() = 0;
};

// The children of a node in insertion order, with the hashes of their keys
// beside them while they are few and the children by key once there are more:
// whether a group already holds a user is one short scan or one look-up (the
// organisation list asks it for every user it places), and so is whether it
// has a group child at all. Changed only through its own operations, which
// keep them in step; a child's key and kind are taken as they are when it is
// added.
class CTreeChildren
{
public:
    using const_iterator = QList<TreeCtrlItem *>::const_iterator;

    void append(TreeCtrlItem *child);
    // Takes the first occurrence out; false when the child is not held.
    bool removeOne(const TreeCtrlItem *child);
    void clear();

    const_iterator begin() const { return m_list.cbegin(); }
    const_iterator end() const { return m_list.cend(); }
    qsizetype size() const { return m_list.size(); }
    qsizetype count() const { return m_list.size(); }
    bool isEmpty() const { return m_list.isEmpty(); }
    TreeCtrlItem *at(qsizetype i) const { return m_list.at(i); }
    TreeCtrlItem *operator[](qsizetype i) const { return m_list.at(i); }
    TreeCtrlItem *first() const { return m_list.first(); }
    TreeCtrlItem *last() const { return m_list.last(); }
    bool contains(const TreeCtrlItem *child) const;
    qsizetype indexOf(const TreeCtrlItem *child) const;
    operator const QList<TreeCtrlItem *> &() const { return m_list; }

    // Whether a user child (kind not 0) has that key.
    bool HasUser(const QString &key) const;
    // The first group child (kind 0) in insertion order; null when there is none.
    TreeCtrlItem *FirstGroup() const;
    // The hash of a key as the children keep it.
    static quint32 KeyHash(const QString &key);

private:
    // Children a scan goes through before the index by key pays for itself.
    static constexpr qsizetype kUnindexedChildren = 32;

    QList<TreeCtrlItem *> m_list;
    // While the index is empty, the hash of each child's key when added, in
    // m_list's order: a look-up reads these few words instead of every child
    // and its key, which lie all over memory.
    QList<quint32> m_keyHashes;
    QMultiHash<QString, TreeCtrlItem *> m_byKey; // every child, under its key when added; empty while few
    qsizetype m_nGroups = 0;                     // group children
};

class TreeCtrlItem
{
public:
    // A node with that display name, both device codes "0", header "-1",
    // counts 0, expanded.
    explicit TreeCtrlItem(const QString &name = QString());
    virtual ~TreeCtrlItem();
    TreeCtrlItem(const TreeCtrlItem &) = delete;
    TreeCtrlItem &operator=(const TreeCtrlItem &) = delete;

    // Nodes lie side by side in the node pool, so that the walks over every
    // user read them in the order they were made.
    static void *operator new(std::size_t size);
    static void operator delete(void *memory, std::size_t size);

    // Copies the record, item, parent, tree, counts and expanded flag; the
    // photo, its source flag and the children stay this node's own.
    void CopyFrom(const TreeCtrlItem &other);

    // Both device codes "0", then up to two comma-separated codes: "4" is the
    // mobile code, any other non-empty code the PC code.
    void SetLoginDevices(const QString &loginType);
    // The PC and mobile codes SetLoginDevices would set, without setting them.
    static void ReadLoginDevices(QStringView loginType, QStringView &pc, QStringView &mobile);
    // Sets the presence and device codes; false (and nothing written) when
    // they are those the node has.
    bool SetPresence(int status, QStringView pc, QStringView mobile);
    // Whether a user of that status counts as online in a group's count:
    // neither logged out nor with the PC off.
    static bool IsOnlineStatus(int status) { return status != kStatusLoggedOut && status != kStatusPcOff; }
    void SetName(const QString &name);

    // The tree text by the TREEITEMVIEW and NICKVIEW settings.
    QString GetDisplayText() const;
    // Sets that text on the node's item when the node is in a tree.
    void UpdateDisplayText();

    // The user's photo, loaded on first use (LoadUserPhoto); may be null.
    QImage *GetPhoto();

    BOOL HasUserChild(const TreeCtrlItem *user) const;
    BOOL HasUserBelow() const;
    BOOL IsUnderFavourites() const;

    // Hooks the tree calls; empty here.
    virtual void OnSelect() {}
    virtual void OnUnselect() {}
    virtual void OnContextClick(int x, int y);
    virtual void OnDoubleClick() {}

    // A keep-alive answer reads and writes these of every user, and the
    // recount after it these of every user and of the groups above the users
    // it moved: with the record's status and kind they fill the node's first
    // cache line, and the record's device codes fill the next one, so that
    // the answer reads two lines of a node (the recount one) where it would
    // read five with the fields spread over the node.
    HTREEITEM m_hItem = nullptr;  // item in m_pTree, null when in no tree
    ITreeView *m_pTree = nullptr; // the tree last inserted into, not owned
    // What the tree's last count of its groups saw of this node, so that a
    // presence change recounts only the groups above the users it changed.
    TreeCtrlItem *m_pCountedIn = nullptr; // the group that counted it
    quint32 m_nPresencePass = 0;          // the last presence list that set this node
    quint32 m_nCountPass = 0;             // the count, as its tree numbers them
    bool m_bCountedOnline = false;        // a user: counted as online
    BYTE m_bExpanded = 1;
    // The hash of the key as it was when the node was last added to a
    // node's children (CTreeChildren): the count of a tree's groups tells
    // the users by it without reading their keys.
    quint32 m_nKeyHash = 0;
    int m_nTotal = 0;  // distinct users below the group
    int m_nOnline = 0; // of them, neither logged out nor PC off
    USERINFO m_UserInfo;
    TreeCtrlItem *m_pParent = nullptr; // not owned
    CTreeChildren m_arrChildren;       // in insertion order, not owned
    std::unique_ptr<QImage> m_pPhoto;  // null until first asked for
    int m_nPhotoSource = 1;            // 0 fetched in this run, 1 default or cached
};
