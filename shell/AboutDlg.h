// The about box: the program's name line with its version, a second fixed
// line and the OK button, in the client's skinned frame, centred over its owner.
#pragma once

#include "shell/SmallBoxDlg.h"

class QLabel;

namespace DLG_UI {

class CAboutDlg : public CSmallBoxDlg
{
    Q_OBJECT
public:
    // Template controls, as the system numbers them.
    enum { IDC_OK = 1, IDC_VERSION = 33160, IDC_SECOND_LINE = 33161 };

    explicit CAboutDlg(QWidget *parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override { accept(); }

    QLabel *VersionLine() const { return m_pVersion; }
    QLabel *SecondLine() const { return m_pSecond; }

private:
    QLabel *MakeLine(int id, const QString &text, const QRect &rect);
    void CentreOverOwner();

    QLabel *m_pVersion = nullptr;
    QLabel *m_pSecond = nullptr;
};

} // namespace DLG_UI
