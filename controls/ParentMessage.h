// How a control sends its own messages (colour picker, splitter) to the window
// that owns it: the nearest ancestor that takes messages, as a dialog does.
#pragma once

#include "platform/Message.h"

class QWidget;

namespace COM_CONTROL {

// The nearest ancestor of the control that is a message target; null when none.
platform::MessageTarget *FindMessageParent(const QWidget *control);

// Sends the message to FindMessageParent(control); 0 when there is none.
LRESULT SendParentMessage(const QWidget *control, UINT msg, WPARAM wParam, LPARAM lParam);

} // namespace COM_CONTROL
