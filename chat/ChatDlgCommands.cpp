// The chat window's commands: the button bar (files, font, capture, remote
// control, leave, alerts), the transcript's context menu, and the chat font
// in the editor when its page is ready and after the font dialog.
#include "chat/ChatDlg.h"

#include "chat/ChatDialogs.h"
#include "chat/ChatFontChoice.h"
#include "chat/DlgFont.h"
#include "chat/RemoteControlHost.h"
#include "controls/CloudDiskListBox.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ReceivedFolder.h"
#include "core/ServerInfo.h"
#include "core/StringUtil.h"
#include "protocol/XmlWork.h"

namespace DLG_UI {

namespace {

// Remote control is offered only in a room of the user and one other.
constexpr int kRemoteMembers = 2;
// The leave question's caption, the system's own.
constexpr char kLeaveCaption[] = "MESSENGER";
constexpr char kAlertOn[] = "1";
constexpr char kAlertOff[] = "0";
// The transcript menu's entries, by the number it posts.
enum { VIEWMENU_FILE = 1, VIEWMENU_CLOUDDISK = 2, VIEWMENU_CAPTURE = 3, VIEWMENU_REMOTE = 4 };
constexpr char kFileSendTrace[] = "[TRY]CChatDlg::OnTabClick(WPARAM wparam, LPARAM lparam)_FILESEND";
// What the user is told when the chosen font is not kept as asked.
constexpr char kFontNotSavedKey[] = "CHATFONT_SAVE_FAIL";
constexpr char kFontKeptLocallyKey[] = "CONFIG_SAVE_KEPT_LOCALLY";

// The font is in use either way; the user learns whether it will be there
// next time, in their language: the reason, which names folders and the
// developer's words, goes to the log.
void TellChatFontSaved(const CMainSetting::CSaveOutcome &outcome, QWidget *owner)
{
    using Result = CMainSetting::SaveResult;
    if (outcome.result == Result::Saved)
        return;
    const QString text = QStringLiteral("[CChatDlg] chat font not saved: ") + outcome.error;
    DebugTrace(text);
    g_MainData.WriteLog(text);
    const char *key = outcome.result == Result::KeptLocally ? kFontKeptLocallyKey : kFontNotSavedKey;
    GetChatDialogs()->Notify(g_MainData.GetLangText(QLatin1String(key)), g_ServerInfo.m_strTitle, owner);
}

} // namespace

LRESULT CChatDlg::OnTabClick(WPARAM id, LPARAM value)
{
    Q_UNUSED(value);
    switch (int(id)) {
    case COM_CONTROL::ID_CHATMENU_FILE:
        try {
            ChooseFiles();
        } catch (...) {
            DebugTrace(QLatin1String(kFileSendTrace));
        }
        break;
    case COM_CONTROL::ID_CHATMENU_FONT:
        ChooseChatFont();
        break;
    case COM_CONTROL::ID_CHATMENU_CAPTURE:
        OnCaptureView(QByteArray(), -1, 0, QString());
        break;
    case COM_CONTROL::ID_CHATMENU_REMOTE:
        OfferRemoteControl();
        break;
    case COM_CONTROL::ID_CHATMENU_ROOMOUT:
        LeaveRoom();
        break;
    case COM_CONTROL::ID_CHATMENU_ALARM:
        if (const CListTalkBoxItem *room = GetRoomItem()) {
            CXmlWork xml;
            SendXml(xml.BuildUserAlertRoom(mRoomKey, QLatin1String(room->m_bAlert == 1 ? kAlertOff : kAlertOn)));
        }
        break;
    default:
        break;
    }
    return 1;
}

LRESULT CChatDlg::OnChatViewMenu(WPARAM which)
{
    switch (int(which)) {
    case VIEWMENU_FILE:
        return OnTabClick(COM_CONTROL::ID_CHATMENU_FILE, 0);
    case VIEWMENU_CAPTURE:
        return OnTabClick(COM_CONTROL::ID_CHATMENU_CAPTURE, 0);
    case VIEWMENU_REMOTE:
        return OnTabClick(COM_CONTROL::ID_CHATMENU_REMOTE, 0);
    case VIEWMENU_CLOUDDISK:
        ShowCloudDisk();
        return 1;
    default:
        return 1;
    }
}

void CChatDlg::ShowCloudDisk()
{
    if (!m_pCloudDisk) {
        m_pCloudDisk = new COM_CONTROL::CPopUpCloudDisk(this);
        m_pCloudDisk->CreateWnd(this);
        // The list signs in to the cloud disk as it is made: once per window.
        m_pCloudDisk->SetContent(new COM_CONTROL::CCloudDiskListBox);
        m_pCloudDisk->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    m_pCloudDisk->ShowDelayed();
}

void CChatDlg::ChooseFiles()
{
    const QStringList paths = GetChatDialogs()->ChooseFiles(ReceivedFilesFolder(), this);
    for (const QString &path : paths)
        SendFile(path);
}

void CChatDlg::ChooseChatFont()
{
    CDlgFont dlg(this);
    LoadChatFont(g_MainData.m_Setting, dlg);
    if (GetChatDialogs()->RunFontDialog(dlg) != IDOK)
        return;
    StoreChatFont(dlg, g_MainData.m_Setting);
    if (m_pEditor)
        m_pEditor->ApplyFontSettings(dlg.m_strFace, EditorFontSizeText(dlg.m_nSize), QString());
    CMainSetting &s = g_MainData.m_Setting;
    if (!s.Save()) {
        TellChatFontSaved({CMainSetting::SaveResult::Failed, s.GetLastError()}, this);
        return;
    }
    // Where the settings go to the settings host, its answer comes later;
    // the window goes on meanwhile.
    s.WhenSaved(this, [this](const CMainSetting::CSaveOutcome &outcome) { TellChatFontSaved(outcome, this); });
}

void CChatDlg::OfferRemoteControl()
{
    // The same offer the user menu makes: to the other one of two, who is
    // signed in, while no session runs here. Whether the programs are there
    // matters when an exchange starts, on either side, not for asking.
    if (!m_listUser || m_listUser->GetCount() != kRemoteMembers || GetRemoteControlHost().IsRunning())
        return;
    const USERINFO *other = nullptr;
    for (int i = 0; i < m_listUser->GetCount() && !other; ++i) {
        const COM_CONTROL::CListUserBox::USERITEM *entry = m_listUser->GetItemData(i);
        if (entry && entry->treeItem && entry->treeItem->m_UserInfo.m_strKey != OwnKey())
            other = &entry->treeItem->m_UserInfo;
    }
    if (!other || other->m_nStatus == 0)
        return;
    CXmlWork xml;
    SendXml(xml.BuildChatRemote(OwnKey(), other->m_strKey));
    m_bRemoteRequested = true;
}

void CChatDlg::LeaveRoom()
{
    CXmlWork xml;
    if (!HasItems()) {
        if (mReady == 1)
            SendXml(xml.BuildChatRoomOut(mRoomKey, OwnKey()));
        return;
    }
    // The server's answer closes the window.
    if (GetChatDialogs()->AskYesNo(g_MainData.GetLangText(QStringLiteral("ROOMOUT_MESSAGE")),
                                   QLatin1String(kLeaveCaption), this)
        == 1)
        SendXml(xml.BuildChatRoomOut(mRoomKey, OwnKey()));
}

void CChatDlg::ApplyChatFont()
{
    const CMainSetting &setting = g_MainData.m_Setting;
    m_pEditor->ApplyFontSettings(setting.m_strChatFont, EditorFontSizeText(StrToInt(setting.m_strChatFontSize)),
                                 setting.m_strChatFontColor);
}

LRESULT CChatDlg::OnEditorReady()
{
    if (m_pEditor)
        ApplyChatFont();
    SetTimer(TIMER_EDITOR_ENABLE, EDITOR_ENABLE_MS);
    return 1;
}

} // namespace DLG_UI
