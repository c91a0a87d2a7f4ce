/*
 * Walks up the parent chain until a cast finds a message target, whose reply is returned.
 */
#include "controls/ControlNotify.h"

#include "platform/Message.h"

#include <QWidget>

namespace COM_CONTROL {

LRESULT NotifyParentCommand(QWidget *control, int nID, WORD code)
{
    if (!control)
        return 0;
    // The walk starts at the parent, so a control never notifies itself.
    for (QWidget *ancestor = control->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *target = dynamic_cast<platform::MessageTarget *>(ancestor))
            return platform::SendMessage(target, WM_COMMAND, MAKEWPARAM(WORD(nID), code),
                                         reinterpret_cast<LPARAM>(control));
    }
    return 0;
}

} // namespace COM_CONTROL
