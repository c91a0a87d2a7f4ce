// The owner's archive browser: opened from its menu for every room, or from
// the main panel for the chosen contacts.
#include "shell/QuillonDlg.h"

#include "chat/DlgChatHistory.h"

void CQuillonDlg::OnMenuChatLog()
{
    OpenChatHistory(QString(), QString());
}

void CQuillonDlg::OpenChatHistory(const QString &names, const QString &keys)
{
    m_pChatHistory.reset();
    m_pChatHistory = std::make_unique<DLG_UI::CDlgChatHistory>();
    m_pChatHistory->m_strNames = names;
    m_pChatHistory->m_strUserKeys = keys;
    m_pChatHistory->show();
}
