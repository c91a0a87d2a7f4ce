// The program's receiver of the USER section's records: applies the sign-in
// answer, presence, nicknames and the favourites folders' answers to the
// application data, the server description and the panel, registers the user
// list's nodes, and keeps the last record of each kind the owner window acts on:
// the owner's dispatch takes the one that ParseReceived's result code names,
// once the document is parsed.
#pragma once

#include "protocol/UserRecords.h"

class CUserArrivals final : public IUserArrivals
{
public:
    void OnLoginAnswer(const CLoginAnswer &answer) override;
    void OnLoginReq(const CLoginReq &inquiry) override { m_loginReq = inquiry; }
    void OnReLogin(const CReLogin &answer) override;
    void OnUserListStart(const CUserListStart &start) override;
    void OnGroupNode(std::unique_ptr<TreeCtrlItem> node) override;
    void OnUserNode(std::unique_ptr<TreeCtrlItem> node) override;
    void OnUserListPage(const CUserListPage &page) override { m_userListPage = page; }
    void OnUserStatus(const CUserStatus &status) override;
    void OnLogOnOff(const CUserLogOnOff &change) override;
    void OnPassword(const CUserPassword &answer) override { m_password = answer; }
    void OnWebAutoLogin(const CUserWebAutoLogin &key) override { m_webAutoLogin = key; }
    void OnClose(const CUserClose &close) override { m_close = close; }
    void OnNickname(const CUserNickname &nickname) override;
    void OnFolderCreate(const CFolderCreate &folder) override;
    void OnUserAdd(const CUserAdd &added) override;
    void OnPushAlways(const CUserPushAlways &answer) override;
    void OnAlertRoom(const CAlertRoom &alert) override;

    const CLoginAnswer &LoginAnswer() const { return m_loginAnswer; }
    const CLoginReq &LoginReq() const { return m_loginReq; }
    const CReLogin &ReLogin() const { return m_reLogin; }
    const CUserListPage &UserListPage() const { return m_userListPage; }
    const CUserStatus &UserStatus() const { return m_status; }
    const CUserLogOnOff &LogOnOff() const { return m_logOnOff; }
    const CUserPassword &Password() const { return m_password; }
    const CUserWebAutoLogin &WebAutoLogin() const { return m_webAutoLogin; }
    const CUserClose &Close() const { return m_close; }

private:
    CLoginAnswer m_loginAnswer;
    CLoginReq m_loginReq;
    CReLogin m_reLogin;
    CUserListPage m_userListPage;
    CUserStatus m_status;
    CUserLogOnOff m_logOnOff;
    CUserPassword m_password;
    CUserWebAutoLogin m_webAutoLogin;
    CUserClose m_close;
};

// The program's one, which InstallShellArrivals sets.
CUserArrivals &UserArrivals();
