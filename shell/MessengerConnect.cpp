#include "shell/MessengerConnect.h"

#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "transport/AsyncSslSocketLayer.h"

QString MessengerHost(const QString &domain)
{
    QString host = ServerInfo::NormaliseServerName(domain.trimmed());
    host = host.section(u'/', 0, 0);
    if (host.count(u':') == 1)
        host = host.section(u':', 0, 0);
    return host;
}

BOOL OpenMessengerConnection(platform::MessageTarget *owner, COM_SOCKET::CTrustedCertList *trusted, int ssl,
                             int relogin)
{
    auto *conn = new COM_SOCKET::CTcpSocketEx(owner, trusted, BYTE(ssl));
    conn->m_bRelogin = relogin;
    conn->m_nFraming = g_ServerInfo.m_bNewVer ? COM_SOCKET::FRAMING_LENGTH : COM_SOCKET::FRAMING_SIXCHAR;
    g_pMessengerSocket = conn;
    if (ssl && !conn->AddLayer(conn->m_pSslLayer.get()))
        DebugTrace(QStringLiteral("[LoginProc] TLS layer not added"));
    BOOL ready = conn->Create();
    if (ready && ssl)
        ready = conn->m_pSslLayer->StartClientSession();
    if (g_ServerInfo.m_bSsl && g_ServerInfo.m_nSslPort != 0)
        g_MainData.m_nServerPort = g_ServerInfo.m_nSslPort;
    if (!ready) {
        // A connection that cannot be made is reported like a refused one.
        platform::PostMessage(owner, UWM_SOCKET_CONNECT_FAILED);
        return FALSE;
    }
    return conn->Connect(MessengerHost(g_MainData.m_strDomain), UINT(g_MainData.m_nServerPort), 0);
}

void CloseMessengerConnection()
{
    if (!g_pMessengerSocket)
        return;
    COM_SOCKET::CTcpSocketEx *conn = g_pMessengerSocket;
    g_pMessengerSocket = nullptr;
    conn->Close();
    delete conn;
}
