// The owner's side of guest mode: the list of waiting visitors beside it, and
// what keeps that list and the user card beside the owner.
#include "shell/QuillonDlg.h"

#include "contacts/DlgMain.h"
#include "shell/DlgGusetList.h"

#include <QMoveEvent>

void CQuillonDlg::OnGuestList(const CGuestList &list)
{
    // The list window splits each text at its first bar.
    QStringList guests;
    for (const CGuestItem &guest : list.guests)
        guests.append(guest.name + u'|' + guest.key);
    ShowGuestList(guests);
}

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
