// The tree's own multi-selection: which presses and keys pick, add, range
// and drop nodes. The control's caret is a single row; every row that becomes
// the caret joins the selection.
#include "contacts/SimpleTreeCtrl.h"

#include <QMouseEvent>

namespace COM_CONTROL {

namespace {

constexpr int kKindGroup = 0;
constexpr UINT kExpandCaretMs = 1000; // a group held down this long opens
// Nesting deeper than this is taken for children lists that run in a circle.
constexpr int kMaxGroupDepth = 256;

bool IsGroup(const TreeCtrlItem *node)
{
    return node->m_UserInfo.m_nKind == kKindGroup;
}

} // namespace

TreeCtrlItem *CSimpleTreeCtrl::NodeAt(const QPoint &point) const
{
    const CTreeRow *row = CTreeModel::RowOf(indexAt(point));
    return row ? row->node : nullptr;
}

void CSimpleTreeCtrl::SetCaret(TreeCtrlItem *node)
{
    const CTreeRow *row = RowOfNode(node);
    if (!row)
        return;
    const QModelIndex index = m_pModel->IndexOf(row);
    if (index == currentIndex())
        return;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    OnCaretChanged(node);
}

void CSimpleTreeCtrl::OnCaretChanged(TreeCtrlItem *node)
{
    if (m_pAnchor && m_pAnchor != node)
        m_pAnchor->OnUnselect();
    m_pAnchor = node;
    ToggleSelect(node, 0);
    node->OnSelect();
}

// After the view's own handling of a press or key: a caret it moved joins.
void CSimpleTreeCtrl::FollowCaret(const QModelIndex &before)
{
    const QModelIndex now = currentIndex();
    if (now == before)
        return;
    if (const CTreeRow *row = CTreeModel::RowOf(now); row && row->node)
        OnCaretChanged(row->node);
}

// As the selection change makes it, also when the row was the caret already.
void CSimpleTreeCtrl::JoinAsCaret(TreeCtrlItem *node)
{
    if (!RowOfNode(node))
        return;
    SetCaret(node);
    if (!IsSelectedNode(node))
        ToggleSelect(node, 0);
}

void CSimpleTreeCtrl::SelectNode(TreeCtrlItem *node)
{
    m_pAnchor = node;
    SetCaret(node);
}

void CSimpleTreeCtrl::ToggleSelect(TreeCtrlItem *node, int toggle)
{
    if (!IsSelectedNode(node)) {
        m_pAnchor = node;
        SetCaret(node);
        m_mapMultiSel.insert(node);
    } else if (toggle == 1) {
        selectionModel()->clearCurrentIndex();
        m_mapMultiSel.remove(node);
    }
    if (CTreeRow *row = RowOfNode(node))
        m_pModel->Repaint(row);
}

void CSimpleTreeCtrl::SelectUserChildren(TreeCtrlItem *group)
{
    SelectUserChildren(group, 0);
}

void CSimpleTreeCtrl::SelectUserChildren(TreeCtrlItem *group, int depth)
{
    if (depth > kMaxGroupDepth)
        return;
    const QList<TreeCtrlItem *> children = group->m_arrChildren;
    for (TreeCtrlItem *child : children) {
        if (IsGroup(child))
            SelectUserChildren(child, depth + 1);
        else
            JoinAsCaret(child);
    }
}

// The rows as shown (collapsed groups hide theirs), from the start to the
// target in the direction the target lies; both ends join.
void CSimpleTreeCtrl::SelectRange(TreeCtrlItem *start, TreeCtrlItem *target)
{
    QList<TreeCtrlItem *> shown;
    for (QModelIndex index = m_pModel->index(0, 0); index.isValid(); index = indexBelow(index))
        if (const CTreeRow *row = CTreeModel::RowOf(index); row && row->node)
            shown.append(row->node);
    const qsizetype from = shown.indexOf(start);
    const qsizetype to = shown.indexOf(target);
    if (from < 0 || to < 0)
        return;
    const qsizetype step = from <= to ? 1 : -1;
    for (qsizetype i = from;; i += step) {
        JoinAsCaret(shown[i]);
        if (i == to)
            break;
    }
}

// The selected nodes, rows top to bottom, then those without a row.
QList<TreeCtrlItem *> CSimpleTreeCtrl::SelectionInRowOrder() const
{
    QList<TreeCtrlItem *> ordered;
    QList<const CTreeRow *> pending{&m_pModel->Root()};
    while (!pending.isEmpty()) {
        const CTreeRow *row = pending.takeLast();
        if (row->node && m_mapMultiSel.contains(row->node))
            ordered.append(row->node);
        for (auto child = row->children.rbegin(); child != row->children.rend(); ++child)
            pending.append(child->get());
    }
    for (TreeCtrlItem *node : m_mapMultiSel)
        if (!ordered.contains(node))
            ordered.append(node);
    return ordered;
}

bool CSimpleTreeCtrl::OnLeftPress(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    TreeCtrlItem *node = NodeAt(point);
    if (!node)
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        // From the highest selected row; the view's handling then makes the
        // pressed row the caret, which selects it also without a selection.
        const QList<TreeCtrlItem *> selection = SelectionInRowOrder();
        if (!selection.isEmpty())
            SelectRange(selection.first(), node);
        ArmDrag(index, point);
        return false;
    }
    if (modifiers.testFlag(Qt::ControlModifier)) {
        // No drag and no caret move of the view's own: a Ctrl press only picks.
        if (!m_mapMultiSel.isEmpty()) {
            ToggleSelect(node, 1);
            if (IsGroup(node))
                SelectUserChildren(node);
        } else if (!IsGroup(node)) {
            ToggleSelect(node, 1);
        }
        return true;
    }
    if (IsGroup(node))
        SetTimer(TIMER_EXPAND_CARET, kExpandCaretMs);
    ClearSelection();
    SelectNode(node);
    ToggleSelect(node, 0);
    ArmDrag(index, point);
    return false;
}

// The view's own right-press handling never runs: a right press beside the
// rows changes nothing, and one on a row keeps a selection of several.
void CSimpleTreeCtrl::OnRightPress(QMouseEvent *event)
{
    TreeCtrlItem *node = NodeAt(event->position().toPoint());
    if (!node || event->modifiers().testFlag(Qt::ControlModifier) || m_mapMultiSel.size() >= 2)
        return;
    ClearSelection();
    SelectNode(node);
    ToggleSelect(node, 0);
}

} // namespace COM_CONTROL
