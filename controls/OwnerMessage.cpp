/*
 * Looks up the receiver afresh for each message by walking the Qt parent chain, so a control moved
 * to another parent reports to the new one without any registration.
 */
#include "controls/OwnerMessage.h"

#include "platform/Message.h"

#include <QWidget>

namespace COM_CONTROL {

platform::MessageTarget *OwnerTargetOf(const QWidget *control)
{
    if (!control)
        return nullptr;
    // The walk starts above the control, so a control that is itself a message target never gets
    // its own message.
    for (const QWidget *ancestor = control->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *target = dynamic_cast<platform::MessageTarget *>(const_cast<QWidget *>(ancestor)))
            return target;
    }
    return nullptr;
}

LRESULT SendOwnerMessage(const QWidget *control, UINT msg, WPARAM wParam, LPARAM lParam)
{
    platform::MessageTarget *target = OwnerTargetOf(control);
    return target ? platform::SendMessage(target, msg, wParam, lParam) : 0;
}

BOOL PostOwnerMessage(const QWidget *control, UINT msg, WPARAM wParam, LPARAM lParam)
{
    platform::MessageTarget *target = OwnerTargetOf(control);
    return target ? platform::PostMessage(target, msg, wParam, lParam) : FALSE;
}

} // namespace COM_CONTROL
