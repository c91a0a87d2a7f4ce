/*
 * Builds the messenger connection in layers, publishes it in g_pMessengerSocket and starts the
 * connect, or takes it down again. Opening overwrites the pointer without deleting what it held,
 * so an earlier connection has to be closed first. A failed start leaves the new object in the
 * pointer until CloseMessengerConnection deletes it.
 */
#include "shell/MessengerConnect.h"

#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "platform/NetProxy.h"
#include "transport/AsyncSslSocketLayer.h"

QString MessengerHost(const QString &domain)
{
    QString host = ServerInfo::NormaliseServerName(domain.trimmed());
    host = host.section(u'/', 0, 0);
    // One colon means a port follows: "host:5222" becomes "host". A text with several colons, such
    // as an IPv6 address, stays whole.
    if (host.count(u':') == 1)
        host = host.section(u':', 0, 0);
    return host;
}

namespace {

// The user's proxy under the TLS layer, at the wire; nothing without one.
void AddProxyLayer(COM_SOCKET::CTcpSocketEx *conn)
{
    const platform::CProxySettings proxy = platform::GetProxySettings();
    if (!proxy.IsSet())
        return;
    const int kind = proxy.m_kind == platform::ProxyKind::Socks4   ? COM_SOCKET::PROXYTYPE_SOCKS4
                     : proxy.m_kind == platform::ProxyKind::Socks5 ? COM_SOCKET::PROXYTYPE_SOCKS5
                                                                   : COM_SOCKET::PROXYTYPE_HTTP11;
    if (!conn->m_pProxyLayer) // a plain connection makes no layers of its own
        conn->m_pProxyLayer = std::make_unique<COM_SOCKET::CAsyncProxySocketLayer>();
    const QByteArray host = proxy.m_strHost.toUtf8();
    // SOCKS4 has no password login, so stored credentials are left out for it.
    if (proxy.m_strUser.isEmpty() || kind == COM_SOCKET::PROXYTYPE_SOCKS4) {
        conn->m_pProxyLayer->SetProxy(kind, host.constData(), proxy.m_nPort);
    } else {
        const QByteArray user = proxy.m_strUser.toUtf8();
        const QByteArray pass = proxy.m_strPass.toUtf8();
        conn->m_pProxyLayer->SetProxy(kind, host.constData(), proxy.m_nPort, user.constData(), pass.constData());
    }
    if (!conn->AddLayer(conn->m_pProxyLayer.get()))
        DebugTrace(QStringLiteral("[LoginProc] proxy layer not added"));
}

} // namespace

BOOL OpenMessengerConnection(platform::MessageTarget *owner, COM_SOCKET::CTrustedCertList *trusted, int ssl,
                             int relogin)
{
    auto *conn = new COM_SOCKET::CTcpSocketEx(owner, trusted, BYTE(ssl));
    conn->m_bRelogin = relogin;
    conn->m_nFraming = g_ServerInfo.m_bNewVer ? COM_SOCKET::FRAMING_LENGTH : COM_SOCKET::FRAMING_SIXCHAR;
    g_pMessengerSocket = conn;
    // Added before the proxy layer, which has to lie beneath TLS so that the encrypted bytes pass
    // through the proxy.
    if (ssl && !conn->AddLayer(conn->m_pSslLayer.get()))
        DebugTrace(QStringLiteral("[LoginProc] TLS layer not added"));
    AddProxyLayer(conn);
    BOOL ready = conn->Create();
    if (ready && ssl)
        ready = conn->m_pSslLayer->StartClientSession();
    // A TLS port of 0 keeps the port already set.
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
    // The global is cleared before Close, so code that Close sets off already finds no connection.
    COM_SOCKET::CTcpSocketEx *conn = g_pMessengerSocket;
    g_pMessengerSocket = nullptr;
    conn->Close();
    delete conn;
}
