#include "shell/LockMessDlg.h"

#include "controls/VEdit.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "protocol/XmlWork.h"
#include "shell/QuillonDlg.h"
#include "transport/TcpSocketEx.h"

#include <QLabel>

namespace DLG_UI {

namespace {

constexpr UINT kTemplateId = 160;
// Template 160 is 211 x 65 dialog units of 8-point "MS Shell Dlg" (6/4 and
// 13/8 pixels a unit): the skinned client area gets that size, and the
// template's controls keep their places in it.
constexpr QSize kClientSize(317, 106);
constexpr QRect kPlaceholderRect(9, 21, 293, 33); // control 33153
constexpr QRect kOkRect(242, 65, 62, 28);         // control 33146
// The field's caption, in the margin above it: the cue text alone leaves
// the field nameless once typing starts.
constexpr QRect kPasswordLabelRect(9, 3, 293, 17);
constexpr int kEditPoints = 9;
constexpr int kEditLeftMargin = 10;
constexpr int kEditRightMargin = 2;

} // namespace

CLockMessDlg::CLockMessDlg() : CSmallBoxDlg(kTemplateId, IDC_OK)
{
    setWindowTitle(QStringLiteral("Dialog"));
    m_btnOk.setText(QStringLiteral("ok"));
}

BOOL CLockMessDlg::OnInitDialog()
{
    SetUpFrame(kClientSize, g_MainData.GetLangText(QStringLiteral("LOCKFREE")));
    m_pPassword = new COM_CONTROL::CVEdit(ClientArea());
    m_pPassword->setObjectName(QStringLiteral("lockPassword"));
    m_pPassword->setEchoMode(QLineEdit::Password);
    m_pPassword->setGeometry(kPlaceholderRect);
    m_pPassword->SetCueText(g_MainData.GetLangText(QStringLiteral("INPUTPASSWORD")));
    QFont font;
    font.setPointSize(kEditPoints);
    m_pPassword->setFont(font);
    m_pPassword->setTextMargins(kEditLeftMargin, 0, kEditRightMargin, 0);
    m_pPassword->show();
    m_pPasswordLabel = new QLabel(g_MainData.GetLangText(QStringLiteral("LOCK_PASSWORD")), ClientArea());
    m_pPasswordLabel->setObjectName(QStringLiteral("lockPasswordLabel"));
    m_pPasswordLabel->setGeometry(kPasswordLabelRect);
    m_pPasswordLabel->setBuddy(m_pPassword);
    m_pPasswordLabel->show();
    m_pPassword->setAccessibleName(m_pPasswordLabel->text());
    m_pPassword->setFocus();

    SetUpOkButton(kOkRect, g_MainData.GetLangText(QStringLiteral("TXT_CHECK")));
    return TRUE;
}

void CLockMessDlg::OnOK()
{
    m_strPassword = m_pPassword ? m_pPassword->text() : QString();
    if (!g_pMessengerSocket)
        return;
    // Only a signed-in connection gets an answer; while it is being made again,
    // or the request cannot go out, the password of this session decides.
    IMessengerConnection *connection = GetMessengerConnection();
    CXmlWork xml;
    if (connection->IsConnected()
        && connection->SendXml(xml.BuildUserPassword(g_MainData.m_MyInfo.m_strId, m_strPassword)) > 0)
        return; // the server's answer ends the window or reports a wrong password
    if (m_strPassword == g_MainData.m_strPassword) {
        Unlock();
        return;
    }
    CQuillonDlg::MessageBox(g_MainData.GetLangText(QStringLiteral("INPUTPASSWORDWRONG")),
                            g_MainData.GetLangText(QStringLiteral("LOCKFREE")));
}

void CLockMessDlg::done(int result)
{
    m_bEnded = true;
    CQevDialog::done(result);
}

} // namespace DLG_UI
