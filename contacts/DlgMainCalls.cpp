// The main panel's voice and video call commands and incoming calls: each
// opens a call window through the call-window factory.
#include "contacts/DlgMain.h"
#include "contacts/SimpleTreeCtrl.h"
#include "controls/DlgMessageBox.h"
#include "core/CallWindowHost.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"

#include <functional>

namespace DLG_UI {

namespace {

constexpr WORD kIdVoiceTalk = 32903;
constexpr WORD kIdVideoTalk = 32906;

// Calls need the server's SIP server and a softphone; without them the user
// is told so instead of a window that would ring forever.
ICallWindowFactory *CallFactory(const std::function<void(const QString &)> &notify)
{
    ICallWindowFactory *factory = GetCallWindowFactory();
    if (!factory || g_ServerInfo.m_strSipIp.isEmpty() || g_ServerInfo.m_strSipPort.isEmpty()) {
        notify(g_MainData.GetLangText(QStringLiteral("SIP_NOTAVAILABLE")));
        return nullptr;
    }
    return factory;
}

} // namespace

BOOL CDlgMain::OnCallCommand(WORD id)
{
    if (id != kIdVoiceTalk && id != kIdVideoTalk)
        return FALSE;
    // The program's message box, under the program's title.
    const auto notify = [this](const QString &text) {
        if (m_fnMessageBox)
            m_fnMessageBox(text, g_ServerInfo.m_strTitle);
        else
            ShowMessageBox(text, g_ServerInfo.m_strTitle, CDlgMessageBox::MB_OK, nullptr);
    };
    const bool video = id == kIdVideoTalk;
    const CMainSetting &setting = g_MainData.m_Setting;
    if (setting.m_strAudioInput.isEmpty()) {
        notify(g_MainData.GetLangText(QStringLiteral("CHECK_AUDIODEVICE")));
        return TRUE;
    }
    if (video && setting.m_strVideoName.isEmpty())
        notify(g_MainData.GetLangText(QStringLiteral("CHECK_VIDEODEVICE")));
    const COM_CONTROL::CSimpleTreeCtrl *tree = GetVisibleTree();
    const TreeCtrlItem *node = tree ? tree->GetAnchor() : nullptr;
    if (!node || tree->GetMultiSelection().isEmpty())
        return TRUE;
    if (ICallWindowFactory *factory = CallFactory(notify)) {
        if (!factory->OpenCallWindow(QString(), g_MainData.m_MyInfo.m_strKey, node->m_UserInfo.m_strKey,
                                     kCallRoleCaller, video ? 1 : 0))
            notify(g_MainData.GetLangText(QStringLiteral("SIP_NOTAVAILABLE")));
    }
    return TRUE;
}

void CDlgMain::ShowIncomingCall(const QString &callKey, const QString &callerKey, const QString &video)
{
    const TreeCtrlItem *caller = g_MainData.FindUserItem(callerKey);
    // An unknown caller, or no way to take calls: the invitation stays
    // unanswered and the caller's side times out.
    ICallWindowFactory *factory = GetCallWindowFactory();
    if (!caller || !factory)
        return;
    factory->OpenCallWindow(callKey, caller->m_UserInfo.m_strKey, g_MainData.m_MyInfo.m_strKey, kCallRoleCallee,
                            video == QLatin1String("1") ? 1 : 0);
}

} // namespace DLG_UI
