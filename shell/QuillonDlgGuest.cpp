// The owner's side of guest mode: the list of waiting visitors beside it, and
// what keeps that list and the user card beside the owner, and the owner on
// its screen.
#include "shell/QuillonDlg.h"

#include "contacts/DlgMain.h"
#include "controls/DialogGeometry.h"
#include "shell/DlgGusetList.h"

#include <QMoveEvent>

#include <utility>

void CQuillonDlg::ShowGuestList(const QStringList &guests)
{
    if (!m_pGuestList) {
        m_pGuestList = new DLG_UI::CDlgGusetList(this);
        m_pGuestList->OnInitDialog();
    }
    m_pGuestList->SetGuestList(guests);
    m_pGuestList->show();
    m_pGuestList->FollowOwner();
}

void CQuillonDlg::moveEvent(QMoveEvent *event)
{
    CQevDialog::moveEvent(event);
    if (m_pGuestList) {
        const QRect owner = frameGeometry();
        m_pGuestList->FollowOwner(&owner);
    }
    if (m_pMainPanel)
        m_pMainPanel->MoveUserCard(frameGeometry());
}

void CQuillonDlg::showEvent(QShowEvent *event)
{
    // A large scale on a small screen makes the window's least height taller
    // than the screen. Only the first showing: later the place is the user's.
    if (!std::exchange(m_bFittedOnScreen, true))
        DLG_UI::FitOnScreen(*this);
    CQevDialog::showEvent(event);
}
