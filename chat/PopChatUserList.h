// The chat window's member popup: the room's members in a list of their own,
// shown beside the pointer after a click on the member strip.
#pragma once

#include "chat/ListUserBox.h"
#include "controls/PopUpWnd.h"

namespace COM_CONTROL {

class CPopChatUserList : public CPopUpWnd
{
    Q_OBJECT
public:
    // Template and control ids, as the system numbers them.
    static constexpr UINT IDD = 103;
    static constexpr int IDC_USER_LIST = 1008;

    explicit CPopChatUserList(QWidget *parent = nullptr);

    BOOL CreateWnd(QWidget *owner) override;
    // Copies the members of the chat window's list. The popup keeps copies:
    // a member leaving the room while it shows takes nothing from under it.
    void SetMembers(const CListUserBox &members);
    CListUserBox *GetList() const { return m_pList; }

private:
    CListUserBox *m_pList; // a child: goes with the popup
};

} // namespace COM_CONTROL
