// Rules the two icon strips share: which of an item's three pictures shows,
// how a mouse move's button state reads, and coordinates compared as the
// system compares them.
#pragma once

#include <QMouseEvent>

namespace COM_CONTROL {

// Index into an item's pictures: rest, under the cursor, pressed.
enum { ICON_REST = 0, ICON_HOVER = 1, ICON_PRESSED = 2, ICON_STATES = 3 };

constexpr int IconStateFor(int index, int hoverIndex, int pressed)
{
    if (index != hoverIndex)
        return ICON_REST;
    return pressed == 1 ? ICON_PRESSED : ICON_HOVER;
}

// The move's key state is exactly "left button down": no other button, no
// Shift or Control.
inline bool OnlyLeftButtonDown(const QMouseEvent &event)
{
    const Qt::KeyboardModifiers keys = event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    return event.buttons() == Qt::LeftButton && !keys;
}

// y within the strip's row; a negative coordinate (a move while the button
// holds the mouse outside the strip) counts as far away.
constexpr bool WithinRow(int y, int rowHeight)
{
    return static_cast<unsigned>(y) <= static_cast<unsigned>(rowHeight);
}

} // namespace COM_CONTROL
