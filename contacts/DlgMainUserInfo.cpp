// The main panel's user card: opened by the user-information command and
// switched by clicks in the trees.
#include "contacts/DlgMain.h"
#include "contacts/DlgUserInfo.h"
#include "contacts/SimpleTreeCtrl.h"
#include "core/TreeCtrlItem.h"

namespace DLG_UI {

namespace {

bool IsUser(const TreeCtrlItem *node)
{
    return node && node->m_UserInfo.m_nKind != 0;
}

} // namespace

void CDlgMain::OnUserInfo()
{
    const COM_CONTROL::CSimpleTreeCtrl *tree = GetVisibleTree();
    if (!tree)
        return;
    TreeCtrlItem *user = nullptr;
    // The last user in the selection's order wins and groups are skipped; the anchor is asked only
    // when the selection holds no user.
    for (TreeCtrlItem *node : tree->GetMultiSelection())
        if (IsUser(node))
            user = node;
    if (!user && IsUser(tree->GetAnchor()))
        user = tree->GetAnchor();
    if (!user)
        return;
    // Closing the card only hides it, so the card made on first use is filled and shown again by
    // later commands.
    if (!m_pUserInfo)
        m_pUserInfo = new CDlgUserInfo(window());
    m_pUserInfo->SetUser(user);
    m_pUserInfo->show();
    m_pUserInfo->raise();
}

void CDlgMain::OnTreeClick()
{
    const COM_CONTROL::CSimpleTreeCtrl *tree = GetVisibleTree();
    // A click never opens the card, it only refills one already on screen. The size test also
    // guarantees that cbegin below has an element to give.
    if (!tree || !m_pUserInfo || !m_pUserInfo->isVisible() || tree->GetMultiSelection().size() != 1)
        return;
    m_pUserInfo->SetUser(*tree->GetMultiSelection().cbegin());
}

CDlgUserInfo *CDlgMain::GetUserCard() const
{
    return m_pUserInfo;
}

void CDlgMain::MoveUserCard(const QRect &ownerFrame)
{
    if (m_pUserInfo)
        m_pUserInfo->MoveNear(&ownerFrame);
}

} // namespace DLG_UI
