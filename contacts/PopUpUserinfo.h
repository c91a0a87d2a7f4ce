// The trees' hover card: a user card in a popup that shows itself beside the
// pointer and goes when the pointer leaves it.
#pragma once

#include "controls/PopUpWnd.h"

class TreeCtrlItem;

namespace DLG_UI {
class CDlgUserInfo;
}

namespace COM_CONTROL {

class CPopUpUserinfo : public CPopUpWnd
{
    Q_OBJECT
public:
    explicit CPopUpUserinfo(QWidget *parent = nullptr);

    // Makes the window and its embedded card; the popup takes the card's
    // client size plus its left border and caption.
    BOOL CreateWnd(QWidget *owner) override;
    // Null before CreateWnd.
    DLG_UI::CDlgUserInfo *GetCard() const { return m_pCard; }
    // The user the card shows (compared only); null before any.
    const TreeCtrlItem *GetCurrentUser() const;

private:
    DLG_UI::CDlgUserInfo *m_pCard = nullptr; // a child: goes with the popup
};

} // namespace COM_CONTROL
