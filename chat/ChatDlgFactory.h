// Makes the chat windows the application data asks for: app/ sets one as
// g_MainData.m_pChatDlgFactory at start-up.
#pragma once

#include "core/ChatWindowHost.h"

class CChatDlgFactory : public IChatWindowFactory
{
public:
    // A new window of the room, initialised and hidden.
    IChatWindow *CreateChatDlg(const QString &roomKey, int skin, int placement) override;
};

// Makes the application data create CChatDlg windows from now on (one
// factory for the program's life).
void InstallChatDlgFactory();
