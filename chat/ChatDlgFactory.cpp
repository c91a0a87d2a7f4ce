/*
 * Fills in a new chat window's room, placement and skin before initialising it.
 */
#include "chat/ChatDlgFactory.h"

#include "chat/ChatDlg.h"
#include "core/MainData.h"

IChatWindow *CChatDlgFactory::CreateChatDlg(const QString &roomKey, int skin, int placement)
{
    auto *window = new DLG_UI::CChatDlg;
    window->mRoomKey = roomKey;
    window->mPlaceBesideMain = placement;
    window->m_nAlternateSkin = skin;
    window->OnInitDialog();
    return window;
}

void InstallChatDlgFactory()
{
    // Static, so the pointer stored below stays valid after return.
    static CChatDlgFactory factory;
    g_MainData.m_pChatDlgFactory = &factory;
}
