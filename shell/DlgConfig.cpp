#include "shell/DlgConfig.h"

#include "controls/BmpButton.h"
#include "controls/ControlNotify.h"
#include "controls/DlgMessageBox.h"
#include "controls/TabWindows.h"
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
    CQevDialog::OnInitDialog();
    setWindowTitle(g_MainData.GetLangText(QStringLiteral("CONFIG_TITLE")));

    m_btnOK = new COM_CONTROL::CBmpButton(ClientArea(), IDC_OK);
    m_btnOK->Create(QString(), QRect(QPoint(0, 0), kButtonSize), ClientArea(), IDC_OK);
    COM_CONTROL::CGetResourcePath paths;
    m_btnOK->SetImages(paths.GetImagePath(kControlCategory, QStringLiteral("button-big.bmp")),
                       paths.GetImagePath(kControlCategory, QStringLiteral("button-big-cursor.bmp")),
                       paths.GetImagePath(kControlCategory, QStringLiteral("button-big-in.bmp")),
                       g_MainData.GetLangText(QStringLiteral("TXT_CHECK")));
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
    const CMainSetting &s = g_MainData.m_Setting;
    std::copy(std::begin(s.m_strAutoText), std::end(s.m_strAutoText), std::begin(m_arrAutoTextOnOpen));
    m_strSound1OnOpen = s.m_strAlarmSound1;
    m_strSound2OnOpen = s.m_strAlarmSound2;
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
    if (m_bDestroyed)
        return;
    // Pages without a tab (signed out) store what they loaded.
    m_pBasic->SaveSettings();
    m_pPerson->SaveSettings();
    m_pAlarm->SaveSettings();
    m_pConnect->SaveSettings();
    m_pGroupware->SaveSettings();
    if (m_pSip)
        m_pSip->SaveSettings();
    // A document that could not be written keeps the window: OK retries, close gives up.
    if (!g_MainData.m_Setting.Save()) {
        CQuillonDlg::MessageBox(g_MainData.GetLangText(QStringLiteral("CONFIG_SAVE_FAIL")) + u'\n'
                                    + g_MainData.m_Setting.GetLastError(),
                                g_ServerInfo.m_strTitle, CDlgMessageBox::MB_OK);
        return;
    }
    Destroy();
}

void CDlgConfig::OnClose()
{
    if (m_bDestroyed)
        return;
    CMainSetting &s = g_MainData.m_Setting;
    std::copy(std::begin(m_arrAutoTextOnOpen), std::end(m_arrAutoTextOnOpen), std::begin(s.m_strAutoText));
    s.m_strAlarmSound1 = m_strSound1OnOpen;
    s.m_strAlarmSound2 = m_strSound2OnOpen;
    Destroy();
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
    event->accept();
    OnClose();
}

} // namespace DLG_UI
