// The memo records of the ALARM section handed on as the program's receiver
// hands them: a memo to the reply host's read window (shown), a sent memo's
// confirmation to its write window, which is closed. The rest is dropped.
#pragma once

#include "core/MainData.h"
#include "protocol/AlarmRecords.h"
#include "protocol/Arrivals.h"

#include <utility>

namespace kctest {

class MemoArrivals : public IAlarmArrivals
{
public:
    MemoArrivals() : m_pPrevious(std::exchange(Arrivals().pAlarm, this)) {}
    ~MemoArrivals() override { Arrivals().pAlarm = m_pPrevious; }
    MemoArrivals(const MemoArrivals &) = delete;
    MemoArrivals &operator=(const MemoArrivals &) = delete;

    void OnMemo(const CMemo &memo) override
    {
        if (IReplyHost *host = GetReplyHost())
            host->OpenMemoRead(memo.memo, 1);
    }
    void OnMemoSendResult(const CMemoSendResult &result) override
    {
        QList<IMemoWriteWindow *> &windows = g_MainData.m_arrMemoWriteWnds;
        for (qsizetype i = 0; result.sent && i < windows.size(); ++i) {
            if (windows.at(i)->GetClientKey() == result.clientKey) {
                windows.takeAt(i)->DestroyWindow();
                break;
            }
        }
    }
    void OnLiveAnswer(const CLiveAnswer &) override {}
    void OnNotices(const CAlarmNotices &) override {}
    void OnTimecards(const CTimecards &) override {}
    void OnSipCall(const CSipCall &) override {}
    void OnSipAnswer(const CSipAnswer &) override {}
    void OnRunResource(const CRunResource &) override {}
    void OnCompanyGroup(const CCompanyGroup &) override {}
    void OnCompanyUser(const CCompanyUser &) override {}

private:
    IAlarmArrivals *m_pPrevious;
};

} // namespace kctest
