// The guest program's only window: a visitor without an account types a name
// and asks for a member of staff over the window's own connection (verified
// like the owner's), waits with a moving line, and once taken chats in an
// ordinary chat window while this one stays hidden. It dispatches what its
// connection receives in a reduced form of the owner's dispatch.
#pragma once

#include "controls/QevDialog.h"
#include "core/PanelHost.h"
#include "protocol/XmlRequestSink.h"
#include "shell/GuestArrivals.h"
#include "shell/UserArrivals.h"
#include "transport/TcpSocketEx.h"

class CXmlWork;
class QFrame;
class QLabel;
class QPushButton;
namespace COM_CONTROL {
class CVEdit;
}

namespace DLG_UI {

// The records of its connection reach it through the receivers' owner
// interfaces, as the owner window's reach that one; of the USER records a
// guest session acts only on the user list.
class CDlgGuestLogin : public CQevDialog, public IGuestWindow, public IGuestArrivalsOwner, public IUserArrivalsOwner
{
    Q_OBJECT
public:
    static constexpr UINT kTemplateId = 168;
    static constexpr UINT_PTR kTimerWait = 1;     // the waiting line's next step
    static constexpr UINT_PTR kTimerOpenChat = 2; // once: the room's chat opens
    static constexpr int kNameEditId = 245;
    static constexpr int kConnectId = 1062;
    static constexpr int kCloseId = 1063;
    static constexpr int kStatusId = 1064;
    // The waiting line's indent steps: 0 to this many, then from 1 again.
    static constexpr int kMaxWaitSteps = 30;

    CDlgGuestLogin();
    ~CDlgGuestLogin() override;

    // Frame, controls and texts; opens the connection. Runs before the first show.
    BOOL OnInitDialog() override;
    // Asks for staff under the typed name (an empty one too).
    void OnConnect();
    // Ends the window, and so the guest program.
    void OnCloseButton();
    // Shows the window and returns the result it ended with. Hiding it for the
    // chat does not end it: only the close button or the chat's closing does.
    int Run();

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;

    // IGuestWindow: the room the server placed the visitor in, with its staff member.
    void SetRoomInfo(const QString &roomKey, const QString &userKey, const QString &userName) override;
    void EndDialog(int result) override;

    // IGuestArrivalsOwner: the visitor's key came (the window waits), the
    // visitor was let in (the organisation's list is asked for).
    void OnGuestAdd(const CGuestAdd &added) override;
    void OnGuestList(const CGuestList &) override {}
    void OnGuestRoomGuest(const CGuestRoomGuest &room) override;
    // IUserArrivalsOwner: a page of that list; the room's chat opens after it.
    void OnUserListPage(const CUserListPage &page) override;
    void OnLoginAnswer(const CLoginAnswer &) override {}
    void OnLoginReq(const CLoginReq &) override {}
    void OnReLoginAnswer(const CReLogin &) override {}
    void OnUserStatus(const CUserStatus &) override {}
    void OnLogOnOff(const CUserLogOnOff &) override {}
    void OnPassword(const CUserPassword &) override {}
    void OnWebAutoLogin(const CUserWebAutoLogin &) override {}
    void OnClose(const CUserClose &) override {}

    // The waiting line for an indent step: two blanks a step before the text.
    static QString WaitText(int step);
    // The step the line shows next; one value for the whole program.
    static int &WaitStep();
    // The waiting line for a step as the status line shows it: whole.
    QString FittingWaitText(int step) const;

    COM_CONTROL::CVEdit *NameEdit() const { return m_pName; }
    QPushButton *ConnectButton() const { return m_pConnect; }
    QPushButton *CloseButton() const { return m_pClose; }
    QLabel *StatusLine() const { return m_pStatus; }
    QString GetRoomKey() const { return m_strRoomKey; }
    QString GetStaffKey() const { return m_strUserKey; }
    QString GetStaffName() const { return m_strUserName; }

private:
    void OpenConnection();
    void DeleteConnection();
    // The connection can carry the request: the visitor may ask.
    void OnConnectionReady();
    // A connection that failed, closed or was refused: told on the status line.
    void OnConnectionLost();
    LRESULT OnCertVerify(COM_SOCKET::SSLCERTINFO *pInfo);
    LRESULT OnSockRev();
    // Parses one received document, this window acting on its records.
    void HandleReceivedText(CXmlWork &xml, const QString &text, QByteArrayView utf8);
    void OpenRoomChat();
    int SendXml(const QString &xml);

    COM_CONTROL::CVEdit *m_pName = nullptr;
    QFrame *m_pInputFrame = nullptr;
    QPushButton *m_pConnect = nullptr;
    QPushButton *m_pClose = nullptr;
    QLabel *m_pStatus = nullptr;
    QString m_strRoomKey;
    QString m_strUserKey;  // the staff member's
    QString m_strUserName; // the staff member's
    COM_SOCKET::CTrustedCertList m_trusted;
    CXmlRequestSink m_requestSink;
    int m_bSsl = 0;
    bool m_bAsked = false; // GUESTADD went out
};

} // namespace DLG_UI
