// The list of visitors waiting in guest mode, stuck to the owner window's left
// edge: refreshed by its button, hidden by the other; a double click takes the
// visitor, whom the server then places in a room with this user.
#pragma once

#include "platform/WinTypes.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class CQuillonDlg;
namespace COM_CONTROL {
class CBmpButton;
class CGuestUserList;
class CStaticEx;
} // namespace COM_CONTROL

namespace DLG_UI {

// One waiting visitor as a list entry holds it.
struct GUESTLISTITEM
{
    QString strName;
    QString strKey;
};

class CDlgGusetList : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTemplateId = 154;
    static constexpr int kRefreshId = 33143;
    static constexpr int kCloseId = 33172;
    static constexpr int kTitleId = 33147;
    static constexpr int kListId = 1046;
    // How far below the owner's top edge the window sits.
    static constexpr int kOwnerDrop = 100;

    explicit CDlgGusetList(CQuillonDlg *pOwner);

    // Buttons, title and place beside the owner.
    BOOL OnInitDialog();
    // Refills the list from "name|key" texts (no "|": no name, the whole text the key).
    void SetGuestList(const QStringList &guests);
    // Beside the owner's rectangle (its current one when none), kOwnerDrop
    // pixels below its top: left of it, or right of it when only that side of
    // the screen has room.
    void FollowOwner(const QRect *ownerRect = nullptr);

    // Asks the server for the list again.
    void OnRefresh();
    // Hides the window; the next list shows it again.
    void OnCloseButton();
    // Takes the current entry's visitor and asks for the list again; nothing
    // without a current entry.
    void OnTakeGuest();

    const std::vector<GUESTLISTITEM> &Guests() const { return m_arrGuests; }
    COM_CONTROL::CGuestUserList *List() const { return m_pList; }
    COM_CONTROL::CBmpButton *RefreshButton() const { return m_pRefresh; }
    COM_CONTROL::CBmpButton *CloseButton() const { return m_pClose; }
    COM_CONTROL::CStaticEx *Title() const { return m_pTitle; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    COM_CONTROL::CBmpButton *MakeButton(int id, const QRect &place, const QString &caption);

    CQuillonDlg *m_pOwner;
    COM_CONTROL::CBmpButton *m_pRefresh = nullptr;
    COM_CONTROL::CBmpButton *m_pClose = nullptr;
    COM_CONTROL::CStaticEx *m_pTitle = nullptr;
    COM_CONTROL::CGuestUserList *m_pList = nullptr;
    std::vector<GUESTLISTITEM> m_arrGuests; // one per list row, in order
    int m_nCurrent = -1;                    // row last pressed since the list was filled
};

} // namespace DLG_UI
