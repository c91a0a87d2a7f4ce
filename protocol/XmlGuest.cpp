// The GUEST section: the guest's own key, the guest list and the guest rooms,
// on the guest connection and on the main connection, read into records for
// the section's receiver.
#include "protocol/XmlWork.h"

#include "protocol/Arrivals.h"
#include "protocol/GuestRecords.h"
#include "protocol/ReceivedBounds.h"
#include "protocol/ResultCodes.h"

namespace {

using namespace kcbounds;

constexpr int kCodeGuestAdd = 401;
constexpr int kCodeGuestRoomMember = 403;
constexpr int kCodeGuestRoomGuest = 404;

// The member's answer that lets the guest in, compared exactly.
constexpr char kGuestAccepted[] = "Y";

} // namespace

int CXmlWork::ParseGuest()
{
    IntoElement();
    if (!FindElement())
        return 0;
    const QString tag = GetTagName();
    if (IsTag(tag, u"GUESTADDRESULT")) {
        if (!TakeAsked(AskedAnswer::GuestAdd))
            return 0;
        const CGuestAdd added{GetBoundedAttribute("KEY", kMaxKeyUnits)};
        if (IGuestArrivals *arrivals = Arrivals().pGuest)
            arrivals->OnGuestAdd(added);
        return kCodeGuestAdd;
    }
    if (IsTag(tag, u"GUESTLISTRESULT")) {
        if (!TakeAsked(AskedAnswer::GuestList))
            return 0;
        CGuestList list;
        IntoElement();
        // No more visitors wait than a list holds; the rest are not read.
        while (list.guests.size() < kMaxGuests && FindElement("GUESTITEM"))
            list.guests.append(
                CGuestItem{GetBoundedAttribute("NAME", kMaxNameUnits), GetBoundedAttribute("KEY", kMaxKeyUnits)});
        if (IGuestArrivals *arrivals = Arrivals().pGuest)
            arrivals->OnGuestList(list);
        return kCodeGuestList;
    }
    if (IsTag(tag, u"GUESTROOMRESULTA")) {
        if (!TakeAsked(AskedAnswer::GuestRoom))
            return 0;
        const CGuestRoomMember answer{
            GetAttributeView("RESULT") == QLatin1String(kGuestAccepted), GetBoundedAttribute("ROOMKEY", kMaxKeyUnits),
            GetBoundedAttribute("GUESTKEY", kMaxKeyUnits), GetBoundedAttribute("GUESTNAME", kMaxNameUnits)};
        if (IGuestArrivals *arrivals = Arrivals().pGuest)
            arrivals->OnGuestRoomMember(answer);
        return kCodeGuestRoomMember;
    }
    if (IsTag(tag, u"GUESTROOMRESULTG")) {
        const CGuestRoomGuest room{GetBoundedAttribute("ROOMKEY", kMaxKeyUnits),
                                   GetBoundedAttribute("USERKEY", kMaxKeyUnits),
                                   GetBoundedAttribute("USERNAME", kMaxNameUnits)};
        if (IGuestArrivals *arrivals = Arrivals().pGuest)
            arrivals->OnGuestRoomGuest(room);
        return kCodeGuestRoomGuest;
    }
    return 0;
}
