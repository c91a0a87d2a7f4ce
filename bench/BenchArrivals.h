// A receiver of the USER section's records for the benches: it keeps whether
// the last user list page completed the list, and drops the rest, as the
// program's receiver does for what its owner window does not act on.
#pragma once

#include "protocol/Arrivals.h"
#include "protocol/UserRecords.h"

class CBenchUserArrivals final : public IUserArrivals
{
public:
    CBenchUserArrivals() { Arrivals().pUser = this; }
    ~CBenchUserArrivals() override
    {
        if (Arrivals().pUser == this)
            Arrivals().pUser = nullptr;
    }
    CBenchUserArrivals(const CBenchUserArrivals &) = delete;
    CBenchUserArrivals &operator=(const CBenchUserArrivals &) = delete;

    void OnLoginAnswer(const CLoginAnswer &) override {}
    void OnLoginReq(const CLoginReq &) override {}
    void OnReLogin(const CReLogin &) override {}
    void OnUserListPage(const CUserListPage &page) override { m_bLastPage = page.lastPage; }
    void OnUserStatus(const CUserStatus &) override {}
    void OnLogOnOff(const CUserLogOnOff &) override {}
    void OnPassword(const CUserPassword &) override {}
    void OnWebAutoLogin(const CUserWebAutoLogin &) override {}
    void OnClose(const CUserClose &) override {}

    // Whether the last page parsed completed its list.
    int LastPage() const { return m_bLastPage ? 1 : 0; }

private:
    bool m_bLastPage = false;
};
