#include "contacts/PopUpUserinfo.h"

#include "contacts/DlgUserInfo.h"

namespace COM_CONTROL {

namespace {

// The popup shows the card's client area and what lies left of and above it.
constexpr int kExtraWidth = 13;
constexpr int kExtraHeight = 35;

} // namespace

CPopUpUserinfo::CPopUpUserinfo(QWidget *parent) : CPopUpWnd(parent)
{}

BOOL CPopUpUserinfo::CreateWnd(QWidget *owner)
{
    CPopUpWnd::CreateWnd(owner);
    if (!m_pCard) {
        m_pCard = new DLG_UI::CDlgUserInfo(this, TRUE);
        m_pCard->move(0, 0);
        m_pCard->show();
    }
    const QRect client = m_pCard->ClientRect();
    resize(client.width() + kExtraWidth, client.height() + kExtraHeight);
    return TRUE;
}

const TreeCtrlItem *CPopUpUserinfo::GetCurrentUser() const
{
    return m_pCard ? m_pCard->GetUser() : nullptr;
}

} // namespace COM_CONTROL
