// What the application data builds and parses through the protocol layer: the
// request builders it uses and the received-document parser (documents go out
// through GetMessengerConnection). The protocol layer implements it; the owner
// window wires it in.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

class IRequestSink
{
public:
    virtual ~IRequestSink() = default;

    // CHAT/ROOMLIST; an empty room key leaves ROOMKEY out.
    virtual QString BuildChatRoomList(const QString &roomKey, const QString &statusTime, const QString &mode) = 0;
    // USER/USERLIST of the domain.
    virtual QString BuildUserUserList(const QString &domain) = 0;
    // Parses a received document as the owner window does; its result code.
    virtual int ParseReceived(const QString &xml) = 0;
};
