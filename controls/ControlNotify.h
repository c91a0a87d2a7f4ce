// How a control tells its owner that it was clicked: WM_COMMAND with the
// control id and the notification code, as the system's dialogs expect.
#pragma once

#include "platform/WinTypes.h"

class QWidget;

namespace COM_CONTROL {

// Message and notification numbers keep the system's values.
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr WORD BN_CLICKED = 0;  // a button was clicked
inline constexpr WORD STN_CLICKED = 0; // a notifying static was clicked

constexpr WPARAM MAKEWPARAM(WORD low, WORD high)
{
    return WPARAM(low) | (WPARAM(high) << 16);
}
constexpr WORD LOWORD(WPARAM value)
{
    return WORD(value & 0xFFFF);
}
constexpr WORD HIWORD(WPARAM value)
{
    return WORD((value >> 16) & 0xFFFF);
}

// Sends WM_COMMAND (wParam: id and code, lParam: the control) to the nearest
// ancestor that takes messages; a control inside a dialog's client area thus
// reaches the dialog. 0 when no ancestor takes messages.
LRESULT NotifyParentCommand(QWidget *control, int nID, WORD code);

} // namespace COM_CONTROL
