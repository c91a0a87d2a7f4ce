// Sets the program's receivers of every section's records, and the window the
// USER, ALARM and GUEST receivers act through on the document it parses.
#pragma once

#include "protocol/Arrivals.h"

#include <cstdint>

class IAlarmArrivalsOwner;
class IGuestArrivalsOwner;
class IUserArrivalsOwner;

void InstallShellArrivals();

// The window a receiver acts through, and the one document whose records it
// acts on: that window's dispatch parses it. The records of a document nested
// in it, or parsed while it is (in a modal loop, or a cached list that the
// window's own action reads), answer nobody, as they always have.
template <class Owner>
class CArrivalsOwner
{
public:
    CArrivalsOwner() = default;
    CArrivalsOwner(Owner *owner, std::uint64_t document) : m_pOwner(owner), m_nDocument(document) {}

    // The owner, when the records handed over now come from its document.
    Owner *Acting() const { return m_pOwner && ArrivingDocument() == m_nDocument ? m_pOwner : nullptr; }

private:
    Owner *m_pOwner = nullptr;
    std::uint64_t m_nDocument = 0;
};

// Makes one window the owner of the next document parsed on this thread, the
// one its dispatch parses now, and gives the owners before it back after.
class CArrivalsOwnerScope
{
public:
    CArrivalsOwnerScope(IUserArrivalsOwner *user, IAlarmArrivalsOwner *alarm, IGuestArrivalsOwner *guest);
    ~CArrivalsOwnerScope();
    CArrivalsOwnerScope(const CArrivalsOwnerScope &) = delete;
    CArrivalsOwnerScope &operator=(const CArrivalsOwnerScope &) = delete;

private:
    CArrivalsOwner<IUserArrivalsOwner> m_user;
    CArrivalsOwner<IAlarmArrivalsOwner> m_alarm;
    CArrivalsOwner<IGuestArrivalsOwner> m_guest;
};
