// The records of the ALARM section's call signalling and organisation
// changes, and the receiver they are handed to, one member per record.
#pragma once

#include "core/UserInfo.h"

#include <QString>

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

    virtual void OnSipCall(const CSipCall &call) = 0;
    virtual void OnSipAnswer(const CSipAnswer &answer) = 0;
    virtual void OnCompanyGroup(const CCompanyGroup &change) = 0;
    virtual void OnCompanyUser(const CCompanyUser &change) = 0;
};
