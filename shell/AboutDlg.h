// The about box: the program's name line with its file version, a second
// fixed line and the OK button.
#pragma once

#include <QDialog>

class QLabel;

namespace DLG_UI {

class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    // Template controls, as the system numbers them.
    enum { IDC_VERSION = 33160, IDC_SECOND_LINE = 33161 };

    explicit CAboutDlg(QWidget *parent = nullptr);

    QLabel *VersionLine() const { return m_pVersion; }
    QLabel *SecondLine() const { return m_pSecond; }

private:
    QLabel *m_pVersion = nullptr;
    QLabel *m_pSecond = nullptr;
};

} // namespace DLG_UI
