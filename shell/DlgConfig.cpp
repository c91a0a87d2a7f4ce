#include "shell/DlgConfig.h"

#include "controls/BmpButton.h"
#include "controls/ControlNotify.h"
#include "controls/DlgMessageBox.h"
#include "controls/TabWindows.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ResourcePath.h"
#include "core/ServerInfo.h"
#include "shell/DlgConfigAlarm.h"
#include "shell/DlgConfigBasic.h"
#include "shell/DlgConfigPerson.h"
#include "shell/QuillonDlg.h"

#include <QCloseEvent>

#include <algorithm>

namespace DLG_UI {

namespace {

constexpr int kTabWidth = 75;     // the strip's tabs here
constexpr int kButtonBand = 40;   // below the strip, for the OK button
constexpr int kButtonRight = 90;  // the button's left edge from the right
constexpr int kButtonBottom = 35; // its top from the bottom
constexpr QSize kButtonSize(80, 28);
constexpr QSize kInitialSize(470, 540); // the window on first show

// The fields the pages write into the settings record, by type.
BYTE CMainSetting::*const kPageSwitches[] = {
    &CMainSetting::m_bWindowStart,
    &CMainSetting::m_bTopWindows,
    &CMainSetting::m_bNickView,
    &CMainSetting::m_bFileUser,
    &CMainSetting::m_bMultiMessenger,
    &CMainSetting::m_bAutoLogin,
    &CMainSetting::m_bProxy,
    &CMainSetting::m_bLoginOnAlarm,
    &CMainSetting::m_bLogoffAlarm,
    &CMainSetting::m_bDocAlarm,
    &CMainSetting::m_bMailAlarm,
    &CMainSetting::m_bReAlarm,
    &CMainSetting::m_bContinueChatAlarm,
    &CMainSetting::m_bSound,
    &CMainSetting::m_bTalkPopup,
    &CMainSetting::m_bTalkUserCopy,
    &CMainSetting::m_bFirstTalkListSort,
    &CMainSetting::m_bSeatCheck,
    &CMainSetting::m_bFullScreenCheck,
    &CMainSetting::m_bMessengerLockCheck,
    &CMainSetting::m_bMessengerLogoff,
    &CMainSetting::m_bTalkLivePopup,
};
int CMainSetting::*const kPageNumbers[] = {
    &CMainSetting::m_nPopupStart,
    &CMainSetting::m_nLanguage,
    &CMainSetting::m_nSeatCheckMin,
    &CMainSetting::m_nMessengerLockMin,
};
QString CMainSetting::*const kPageTexts[] = {
    &CMainSetting::m_strSendFilePath,  &CMainSetting::m_strId,
    &CMainSetting::m_strPass,          &CMainSetting::m_strProxyKind,
    &CMainSetting::m_strProxyServer,   &CMainSetting::m_strProxyServerPort,
    &CMainSetting::m_strProxyUser,     &CMainSetting::m_strProxyUserPass,
    &CMainSetting::m_strDomain,        &CMainSetting::m_strAlarmSound1,
    &CMainSetting::m_strAlarmSound2,   &CMainSetting::m_strAutoPunch,
    &CMainSetting::m_strGroupwareView, &CMainSetting::m_strAudioOutput,
    &CMainSetting::m_strAudioInput,    &CMainSetting::m_strVideoName,
};

// Each field of to that still holds what the pages stored goes back to its
// value in before; one that something else changed since keeps that change.
template <class T, size_t N>
void PutBack(CMainSetting &to, const CMainSetting &stored, const CMainSetting &before,
             T CMainSetting::*const (&fields)[N])
{
    for (T CMainSetting::*field : fields) {
        if (to.*field == stored.*field)
            to.*field = before.*field;
    }
}

void LogNotSaved(const QString &why)
{
    const QString text = QStringLiteral("[CDlgConfig] settings not saved: ") + why;
    DebugTrace(text);
    g_MainData.WriteLog(text);
}

} // namespace

CDlgConfig::CDlgConfig(CQuillonDlg *pOwner) : CQevDialog(kTemplate, nullptr), m_pOwner(pOwner)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(kInitialSize);
}

CDlgConfig::~CDlgConfig()
{
    DeletePages();
}

BOOL CDlgConfig::OnInitDialog()
{
    if (m_pTab)
        return TRUE; // made once: showing the window runs this too
    m_onOpen = g_MainData.m_Setting;
    CQevDialog::OnInitDialog();
    setWindowTitle(g_MainData.GetLangText(QStringLiteral("CONFIG_TITLE")));

    m_btnOK = new COM_CONTROL::CBmpButton(ClientArea(), IDC_OK);
    m_btnOK->Create(QString(), QRect(QPoint(0, 0), kButtonSize), ClientArea(), IDC_OK);
    ShowSaving(false);
    m_btnOK->ShowImage(COM_CONTROL::CBmpButton::BMP_NORMAL);

    m_pTab = new COM_CONTROL::CTabWindows(ClientArea());
    m_pTab->SetTabWidth(kTabWidth);
    m_pTab->setGeometry(0, 20, 700, 280);
    m_pTab->show();

    m_pAlarm = new CDlgConfig_Alarm(m_pTab, m_pOwner);
    m_pBasic = new CDlgConfig_Basic(m_pTab);
    m_pConnect = new CDlgConfig_Connect(m_pTab);
    m_pGroupware = new CDlgConfig_Groupware(m_pTab);
    m_pPerson = new CDlgConfig_Person(m_pTab);
    m_pAlarm->OnInitDialog();
    m_pBasic->OnInitDialog();
    m_pConnect->OnInitDialog();
    m_pGroupware->OnInitDialog();
    m_pPerson->OnInitDialog();
    for (QWidget *page :
         {static_cast<QWidget *>(m_pAlarm), static_cast<QWidget *>(m_pBasic), static_cast<QWidget *>(m_pConnect),
          static_cast<QWidget *>(m_pGroupware), static_cast<QWidget *>(m_pPerson)})
        page->hide();

    const bool signedIn = CQuillonDlg::GetStatus() != 0;
    auto caption = [](const char *key) { return ConfigText(key); };
    if (signedIn) {
        m_pTab->AddTab(m_pBasic, caption("CONFIG_BASIC"), 0);
        m_pTab->AddTab(m_pPerson, caption("CONFIG_PERSON"), 0);
        m_pTab->AddTab(m_pAlarm, caption("CONFIG_ALARM"), 0);
    }
    m_pTab->AddTab(m_pConnect, caption("CONFIG_CONNECT"), 0);
    if (signedIn)
        m_pTab->AddTab(m_pGroupware, caption("CONFIG_GROUPWARE"), 0);
    m_pBasic->LoadSettings();
    m_pPerson->LoadSettings();
    m_pAlarm->LoadSettings();
    m_pConnect->LoadSettings();
    if (g_ServerInfo.m_bSip == 1) {
        m_pSip = new CDlgConfig_Sip(m_pTab);
        m_pSip->OnInitDialog();
        m_pSip->hide();
        m_pTab->AddTab(m_pSip, caption("SIP"), 0);
        m_pSip->LoadSettings();
    }
    m_pTab->SelectTab(0);
    RecalcLayout();
    return TRUE;
}

void CDlgConfig::RecalcLayout()
{
    if (!m_pTab)
        return;
    const QRect client = ClientRect();
    m_pTab->setGeometry(0, 0, client.width(), client.height() - kButtonBand);
    m_btnOK->move(client.width() - kButtonRight, client.height() - kButtonBottom);
}

void CDlgConfig::resizeEvent(QResizeEvent *event)
{
    CQevDialog::resizeEvent(event);
    RecalcLayout();
}

void CDlgConfig::OnOK()
{
    if (m_bDestroyed || m_bSaving)
        return;
    // Pages without a tab (signed out) store what they loaded.
    m_pBasic->SaveSettings();
    m_pPerson->SaveSettings();
    m_pAlarm->SaveSettings();
    m_pConnect->SaveSettings();
    m_pGroupware->SaveSettings();
    if (m_pSip)
        m_pSip->SaveSettings();
    CMainSetting &s = g_MainData.m_Setting;
    m_stored = s;
    m_bStored = true;
    if (!s.Save()) {
        LogNotSaved(s.GetLastError());
        OnSaved({CMainSetting::SaveResult::Failed, s.GetLastError()});
        return;
    }
    // Where the settings go to the settings host, the window waits for its
    // answer, posted back; the user-interface thread goes on meanwhile.
    ShowSaving(true);
    s.WhenSaved(this, [this](const CMainSetting::CSaveOutcome &outcome) { OnSaved(outcome); });
}

void CDlgConfig::OnSaved(const CMainSetting::CSaveOutcome &outcome)
{
    ShowSaving(false);
    if (m_bDestroyed)
        return;
    using Result = CMainSetting::SaveResult;
    // The reason is in the log: the user gets the message in their language,
    // without the developer's text or the folders of this machine.
    if (outcome.result == Result::Failed) {
        m_bSaveFailed = true;
        CQuillonDlg::MessageBox(g_MainData.GetLangText(QStringLiteral("CONFIG_SAVE_NOT_SAVED")),
                                g_ServerInfo.m_strTitle, CDlgMessageBox::MB_OK);
        return;
    }
    for (CDlgConfigPage *page : {static_cast<CDlgConfigPage *>(m_pBasic), static_cast<CDlgConfigPage *>(m_pPerson),
                                 static_cast<CDlgConfigPage *>(m_pAlarm), static_cast<CDlgConfigPage *>(m_pConnect),
                                 static_cast<CDlgConfigPage *>(m_pGroupware), static_cast<CDlgConfigPage *>(m_pSip)}) {
        if (page)
            page->ApplySettings(m_onOpen);
    }
    Destroy();
    if (outcome.result == Result::KeptLocally)
        CQuillonDlg::MessageBox(g_MainData.GetLangText(QStringLiteral("CONFIG_SAVE_KEPT_LOCALLY")),
                                g_ServerInfo.m_strTitle, CDlgMessageBox::MB_OK);
}

void CDlgConfig::ShowSaving(bool saving)
{
    m_bSaving = saving;
    if (!m_btnOK)
        return;
    const QString caption = saving ? g_MainData.GetLangText(QStringLiteral("CONFIG_SAVING"))
                                   : g_MainData.GetLangText(QStringLiteral("TXT_CHECK"));
    COM_CONTROL::CGetResourcePath paths;
    m_btnOK->SetImages(paths.GetImagePath(kControlCategory, QStringLiteral("button-big.bmp")),
                       paths.GetImagePath(kControlCategory, QStringLiteral("button-big-cursor.bmp")),
                       paths.GetImagePath(kControlCategory, QStringLiteral("button-big-in.bmp")), caption);
    m_btnOK->setEnabled(!saving);
}

void CDlgConfig::OnClose()
{
    // The save on its way decides: the window ends with it, or stays to say why not.
    if (m_bDestroyed || m_bSaving)
        return;
    PutBackPageFields();
    // What the failed save reached (the proxy in use, the passwords' store,
    // the fields kept to find the server copy) takes the old values again.
    if (m_bSaveFailed && !g_MainData.m_Setting.Save())
        LogNotSaved(g_MainData.m_Setting.GetLastError());
    Destroy();
}

void CDlgConfig::PutBackPageFields()
{
    CMainSetting &s = g_MainData.m_Setting;
    // Written while the window is open, before any OK: the quick texts as
    // typed, a sound picked by browsing.
    std::copy(std::begin(m_onOpen.m_strAutoText), std::end(m_onOpen.m_strAutoText), std::begin(s.m_strAutoText));
    s.m_strAlarmSound1 = m_onOpen.m_strAlarmSound1;
    s.m_strAlarmSound2 = m_onOpen.m_strAlarmSound2;
    if (!m_bStored)
        return;
    PutBack(s, m_stored, m_onOpen, kPageSwitches);
    PutBack(s, m_stored, m_onOpen, kPageNumbers);
    PutBack(s, m_stored, m_onOpen, kPageTexts);
    if (s.m_arrTabMenu == m_stored.m_arrTabMenu)
        s.m_arrTabMenu = m_onOpen.m_arrTabMenu;
}

void CDlgConfig::Destroy()
{
    m_bDestroyed = true;
    hide();
    if (!IsBrowsing())
        DeletePages(); // else once the page's file dialog has returned
}

void CDlgConfig::Dispose(std::unique_ptr<CDlgConfig> dlg)
{
    if (!dlg)
        return;
    if (!dlg->IsBrowsing())
        return;
    dlg->m_bDisposeWhenIdle = true;
    dlg.release(); // deletes itself when the last dialog has returned
}

CDlgConfig::CBrowsing::CBrowsing(QWidget *page) : m_pDlg(qobject_cast<CDlgConfig *>(page ? page->window() : nullptr))
{
    if (m_pDlg)
        ++m_pDlg->m_nBrowsing;
}

CDlgConfig::CBrowsing::~CBrowsing()
{
    if (m_pDlg && --m_pDlg->m_nBrowsing == 0)
        m_pDlg->OnBrowsingEnded();
}

bool CDlgConfig::CBrowsing::WindowEnded() const
{
    return !m_pDlg || m_pDlg->IsDestroyed();
}

void CDlgConfig::OnBrowsingEnded()
{
    // The page that browsed is still on the stack: what waited for it runs from the event loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (IsBrowsing())
                return;
            if (m_bDestroyed)
                DeletePages();
            if (m_bDisposeWhenIdle)
                delete this;
        },
        Qt::QueuedConnection);
}

void CDlgConfig::DeletePages()
{
    // The quick-text editor goes with its page, so its timer no longer copies texts.
    delete m_pAlarm;
    delete m_pBasic;
    delete m_pConnect;
    delete m_pGroupware;
    delete m_pPerson;
    delete m_pSip;
    m_pAlarm = nullptr;
    m_pBasic = nullptr;
    m_pConnect = nullptr;
    m_pGroupware = nullptr;
    m_pPerson = nullptr;
    m_pSip = nullptr;
}

LRESULT CDlgConfig::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == COM_CONTROL::WM_COMMAND && COM_CONTROL::LOWORD(wParam) == IDC_OK) {
        OnOK();
        return 0;
    }
    return platform::MessageTarget::OnMessage(msg, wParam, lParam);
}

void CDlgConfig::accept()
{
    OnOK();
}

void CDlgConfig::reject()
{
    OnClose();
}

void CDlgConfig::closeEvent(QCloseEvent *event)
{
    if (m_bSaving) {
        event->ignore();
        return;
    }
    event->accept();
    OnClose();
}

} // namespace DLG_UI
