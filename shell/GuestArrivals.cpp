#include "shell/GuestArrivals.h"

#include "core/DebugTrace.h"
#include "core/MainData.h"

void CGuestArrivals::OnGuestAdd(const CGuestAdd &added)
{
    // Only a guest session takes its key from the server; the signed-in user
    // of the main connection keeps theirs.
    if (g_MainData.m_bGuestMode == 1)
        g_MainData.m_MyInfo.m_strKey = added.key;
    else
        DebugTrace(QStringLiteral("GUESTADDRESULT outside a guest session is not applied"));
}

void CGuestArrivals::OnGuestList(const CGuestList &list)
{
    if (IGuestArrivalsOwner *owner = m_owner.Acting())
        owner->OnGuestList(list);
}

void CGuestArrivals::OnGuestRoomMember(const CGuestRoomMember &answer)
{
    if (answer.accepted)
        g_MainData.OpenGuestRoom(answer.roomKey, answer.guestKey, answer.guestName);
}

void CGuestArrivals::OnGuestRoomGuest(const CGuestRoomGuest &room)
{
    g_MainData.SetGuestRoomInfo(room.roomKey, room.userKey, room.userName);
}
