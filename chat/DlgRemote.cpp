/*
 * Shows a non-modal prompt with a picture and one button, laid out from template units. The
 * constructor sets up the widgets with fixed English texts; OnInitDialog then replaces them and
 * loads and draws the picture. The button notifies the chat window, if one is set, and closes the
 * prompt.
 */
#include "chat/DlgRemote.h"

#include "chat/ChatDlg.h"
#include "chat/DialogUnits.h"
#include "controls/QevDialog.h"
#include "core/MainData.h"
#include "platform/Message.h"

#include <QPushButton>

namespace DLG_UI {

namespace {

// The template's size and controls, in dialog units.
constexpr int kTemplateWidth = 167;
constexpr int kTemplateHeight = 80;
constexpr CTemplateControl kStopButton{int(IDC_REMOTE_STOP), 37, 55, 93, 22};
constexpr CTemplateControl kPicture{int(IDC_REMOTE_PICTURE), 33, 12, 123, 39};

} // namespace

CDlgRemote::CDlgRemote(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_Picture(this)
{
    setObjectName(QStringLiteral("CDlgRemote"));
    setModal(false);
    setFixedSize(UnitsToX(kTemplateWidth), UnitsToY(kTemplateHeight));
    m_Picture.setGeometry(TemplateRect(kPicture));
    m_pStop = new QPushButton(QStringLiteral("Close"), this);
    m_pStop->setGeometry(TemplateRect(kStopButton));
    connect(m_pStop, &QPushButton::clicked, this, &CDlgRemote::OnStop);
    setWindowTitle(QStringLiteral("Remote Assorte"));
}

// QDialog does not call this itself, so whoever shows the prompt must.
BOOL CDlgRemote::OnInitDialog()
{
    setWindowTitle(g_MainData.GetLangText(QStringLiteral("MAINMENU_REMOTE")));
    m_pStop->setText(g_MainData.GetLangText(QStringLiteral("GUEST_CLOSE")));
    if (m_Picture.Load())
        m_Picture.Draw();
    return TRUE;
}

void CDlgRemote::OnStop()
{
    // Sent before done(), and skipped while m_pChatDlg is still null, its initial value.
    if (m_pChatDlg)
        platform::SendMessage(m_pChatDlg, UWM_REMOTE_STOP, REMOTE_STOP_CODE, 0);
    done(IDOK);
}

} // namespace DLG_UI
