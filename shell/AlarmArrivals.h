// The program's receiver of the ALARM section's records: ends the keep-alive
// answer's wait and starts the application of its presence list, queues the
// notices, opens memos, closes the window of a memo sent, applies the time
// cards and the organisation's changes to the registries and the trees, and
// hands the notices, the calls and the resource tool's start to the owner
// window, as each is read.
#pragma once

#include "protocol/AlarmRecords.h"

#include "shell/ShellArrivals.h"

// What the owner window does with an ALARM record once the receiver has
// applied it: each member is called right after the record's own changes, for
// a document the owner's dispatch parses and not one nested in a new-data notice.
class IAlarmArrivalsOwner
{
public:
    virtual ~IAlarmArrivalsOwner() = default;

    // The notices are queued already.
    virtual void OnNotices(const CAlarmNotices &notices) = 0;
    virtual void OnSipCall(const CSipCall &call) = 0;
    virtual void OnSipAnswer(const CSipAnswer &answer) = 0;
    virtual void OnRunResource(const CRunResource &run) = 0;
};

class CAlarmArrivals final : public IAlarmArrivals
{
public:
    // The window that acts on the records of the document its dispatch
    // parses (see CArrivalsOwnerScope).
    CArrivalsOwner<IAlarmArrivalsOwner> &Owner() { return m_owner; }

    void OnLiveAnswer(const CLiveAnswer &answer) override;
    void OnNotices(const CAlarmNotices &notices) override;
    void OnTimecards(const CTimecards &timecards) override;
    void OnMemo(const CMemo &memo) override;
    void OnMemoSendResult(const CMemoSendResult &result) override;
    void OnSipCall(const CSipCall &call) override;
    void OnSipAnswer(const CSipAnswer &answer) override;
    void OnRunResource(const CRunResource &run) override;
    void OnCompanyGroup(const CCompanyGroup &change) override;
    void OnCompanyUser(const CCompanyUser &change) override;

private:
    CArrivalsOwner<IAlarmArrivalsOwner> m_owner;
};

// The program's one, which InstallShellArrivals sets.
CAlarmArrivals &AlarmArrivals();
