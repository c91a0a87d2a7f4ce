// Receivers of the USER, ALARM, FILE and GUEST sections' records that note every
// record handed to them, and a guard that makes them the run's receivers.
#pragma once

#include "core/TreeCtrlItem.h"
#include "protocol/AlarmRecords.h"
#include "protocol/Arrivals.h"
#include "protocol/FileRecords.h"
#include "protocol/GuestRecords.h"
#include "protocol/UserRecords.h"

#include <QList>

#include <ostream>
#include <vector>

namespace kctest {

// Stands in for the application's receivers, so a test can parse a document and then read what the
// parser handed over. The four fakes append records to public containers in the order they arrive;
// most are copied into a QList, while list nodes and file records are moved into a std::vector.
// ArrivalFakes owns one fake of each kind and points the shared Arrivals() at them from its
// constructor to its destructor. A parse made in that time therefore fills them. The CHAT receiver
// is left as it is, so a test that needs chat records sets pChat itself.
class FakeUserArrivals : public IUserArrivals
{
public:
    void OnLoginAnswer(const CLoginAnswer &answer) override { m_logins.append(answer); }
    void OnLoginReq(const CLoginReq &inquiry) override { m_loginReqs.append(inquiry); }
    void OnReLogin(const CReLogin &answer) override { m_reLogins.append(answer); }
    void OnUserListStart(const CUserListStart &start) override { m_starts.append(start); }
    // Takes ownership of the node. The nodes sit in a std::vector because a unique_ptr cannot be
    // copied, while QList shares its storage and copies elements when a shared list is changed.
    void OnGroupNode(std::unique_ptr<TreeCtrlItem> node) override { m_groupNodes.push_back(std::move(node)); }
    void OnUserNode(std::unique_ptr<TreeCtrlItem> node) override { m_userNodes.push_back(std::move(node)); }
    void OnUserListPage(const CUserListPage &page) override { m_pages.append(page); }
    void OnUserStatus(const CUserStatus &status) override { m_statuses.append(status); }
    void OnLogOnOff(const CUserLogOnOff &change) override { m_logOnOffs.append(change); }
    void OnPassword(const CUserPassword &answer) override { m_passwords.append(answer); }
    void OnWebAutoLogin(const CUserWebAutoLogin &key) override { m_webKeys.append(key); }
    void OnClose(const CUserClose &close) override { m_closes.append(close); }
    void OnNickname(const CUserNickname &nickname) override { m_nicknames.append(nickname); }
    void OnFolderCreate(const CFolderCreate &folder) override { m_folders.append(folder); }
    void OnUserAdd(const CUserAdd &added) override { m_adds.append(added); }
    void OnPushAlways(const CUserPushAlways &answer) override { m_pushAlways.append(answer); }
    void OnAlertRoom(const CAlertRoom &alert) override { m_alerts.append(alert); }

    // The last node handed on with the key, null when none was.
    const TreeCtrlItem *FindUser(const QString &key) const { return Find(m_userNodes, key); }
    // Departments and users are kept in separate vectors, so when a group and a user have the same
    // key, the caller gets the one of the kind it asked for.
    const TreeCtrlItem *FindGroup(const QString &key) const { return Find(m_groupNodes, key); }

    // Counts records, not list contents: m_starts, m_groupNodes and m_userNodes are left out of
    // the sum. A user list page that hands on fifty nodes and one page record adds 1 here, not 51.
    qsizetype Count() const
    {
        return m_logins.size() + m_loginReqs.size() + m_reLogins.size() + m_pages.size() + m_statuses.size()
               + m_logOnOffs.size() + m_passwords.size() + m_webKeys.size() + m_closes.size() + m_nicknames.size()
               + m_folders.size() + m_adds.size() + m_pushAlways.size() + m_alerts.size();
    }

    QList<CLoginAnswer> m_logins;
    QList<CLoginReq> m_loginReqs;
    QList<CReLogin> m_reLogins;
    QList<CUserListStart> m_starts;
    std::vector<std::unique_ptr<TreeCtrlItem>> m_groupNodes;
    std::vector<std::unique_ptr<TreeCtrlItem>> m_userNodes;
    QList<CUserListPage> m_pages;
    QList<CUserStatus> m_statuses;
    QList<CUserLogOnOff> m_logOnOffs;
    QList<CUserPassword> m_passwords;
    QList<CUserWebAutoLogin> m_webKeys;
    QList<CUserClose> m_closes;
    QList<CUserNickname> m_nicknames;
    QList<CFolderCreate> m_folders;
    QList<CUserAdd> m_adds;
    QList<CUserPushAlways> m_pushAlways;
    QList<CAlertRoom> m_alerts;

private:
    // Walks from the newest node back, so with the keys a, b, a the search for a gives the third
    // node. The vector keeps ownership; the pointer stays good while later nodes are added,
    // because growing the vector moves the unique_ptrs and not the nodes they hold.
    static const TreeCtrlItem *Find(const std::vector<std::unique_ptr<TreeCtrlItem>> &nodes, const QString &key)
    {
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
            if ((*it)->m_UserInfo.m_strKey == key)
                return it->get();
        }
        return nullptr;
    }
};

class FakeAlarmArrivals : public IAlarmArrivals
{
public:
    void OnLiveAnswer(const CLiveAnswer &answer) override { m_lives.append(answer); }
    void OnNotices(const CAlarmNotices &notices) override { m_notices.append(notices); }
    void OnTimecards(const CTimecards &timecards) override { m_timecards.append(timecards); }
    // Stores the MEMOINFO inside the record rather than the record itself, so a test reads a
    // memo's fields straight from m_memos, as in m_memos.last().m_strMemo.
    void OnMemo(const CMemo &memo) override { m_memos.append(memo.memo); }
    void OnMemoSendResult(const CMemoSendResult &result) override { m_memoResults.append(result); }
    void OnSipCall(const CSipCall &call) override { m_calls.append(call); }
    void OnSipAnswer(const CSipAnswer &answer) override { m_answers.append(answer); }
    void OnRunResource(const CRunResource &run) override { m_runs.append(run); }
    void OnCompanyGroup(const CCompanyGroup &change) override { m_groups.append(change); }
    void OnCompanyUser(const CCompanyUser &change) override { m_users.append(change); }

    QList<CLiveAnswer> m_lives;
    QList<CAlarmNotices> m_notices;
    QList<CTimecards> m_timecards;
    QList<MEMOINFO> m_memos;
    QList<CMemoSendResult> m_memoResults;
    QList<CSipCall> m_calls;
    QList<CSipAnswer> m_answers;
    QList<CRunResource> m_runs;
    QList<CCompanyGroup> m_groups;
    QList<CCompanyUser> m_users;
};

class FakeFileArrivals : public IFileArrivals
{
public:
    // The record comes as an rvalue and is moved into the vector, so from here on the fake owns it
    // and the caller must not count on its contents.
    void OnFileRes(CFileRes &&res) override { m_res.push_back(std::move(res)); }
    void OnFileOffer(CFileOffer &&offer) override { m_offers.push_back(std::move(offer)); }
    void OnFileFinish(const CFileFinish &finish) override { m_finishes.append(finish); }
    void OnFileWant(const CFileWant &want) override { m_wants.append(want); }
    void OnFileSave(const CFileSave &save) override { m_saves.append(save); }

    std::vector<CFileRes> m_res;
    std::vector<CFileOffer> m_offers;
    QList<CFileFinish> m_finishes;
    QList<CFileWant> m_wants;
    QList<CFileSave> m_saves;
};

class FakeGuestArrivals : public IGuestArrivals
{
public:
    void OnGuestAdd(const CGuestAdd &added) override { m_adds.append(added); }
    void OnGuestList(const CGuestList &list) override { m_lists.append(list); }
    void OnGuestRoomMember(const CGuestRoomMember &answer) override { m_members.append(answer); }
    void OnGuestRoomGuest(const CGuestRoomGuest &room) override { m_guests.append(room); }

    QList<CGuestAdd> m_adds;
    QList<CGuestList> m_lists;
    QList<CGuestRoomMember> m_members;
    QList<CGuestRoomGuest> m_guests;
};

// The fakes are the run's receivers of their sections while this lives; the
// ones in force before come back after it.
class ArrivalFakes
{
public:
    // The copy of Arrivals() is made in the initialiser list, before the body changes the
    // pointers; taken later, it would hold the fakes themselves and the destructor would have
    // nothing to go back to.
    ArrivalFakes() : m_previous(Arrivals())
    {
        Arrivals().pUser = &user;
        Arrivals().pAlarm = &alarm;
        Arrivals().pFile = &file;
        Arrivals().pGuest = &guest;
    }
    // Puts back four pointers one by one instead of the whole struct, so a pChat set meanwhile
    // stays in force. Guards have to end in the reverse order of their creation: if the older of
    // two ended first, the younger would then put back pointers to fakes that are gone.
    ~ArrivalFakes()
    {
        Arrivals().pUser = m_previous.pUser;
        Arrivals().pAlarm = m_previous.pAlarm;
        Arrivals().pFile = m_previous.pFile;
        Arrivals().pGuest = m_previous.pGuest;
    }
    // Arrivals() holds the addresses of this object's members, so the guard must stay where it was
    // built. Deleting the copy operations also leaves it without move operations; to pass one on,
    // hold it through a pointer.
    ArrivalFakes(const ArrivalFakes &) = delete;
    ArrivalFakes &operator=(const ArrivalFakes &) = delete;

    FakeUserArrivals user;
    FakeAlarmArrivals alarm;
    FakeFileArrivals file;
    FakeGuestArrivals guest;

private:
    CArrivals m_previous;
};

} // namespace kctest

// Readable failures of the records the tests compare.
inline std::ostream &operator<<(std::ostream &os, const CUserStatus &r)
{
    // A status of 1 for user u1 with login type 2 prints as {u1,1,2}. The operators stand outside
    // kctest, beside the global record types, so that gtest finds them by argument lookup when it
    // prints a failed comparison.
    return os << "{" << r.userKey.toStdString() << "," << r.status << "," << r.loginType.toStdString() << "}";
}
inline std::ostream &operator<<(std::ostream &os, const CUserLogOnOff &r)
{
    return os << "{" << r.userKey.toStdString() << "," << r.login << "," << r.loginType.toStdString() << "}";
}
inline std::ostream &operator<<(std::ostream &os, const CSipAnswer &r)
{
    return os << "{" << r.code << "," << r.sipKey.toStdString() << "," << r.fromKey.toStdString() << ","
              << r.toKey.toStdString() << "," << r.result << "}";
}
inline std::ostream &operator<<(std::ostream &os, const CSipCall &r)
{
    return os << "{" << r.sipKey.toStdString() << "," << r.fromKey.toStdString() << "," << r.toKey.toStdString() << ","
              << r.video.toStdString() << "}";
}
