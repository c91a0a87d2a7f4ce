#include "shell/ShellArrivals.h"

#include "protocol/Arrivals.h"
#include "shell/AlarmArrivals.h"
#include "shell/ChatArrivals.h"
#include "shell/FileArrivals.h"
#include "shell/GuestArrivals.h"
#include "shell/UserArrivals.h"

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
