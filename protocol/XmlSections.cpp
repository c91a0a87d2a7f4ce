// The CHAT, ALARM, FILE and GUEST sections as the dispatcher reaches them
// while their replies are handled nowhere else: every reply is one with
// nothing left to do (0, and 1 in the ALARM section). The parsers of those
// sections take the place of this file.
#include "protocol/XmlWork.h"

namespace {

// What an ALARM reply without a code of its own answers.
constexpr int kAlarmNothingToDo = 1;

} // namespace

int CXmlWork::ParseChat()
{
    return 0;
}

int CXmlWork::ParseAlarm()
{
    return kAlarmNothingToDo;
}

int CXmlWork::ParseFile()
{
    return 0;
}

int CXmlWork::ParseGuest()
{
    return 0;
}
