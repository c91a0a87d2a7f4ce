// Shared by the drag and drop tests: a drop delivered to a widget as the
// desktop delivers it (entered, then dropped), and the data a drag of people
// from another window carries.
#pragma once

#include "contacts/SimpleTreeCtrl.h"
#include "controls/OleDataSourceEx.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>

#include <memory>

namespace kctest {

// True when the drop was taken.
inline bool DropAt(QWidget *target, QPoint at, const QMimeData &data,
                   Qt::KeyboardModifiers enterModifiers = Qt::NoModifier)
{
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, enterModifiers);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// On the node's row of the tree.
inline bool DropOnNode(COM_CONTROL::CSimpleTreeCtrl *tree, const TreeCtrlItem *node, const QMimeData &data)
{
    return DropAt(tree->viewport(), tree->NodeRect(node).center(), data);
}

// A drag of these people out of a tree with that own format.
inline std::unique_ptr<COM_CONTROL::COleDataSourceEx> PeopleDrag(const char *format, const QStringList &keys)
{
    auto data = std::make_unique<COM_CONTROL::COleDataSourceEx>();
    data->SetData(QLatin1String(format), QByteArray("kestrun", 8));
    COM_CONTROL::SetDraggedUserKeys(*data, keys);
    return data;
}

} // namespace kctest
