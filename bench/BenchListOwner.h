// The owner window's part in a user list's arrival, for the benchmarks that
// parse lists: it notes whether the list's last page came, as the owner
// window learns it, and does nothing else.
#pragma once

#include "shell/ShellArrivals.h"
#include "shell/UserArrivals.h"

namespace benchorg {

class CListOwner final : public IUserArrivalsOwner
{
public:
    void OnLoginAnswer(const CLoginAnswer &) override {}
    void OnLoginReq(const CLoginReq &) override {}
    void OnReLoginAnswer(const CReLogin &) override {}
    void OnUserListPage(const CUserListPage &page) override { m_bLastPage = page.lastPage; }
    void OnUserStatus(const CUserStatus &) override {}
    void OnLogOnOff(const CUserLogOnOff &) override {}
    void OnPassword(const CUserPassword &) override {}
    void OnWebAutoLogin(const CUserWebAutoLogin &) override {}
    void OnClose(const CUserClose &) override {}

    bool m_bLastPage = false;
};

} // namespace benchorg
