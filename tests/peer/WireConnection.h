// The client's messenger connection carried by a test's wire client, for
// windows that run in the test process against kestrun-peer.
#pragma once

#include "core/MessengerConnection.h"
#include "peer/WireClient.h"

namespace kcpeer {

class CWireConnection : public IMessengerConnection
{
public:
    explicit CWireConnection(CWireClient &client) : m_client(client) {}
    BOOL IsConnected() const override { return TRUE; }
    qint64 GetReceivedBytes() const override { return 0; }
    int GetUnhandledCount() const override { return 0; }
    int SendXml(const QString &xml) override
    {
        m_client.Send(xml);
        return int(xml.size());
    }
    int WriteRaw(const QByteArray &frame) override
    {
        m_client.SendRaw(frame);
        return int(frame.size());
    }

private:
    CWireClient &m_client;
};

} // namespace kcpeer
