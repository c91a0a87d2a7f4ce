// The client's messenger connection carried by a test's wire client, for
// windows that run in the test process against kestrun-peer: the tests' fake
// connection, each document and frame handed on to the client as it is sent.
#pragma once

#include "common/FakeConnection.h"
#include "peer/WireClient.h"

namespace kcpeer {

// The client must outlive the connection.
inline kctest::CFakeConnection WireConnection(CWireClient &client)
{
    return kctest::CFakeConnection([&client](const QString &xml) { client.Send(xml); },
                                   [&client](const QByteArray &frame) { client.SendRaw(frame); });
}

} // namespace kcpeer
