// The window of one voice or video call between two users: it drives the
// softphone, agrees on the call with the peer's client over the ALARM SIP
// requests, rings, counts the call time and offers answer and hang-up.
#pragma once

#include "controls/BmpButton.h"
#include "core/CallWindowHost.h"
#include "platform/Message.h"
#include "platform/SoftPhone.h"

#include <QDialog>

#include <memory>

namespace DLG_UI {

class CDlgSipStart : public QDialog, public platform::MessageTarget, public ICallWindow
{
    Q_OBJECT
public:
    enum { IDD = 177, IDC_ANSWER = 33146, IDC_HANGUP = 33177 };
    // Timer ids.
    enum : UINT_PTR {
        TIMER_RING_OUT = 100,
        TIMER_RING_IN = 200,
        TIMER_RELEASE = 2000,
        TIMER_CLOCK = 3000,
        TIMER_NO_ANSWER = 4000,
    };

    explicit CDlgSipStart(QWidget *parent = nullptr);
    ~CDlgSipStart() override;

    // Set-up after the creator filled the members: softphone, title, buttons,
    // rings. FALSE when no softphone can be made (nothing was sent).
    BOOL OnInitDialog();

    // ICallWindow
    QString GetSipKey() const override { return m_strSipKey; }
    void SetSipKey(const QString &sipKey) override { m_strSipKey = sipKey; }
    QString GetFromKey() const override { return m_strFromKey; }
    QString GetToKey() const override { return m_strToKey; }
    int GetRole() const override { return m_nRole; }
    void StartCall() override;
    void CloseCall() override;

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;

    void OnAnswer();
    void OnHangUp();
    // The title line as painted: peer name and the state's language text.
    QString TitleText() const;
    // "( m : ss )" of the call time; empty before the clock runs.
    QString ClockText() const;

    int m_nCallSeconds = 0;
    QString m_strRingOut;
    QString m_strRingIn;
    int m_bSent = 0;
    int m_bConnected = 0;
    std::unique_ptr<platform::ISoftPhone> m_pPhone;
    QString m_strSipKey;
    int m_nRole = kCallRoleCaller;
    int m_bVideo = 0;
    QString m_strFromKey;
    QString m_strToKey;
    COM_CONTROL::CBmpButton m_btnAnswer;
    COM_CONTROL::CBmpButton m_btnHangUp;
    bool m_bRinging = false; // a ring was started and not stopped since

    // Esc and the caption's close button.
    void reject() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void OnPhoneAccountState(int kind, int status);
    void OnPhoneCallState(int state);
    void OnPhoneMediaState(int state);
    void Release();
    // Ends the ring or ring-back: its timers and the sound still playing.
    void StopRing();
    void SendAlarm(const QString &xml);
    void ShowSized(int size);
    QString PeerKey() const;
    QImage PeerPicture() const;
};

// Installs the factory that opens call windows for the main panel.
void InstallCallWindowFactory();

} // namespace DLG_UI
