// The organisation and favourites tree: a tree view over its own model whose
// rows are the application data's nodes. It places users above sub-groups,
// keeps group captions as "NAME (online/total)", applies presence to every
// copy of a user, can hide signed-out users, remembers expanded groups in
// tree_n.conf and tells its owner about double clicks and user drops.
#pragma once

#include "contacts/TreeModel.h"
#include "controls/SimpleTreeDropT.h"
#include "core/TreeCtrlItem.h"
#include "platform/Message.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QTreeView>

#include <functional>
#include <memory>
#include <vector>

class QDrag;

namespace COM_CONTROL {

class CTreeItemPainter;
class CPopUpUserinfo;
class CGroupCounter;

// Messages the tree sends to its owner, and the one it takes.
inline constexpr UINT UWM_TREE_DBLCLK = 1124;     // wParam the node, lParam 1 (a user)
inline constexpr UINT UWM_TREE_CLICK = 1125;      // wParam the tree, lParam 0
inline constexpr UINT UWM_TREE_DROP_USERS = 1725; // wParam the node, lParam the tree
inline constexpr UINT UWM_TREE_RECOUNT = 1825;    // recounts like UpdateGroupCount

class CSimpleTreeCtrl : public QTreeView, public platform::MessageTarget, public ITreeView
{
    Q_OBJECT
public:
    using TreeCtrlItem = ::TreeCtrlItem;

    // Timer ids, as the system numbers them.
    static constexpr UINT_PTR TIMER_EXPAND_CARET = 1000;
    static constexpr UINT_PTR TIMER_HOVER_CARD = 3000;

    explicit CSimpleTreeCtrl(QWidget *parent = nullptr);
    ~CSimpleTreeCtrl() override;

    void InsertTreeItem(TreeCtrlItem *node, TreeCtrlItem *parent);
    BOOL DeleteTreeItem(TreeCtrlItem *node, BOOL keepSelection);
    void UpdateGroupCount(TreeCtrlItem *group) override;
    void UpdateGroupCountAfterPresence(const std::vector<TreeCtrlItem *> *moved) override;
    void UpdateGroupCounts(const QList<TreeCtrlItem *> &nodes);
    // Counts every group as UpdateGroupCount(nullptr) does, a part at a
    // time, so that no one turn of the event loop walks every user: each
    // call walks groups until about rows nodes are walked (rows goes down by
    // them) or the deadline has passed, and true once every group is walked;
    // ShowRecount then takes the count in and shows every group's caption.
    // Until then no count or caption changes. A count under way is dropped
    // when rows come or go or every group is counted at once (the next call
    // starts it over), and mended as it is shown when groups were counted
    // meanwhile (a presence change).
    bool RecountInParts(int &rows, QDeadlineTimer deadline);
    void ShowRecount();
    void CancelRecount();
    bool IsRecounting() const { return m_pRecount != nullptr; }
    void UpdateUserStatus(TreeCtrlItem *source, int status);
    void ApplyLoginFilter(TreeCtrlItem *user, int status, const QString &text);
    int GetExpandState(const QString &key) const { return m_mapExpand.value(key, 0); }
    // Writes tree_n.conf; nothing while the tree is not visible.
    void SaveExpand();
    QString GetSelectedUserKeys() const;

    // The multi-selection (painted grey).
    void ClearSelection() override;
    void SelectNode(TreeCtrlItem *node, BOOL select);
    // The node becomes anchor and caret; a new caret joins the selection.
    void SelectNode(TreeCtrlItem *node);
    // Adds an unselected node (as anchor and caret); a selected one leaves
    // the selection when toggle is 1.
    void ToggleSelect(TreeCtrlItem *node, int toggle);
    // Every user below the group, however deep, joins the selection.
    void SelectUserChildren(TreeCtrlItem *group);
    // The rows shown from the start node to the target join the selection.
    void SelectRange(TreeCtrlItem *start, TreeCtrlItem *target);
    BOOL IsSelectedNode(TreeCtrlItem *node) const { return m_mapMultiSel.contains(node); }
    const QSet<TreeCtrlItem *> &GetMultiSelection() const { return m_mapMultiSel; }
    // The node the user last picked, while its row exists; else null.
    TreeCtrlItem *GetAnchor() const { return m_pAnchor; }

    // Null: notifications go to the nearest owner that takes messages; set:
    // to that target (the favourites editor).
    void SetNotifyOwner(platform::MessageTarget *owner) { m_pNotifyOwner = owner; }
    TreeCtrlItem *m_pFavRoot = nullptr; // favourites root as the panel last set it

    // Whole-tree changes in one go: rows are inserted without per-row
    // notices and expansions are applied at the end.
    void BeginUpdate();
    void EndUpdate();

    // Expands or collapses the node's row (as the user would).
    void ExpandNode(TreeCtrlItem *node, bool expand = true);
    bool IsNodeExpanded(const TreeCtrlItem *node) const;
    QRect NodeRect(const TreeCtrlItem *node) const;
    CTreeModel *Model() const { return m_pModel; }

    // The hover card (SimpleTreeCtrlHover.cpp): made on first use; null before.
    CPopUpUserinfo *GetHoverPopup() const { return m_pHoverPopup; }
    TreeCtrlItem *GetHoverNode() const { return m_pHoverNode; }
    void HideHoverPopup();
    // Drags out of the tree carry this format besides the dragged people;
    // a drop that offers it counts as people here too.
    void SetDragFormat(const QString &format);
    // The owner takes drops on the tree with this (CSimpleTreeDropT::Register).
    CSimpleTreeDropT &DropTarget() { return *m_pDropTarget; }
    // The data of the last people drop, while that drop is being handled.
    const QMimeData *GetLastDropData() const { return m_pLastDropData.data(); }
    // The data a drag of the current selection carries.
    std::unique_ptr<COleDataSourceEx> MakeDragData() const;
    // The keys of the selected users and of every user of a selected group,
    // rows top to bottom, as the windows that take the drop invite them.
    QStringList GetDraggedUserKeys() const;
    // Runs the drag; null runs it with the desktop (modal until the drop).
    using DragRunner = std::function<void(QDrag &drag)>;
    void SetDragRunner(DragRunner run) { m_fnRunDrag = std::move(run); }

    // ITreeView
    BOOL IsWindow() const override { return TRUE; }
    QString GetItemText(HTREEITEM hItem) const override;
    BOOL SetItemText(HTREEITEM hItem, const QString &text) override;
    void RepaintTree(HTREEITEM hItem) override;
    BOOL DeleteAllItems() override;

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void RecountGroups(const QList<TreeCtrlItem *> &groups, bool everyGroup);
    // The parts of RecountGroups before and after the groups' walk.
    void BeginCount(CGroupCounter &counter, const QList<TreeCtrlItem *> &groups, bool everyGroup);
    void EndCount(CGroupCounter &counter, const QList<TreeCtrlItem *> &groups, bool everyGroup);
    int UserPosition(TreeCtrlItem *parent) const;
    CTreeRow *RowOfNode(const TreeCtrlItem *node) const;
    void OnExpandChanged(const QModelIndex &index, bool expanded);
    TreeCtrlItem *NodeAt(const QPoint &point) const;
    // Press rules of the multi-selection; true when the view's own press
    // handling must not follow.
    bool OnLeftPress(QMouseEvent *event);
    void OnRightPress(QMouseEvent *event);
    // Makes the node the caret; a caret that moves joins the selection.
    void SetCaret(TreeCtrlItem *node);
    void OnCaretChanged(TreeCtrlItem *node);
    void FollowCaret(const QModelIndex &before);
    void JoinAsCaret(TreeCtrlItem *node);
    void SelectUserChildren(TreeCtrlItem *group, int depth);
    QList<TreeCtrlItem *> SelectionInRowOrder() const;
    void ArmDrag(const QModelIndex &index, const QPoint &point);
    void BeginDrag(TreeCtrlItem *node);
    LRESULT OnDropMessage(UINT msg, WPARAM wParam);
    // The window edge at x (none away from the edges), the right one within
    // rightBand pixels of it.
    Qt::Edges ResizeEdgeAt(int x, int rightBand) const;
    bool StartWindowResize(const QPoint &point);
    void ForgetDeadAnchor();
    // Rows came or went: the next count takes every group again.
    void ForgetCounts();
    // Follows the users whose online state moved since the last count up to
    // their groups; false when it cannot (then nothing the caller's count of
    // every group would not mend has been written). moved, when given, holds
    // every user that may have moved; else every user is looked at.
    bool RecountChangedUsers(const std::vector<TreeCtrlItem *> *moved = nullptr);
    // RecountChangedUsers' second part: each group that took users passes
    // what it took on up its chain; false when the groups must be counted anew.
    bool PassTakenUp();
    // Its last: the groups whose counts moved owe their rows a new caption.
    void ShowRecounted();
    // Every group of this tree counted anew.
    void RecountEveryGroup();
    // Makes room in m_arrRecounted and m_arrMoved for every group at once.
    void KeepRecountRoom();
    LRESULT Notify(UINT msg, WPARAM wParam, LPARAM lParam);
    // The pointer moved over the viewport (hover card).
    void OnHoverMove(const QPoint &point);
    void OnHoverTimer();

    CTreeModel *m_pModel = nullptr;
    CTreeItemPainter *m_pPainter = nullptr;
    platform::MessageTarget *m_pNotifyOwner = nullptr;
    QHash<QString, quint8> m_mapExpand; // group key -> 1 expanded, 0 collapsed
    QSet<TreeCtrlItem *> m_mapMultiSel;
    QList<TreeCtrlItem *> m_arrPendingExpand;      // expansions held during an update, each node once
    QSet<const TreeCtrlItem *> m_setPendingExpand; // the nodes of m_arrPendingExpand
    int m_nLastWidth = -1;
    TreeCtrlItem *m_pAnchor = nullptr; // cleared when its row goes
    std::unique_ptr<CSimpleTreeDropT> m_pDropTarget;
    QString m_strDragFormat;
    QPointer<const QMimeData> m_pLastDropData;
    QPersistentModelIndex m_dragIndex; // the pressed row a move may drag
    QPoint m_ptDragStart;
    DragRunner m_fnRunDrag;
    // Users whose key stands more than once below this tree's groups, as the
    // last count of every group found; forgotten whenever rows come or go.
    QSet<const TreeCtrlItem *> m_setRepeatedUsers;
    bool m_bRepeatsKnown = false;
    // The groups' counts are those of the last count of every group, kept
    // up to date since, and the groups form a tree: a recount of every group
    // need only follow up the users whose online state moved. Lost whenever
    // rows come or go.
    bool m_bCountsWhole = false;
    quint32 m_nCountPass = 0;                   // the number of this tree's last count of every group
    std::vector<TreeCtrlItem *> m_arrRecounted; // room for the groups a recount shows
    std::vector<int> m_arrMoved;                // room for what each group took from its own users
    // A count of every group in parts, while one is under way.
    struct CRecount;
    std::unique_ptr<CRecount> m_pRecount;
    CPopUpUserinfo *m_pHoverPopup = nullptr; // a child window: goes with the tree
    TreeCtrlItem *m_pHoverNode = nullptr;    // compared with live rows only
};

} // namespace COM_CONTROL
