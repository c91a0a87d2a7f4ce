// The GUEST section: the guest's own key, the guest list and the guest rooms,
// on the guest connection and on the main connection.
#include "protocol/XmlWork.h"

#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "protocol/ResultCodes.h"

namespace {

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
        result.text2 = GetAttribute("KEY");
        // Only a guest session takes its key from the server; the signed-in
        // user of the main connection keeps theirs.
        if (g_MainData.m_bGuestMode == 1)
            g_MainData.m_MyInfo.m_strKey = result.text2;
        else
            DebugTrace(QStringLiteral("GUESTADDRESULT outside a guest session is not applied"));
        result.code = kCodeGuestAdd;
        return kCodeGuestAdd;
    }
    if (IsTag(tag, u"GUESTLISTRESULT")) {
        IntoElement();
        while (FindElement("GUESTITEM"))
            result.list.append(GetAttribute("NAME") + QLatin1Char('|') + GetAttribute("KEY"));
        result.code = kCodeGuestList;
        return kCodeGuestList;
    }
    if (IsTag(tag, u"GUESTROOMRESULTA")) {
        if (GetAttribute("RESULT") == QLatin1String(kGuestAccepted)) {
            result.value = 1;
            g_MainData.OpenGuestRoom(GetAttribute("ROOMKEY"), GetAttribute("GUESTKEY"), GetAttribute("GUESTNAME"));
        }
        return kCodeGuestRoomMember;
    }
    if (IsTag(tag, u"GUESTROOMRESULTG")) {
        g_MainData.SetGuestRoomInfo(GetAttribute("ROOMKEY"), GetAttribute("USERKEY"), GetAttribute("USERNAME"));
        return kCodeGuestRoomGuest;
    }
    return 0;
}
