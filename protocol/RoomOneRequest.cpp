#include "protocol/RoomOneRequest.h"

#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "protocol/XmlWork.h"

int SendRoomOne(IMessengerConnection &connection, const QString &roomKey)
{
    const int sent = connection.SendXml(CXmlWork().BuildChatRoomOne(roomKey));
    if (sent >= 0 && CMainData::Exists())
        g_MainData.NoteRoomOneAsked(roomKey);
    return sent;
}
