/*
 * Forwards the messenger's connection calls to g_pMessengerSocket, looked up anew at each call, so
 * one installed object serves successive sockets and answers itself while there is none.
 */
#include "transport/SocketConnection.h"

#include "core/MessengerConnection.h"
#include "transport/TcpSocketEx.h"

namespace {

class CSocketConnection : public IMessengerConnection
{
public:
    BOOL IsConnected() const override { return g_pMessengerSocket ? TRUE : FALSE; }
    int SendXml(const QString &xml) override { return g_pMessengerSocket ? g_pMessengerSocket->SendXml(xml) : -1; }
    int WriteRaw(const QByteArray &frame) override
    {
        return g_pMessengerSocket ? g_pMessengerSocket->WriteData(frame.constData(), int(frame.size())) : -1;
    }
    qint64 GetReceivedBytes() const override { return g_pMessengerSocket ? g_pMessengerSocket->GetReceivedBytes() : 0; }
    int GetUnhandledCount() const override
    {
        if (!g_pMessengerSocket)
            return 0;
        // Unread bytes count as one more, however many frames they hold: 3 queued and 500 bytes
        // unread give 4.
        return g_pMessengerSocket->GetReceivedCount() + (g_pMessengerSocket->GetUnreadBytes() > 0 ? 1 : 0);
    }
    bool IsFrameArriving() const override { return g_pMessengerSocket && g_pMessengerSocket->IsFrameArriving(); }
};

} // namespace

void InstallMessengerConnection()
{
    // Static, so the address handed over outlives this call.
    static CSocketConnection connection;
    SetMessengerConnection(&connection);
}
