#include "chat/ChatConnection.h"

#include "core/MainData.h"

namespace {

// Through the application data's request sink: up while the owner window has
// wired one in.
class CSinkConnection : public IChatConnection
{
public:
    BOOL IsConnected() const override { return CMainData::Exists() && g_MainData.m_pRequestSink ? TRUE : FALSE; }
    int SendXml(const QString &xml) override
    {
        return IsConnected() ? g_MainData.m_pRequestSink->SendXml(xml) : -1;
    }
};

IChatConnection *g_pConnection = nullptr;

} // namespace

IChatConnection *GetChatConnection()
{
    static CSinkConnection sink;
    return g_pConnection ? g_pConnection : &sink;
}

void SetChatConnection(IChatConnection *connection)
{
    g_pConnection = connection;
}
