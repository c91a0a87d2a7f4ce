/*
 * Shows a copy of another member list in a small framed popup, refilled by each SetMembers call.
 */
#include "chat/PopChatUserList.h"

namespace COM_CONTROL {

namespace {

constexpr QSize kPopupSize(196, 273);
// Leaves 3 pixels free on each side: 3 + 190 + 3 = 196 and 3 + 267 + 3 = 273.
constexpr QRect kListRect(3, 3, 190, 267);

} // namespace

CPopChatUserList::CPopChatUserList(QWidget *parent) : CPopUpWnd(parent), m_pList(new CListUserBox(this))
{
    m_bFramed = TRUE;
    m_pList->setObjectName(QString::number(IDC_USER_LIST));
    m_pList->setGeometry(kListRect);
}

BOOL CPopChatUserList::CreateWnd(QWidget *owner)
{
    CPopUpWnd::CreateWnd(owner);
    resize(kPopupSize);
    return TRUE;
}

void CPopChatUserList::SetMembers(const CListUserBox &members)
{
    m_pList->ResetContent();
    m_pList->SetResourcePath(members.mResourcePath);
    for (int i = 0; i < members.GetCount(); ++i)
        if (const CListUserBox::USERITEM *member = members.GetItemData(i))
            m_pList->AddString(new CListUserBox::USERITEM(*member));
    // Needed even when it is 0, since ResetContent keeps the earlier number.
    m_pList->SetMoreCount(members.GetMoreCount());
}

} // namespace COM_CONTROL
