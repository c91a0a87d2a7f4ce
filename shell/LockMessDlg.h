// The small modal unlock window of a locked messenger: the login password,
// checked by the server, or here against the login password when the request
// cannot be sent.
#pragma once

#include "shell/SmallBoxDlg.h"

namespace COM_CONTROL {
class CVEdit;
}
class QLabel;

namespace DLG_UI {

class CLockMessDlg : public CSmallBoxDlg
{
    Q_OBJECT
public:
    // Template controls, as the system numbers them.
    enum { IDC_OK = 33146, IDC_PLACEHOLDER = 33153, IDC_PASSWORD = 33154 };
    // The modal result that unlocks; anything else keeps the lock.
    static constexpr int kUnlocked = 0;

    CLockMessDlg();

    BOOL OnInitDialog() override;
    // The password check (the OK button and Enter).
    void OnOK() override;
    // Ends the run unlocked (the server's confirmation or the offline match).
    void Unlock() { done(kUnlocked); }
    // Whether the run was ended with 0: a loop ended from outside (the
    // program quitting) also answers 0, which must not unlock.
    bool IsUnlocked() const { return m_bEnded && result() == kUnlocked; }
    void done(int result) override;

    COM_CONTROL::CVEdit *PasswordEdit() const { return m_pPassword; }
    QLabel *PasswordLabel() const { return m_pPasswordLabel; }
    QString GetTypedPassword() const { return m_strPassword; }

private:
    QString m_strPassword;
    bool m_bEnded = false;                      // done() was called
    COM_CONTROL::CVEdit *m_pPassword = nullptr; // a child of the client area
    QLabel *m_pPasswordLabel = nullptr;         // names the field; a child of the client area
};

} // namespace DLG_UI
