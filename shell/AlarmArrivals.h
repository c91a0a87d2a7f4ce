// The program's receiver of the ALARM section's records: ends the keep-alive
// answer's wait and starts the application of its presence list, queues the
// notices, opens memos, closes the window of a memo sent, applies the time
// cards and the organisation's changes to the registries and the trees, and
// keeps the last call record for the owner window, whose dispatch takes it
// when ParseReceived's result code names it.
#pragma once

#include "protocol/AlarmRecords.h"

class CAlarmArrivals final : public IAlarmArrivals
{
public:
    void OnLiveAnswer(const CLiveAnswer &answer) override;
    void OnNotices(const CAlarmNotices &notices) override;
    void OnTimecards(const CTimecards &timecards) override;
    void OnMemo(const CMemo &memo) override;
    void OnMemoSendResult(const CMemoSendResult &result) override;
    void OnSipCall(const CSipCall &call) override { m_sipCall = call; }
    void OnSipAnswer(const CSipAnswer &answer) override { m_sipAnswer = answer; }
    void OnCompanyGroup(const CCompanyGroup &change) override;
    void OnCompanyUser(const CCompanyUser &change) override;

    const CSipCall &SipCall() const { return m_sipCall; }
    const CSipAnswer &SipAnswer() const { return m_sipAnswer; }

private:
    CSipCall m_sipCall;
    CSipAnswer m_sipAnswer;
};

// The program's one, which InstallShellArrivals sets.
CAlarmArrivals &AlarmArrivals();
