// What the application data sends and parses through the protocol layer: the
// request builders it uses, the received-document parser and the messenger
// connection's send. The protocol layer implements it; app/ wires it in.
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
    // Sends on the messenger connection; -1 when there is none or it failed.
    virtual int SendXml(const QString &xml) = 0;
    // Parses a received document as the owner window does; its result code.
    virtual int ParseReceived(const QString &xml) = 0;
};
