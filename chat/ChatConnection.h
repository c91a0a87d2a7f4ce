// How a chat window reaches the messenger connection: whether one is up, and
// sending a document on it. The owner window holds the connection; by default
// the chat windows go through the application data's request sink, and the
// owner window (or a test) may set a connection of its own.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

class IChatConnection
{
public:
    virtual ~IChatConnection() = default;
    virtual BOOL IsConnected() const = 0;
    // Sends one document; the result is not looked at by the chat windows.
    virtual int SendXml(const QString &xml) = 0;
};

// The connection in force: the one set, else the request sink's.
IChatConnection *GetChatConnection();
// Sets the connection (not owned); null goes back to the request sink.
void SetChatConnection(IChatConnection *connection);
