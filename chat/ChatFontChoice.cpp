/*
 * Carries the chat font between the text settings and the font dialog's numeric fields, and
 * derives the editor's size text.
 */
#include "chat/ChatFontChoice.h"

#include "chat/ChatSendAck.h"
#include "chat/DlgFont.h"
#include "core/MainSetting.h"
#include "core/StringUtil.h"

namespace DLG_UI {

namespace {

// The editor shows the chat font this much larger than its point size.
constexpr int kEditorSizeExtra = 4;

} // namespace

void LoadChatFont(const CMainSetting &setting, CDlgFont &dlg)
{
    // Starts as black, so the dialog gets defined bytes even where the parse writes none.
    BYTE rgb[3] = {0, 0, 0};
    ParseChatFontColor(setting.m_strChatFontColor, rgb);
    dlg.SetFontInfo(setting.m_strChatFont, StrToInt(setting.m_strChatFontSize), rgb[0], rgb[1], rgb[2]);
}

void StoreChatFont(const CDlgFont &dlg, CMainSetting &setting)
{
    setting.m_strChatFont = dlg.m_strFace;
    setting.m_strChatFontSize = QString::number(dlg.m_nSize);
    setting.m_strChatFontColor = ChatFontColorText(dlg.m_byRed, dlg.m_byGreen, dlg.m_byBlue);
}

QString EditorFontSizeText(int points)
{
    // 10 points gives "14"; the stored setting keeps the size without the extra.
    return QString::number(points + kEditorSizeExtra);
}

} // namespace DLG_UI
