// The client's modal message box: a skinned dialog with a caption, a centred
// bold message and either one confirm button or yes and no.
#pragma once

#include "controls/BmpButton.h"
#include "controls/QevDialog.h"

class CDlgMessageBox : public DLG_UI::CQevDialog
{
    Q_OBJECT
public:
    // Types the callers pass.
    enum : UINT { MB_OK = 0, MB_YESNO = 4 };
    // The two template controls.
    enum { IDC_FIRST = 33146, IDC_SECOND = 33172 };
    // Result of the second button (no).
    static constexpr int ID_SECOND_RESULT = -1;

    explicit CDlgMessageBox(QWidget *pParent = nullptr);

    BOOL OnInitDialog() override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // The rectangle the message is drawn in (client coordinates).
    QRect MessageRect() const;
    // The message as drawn: wrapped, and trimmed at a word when too long.
    QStringList MessageLines() const;

    QString m_strCaption;
    QString m_strText;
    UINT m_nType = MB_OK;
    COM_CONTROL::CBmpButton m_btnFirst;
    COM_CONTROL::CBmpButton m_btnSecond;

protected:
    void OnPaint(QPainter &dc) override;

private:
    // Grows the box to its message within the screen's free area.
    void FitToText();
    void PrepareButton(COM_CONTROL::CBmpButton &button, const QString &captionKey);
    void PlaceButton(COM_CONTROL::CBmpButton &button, int x);
    QFont MessageFont() const;
};

// Runs the message box modally (parent may be null) and returns 1 for the
// first button or Enter, -1 for the second (no), 2 for Escape or the close
// button. Types other than 0 and 4 show one button, as type 0.
int ShowMessageBox(const QString &text, const QString &caption, UINT type, QWidget *parent);
