// An owner window for the USER, ALARM and GUEST receivers that notes what it
// is handed: the members called in order, the last record of each kind, and
// what a check of the test's said at each call (the receiver's own changes are
// applied before its owner acts).
#pragma once

#include "shell/AlarmArrivals.h"
#include "shell/GuestArrivals.h"
#include "shell/UserArrivals.h"

#include <QStringList>

#include <functional>

namespace kctest {

class CRecordingOwner final : public IUserArrivalsOwner, public IAlarmArrivalsOwner, public IGuestArrivalsOwner
{
public:
    void OnLoginAnswer(const CLoginAnswer &answer) override { Note("LOGIN", m_loginAnswer, answer); }
    void OnLoginReq(const CLoginReq &inquiry) override { Note("LOGINREQ", m_loginReq, inquiry); }
    void OnReLoginAnswer(const CReLogin &answer) override { Note("RELOGIN", m_reLogin, answer); }
    void OnUserListPage(const CUserListPage &page) override { Note("PAGE", m_page, page); }
    void OnUserStatus(const CUserStatus &status) override { Note("STATUS", m_status, status); }
    void OnLogOnOff(const CUserLogOnOff &change) override { Note("LOGONOFF", m_logOnOff, change); }
    void OnPassword(const CUserPassword &answer) override { Note("PASSWORD", m_password, answer); }
    void OnWebAutoLogin(const CUserWebAutoLogin &key) override { Note("WEBAUTOLOGIN", m_webKey, key); }
    void OnClose(const CUserClose &close) override { Note("CLOSE", m_close, close); }
    void OnNotices(const CAlarmNotices &notices) override { Note("DOC", m_notices, notices); }
    void OnSipCall(const CSipCall &call) override { Note("SIP", m_call, call); }
    void OnSipAnswer(const CSipAnswer &answer) override { Note("SIPANSWER", m_answer, answer); }
    void OnRunResource(const CRunResource &run) override { Note("RUNRESOURCE", m_run, run); }
    void OnGuestList(const CGuestList &list) override { Note("GUESTLIST", m_guests, list); }

    QStringList m_calls;           // the members called, by the record's element, in order
    std::function<bool()> m_check; // asked at every call, when set
    QList<bool> m_checks;          // its answers, one a call
    CLoginAnswer m_loginAnswer;
    CLoginReq m_loginReq;
    CReLogin m_reLogin;
    CUserListPage m_page;
    CUserStatus m_status;
    CUserLogOnOff m_logOnOff;
    CUserPassword m_password;
    CUserWebAutoLogin m_webKey;
    CUserClose m_close;
    CAlarmNotices m_notices;
    CSipCall m_call;
    CSipAnswer m_answer;
    CRunResource m_run;
    CGuestList m_guests;

private:
    template <class Record>
    void Note(const char *element, Record &kept, const Record &record)
    {
        m_calls.append(QLatin1String(element));
        if (m_check)
            m_checks.append(m_check());
        kept = record;
    }
};

} // namespace kctest
