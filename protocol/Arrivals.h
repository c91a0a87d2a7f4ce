// Where the records parsed from received documents go. Each protocol section
// parses its elements into typed records (ChatRecords.h, UserRecords.h, ...)
// and hands them to its own interface, one pure virtual member per record. The
// program implements each interface once above the protocol and sets it at
// start-up; the parsers themselves reach no window and no application data.
// A section without a receiver set parses its records and drops them.
#pragma once

class IChatArrivals;
class IUserArrivals;
class IAlarmArrivals;
class IFileArrivals;
class IGuestArrivals;

struct CArrivals
{
    IChatArrivals *pChat = nullptr;
    IUserArrivals *pUser = nullptr;
    IAlarmArrivals *pAlarm = nullptr;
    IFileArrivals *pFile = nullptr;
    IGuestArrivals *pGuest = nullptr;
};

// The receivers of this run, for the user-interface thread, which parses
// every received document.
CArrivals &Arrivals();
