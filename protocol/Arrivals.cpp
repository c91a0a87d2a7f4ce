#include "protocol/Arrivals.h"

namespace {

// The documents parsed on this thread so far, and the one being parsed now.
thread_local std::uint64_t t_nDocuments = 0;
thread_local std::uint64_t t_nArriving = 0;

} // namespace

CArrivals &Arrivals()
{
    static CArrivals arrivals;
    return arrivals;
}

std::uint64_t ArrivingDocument()
{
    return t_nArriving;
}

std::uint64_t NextArrivingDocument()
{
    return t_nDocuments + 1;
}

CArrivingDocument::CArrivingDocument() : m_nPrevious(t_nArriving)
{
    t_nArriving = ++t_nDocuments;
}

CArrivingDocument::~CArrivingDocument()
{
    t_nArriving = m_nPrevious;
}
