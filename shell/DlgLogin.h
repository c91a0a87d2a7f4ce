// The login window: server, user id, password and auto login, with the logo and
// a short loading animation; a child of the owner window while nobody is signed in.
#pragma once

#include "platform/Message.h"

#include <QWidget>

namespace COM_CONTROL {
class CBmpButton;
class CVEdit;
} // namespace COM_CONTROL
class QCheckBox;
class QLabel;
class CQuillonDlg;

namespace DLG_UI {

using COM_CONTROL::CVEdit;

class CDlgLogin : public QWidget, public platform::MessageTarget
{
    Q_OBJECT
public:
    static constexpr UINT_PTR kTimerFrame = 100; // next animation frame
    static constexpr UINT_PTR kTimerStop = 1000; // one-shot end of the animation
    static constexpr int kFrameStopped = 1000;   // frame index while stopped
    static constexpr int kFrameCount = 10;
    static constexpr int kEditPoints = 9; // the entries' font size

    explicit CDlgLogin(CQuillonDlg *pOwner);

    // Fills the entries from the settings and, with auto login on, logs in once
    // the saved password is in.
    void OnInitDialog();
    // Takes the entries and fetches the server description on a worker thread,
    // with the loading animation running; the login goes on in
    // OnServerInfoReady once the result is back.
    void OnLogin();
    // The start-up fetch of the configured server's description, off the
    // user-interface thread and with the loading animation; a failure is
    // reported. Nothing when the server is empty or a fetch already runs.
    void FetchServerInfo();
    // True while a description is being fetched (start-up or login).
    bool IsFetching() const { return m_bFetching; }
    void StartLoadingAnimation();
    void StopLoadingAnimation();
    // What the owner does at logout: label text again, password emptied and focused, shown.
    void ResetForLogin();

    int GetFrameIndex() const { return m_nFrame; }
    CVEdit *ServerEdit() const { return m_pServer; }
    CVEdit *IdEdit() const { return m_pId; }
    CVEdit *PasswordEdit() const { return m_pPassword; }
    QCheckBox *AutoLoginCheck() const { return m_pAutoLogin; }
    QLabel *AutoLoginLabel() const { return m_pAutoLoginLabel; }
    COM_CONTROL::CBmpButton *LoginButton() const { return m_pLoginButton; }

    void OnTimer(UINT_PTR id) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using ServerInfoDone = void (CDlgLogin::*)(BOOL);
    CVEdit *MakeEdit(int id, const char *cueKey);
    void Relayout();
    void BeginFetch(ServerInfoDone done);
    void OnServerInfoReady(BOOL fetched);
    // The box for a description that could not be had: a wrong address or a
    // server that cannot be reached.
    void ShowFetchFailure();
    void OnStartUpServerInfo(BOOL fetched);
    // Auto login, once the saved password is in from the keyring.
    void OnSavedPassword();

    CQuillonDlg *m_pOwner;
    CVEdit *m_pServer = nullptr;
    CVEdit *m_pId = nullptr;
    CVEdit *m_pPassword = nullptr;
    QCheckBox *m_pAutoLogin = nullptr;
    QLabel *m_pAutoLoginLabel = nullptr;
    COM_CONTROL::CBmpButton *m_pLoginButton = nullptr;
    int m_nFrame = kFrameStopped;
    bool m_bFetching = false;
    bool m_bStartUpFetch = false;
    bool m_bLoginQueued = false; // a login asked for while the start-up fetch ran
};

} // namespace DLG_UI
