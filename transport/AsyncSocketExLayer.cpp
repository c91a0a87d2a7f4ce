/*
 * Supplies the default behaviour of one link in a socket's layer chain, which derived layers
 * override where they change the traffic. A call is handed to m_pNextLayer until the layer without
 * one makes the platform call on the owner's handle. CallEvent admits an event only in a matching
 * state, then runs a handler that passes it up towards the owner socket. m_nLayerState and
 * m_nPendingError tie the two directions together: events set them, and data calls are refused by
 * them. The owner pointer must be set before events or wire calls, and Create must succeed before
 * Connect or Listen.
 */
#include "transport/AsyncSocketExLayer.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace COM_SOCKET {

namespace {

// Message number of a layer's own look-up completion (its own target, not the helper).
constexpr UINT kLayerLookupMessage = UWM_SOCKETEX_HOST_RESOLVED;

} // namespace

// A layer's host look-up: answers on the layer's thread, never blocks it.
class CLayerLookup : public platform::MessageTarget
{
public:
    // The stored callback may hold a pointer to the layer that owns this object, so the request
    // must not outlive it.
    ~CLayerLookup() override { Cancel(); }

    BOOL Start(const char *pHost, std::function<void(int, std::uint32_t)> done)
    {
        // One look-up at a time: a new start drops the earlier one, whose callback then never
        // runs.
        Cancel();
        m_hLookup = platform::WSAAsyncGetHostByName(this, kLayerLookupMessage, QByteArray(pHost ? pHost : ""));
        if (!m_hLookup)
            return FALSE;
        // Stored only once the request exists, so after a FALSE return done is not kept and will
        // not be called.
        m_done = std::move(done);
        return TRUE;
    }

    void Cancel()
    {
        if (m_hLookup)
            platform::WSACancelAsyncRequest(m_hLookup);
        m_hLookup = 0;
        m_done = nullptr;
    }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // An answer to a cancelled or replaced look-up carries another handle and is dropped; a
        // zero handle means nothing is awaited.
        if (msg != kLayerLookupMessage || wParam != m_hLookup || !m_hLookup)
            return 0;
        int nError = WSAGETASYNCERROR(lParam);
        std::vector<std::uint32_t> addresses;
        // A look-up that succeeds without giving an address counts as a failure, which also keeps
        // addresses.front() below valid.
        if (nError == 0 && (!platform::GetHostLookupResult(m_hLookup, &addresses) || addresses.empty()))
            nError = WSANO_DATA;
        // The object is reset before the callback runs, so done may start or cancel a look-up here
        // without its new state being wiped afterwards.
        auto done = std::move(m_done);
        m_hLookup = 0;
        m_done = nullptr;
        if (done)
            done(nError, nError == 0 ? addresses.front() : 0);
        return 0;
    }

private:
    LOOKUPHANDLE m_hLookup = 0;
    std::function<void(int, std::uint32_t)> m_done;
};

CAsyncSocketExLayer::CAsyncSocketExLayer() = default;

// Defined here, where CLayerLookup is a complete type, because destroying the unique_ptr to it
// needs that.
CAsyncSocketExLayer::~CAsyncSocketExLayer() = default;

// Walks to the end by recursion, so the added layer becomes the one nearest the wire. The links
// are plain pointers: the chain does not delete its layers.
CAsyncSocketExLayer *CAsyncSocketExLayer::AddLayer(CAsyncSocketExLayer *pLayer, CAsyncSocketEx *pOwnerSocket)
{
    if (m_pNextLayer)
        return m_pNextLayer->AddLayer(pLayer, pOwnerSocket);
    m_pNextLayer = pLayer;
    pLayer->m_pPrevLayer = this;
    pLayer->m_pNextLayer = nullptr;
    pLayer->m_pOwnerSocket = pOwnerSocket;
    return pLayer;
}

// ---------------------------------------------------------------- reporting

void CAsyncSocketExLayer::SetLayerState(int nLayerState)
{
    // The state is stored before the notice, so an owner that asks during the callback sees the
    // new one. Going from connecting to connected reports nCode 4 and nParam 2; setting the same
    // state again reports nothing.
    const int nOld = m_nLayerState;
    m_nLayerState = nLayerState;
    if (nOld != nLayerState)
        DoLayerCallback(LAYERCALLBACK_STATECHANGE, nLayerState, nOld);
}

int CAsyncSocketExLayer::DoLayerCallback(int nType, int nCode, LPARAM nParam)
{
    if (!m_pOwnerSocket)
        return 0;
    // Callers test the last error after a state change, as Connect does for WSAEWOULDBLOCK one
    // layer up. Without the restore, a socket call inside the owner's callback could turn a
    // pending connect into a failure.
    const int nError = platform::WSAGetLastError();
    const int nResult = m_pOwnerSocket->OnLayerCallback(this, nType, nCode, nParam);
    platform::WSASetLastError(nError);
    return nResult;
}

// ---------------------------------------------------------------- events

BOOL CAsyncSocketExLayer::TriggerEvent(long lEvent, int nErrorCode, BOOL bPassThrough)
{
    if (!m_pOwnerSocket || m_pOwnerSocket->m_hSocket == INVALID_SOCKET)
        return FALSE;
    // An event passed up ends this layer's part; one queued for this layer itself
    // is judged by its own state machine when it arrives.
    if (bPassThrough) {
        // A successful connect passed up leaves this layer's state alone; only a failed connect or
        // a close changes it here.
        if (lEvent == FD_CONNECT && nErrorCode) {
            SetLayerState(aborted);
            m_nPendingError = nErrorCode;
        } else if (lEvent == FD_CLOSE) {
            SetLayerState(nErrorCode ? aborted : closed);
            if (nErrorCode)
                m_nPendingError = nErrorCode;
        }
    }
    CAsyncSocketExHelperWindow *pHelper = m_pOwnerSocket->GetHelperWindowHandle();
    auto *pEvent = new LAYEREVENT;
    // A null pLayer stands for the owner socket, which is the target when the top layer passes an
    // event up.
    pEvent->pLayer = bPassThrough ? m_pPrevLayer : this;
    // Error and event share one value, the error in the bits above the low 16: error 5 with event
    // 0x10 gives 0x50010.
    pEvent->lEvent = (static_cast<long>(nErrorCode) << 16) + lEvent;
    pEvent->nSocketIndex = m_pOwnerSocket->m_nSocketIndex;
    pEvent->nSerial = m_pOwnerSocket->m_nSerial;
    // The event is on the heap because it is handled after this call returns; the cleanup handed
    // over with the message deletes it.
    return platform::PostMessageWithCleanup(pHelper, UWM_SOCKETEX_LAYER_EVENT, reinterpret_cast<WPARAM>(m_pOwnerSocket),
                                            reinterpret_cast<LPARAM>(pEvent), [pEvent] { delete pEvent; });
}

void CAsyncSocketExLayer::CallEvent(long nEvent, int nErrorCode)
{
    // The first error is final: once one is recorded, later events for this layer are dropped
    // here, so its handlers do not report a second failure through this path.
    if (m_nPendingError)
        return;
    m_nPendingError = nErrorCode;
    switch (nEvent) {
    case FD_READ:
    case FD_FORCEREAD:
        // A read that arrives in another state is dropped without a handler call. With an error
        // the layer is aborted first, yet the handler still runs so that the error travels up.
        if (m_nLayerState == connected) {
            if (nErrorCode)
                SetLayerState(aborted);
            OnReceive(nErrorCode);
        }
        break;
    case FD_WRITE:
        if (m_nLayerState == connected) {
            if (nErrorCode)
                SetLayerState(aborted);
            OnSend(nErrorCode);
        }
        break;
    case FD_ACCEPT:
        if (m_nLayerState == listening) {
            SetLayerState(nErrorCode ? aborted : connected);
            OnAccept(nErrorCode);
        }
        break;
    case FD_CONNECT:
        // The state moves before the handler runs, so a Send made from within OnConnect already
        // passes StateError. A repeated connect event finds the state changed and is ignored.
        if (m_nLayerState == connecting) {
            SetLayerState(nErrorCode ? aborted : connected);
            OnConnect(nErrorCode);
        }
        break;
    case FD_CLOSE:
        // Only an open connection can be closed by an event, so a second close, or one after an
        // abort, reaches no handler.
        if (m_nLayerState == connected) {
            SetLayerState(nErrorCode ? aborted : closed);
            OnClose(nErrorCode);
        }
        break;
    default:
        break;
    }
}

// Passing up calls the handler of the layer above directly, so that it acts on
// the event at once, whatever its own state machine would let through (the TLS
// layer reads the ciphertext a proxy layer passes up). Only the layer's state
// follows a connect, accept or close, as its data calls are judged by it; a
// layer with a handshake of its own (the proxy) queues its connect instead.
void CAsyncSocketExLayer::FollowEvent(long nEvent, int nErrorCode)
{
    // For example, a connecting layer goes to connected on FD_CONNECT with code 0 and to aborted
    // with any other code, while a connected layer ignores a further FD_CONNECT.
    const bool opening =
        (nEvent == FD_CONNECT && m_nLayerState == connecting) || (nEvent == FD_ACCEPT && m_nLayerState == listening);
    const bool closing = nEvent == FD_CLOSE && m_nLayerState == connected;
    if (!opening && !closing)
        return;
    // Set before the state notice, so the owner can already read the cause; an earlier error is
    // kept.
    if (nErrorCode && !m_nPendingError)
        m_nPendingError = nErrorCode;
    SetLayerState(nErrorCode ? aborted : opening ? connected : closed);
}

void CAsyncSocketExLayer::OnAccept(int nErrorCode)
{
    // The upper layer's state is moved first, since its handler may make calls that are judged by
    // it. At the top, m_lEvent filters what the owner asked for, because Create subscribes the
    // handle to all events.
    if (m_pPrevLayer) {
        m_pPrevLayer->FollowEvent(FD_ACCEPT, nErrorCode);
        m_pPrevLayer->OnAccept(nErrorCode);
    } else if (m_pOwnerSocket->m_lEvent & FD_ACCEPT)
        m_pOwnerSocket->OnAccept(nErrorCode);
}

void CAsyncSocketExLayer::OnClose(int nErrorCode)
{
    if (m_pPrevLayer) {
        m_pPrevLayer->FollowEvent(FD_CLOSE, nErrorCode);
        m_pPrevLayer->OnClose(nErrorCode);
    } else if (m_pOwnerSocket->m_lEvent & FD_CLOSE)
        m_pOwnerSocket->OnClose(nErrorCode);
}

void CAsyncSocketExLayer::OnConnect(int nErrorCode)
{
    if (m_pPrevLayer) {
        m_pPrevLayer->FollowEvent(FD_CONNECT, nErrorCode);
        m_pPrevLayer->OnConnect(nErrorCode);
    } else if (m_pOwnerSocket->m_lEvent & FD_CONNECT)
        m_pOwnerSocket->OnConnect(nErrorCode);
}

void CAsyncSocketExLayer::OnReceive(int nErrorCode)
{
    // Reads and writes do not change a layer's state, so unlike a connect or close they go up
    // without FollowEvent.
    if (m_pPrevLayer)
        m_pPrevLayer->OnReceive(nErrorCode);
    else if (m_pOwnerSocket->m_lEvent & FD_READ)
        m_pOwnerSocket->OnReceive(nErrorCode);
}

void CAsyncSocketExLayer::OnSend(int nErrorCode)
{
    if (m_pPrevLayer)
        m_pPrevLayer->OnSend(nErrorCode);
    else if (m_pOwnerSocket->m_lEvent & FD_WRITE)
        m_pOwnerSocket->OnSend(nErrorCode);
}

// ---------------------------------------------------------------- calls

namespace {

// The error a data call fails with in a state where no data can flow; 0 when it can.
int StateError(int nPendingError, int nLayerState)
{
    // The recorded error comes first, so a caller learns the cause of a broken connection and not
    // just its state.
    if (nPendingError)
        return nPendingError;
    if (nLayerState == CAsyncSocketExLayer::notsock)
        return WSAENOTSOCK;
    // Relies on the order of the state values: unconnected, connecting and listening lie below
    // connected (4). A closed layer without an error passes, so its call still reaches the socket.
    if (nLayerState < CAsyncSocketExLayer::connected)
        return WSAENOTCONN;
    return 0;
}

} // namespace

int CAsyncSocketExLayer::Receive(void *pBuf, int nBufLen, int nFlags)
{
    // Each layer on the way down that uses this base version makes its own check, so one layer
    // that is not yet connected stops the call before the wire.
    if (const int nError = StateError(m_nPendingError, m_nLayerState)) {
        platform::WSASetLastError(nError);
        return SOCKET_ERROR;
    }
    if (m_pNextLayer)
        return m_pNextLayer->Receive(pBuf, nBufLen, nFlags);
    return platform::recv(m_pOwnerSocket->m_hSocket, static_cast<char *>(pBuf), nBufLen, nFlags);
}

int CAsyncSocketExLayer::Send(const void *pBuf, int nBufLen, int nFlags)
{
    if (const int nError = StateError(m_nPendingError, m_nLayerState)) {
        platform::WSASetLastError(nError);
        return SOCKET_ERROR;
    }
    if (m_pNextLayer)
        return m_pNextLayer->Send(pBuf, nBufLen, nFlags);
    return platform::send(m_pOwnerSocket->m_hSocket, static_cast<const char *>(pBuf), nBufLen, nFlags);
}

BOOL CAsyncSocketExLayer::ShutDown(int nHow)
{
    if (const int nError = StateError(m_nPendingError, m_nLayerState)) {
        platform::WSASetLastError(nError);
        return FALSE;
    }
    if (m_pNextLayer)
        return m_pNextLayer->ShutDown(nHow);
    return platform::shutdown(m_pOwnerSocket->m_hSocket, nHow) == 0;
}

BOOL CAsyncSocketExLayer::ConnectAtWire(const sockaddr *pSockAddr, int nSockAddrLen)
{
    const BOOL bResult = platform::connect(m_pOwnerSocket->m_hSocket, pSockAddr, nSockAddrLen) == 0;
    // A non-blocking connect usually returns FALSE with WSAEWOULDBLOCK, which means under way.
    // Even an immediate success only sets connecting, because CallEvent accepts FD_CONNECT in no
    // other state.
    if (bResult || platform::WSAGetLastError() == WSAEWOULDBLOCK)
        SetLayerState(connecting);
    return bResult;
}

BOOL CAsyncSocketExLayer::Connect(const sockaddr *pSockAddr, int nSockAddrLen)
{
    if (!m_pNextLayer)
        return ConnectAtWire(pSockAddr, nSockAddrLen);
    // The lower layer goes first; this one enters connecting only if the attempt below succeeded
    // or is under way, and otherwise keeps its state.
    const BOOL bResult = m_pNextLayer->Connect(pSockAddr, nSockAddrLen);
    if (bResult || platform::WSAGetLastError() == WSAEWOULDBLOCK)
        SetLayerState(connecting);
    return bResult;
}

BOOL CAsyncSocketExLayer::Connect(const char *pHostAddress, UINT nHostPort)
{
    if (m_pNextLayer) {
        const BOOL bResult = m_pNextLayer->Connect(pHostAddress, nHostPort);
        if (bResult || platform::WSAGetLastError() == WSAEWOULDBLOCK)
            SetLayerState(connecting);
        return bResult;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(nHostPort));
    std::uint32_t dotted = 0;
    // A dotted address needs no look-up and connects at once, with the same results as the
    // sockaddr form.
    if (ParseDottedAddress(pHostAddress, &dotted)) {
        address.sin_addr.s_addr = dotted;
        return ConnectAtWire(reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    }
    // A host name is resolved off this thread; the connect follows the answer and a
    // failed look-up ends as a connect event with WSAEINVAL.
    const BOOL bStarted = StartLookup(pHostAddress, [this, address](int nError, std::uint32_t nAddress) mutable {
        if (nError) {
            CallEvent(FD_CONNECT, WSAEINVAL);
            return;
        }
        address.sin_addr.s_addr = nAddress;
        // If the connect succeeded or is under way, the socket's own FD_CONNECT finishes it. An
        // immediate failure is fed to CallEvent instead, since the caller of Connect has long
        // returned.
        if (!platform::connect(m_pOwnerSocket->m_hSocket, reinterpret_cast<const sockaddr *>(&address), sizeof(address))
            || platform::WSAGetLastError() == WSAEWOULDBLOCK)
            return;
        CallEvent(FD_CONNECT, platform::WSAGetLastError());
    });
    if (!bStarted)
        return FALSE;
    // The layer counts as connecting during the look-up already, so that a failure reported
    // through CallEvent is let through to OnConnect.
    SetLayerState(connecting);
    platform::WSASetLastError(WSAEWOULDBLOCK);
    return TRUE;
}

BOOL CAsyncSocketExLayer::StartLookup(const char *pHost, std::function<void(int, std::uint32_t)> done)
{
    // Made on the first host name and reused afterwards; layers that never resolve a name carry
    // only an empty pointer.
    if (!m_pLookup)
        m_pLookup = std::make_unique<CLayerLookup>();
    return m_pLookup->Start(pHost, std::move(done));
}

void CAsyncSocketExLayer::CancelLookup()
{
    if (m_pLookup)
        m_pLookup->Cancel();
}

BOOL CAsyncSocketExLayer::Create(UINT nSocketPort, int nSocketType, long lEvent, const char *lpszSocketAddress)
{
    // The socket is made at the wire first, and each layer becomes unconnected on the way back, so
    // a failure below leaves the layers above unchanged.
    if (m_pNextLayer) {
        if (!m_pNextLayer->Create(nSocketPort, nSocketType, lEvent, lpszSocketAddress))
            return FALSE;
        SetLayerState(unconnected);
        return TRUE;
    }
    CAsyncSocketEx *pOwner = m_pOwnerSocket;
    const SOCKET hSocket = platform::socket(AF_INET, nSocketType, 0);
    if (hSocket == INVALID_SOCKET)
        return FALSE;
    pOwner->m_hSocket = hSocket;
    CAsyncSocketExHelperWindow *pHelper = pOwner->GetHelperWindowHandle();
    // Every step's failure is reported, the socket closed.
    BOOL bOk = pHelper && pHelper->AddSocket(pOwner, pOwner->m_nSocketIndex);
    // Stands for a missing helper or a refused AddSocket; later steps replace it with the thread's
    // last error.
    int nError = WSAEMFILE;
    if (bOk) {
        pOwner->m_lEvent = lEvent;
        // The message number includes m_nSocketIndex, so this runs only after AddSocket succeeded.
        // All events are requested whatever lEvent says, because the layers need them; lEvent only
        // limits what reaches the owner.
        bOk = platform::WSAAsyncSelect(hSocket, pHelper, UWM_SOCKETEX_SOCKET_EVENT + pOwner->m_nSocketIndex,
                                       FD_ALL_EVENTS)
                  == 0
              && pOwner->Bind(nSocketPort, lpszSocketAddress);
        nError = platform::WSAGetLastError();
    }
    if (!bOk) {
        // Closing and unregistering may overwrite the last error, so the one saved above is put
        // back once they are done.
        platform::closesocket(hSocket);
        pOwner->m_hSocket = INVALID_SOCKET;
        if (pHelper)
            pHelper->RemoveSocket(pOwner, pOwner->m_nSocketIndex);
        platform::WSASetLastError(nError);
        return FALSE;
    }
    SetLayerState(unconnected);
    return TRUE;
}

BOOL CAsyncSocketExLayer::Listen(int nConnectionBacklog)
{
    BOOL bResult = FALSE;
    if (m_pNextLayer)
        bResult = m_pNextLayer->Listen(nConnectionBacklog);
    else
        bResult = platform::listen(m_pOwnerSocket->m_hSocket, nConnectionBacklog) == 0;
    // Without this state CallEvent would drop the FD_ACCEPT events that follow.
    if (bResult)
        SetLayerState(listening);
    return bResult;
}

BOOL CAsyncSocketExLayer::Accept(CAsyncSocketEx &newSocket, sockaddr *pSockAddr, int *pSockAddrLen)
{
    // Only the wire end takes the connection; the new handle then goes to newSocket, whose result
    // is returned.
    if (m_pNextLayer)
        return m_pNextLayer->Accept(newSocket, pSockAddr, pSockAddrLen);
    const SOCKET hSocket = platform::accept(m_pOwnerSocket->m_hSocket, pSockAddr, pSockAddrLen);
    if (hSocket == INVALID_SOCKET)
        return FALSE;
    return newSocket.AdoptAcceptedSocket(hSocket);
}

BOOL CAsyncSocketExLayer::GetPeerName(sockaddr *pSockAddr, int *pSockAddrLen)
{
    if (m_pNextLayer)
        return m_pNextLayer->GetPeerName(pSockAddr, pSockAddrLen);
    return platform::getpeername(m_pOwnerSocket->m_hSocket, pSockAddr, pSockAddrLen) == 0;
}

BOOL CAsyncSocketExLayer::GetPeerName(QString &rPeerAddress, UINT &rPeerPort)
{
    if (m_pNextLayer)
        return m_pNextLayer->GetPeerName(rPeerAddress, rPeerPort);
    return PeerNameText(rPeerAddress, rPeerPort);
}

BOOL CAsyncSocketExLayer::PeerNameText(QString &rPeerAddress, UINT &rPeerPort)
{
    sockaddr_in address{};
    int nLength = sizeof(address);
    // On failure both output arguments are left as they were. The call is virtual, so a layer that
    // overrides the sockaddr form also decides the text.
    if (!GetPeerName(reinterpret_cast<sockaddr *>(&address), &nLength))
        return FALSE;
    // inet_ntoa returns a shared static buffer, so its text is copied into the QString at once.
    rPeerAddress = QString::fromLatin1(::inet_ntoa(address.sin_addr));
    rPeerPort = ntohs(address.sin_port);
    return TRUE;
}

void CAsyncSocketExLayer::Close()
{
    // Cancelled first, so that a late answer cannot start a connect on a socket being closed. The
    // handle itself is not closed here; only the layers' states and look-ups are ended, from this
    // layer down.
    CancelLookup();
    SetLayerState(notsock);
    if (m_pNextLayer)
        m_pNextLayer->Close();
}

} // namespace COM_SOCKET
