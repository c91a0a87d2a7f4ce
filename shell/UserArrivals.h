// The program's receiver of the USER section's records: applies the sign-in
// answer, presence, nicknames and the favourites folders' answers to the
// application data, the server description and the panel, registers the user
// list's nodes, and then hands the answers the owner window acts on to that
// window, as each is read.
#pragma once

#include "protocol/UserRecords.h"

#include "shell/ShellArrivals.h"

// What the owner window does with a USER answer once the receiver has applied
// it: each member is called right after the record's own changes, for a
// document the owner's dispatch parses and not one nested in a new-data notice.
class IUserArrivalsOwner
{
public:
    virtual ~IUserArrivalsOwner() = default;

    virtual void OnLoginAnswer(const CLoginAnswer &answer) = 0;
    virtual void OnLoginReq(const CLoginReq &inquiry) = 0;
    virtual void OnReLoginAnswer(const CReLogin &answer) = 0;
    // Every page's end; only the last one of a list completes it.
    virtual void OnUserListPage(const CUserListPage &page) = 0;
    virtual void OnUserStatus(const CUserStatus &status) = 0;
    virtual void OnLogOnOff(const CUserLogOnOff &change) = 0;
    virtual void OnPassword(const CUserPassword &answer) = 0;
    virtual void OnWebAutoLogin(const CUserWebAutoLogin &key) = 0;
    virtual void OnClose(const CUserClose &close) = 0;
};

class CUserArrivals final : public IUserArrivals
{
public:
    // The window that acts on the records of the document its dispatch
    // parses (see CArrivalsOwnerScope).
    CArrivalsOwner<IUserArrivalsOwner> &Owner() { return m_owner; }

    void OnLoginAnswer(const CLoginAnswer &answer) override;
    void OnLoginReq(const CLoginReq &inquiry) override;
    void OnReLogin(const CReLogin &answer) override;
    void OnUserListStart(const CUserListStart &start) override;
    void OnGroupNode(std::unique_ptr<TreeCtrlItem> node) override;
    void OnUserNode(std::unique_ptr<TreeCtrlItem> node) override;
    void OnUserListPage(const CUserListPage &page) override;
    void OnUserStatus(const CUserStatus &status) override;
    void OnLogOnOff(const CUserLogOnOff &change) override;
    void OnPassword(const CUserPassword &answer) override;
    void OnWebAutoLogin(const CUserWebAutoLogin &key) override;
    void OnClose(const CUserClose &close) override;
    void OnNickname(const CUserNickname &nickname) override;
    void OnFolderCreate(const CFolderCreate &folder) override;
    void OnUserAdd(const CUserAdd &added) override;
    void OnPushAlways(const CUserPushAlways &answer) override;
    void OnAlertRoom(const CAlertRoom &alert) override;

private:
    CArrivalsOwner<IUserArrivalsOwner> m_owner;
};

// The program's one, which InstallShellArrivals sets.
CUserArrivals &UserArrivals();
