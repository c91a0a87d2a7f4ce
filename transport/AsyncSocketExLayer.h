// Base of the socket layers (TLS, proxy): calls travel down the chain to the layer at
// the wire; events enter the state machine of the layer at the wire and travel up
// by direct calls of each layer's handlers to the socket.
#pragma once

#include "transport/AsyncSocketEx.h"

#include <QString>
#include <functional>
#include <memory>

namespace COM_SOCKET {

class CLayerLookup;

class CAsyncSocketExLayer
{
    friend class CAsyncSocketEx;
    friend class CAsyncSocketExHelperWindow;

public:
    // Layer states.
    enum { notsock = 0, unconnected = 1, connecting = 2, listening = 3, connected = 4, closed = 5, aborted = 6 };
    // Kinds of OnLayerCallback.
    enum { LAYERCALLBACK_STATECHANGE = 0, LAYERCALLBACK_LAYERSPECIFIC = 1 };

    CAsyncSocketExLayer();
    virtual ~CAsyncSocketExLayer();
    CAsyncSocketExLayer(const CAsyncSocketExLayer &) = delete;
    CAsyncSocketExLayer &operator=(const CAsyncSocketExLayer &) = delete;

    // Notifications travelling up.
    virtual void OnAccept(int nErrorCode);
    virtual void OnClose(int nErrorCode);
    virtual void OnConnect(int nErrorCode);
    virtual void OnReceive(int nErrorCode);
    virtual void OnSend(int nErrorCode);

    // Calls travelling down.
    virtual BOOL Accept(CAsyncSocketEx &newSocket, sockaddr *pSockAddr = nullptr, int *pSockAddrLen = nullptr);
    virtual void Close();
    virtual BOOL Connect(const sockaddr *pSockAddr, int nSockAddrLen);
    virtual BOOL Connect(const char *pHostAddress, UINT nHostPort);
    virtual BOOL Create(UINT nSocketPort = 0, int nSocketType = SOCK_STREAM, long lEvent = FD_ALL_EVENTS,
                        const char *lpszSocketAddress = nullptr);
    virtual BOOL GetPeerName(QString &rPeerAddress, UINT &rPeerPort);
    virtual BOOL GetPeerName(sockaddr *pSockAddr, int *pSockAddrLen);
    virtual BOOL Listen(int nConnectionBacklog);
    virtual int Receive(void *pBuf, int nBufLen, int nFlags = 0);
    virtual int Send(const void *pBuf, int nBufLen, int nFlags = 0);
    virtual BOOL ShutDown(int nHow = SD_SEND);

    // Queues an event for the previous layer (or the owner socket when there is
    // none) or for this layer; FALSE when the socket has no handle or the post failed.
    BOOL TriggerEvent(long lEvent, int nErrorCode, BOOL bPassThrough = FALSE);
    // The state machine for an event from the wire or the queue.
    void CallEvent(long nEvent, int nErrorCode);

    int GetLayerState() const { return m_nLayerState; }
    int GetPendingError() const { return m_nPendingError; }
    CAsyncSocketEx *GetOwnerSocket() const { return m_pOwnerSocket; }

    // Appends pLayer behind the end of this layer's chain; returns the new end.
    CAsyncSocketExLayer *AddLayer(CAsyncSocketExLayer *pLayer, CAsyncSocketEx *pOwnerSocket);

protected:
    void SetLayerState(int nLayerState);
    // Moves the state as a connect, accept or close from the layer below ends this
    // layer's opening or its connection; other events leave it.
    void FollowEvent(long nEvent, int nErrorCode);
    // The dotted address and port of the sockaddr form of GetPeerName.
    BOOL PeerNameText(QString &rPeerAddress, UINT &rPeerPort);
    // Hands a notice to the owner; the thread's last socket error survives the call.
    int DoLayerCallback(int nType, int nCode, LPARAM nParam);

    // Resolves a host name without blocking; done runs on this thread with the
    // WinSock error (0 on success) and the first IPv4 address in network order.
    BOOL StartLookup(const char *pHost, std::function<void(int nError, std::uint32_t nAddress)> done);
    void CancelLookup();

    // The wire end: acts on the owner's handle.
    bool IsLastLayer() const { return m_pNextLayer == nullptr; }
    BOOL ConnectAtWire(const sockaddr *pSockAddr, int nSockAddrLen);

    CAsyncSocketEx *m_pOwnerSocket = nullptr;
    int m_nLayerState = notsock;
    int m_nPendingError = 0;
    CAsyncSocketExLayer *m_pNextLayer = nullptr;
    CAsyncSocketExLayer *m_pPrevLayer = nullptr;

private:
    std::unique_ptr<CLayerLookup> m_pLookup;
};

} // namespace COM_SOCKET
