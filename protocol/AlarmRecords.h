// The records of the ALARM section's call signalling, and the receiver they
// are handed to, one member per record.
#pragma once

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

class IAlarmArrivals
{
public:
    virtual ~IAlarmArrivals() = default;

    virtual void OnSipCall(const CSipCall &call) = 0;
    virtual void OnSipAnswer(const CSipAnswer &answer) = 0;
};
