// Socket layer that reaches the peer through a SOCKS4, SOCKS4A, SOCKS5 or HTTP CONNECT
// proxy: it connects to the proxy, runs the proxy's handshake and only then reports
// the connection to the layer above. Without a proxy kind it is the plain base layer.
#pragma once

#include "transport/AsyncSocketExLayer.h"

#include <QByteArray>

namespace COM_SOCKET {

// Proxy kinds.
constexpr int PROXYTYPE_NOPROXY = 0;
constexpr int PROXYTYPE_SOCKS4 = 1;
constexpr int PROXYTYPE_SOCKS4A = 2;
constexpr int PROXYTYPE_SOCKS5 = 3;
constexpr int PROXYTYPE_HTTP11 = 4;

// Notice codes (kind 1) the layer reports.
constexpr int PROXYERROR_NOCONN = 1;
constexpr int PROXYERROR_REQUESTFAILED = 2; // param 0 or a zero-terminated 8-bit text
constexpr int PROXYERROR_AUTHTYPEUNKNOWN = 4;
constexpr int PROXYERROR_AUTHFAILED = 5;
constexpr int PROXYERROR_AUTHNOLOGON = 6;
constexpr int PROXYERROR_CANTRESOLVEHOST = 7;
constexpr int PROXYSTATUS_LISTENSOCKETCREATED = 8; // param a t_ListenSocketCreatedStruct*

// The address a proxy listens on for us, both fields in network order.
struct t_ListenSocketCreatedStruct
{
    std::uint16_t nPort;
    std::uint32_t ip;
};

class CAsyncProxySocketLayer : public CAsyncSocketExLayer
{
public:
    CAsyncProxySocketLayer();
    ~CAsyncProxySocketLayer() override;

    void SetProxy(int nProxyType, const char *pProxyHost, int nProxyPort);
    void SetProxy(int nProxyType, const char *pProxyHost, int nProxyPort, const char *pProxyUser,
                  const char *pProxyPass);
    int GetProxyType() const { return m_nProxyType; }

    void OnClose(int nErrorCode) override;
    void OnConnect(int nErrorCode) override;
    void OnReceive(int nErrorCode) override;
    BOOL Accept(CAsyncSocketEx &newSocket, sockaddr *pSockAddr = nullptr, int *pSockAddrLen = nullptr) override;
    void Close() override;
    BOOL Connect(const sockaddr *pSockAddr, int nSockAddrLen) override;
    BOOL Connect(const char *pHostAddress, UINT nHostPort) override;
    BOOL GetPeerName(QString &rPeerAddress, UINT &rPeerPort) override;
    BOOL GetPeerName(sockaddr *pSockAddr, int *pSockAddrLen) override;
    BOOL Listen(int nConnectionBacklog) override;
    int Receive(void *pBuf, int nBufLen, int nFlags = 0) override;
    int Send(const void *pBuf, int nBufLen, int nFlags = 0) override;

private:
    BOOL ConnectToProxy();
    void SendRequest(const QByteArray &request, int nNextStep, int nReplyLength);
    void SendFirstRequest();
    QByteArray Socks4Request() const;
    QByteArray Socks5ConnectRequest() const;
    QByteArray HttpRequest() const;
    // Reads toward the expected reply length; false when it must wait or has failed.
    bool ReadReply();
    void HandleReply();
    void HandleSocks4Reply();
    void HandleSocks5Reply();
    void HandleHttpReply();
    void Fail(int nCode, int nErrorCode, const QByteArray &text = QByteArray());
    void Done();
    void ClearHandshake();
    int OperationEvent() const;

    QByteArray m_pRecvBuffer; // reply bytes received so far
    int m_nRecvBufferLen = 0; // reply length expected
    bool m_bHttpStatusChecked = false;
    int m_nProxyOpState = 0;            // handshake step
    int m_nProxyOpID = 0;               // 1 connecting, 2 listening through the proxy
    std::uint16_t m_nProxyPeerPort = 0; // network order
    std::uint32_t m_nProxyPeerIp = 0;   // network order, 0 when only a name is known
    int m_nProxyType = PROXYTYPE_NOPROXY;
    QByteArray m_pProxyHost;
    int m_nProxyPort = 0;
    QByteArray m_pProxyUser;
    QByteArray m_pProxyPass;
    int m_bUseLogon = 0;
    QByteArray m_pProxyPeerHost; // target name when given by name
};

} // namespace COM_SOCKET
