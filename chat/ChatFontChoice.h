// The chat font between the settings (CHATFONT face, SIZE, COLOR) and the
// font dialog, and the size the message editor is given for it.
#pragma once

#include <QString>

class CMainSetting;

namespace DLG_UI {

class CDlgFont;

// Gives the dialog the current chat font.
void LoadChatFont(const CMainSetting &setting, CDlgFont &dlg);
// Writes the dialog's choice into the chat font settings (the caller saves).
void StoreChatFont(const CDlgFont &dlg, CMainSetting &setting);
// The size text the editor applies for a chat font of that many points: four more.
QString EditorFontSizeText(int points);

} // namespace DLG_UI
