// The frame the shell's small modal boxes share: the skinned caption with only
// the close button, a white client area with a grey outline, the big OK button
// picture, and the OK button and Enter both leading to OnOK.
#pragma once

#include "controls/BmpButton.h"
#include "controls/QevDialog.h"

namespace DLG_UI {

class CSmallBoxDlg : public CQevDialog
{
    Q_OBJECT
public:
    CSmallBoxDlg(UINT templateId, int okId, QWidget *parent = nullptr);

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // The OK button and Enter.
    virtual void OnOK() = 0;
    COM_CONTROL::CBmpButton &OkButton() { return m_btnOk; }

protected:
    // Caption, border and the fixed size around a client area of that size.
    void SetUpFrame(const QSize &client, const QString &title);
    // The OK button with the big button pictures, at rect.
    void SetUpOkButton(const QRect &rect, const QString &caption);
    void OnPaint(QPainter &dc) override;
    void keyPressEvent(QKeyEvent *event) override;

    COM_CONTROL::CBmpButton m_btnOk;

private:
    int m_nOkId;
};

} // namespace DLG_UI
