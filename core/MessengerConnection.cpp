/*
 * Keeps one process-wide connection pointer and hands out a do-nothing object while it is null, so
 * callers can use the result without a null check.
 */
#include "core/MessengerConnection.h"

namespace {

class CNoConnection : public IMessengerConnection
{
public:
    BOOL IsConnected() const override { return FALSE; }
    qint64 GetReceivedBytes() const override { return 0; }
    int GetUnhandledCount() const override { return 0; }
    bool IsFrameArriving() const override { return false; }
    int SendXml(const QString &) override { return -1; }
    int WriteRaw(const QByteArray &) override { return -1; }
};

IMessengerConnection *g_pConnection = nullptr;

} // namespace

IMessengerConnection *GetMessengerConnection()
{
    // Built on the first call and then reused; a caller that stored this pointer keeps it even
    // after a connection is set.
    static CNoConnection none;
    return g_pConnection ? g_pConnection : &none;
}

bool HasMessengerConnection()
{
    return g_pConnection != nullptr;
}

void SetMessengerConnection(IMessengerConnection *connection)
{
    g_pConnection = connection;
}
