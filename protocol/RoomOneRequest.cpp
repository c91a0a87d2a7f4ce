/*
 * Sends room member requests and keeps their count in step for AskRoomOneOnce.
 */
#include "protocol/RoomOneRequest.h"

#include "core/MessengerConnection.h"
#include "protocol/RequestsOut.h"
#include "protocol/XmlWork.h"

int SendRoomOne(IMessengerConnection &connection, const QString &roomKey)
{
    const int sent = connection.SendXml(CXmlWork().BuildChatRoomOne(roomKey));
    // A failed send noted here would make AskRoomOneOnce return 0 for the room until the count
    // goes down.
    if (sent >= 0)
        NoteRequestOut(AskedAnswer::RoomOne, roomKey);
    return sent;
}

int AskRoomOneOnce(IMessengerConnection &connection, const QString &roomKey)
{
    return RequestsOut(AskedAnswer::RoomOne, roomKey) > 0 ? 0 : SendRoomOne(connection, roomKey);
}
