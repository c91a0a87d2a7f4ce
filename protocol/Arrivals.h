// Where the records parsed from received documents go. Each protocol section
// parses its elements into typed records (ChatRecords.h, UserRecords.h, ...)
// and hands them to its own interface, one pure virtual member per record. The
// program implements each interface once above the protocol and sets it at
// start-up; the parsers themselves reach no window and no application data.
// A section without a receiver set parses its records and drops them.
#pragma once

#include <cstdint>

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

// Which document the records handed over on this thread now come from: a
// parse numbers its document as it starts, a document nested in a new-data
// notice too, and gives the number before it back when it ends. So whoever
// acts on the answers of one document tells its records from those of a
// document nested in it or parsed meanwhile (in a modal loop, or a cached
// list its own action reads). 0 while none is parsed.
std::uint64_t ArrivingDocument();
// The number the next document parsed on this thread takes.
std::uint64_t NextArrivingDocument();

// For the parser: numbers one document for as long as it is parsed.
class CArrivingDocument
{
public:
    CArrivingDocument();
    ~CArrivingDocument();
    CArrivingDocument(const CArrivingDocument &) = delete;
    CArrivingDocument &operator=(const CArrivingDocument &) = delete;

private:
    std::uint64_t m_nPrevious;
};
