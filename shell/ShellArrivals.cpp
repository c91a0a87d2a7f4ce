/*
 * Keeps one receiver object for each kind of record, wires them into the record dispatcher, and
 * lends three of them an owner window for one document. The accessors return function-local
 * statics, so each receiver is built at first use and keeps its address for the rest of the run.
 */
#include "shell/ShellArrivals.h"

#include "protocol/Arrivals.h"
#include "shell/AlarmArrivals.h"
#include "shell/ChatArrivals.h"
#include "shell/FileArrivals.h"
#include "shell/GuestArrivals.h"
#include "shell/UserArrivals.h"

#include <utility>

CUserArrivals &UserArrivals()
{
    static CUserArrivals arrivals;
    return arrivals;
}

CAlarmArrivals &AlarmArrivals()
{
    static CAlarmArrivals arrivals;
    return arrivals;
}

CFileArrivals &FileArrivals()
{
    static CFileArrivals arrivals;
    return arrivals;
}

CGuestArrivals &GuestArrivals()
{
    static CGuestArrivals arrivals;
    return arrivals;
}

void InstallShellArrivals()
{
    CArrivals &arrivals = Arrivals();
    arrivals.pChat = &ProgramChatArrivals();
    arrivals.pUser = &UserArrivals();
    arrivals.pAlarm = &AlarmArrivals();
    arrivals.pFile = &FileArrivals();
    arrivals.pGuest = &GuestArrivals();
}

CArrivalsOwnerScope::CArrivalsOwnerScope(IUserArrivalsOwner *user, IAlarmArrivalsOwner *alarm,
                                         IGuestArrivalsOwner *guest)
{
    // One number serves all three owners, so they act on the same document and on no other.
    const std::uint64_t document = NextArrivingDocument();
    m_user = std::exchange(UserArrivals().Owner(), CArrivalsOwner(user, document));
    m_alarm = std::exchange(AlarmArrivals().Owner(), CArrivalsOwner(alarm, document));
    m_guest = std::exchange(GuestArrivals().Owner(), CArrivalsOwner(guest, document));
}

CArrivalsOwnerScope::~CArrivalsOwnerScope()
{
    // Puts back what the constructor took out. Nested scopes must therefore end in reverse order,
    // the inner one first, or an outer owner would be overwritten.
    UserArrivals().Owner() = m_user;
    AlarmArrivals().Owner() = m_alarm;
    GuestArrivals().Owner() = m_guest;
}
