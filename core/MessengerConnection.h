// The one way the windows and the application data reach the messenger
// connection: whether one is up, and sending one document on it. The transport
// layer implements it over the owner window's socket; app/ wires it in, tests
// set their own. Every member is pure: a wrapper that forgot one would send
// nothing for it and still build.
#pragma once

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

class IMessengerConnection
{
public:
    virtual ~IMessengerConnection() = default;
    virtual BOOL IsConnected() const = 0;
    // Sends one document; the bytes handed to the connection, or -1 when there
    // is none or it failed.
    virtual int SendXml(const QString &xml) = 0;
    // Sends one raw frame (capture pictures, strokes) with the connection's
    // framing and no cipher; the bytes handed over, or a negative error.
    virtual int WriteRaw(const QByteArray &frame) = 0;
    // What has come in on the connection, for the keep-alive: a count that
    // grows with every byte that arrives (bytes still waiting at the socket
    // included), and the frames received that the windows have not handled
    // yet, one more while bytes wait at the socket unread. A connection that
    // knows neither answers 0.
    virtual qint64 GetReceivedBytes() const = 0;
    virtual int GetUnhandledCount() const = 0;
    // Whether a frame has begun to arrive and the rest of it is awaited (part
    // of its header or payload is held). A large frame on a slow link is
    // still coming in while its bytes keep arriving. A connection that cannot
    // tell answers false.
    virtual bool IsFrameArriving() const = 0;
};

// The connection in force; never null: without one set, a stand-in that is
// never up and sends nothing.
IMessengerConnection *GetMessengerConnection();
// Whether a connection was set (else the stand-in is in force).
bool HasMessengerConnection();
// Sets the connection (not owned); null goes back to the stand-in.
void SetMessengerConnection(IMessengerConnection *connection);
