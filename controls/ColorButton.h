// The colour picker's push button: shows the current colour and opens the
// colour popup under itself; tells its parent what happens there with the
// UWM_COLOR_* messages (wParam the colour, lParam its control id).
#pragma once

#include "controls/ColourPopup.h"

#include <QAbstractButton>
#include <QPointer>

namespace COM_CONTROL {

class CColorButton : public QAbstractButton, public platform::MessageTarget
{
    Q_OBJECT
public:
    explicit CColorButton(QWidget *parent = nullptr, int nID = 0);

    void SetDlgCtrlID(int nID) { m_nID = nID; }
    int GetDlgCtrlID() const { return m_nID; }

    COLORREF GetColour() const { return m_crColour; }
    // Redraws with the colour; CLR_DEFAULT shows the default colour.
    void SetColour(COLORREF crColour);
    COLORREF GetDefaultColour() const { return m_crDefaultColour; }

    // Show the colour under the cursor while the popup is open (off unless set).
    void SetTrackSelection(BOOL bTracking) { m_bTrackSelection = bTracking; }
    BOOL GetTrackSelection() const { return m_bTrackSelection; }

    BOOL IsPopupActive() const { return m_bPopupActive; }
    // The open popup; null when none is open.
    CColourPopup *GetPopup() const { return m_pPopup; }

    // The parts of the face: the swatch (empty when disabled), the down arrow
    // and the etched line between them.
    QRect GetSwatchRect() const;
    QRect GetArrowRect() const;
    int GetSeparatorX() const;

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void OnClicked();
    void NotifyParent(UINT msg, COLORREF crColour);
    QRect GetFaceRect() const;

    int m_nID;
    COLORREF m_crColour;
    COLORREF m_crDefaultColour;
    QString m_strDefaultText;
    QString m_strCustomText;
    BOOL m_bPopupActive = FALSE;
    BOOL m_bTrackSelection = FALSE;
    QPointer<CColourPopup> m_pPopup;
};

} // namespace COM_CONTROL
