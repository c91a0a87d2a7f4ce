/*
 * Routes a control's message up the widget tree with a fresh search per call; with no target
 * found, nothing is sent.
 */
#include "controls/ParentMessage.h"

#include <QWidget>

namespace COM_CONTROL {

platform::MessageTarget *FindMessageParent(const QWidget *control)
{
    // A null control gives a null start, so the loop is skipped and the result is null.
    for (QWidget *ancestor = control ? control->parentWidget() : nullptr; ancestor;
         ancestor = ancestor->parentWidget()) {
        if (auto *target = dynamic_cast<platform::MessageTarget *>(ancestor))
            return target;
    }
    return nullptr;
}

LRESULT SendParentMessage(const QWidget *control, UINT msg, WPARAM wParam, LPARAM lParam)
{
    platform::MessageTarget *target = FindMessageParent(control);
    return target ? platform::SendMessage(target, msg, wParam, lParam) : 0;
}

} // namespace COM_CONTROL
