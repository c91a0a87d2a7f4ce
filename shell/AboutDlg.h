// The about box: the program's name line with its version, a second fixed
// line and the OK button, in the client's skinned frame, centred over its owner.
#pragma once

#include "controls/BmpButton.h"
#include "controls/QevDialog.h"

class QLabel;

namespace DLG_UI {

class CAboutDlg : public CQevDialog
{
    Q_OBJECT
public:
    // Template controls, as the system numbers them.
    enum { IDC_OK = 1, IDC_VERSION = 33160, IDC_SECOND_LINE = 33161 };

    explicit CAboutDlg(QWidget *parent = nullptr);

    BOOL OnInitDialog() override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    QLabel *VersionLine() const { return m_pVersion; }
    QLabel *SecondLine() const { return m_pSecond; }
    COM_CONTROL::CBmpButton &OkButton() { return m_btnOk; }

protected:
    void OnPaint(QPainter &dc) override;

private:
    QLabel *MakeLine(int id, const QString &text, const QRect &rect);
    void CentreOverOwner();

    QLabel *m_pVersion = nullptr;
    QLabel *m_pSecond = nullptr;
    COM_CONTROL::CBmpButton m_btnOk;
};

} // namespace DLG_UI
