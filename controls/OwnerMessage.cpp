#include "controls/OwnerMessage.h"

#include "platform/Message.h"

#include <QWidget>

namespace COM_CONTROL {

platform::MessageTarget *OwnerTargetOf(QWidget *control)
{
    if (!control)
        return nullptr;
    for (QWidget *ancestor = control->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *target = dynamic_cast<platform::MessageTarget *>(ancestor))
            return target;
    }
    return nullptr;
}

LRESULT SendOwnerMessage(QWidget *control, UINT msg, WPARAM wParam, LPARAM lParam)
{
    platform::MessageTarget *target = OwnerTargetOf(control);
    return target ? platform::SendMessage(target, msg, wParam, lParam) : 0;
}

BOOL PostOwnerMessage(QWidget *control, UINT msg, WPARAM wParam, LPARAM lParam)
{
    platform::MessageTarget *target = OwnerTargetOf(control);
    return target ? platform::PostMessage(target, msg, wParam, lParam) : FALSE;
}

} // namespace COM_CONTROL
