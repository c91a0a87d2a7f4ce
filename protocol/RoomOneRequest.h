// Asking for a room's members (CHAT ROOMONE). Every window and command that
// asks goes through here, so that a member answer is acted on only when this
// client has asked for that room (RequestsOut.h).
#pragma once

#include <QString>

class IMessengerConnection;

// Sends the request on the connection and notes it as out when the
// connection took it; what the connection answered (negative: not sent).
int SendRoomOne(IMessengerConnection &connection, const QString &roomKey);
// As SendRoomOne, unless a request for the room is out already (0 then): the
// answer on its way serves a window that opens, shows and is activated
// before it comes, which would otherwise ask at each of those steps.
int AskRoomOneOnce(IMessengerConnection &connection, const QString &roomKey);
