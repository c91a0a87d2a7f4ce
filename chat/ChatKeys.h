// How the chat window treats a key in its editor or transcript: Enter sends,
// Esc closes an empty window, Ctrl with a digit inserts a quick text, and key
// ups update the typing indicator.
#pragma once

#include <QString>
#include <Qt>

class CMainSetting;

namespace DLG_UI {

enum CHATKEYACTION {
    CHATKEY_PASS,      // a key down that goes on to the control (it stops flashing)
    CHATKEY_SEND,      // Enter down without Shift or Ctrl: send; consumed
    CHATKEY_ESC,       // Esc down: close when the editor holds only blanks; consumed
    CHATKEY_ESC_UP,    // Esc up: consumed, nothing else, so one Esc closes once
    CHATKEY_QUICKTEXT, // Ctrl and a digit up: the quick text, then the typing update
    CHATKEY_TYPING,    // any other key up: the typing update
};

// The action for a key that is not an auto-repeat; digit (when given) gets
// 0 to 9 for CHATKEY_QUICKTEXT.
CHATKEYACTION ChatKeyAction(bool keyDown, int key, Qt::KeyboardModifiers modifiers, int *digit = nullptr);

// The quick text of a digit: AUTOTEXT S1 for 1 ... S9 for 9, S0 for 0.
QString QuickTextOf(const CMainSetting &setting, int digit);

} // namespace DLG_UI
