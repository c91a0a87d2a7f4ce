// Switching a window's input method to native input (Hangul, Kana, ...).
#pragma once

class QWidget;

// The system sets the input context of the window to native input, and to
// full-shape characters for Japanese. Desktop input methods here (IBus,
// Fcitx) keep that switch with the user and offer programs no call for it,
// so this does nothing; callers keep calling it where the system does.
void SetImeNativeMode(QWidget *pWnd);
