// Drags out of the tree and people dropped on it. A drag carries the
// tree's own format and the keys of the people dragged, so that whoever takes
// the drop acts on them and not on some other tree's selection.
#include "contacts/SimpleTreeCtrl.h"
#include "core/UserInfo.h"

#include "core/MainData.h"

#include <QApplication>
#include <QDrag>
#include <QMouseEvent>

namespace COM_CONTROL {

namespace {

constexpr int kKindGroup = 0;
// What the system stores under a window's own format: "kestrun" and its zero.
constexpr char kOwnFormatMark[] = "kestrun";

} // namespace

void CSimpleTreeCtrl::SetDragFormat(const QString &format)
{
    m_strDragFormat = format;
    m_pDropTarget->SetFormat(format);
}

QStringList CSimpleTreeCtrl::GetDraggedUserKeys() const
{
    QStringList keys;
    for (const TreeCtrlItem *node : SelectionInRowOrder()) {
        if (node->m_UserInfo.m_nKind == kKindUser) {
            keys.append(node->m_UserInfo.m_strKey);
        } else if (node->m_UserInfo.m_nKind == kKindGroup && CMainData::Exists()) {
            QList<TreeCtrlItem *> users;
            g_MainData.GetAllGroupUsers(node->m_UserInfo.m_strKey, users);
            for (const TreeCtrlItem *user : std::as_const(users))
                keys.append(user->m_UserInfo.m_strKey);
        }
    }
    return keys;
}

std::unique_ptr<COleDataSourceEx> CSimpleTreeCtrl::MakeDragData() const
{
    auto data = std::make_unique<COleDataSourceEx>();
    if (!m_strDragFormat.isEmpty())
        data->SetData(m_strDragFormat, QByteArray(kOwnFormatMark, sizeof kOwnFormatMark));
    SetDraggedUserKeys(*data, GetDraggedUserKeys());
    return data;
}

void CSimpleTreeCtrl::ArmDrag(const QModelIndex &index, const QPoint &point)
{
    m_dragIndex = index;
    m_ptDragStart = point;
}

// Ahead of the view's own move handling, which would otherwise drag-select.
bool CSimpleTreeCtrl::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        m_dragIndex = QPersistentModelIndex();
    } else if (event->type() == QEvent::MouseMove && m_dragIndex.isValid()) {
        const auto *move = static_cast<QMouseEvent *>(event);
        if (!move->buttons().testFlag(Qt::LeftButton)) {
            m_dragIndex = QPersistentModelIndex();
        } else if ((move->position().toPoint() - m_ptDragStart).manhattanLength()
                   >= QApplication::startDragDistance()) {
            const CTreeRow *row = CTreeModel::RowOf(m_dragIndex);
            m_dragIndex = QPersistentModelIndex();
            if (row && row->node) {
                BeginDrag(row->node);
                return true;
            }
        }
    }
    return QTreeView::viewportEvent(event);
}

void CSimpleTreeCtrl::BeginDrag(TreeCtrlItem *node)
{
    JoinAsCaret(node);
    QDrag drag(this);
    drag.setMimeData(MakeDragData().release());
    if (m_fnRunDrag)
        m_fnRunDrag(drag);
    else
        drag.exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
}

// People dropped on a row go to the owner with that row's node; files and
// drops beside the rows are ignored.
LRESULT CSimpleTreeCtrl::OnDropMessage(UINT msg, WPARAM wParam)
{
    if (msg != UWM_DROP_USERS)
        return 1;
    m_pLastDropData = reinterpret_cast<const QMimeData *>(wParam);
    if (TreeCtrlItem *node = NodeAt(m_pDropTarget->GetDropPoint()))
        Notify(UWM_TREE_DROP_USERS, reinterpret_cast<WPARAM>(node), reinterpret_cast<LPARAM>(this));
    return 1;
}

} // namespace COM_CONTROL
