#include "controls/ControlNotify.h"

#include "controls/OwnerMessage.h"

#include <QWidget>

namespace COM_CONTROL {

LRESULT NotifyParentCommand(QWidget *control, int nID, WORD code)
{
    return SendOwnerMessage(control, WM_COMMAND, MAKEWPARAM(WORD(nID), code), reinterpret_cast<LPARAM>(control));
}

} // namespace COM_CONTROL
