// The records of the ALARM section's keep-alive answer, notices, time cards,
// call signalling and organisation changes, and the receiver they are handed
// to, one member per record.
#pragma once

#include "core/UserInfo.h"
#include "protocol/ReplyWindows.h"

#include <QList>
#include <QString>
#include <QStringView>

// LIVE: the server's answer to the keep-alive, with what the presence
// applier needs to read its list. A large organisation's list is half a
// megabyte: the record holds the received document itself (its characters
// shared, not copied) and where the list lies in it, so that the applier's
// worker reads the list where it stands. A list that held an escape stands
// only in its unescaped copy, which the record then holds alone. Offsets
// rather than a view: a copy of the record keeps the characters it points
// into, however long it is kept.
struct CLiveAnswer
{
    QString count;            // COUNT: the users its presence list gives
    QString text;             // the document, or the unescaped list alone
    qsizetype statusFrom = 0; // STATUS: where the list starts in text
    qsizetype statusSize = 0; // and its length, 0 without one

    QStringView Status() const { return QStringView(text).sliced(statusFrom, statusSize); }
};

// DOC: the groupware notices of one document, in its order.
struct CAlarmNotices
{
    QList<AlarmmDoc> notices; // KIND, NEW, SENDER, URL and the text of each
};

// MEMOREVDATA and NEWMEMORES: a memo for the memo read window, its body HTML.
struct CMemo
{
    MEMOINFO memo;
};

// MEMOSENDDATARESULT: the server's word on a memo this client sent.
struct CMemoSendResult
{
    QString clientKey; // CLIENTKEY: the sending window's key
    bool sent = false; // RESULT "1"

    bool operator==(const CMemoSendResult &) const = default;
};

// One user's entry of a TIMECARD list.
struct CTimecard
{
    QString userKey;
    int flag1 = 0; // 2 in, 1 out (the out field wins), 0 neither
    int flag2 = 0; // the fourth field set

    bool operator==(const CTimecard &) const = default;
};

// TIMECARD: the time cards of the users, which replace all before.
struct CTimecards
{
    QList<CTimecard> timecards; // up to COUNT entries

    bool operator==(const CTimecards &) const = default;
};

// SIP: another user calls this one.
struct CSipCall
{
    QString sipKey;  // SIPKEY: the call's key
    QString fromKey; // FROM_USERKEY: the caller
    QString toKey;   // TO_USERKEY
    QString video;   // VIDEO: "1" a video call

    bool operator==(const CSipCall &) const = default;
};

// SIPRES, SIPRESULT, SIPHANGUP and SIPCLOSE: news of a call under way.
struct CSipAnswer
{
    int code = 0;    // which of the four: its result code
    QString sipKey;  // SIPKEY: the call's key (the one SIPRES gives the caller)
    QString fromKey; // FROM_USERKEY
    QString toKey;   // TO_USERKEY
    int result = 0;  // RESULT: of the last three; 1 in SIPRESULT the callee is ready

    bool operator==(const CSipAnswer &) const = default;
};

// RUNRESOURCE: the server asks for the resource tool to start now.
struct CRunResource
{
    bool operator==(const CRunResource &) const = default;
};

// COMPANYGROUP: a department added (ADD), changed (MOD) or removed (DEL).
struct CCompanyGroup
{
    QString mode;      // MODE
    QString key;       // KEY
    QString parentKey; // PKEY
    QString name;      // NAME
    QString header;    // HEADER

    bool operator==(const CCompanyGroup &) const = default;
};

// COMPANYUSER: a user added (ADD), changed (MOD) or removed (DEL). An added
// user's record is whole; a changed one carries the fields a change names
// (its mobile number from MOBILE rather than MOBILEPHONE).
struct CCompanyUser
{
    QString mode;      // MODE
    USERINFO user;     // KEY, PKEY, NAME ... as the mode reads them
    QString loginType; // LOGINTYPE of an added user: the devices signed in
};

class IAlarmArrivals
{
public:
    virtual ~IAlarmArrivals() = default;

    virtual void OnLiveAnswer(const CLiveAnswer &answer) = 0;
    virtual void OnNotices(const CAlarmNotices &notices) = 0;
    virtual void OnTimecards(const CTimecards &timecards) = 0;
    virtual void OnMemo(const CMemo &memo) = 0;
    virtual void OnMemoSendResult(const CMemoSendResult &result) = 0;
    virtual void OnSipCall(const CSipCall &call) = 0;
    virtual void OnSipAnswer(const CSipAnswer &answer) = 0;
    virtual void OnRunResource(const CRunResource &run) = 0;
    virtual void OnCompanyGroup(const CCompanyGroup &change) = 0;
    virtual void OnCompanyUser(const CCompanyUser &change) = 0;
};
