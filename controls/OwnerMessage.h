// How a control tells the window that holds it about a click or a choice:
// a message with its own number, sent or posted to the nearest ancestor that
// takes messages (a control inside a dialog's client area reaches the dialog).
#pragma once

#include "platform/WinTypes.h"

class QWidget;

namespace platform {
class MessageTarget;
}

namespace COM_CONTROL {

// The nearest ancestor of the control that takes messages, or null.
platform::MessageTarget *OwnerTargetOf(const QWidget *control);

// Synchronous, as the system's SendMessage to the parent; 0 without an owner.
LRESULT SendOwnerMessage(const QWidget *control, UINT msg, WPARAM wParam, LPARAM lParam);

// Queued, as the system's PostMessage to the parent; FALSE without an owner.
BOOL PostOwnerMessage(const QWidget *control, UINT msg, WPARAM wParam, LPARAM lParam);

} // namespace COM_CONTROL
