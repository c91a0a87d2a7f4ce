/*
 * Sorts a single key event into a chat action by an ordered series of tests, and finds the quick
 * text that belongs to a digit; no state is kept between calls.
 */
#include "chat/ChatKeys.h"

#include "core/MainSetting.h"

namespace DLG_UI {

namespace {

// S1 .. S9 come first in the settings, S0 last.
constexpr int kDigitZeroSlot = CMainSetting::AUTOTEXT_COUNT - 1;

} // namespace

CHATKEYACTION ChatKeyAction(bool keyDown, int key, Qt::KeyboardModifiers modifiers, int *digit)
{
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (keyDown) {
        if (enter && !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier)))
            return CHATKEY_SEND;
        return key == Qt::Key_Escape ? CHATKEY_ESC : CHATKEY_PASS;
    }
    if (key == Qt::Key_Escape)
        return CHATKEY_ESC_UP;
    // Ctrl must still be held when the digit is released; if it was let go first, the key counts
    // as typing.
    if ((modifiers & Qt::ControlModifier) && key >= Qt::Key_0 && key <= Qt::Key_9) {
        if (digit)
            *digit = key - Qt::Key_0;
        return CHATKEY_QUICKTEXT;
    }
    return CHATKEY_TYPING;
}

QString QuickTextOf(const CMainSetting &setting, int digit)
{
    if (digit < 0 || digit > 9)
        return {};
    return setting.m_strAutoText[digit == 0 ? kDigitZeroSlot : digit - 1];
}

} // namespace DLG_UI
