// The tree's hover card: resting the pointer on a user's icons shows the
// user's card beside the pointer.
#include "contacts/DlgUserInfo.h"
#include "contacts/PopUpUserinfo.h"
#include "contacts/SimpleTreeCtrl.h"
#include "contacts/TreeItemPainter.h"

#include <QCursor>

namespace COM_CONTROL {

namespace {

constexpr UINT kHoverRestMs = 700; // the pointer rests this long before the card is asked for
constexpr int kIconBand = 49;      // pixels left of a row's text where its icons are drawn

} // namespace

void CSimpleTreeCtrl::OnHoverMove(const QPoint &point)
{
    const QModelIndex index = indexAt(point);
    const CTreeRow *row = CTreeModel::RowOf(index);
    TreeCtrlItem *node = row ? row->node : nullptr;
    if (!node || node->m_UserInfo.m_nKind == 0)
        return;
    if (m_pHoverPopup && m_pHoverPopup->GetCurrentUser() != node) {
        m_pHoverPopup->HidePopup();
        KillTimer(TIMER_HOVER_CARD);
    }
    const int textLeft = visualRect(index).left() + CTreeItemPainter::kTextLeft;
    if (point.x() < textLeft && point.x() >= textLeft - kIconBand) {
        m_pHoverNode = node;
        SetTimer(TIMER_HOVER_CARD, kHoverRestMs);
    }
}

void CSimpleTreeCtrl::OnHoverTimer()
{
    KillTimer(TIMER_HOVER_CARD);
    const QPoint point = viewport()->mapFromGlobal(QCursor::pos());
    if (!viewport()->rect().contains(point))
        return;
    const CTreeRow *row = CTreeModel::RowOf(indexAt(point));
    TreeCtrlItem *node = row ? row->node : nullptr;
    if (!node || node != m_pHoverNode)
        return;
    if (!m_pHoverPopup) {
        m_pHoverPopup = new CPopUpUserinfo(this);
        m_pHoverPopup->CreateWnd(this);
    }
    if (!m_pHoverPopup->isVisible())
        m_pHoverPopup->GetCard()->SetUser(node);
    m_pHoverPopup->ShowDelayed();
}

void CSimpleTreeCtrl::HideHoverPopup()
{
    if (m_pHoverPopup)
        m_pHoverPopup->HidePopup();
}

void CSimpleTreeCtrl::leaveEvent(QEvent *event)
{
    // The card stands under the pointer once shown: going over to it is no
    // reason to take it away.
    if (!m_pHoverPopup || !m_pHoverPopup->frameGeometry().contains(QCursor::pos()))
        HideHoverPopup();
    QTreeView::leaveEvent(event);
}

} // namespace COM_CONTROL
