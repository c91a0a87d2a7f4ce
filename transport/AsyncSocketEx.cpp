/*
 * Turns socket readiness messages into virtual calls on the socket that owns the descriptor, one
 * helper per thread. Create or Accept attaches a socket to its thread's helper, which gives it a
 * slot; messages numbered from UWM_SOCKETEX_SOCKET_EVENT carry that slot back to OnMessage. With
 * layers present, calls enter the chain at the first layer and wire events enter at the last. Host
 * names take a detour through an asynchronous lookup whose answer resumes the connect. A mutex
 * guards the list of helpers, but the slot tables have no lock, so a socket belongs on the thread
 * that attached it.
 */
#include "transport/AsyncSocketEx.h"

#include "transport/AsyncSocketExLayer.h"
#include "transport/detail/SocketTrace.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <mutex>

namespace COM_SOCKET {

namespace {

// Slots a new helper's table starts with.
constexpr int kInitialSlots = 512;
// Slots added each time the table grows.
constexpr int kSlotGrowth = 4096;
// Free slots kept in reserve: the table grows when fewer remain.
constexpr int kSlotReserve = 10;
// Socket messages stay below 49,152, where registered messages begin.
constexpr int kMaxSlots = 48126;

// Guards the record list and the reference counts in it; it does not cover the slot tables inside
// the helpers.
std::mutex g_csHelperWindows;
HELPERRECORD *g_pHelperRecords = nullptr;
// Atomic because GetLiveCount reads it without taking the mutex.
std::atomic<int> g_nLiveHelpers{0};
// Shared by all helpers, so a serial is unique across threads. It starts at 1, which keeps 0, the
// default in sockets and queued events, from being handed out.
std::atomic<std::uint64_t> g_nNextSerial{1};

} // namespace

bool ParseDottedAddress(const char *pText, std::uint32_t *pAddress)
{
    if (!pText)
        return false;
    const in_addr_t address = ::inet_addr(pText);
    if (address == INADDR_NONE)
        return false;
    *pAddress = address;
    return true;
}

// ---------------------------------------------------------------- helper window

CAsyncSocketExHelperWindow::CAsyncSocketExHelperWindow() : m_pAsyncSocketExWindowData(kInitialSlots, nullptr)
{
    ++g_nLiveHelpers;
}

CAsyncSocketExHelperWindow::~CAsyncSocketExHelperWindow()
{
    --g_nLiveHelpers;
}

int CAsyncSocketExHelperWindow::GetLiveCount()
{
    return g_nLiveHelpers;
}

// Takes the next free slot in rotation and stamps the socket with a new serial. The slot is
// written through nSocketIndex, which callers bind to the socket's own m_nSocketIndex.
BOOL CAsyncSocketExHelperWindow::AddSocket(CAsyncSocketEx *pSocket, int &nSocketIndex)
{
    if (m_pAsyncSocketExWindowData.empty())
        m_pAsyncSocketExWindowData.assign(kSlotGrowth, nullptr);
    // The serial stays as it is here as well, so layer events already queued for this socket
    // remain valid.
    if (nSocketIndex != -1)
        return TRUE;
    const int capacity = GetCapacity();
    // Growing while ten slots are still free keeps a free one for the search below. A table of 512
    // grows to 4608 once 502 are in use; 45568 would become 49664 and is cut to 48126. The last
    // slot, 48125, then maps to message 1026 + 48125 = 49151, just under the registered range.
    if (m_nSocketCount >= capacity - kSlotReserve && capacity < kMaxSlots)
        m_pAsyncSocketExWindowData.resize(std::min(capacity + kSlotGrowth, kMaxSlots), nullptr);
    const int size = GetCapacity();
    // The search starts after the slot handed out last, so a slot just freed tends to be reused
    // late and stale messages seldom meet a new owner. With 512 slots and position 510 the order
    // is 510, 511, 0, 1 and on.
    for (int i = 0; i < size; ++i) {
        const int slot = (m_nWindowDataPos + i) % size;
        if (m_pAsyncSocketExWindowData[slot])
            continue;
        m_pAsyncSocketExWindowData[slot] = pSocket;
        nSocketIndex = slot;
        m_nWindowDataPos = (slot + 1) % size;
        ++m_nSocketCount;
        pSocket->m_nSerial = g_nNextSerial++;
        return TRUE;
    }
    // Reached only when the table is at its maximum size and full, since a smaller one has grown
    // before that.
    return FALSE;
}

void CAsyncSocketExHelperWindow::RemoveSocket(CAsyncSocketEx *pSocket, int &nSocketIndex)
{
    if (nSocketIndex < 0 || nSocketIndex >= GetCapacity())
        return;
    // The count drops only if the slot really holds this socket; another socket's entry is left
    // alone, while the caller's index is reset either way.
    if (m_pAsyncSocketExWindowData[nSocketIndex] == pSocket) {
        m_pAsyncSocketExWindowData[nSocketIndex] = nullptr;
        --m_nSocketCount;
    }
    nSocketIndex = -1;
}

LRESULT CAsyncSocketExHelperWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Slot messages form the open-ended top range, so they are tested first and the offset from
    // the base is the slot: message 1031 is slot 5.
    if (msg >= UWM_SOCKETEX_SOCKET_EVENT)
        OnSocketEvent(static_cast<int>(msg - UWM_SOCKETEX_SOCKET_EVENT), wParam, lParam);
    else if (msg == UWM_SOCKETEX_LAYER_EVENT)
        OnLayerEvent(wParam, lParam);
    else if (msg == UWM_SOCKETEX_HOST_RESOLVED)
        OnHostResolved(wParam, lParam);
    return 0;
}

// Delivers a wire event to the socket in the slot, or to its layer chain. The callback comes last
// and pSocket is not touched after it, so a handler may close the socket.
void CAsyncSocketExHelperWindow::OnSocketEvent(int nSlot, WPARAM wParam, LPARAM lParam)
{
    if (nSlot >= GetCapacity())
        return;
    CAsyncSocketEx *pSocket = m_pAsyncSocketExWindowData[nSlot];
    const SOCKET hSocket = static_cast<SOCKET>(wParam);
    // Stale: the slot was freed, or taken by another socket since.
    if (!pSocket || hSocket == INVALID_SOCKET || pSocket->m_hSocket != hSocket)
        return;
    const long nEvent = WSAGETSELECTEVENT(lParam);
    int nErrorCode = WSAGETSELECTERROR(lParam);
    u_long nBytes = 0;
    // If the byte count cannot be read, that failure replaces the error code the event came with,
    // and the handler is told of it.
    if (nEvent == FD_READ && !pSocket->IOCtl(FIONREAD, &nBytes))
        nErrorCode = platform::WSAGetLastError();
    if (pSocket->m_pFirstLayer) {
        // Nothing is waiting, for instance because an earlier handler already drained the data, so
        // the layers are not woken for an empty read.
        if (nEvent == FD_READ && nBytes == 0 && nErrorCode == 0)
            return;
        pSocket->m_pLastLayer->CallEvent(nEvent, nErrorCode);
        return;
    }
    switch (nEvent) {
    case FD_READ:
        // A plain read on a socket without layers arrives here with its byte count; OnReceive is
        // used for FD_FORCEREAD instead.
        pSocket->OnReceiveBytes(nErrorCode, static_cast<int>(nBytes));
        break;
    case FD_FORCEREAD:
        pSocket->OnReceive(nErrorCode);
        break;
    case FD_WRITE:
        pSocket->OnSend(nErrorCode);
        break;
    case FD_ACCEPT:
        pSocket->OnAccept(nErrorCode);
        break;
    case FD_CONNECT:
        pSocket->OnConnect(nErrorCode);
        break;
    case FD_CLOSE:
        pSocket->OnClose(nErrorCode);
        break;
    default:
        break;
    }
}

// Delivers an event that a layer queued earlier, either to that layer or to the owner socket,
// filtered by the owner's event mask.
void CAsyncSocketExHelperWindow::OnLayerEvent(WPARAM wParam, LPARAM lParam)
{
    auto *pSocket = reinterpret_cast<CAsyncSocketEx *>(wParam);
    const auto *pEvent = reinterpret_cast<const LAYEREVENT *>(lParam);
    if (!pSocket || !pEvent)
        return;
    // The socket must still hold the slot it had when the event was queued: a socket
    // closed or destroyed since is never touched.
    const int nSlot = pEvent->nSocketIndex;
    // The order matters: pSocket is compared with the table entry before it is dereferenced,
    // because it may point at a destroyed socket. The serial then catches a socket that left and
    // retook the same slot, or a new one built at the same address.
    if (nSlot < 0 || nSlot >= GetCapacity() || m_pAsyncSocketExWindowData[nSlot] != pSocket
        || pSocket->m_nSerial != pEvent->nSerial || pSocket->m_hSocket == INVALID_SOCKET)
        return;
    // The event is the low half and the error the high half: (10061 << 16) + 16 gives event 16 and
    // error 10061. Masking keeps FD_FORCEREAD, 0x8000, positive, while the error is read as a
    // signed 16-bit value.
    const long nEvent = pEvent->lEvent & 0xFFFF;
    const int nErrorCode = static_cast<short>((pEvent->lEvent >> 16) & 0xFFFF);
    if (pEvent->pLayer) {
        pEvent->pLayer->CallEvent(nEvent, nErrorCode);
        return;
    }
    switch (nEvent) {
    case FD_READ:
    case FD_FORCEREAD:
        if (nEvent == FD_FORCEREAD)
            detail::SocketTrace(QStringLiteral("FD_FORCEREAD.."));
        // A forced read has no mask bit of its own and obeys FD_READ. The mask has to be applied
        // here because AsyncSelect merely stores it when layers exist.
        if (pSocket->m_lEvent & FD_READ)
            pSocket->OnReceive(nErrorCode);
        break;
    case FD_WRITE:
        detail::SocketTrace(QStringLiteral("FD_WRITE.."));
        if (pSocket->m_lEvent & FD_WRITE)
            pSocket->OnSend(nErrorCode);
        break;
    case FD_ACCEPT:
        detail::SocketTrace(QStringLiteral("FD_ACCEPT.."));
        if (pSocket->m_lEvent & FD_ACCEPT)
            pSocket->OnAccept(nErrorCode);
        break;
    case FD_CONNECT:
        detail::SocketTrace(QStringLiteral("FD_CONNECT.."));
        if (pSocket->m_lEvent & FD_CONNECT)
            pSocket->OnConnect(nErrorCode);
        break;
    case FD_CLOSE:
        detail::SocketTrace(QStringLiteral("FD_CLOSE.."));
        if (pSocket->m_lEvent & FD_CLOSE)
            pSocket->OnClose(nErrorCode);
        break;
    default:
        break;
    }
}

// Resumes the connect that was waiting for a host name. The socket is found by its lookup handle,
// so an answer to a cancelled or replaced lookup matches no socket and is dropped.
void CAsyncSocketExHelperWindow::OnHostResolved(WPARAM wParam, LPARAM lParam)
{
    const auto hLookup = static_cast<LOOKUPHANDLE>(wParam);
    CAsyncSocketEx *pSocket = nullptr;
    for (CAsyncSocketEx *pCandidate : m_pAsyncSocketExWindowData) {
        if (pCandidate && pCandidate->m_hAsyncGetHostByNameHandle == hLookup) {
            pSocket = pCandidate;
            break;
        }
    }
    // Sockets without a lookup hold handle 0, so a zero handle would match an idle one and must be
    // refused.
    if (!pSocket || hLookup == 0)
        return;
    const int nError = WSAGETASYNCERROR(lParam);
    std::vector<std::uint32_t> addresses;
    if (nError == 0 && (!platform::GetHostLookupResult(hLookup, &addresses) || addresses.empty())) {
        pSocket->m_hAsyncGetHostByNameHandle = 0;
        pSocket->OnConnect(WSANO_DATA);
        return;
    }
    // Cleared before any callback or connect, so a handler can start another lookup without this
    // finished one being cancelled.
    pSocket->m_hAsyncGetHostByNameHandle = 0;
    if (nError != 0) {
        pSocket->OnConnect(nError);
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(pSocket->m_nAsyncGetHostByNamePort));
    address.sin_addr.s_addr = addresses.front();
    // Only the first address is tried. This goes through the public Connect, so a layered socket
    // sends it down its chain.
    const BOOL bConnected = pSocket->Connect(reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    // WSAEWOULDBLOCK means the connect is under way and its outcome comes as an event; other
    // errors are reported now, since the original caller has long returned.
    if (!bConnected && platform::WSAGetLastError() != WSAEWOULDBLOCK)
        pSocket->OnConnect(platform::WSAGetLastError());
}

// ---------------------------------------------------------------- socket

CAsyncSocketEx::CAsyncSocketEx() = default;

// Close must run first, because it needs the helper to free the slot. Inside a destructor the call
// reaches this class's Close, not an override in a derived class.
CAsyncSocketEx::~CAsyncSocketEx()
{
    Close();
    ReleaseHelperWindow();
}

// Finds the record of the calling thread or creates one, counting this socket as a user. A socket
// already attached keeps its helper, whichever thread calls.
BOOL CAsyncSocketEx::AttachHelperWindow()
{
    if (m_pLocalAsyncSocketExThreadData)
        return TRUE;
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> guard(g_csHelperWindows);
    for (HELPERRECORD *pRecord = g_pHelperRecords; pRecord; pRecord = pRecord->pNext) {
        if (pRecord->nThreadId == self) {
            ++pRecord->nRefCount;
            m_pLocalAsyncSocketExThreadData = pRecord;
            return TRUE;
        }
    }
    auto *pRecord = new HELPERRECORD;
    pRecord->pHelperWindow = new CAsyncSocketExHelperWindow;
    pRecord->nRefCount = 1;
    pRecord->nThreadId = self;
    pRecord->pNext = g_pHelperRecords;
    g_pHelperRecords = pRecord;
    m_pLocalAsyncSocketExThreadData = pRecord;
    return TRUE;
}

// Drops this socket's share; the last user unlinks the record and deletes the helper. The lock is
// held throughout, so no other socket can find a record that is being deleted.
void CAsyncSocketEx::ReleaseHelperWindow()
{
    HELPERRECORD *pRecord = m_pLocalAsyncSocketExThreadData;
    if (!pRecord)
        return;
    m_pLocalAsyncSocketExThreadData = nullptr;
    std::lock_guard<std::mutex> guard(g_csHelperWindows);
    if (--pRecord->nRefCount > 0)
        return;
    // Walking the links instead of the records lets the head and a middle entry be removed by the
    // same assignment.
    for (HELPERRECORD **ppLink = &g_pHelperRecords; *ppLink; ppLink = &(*ppLink)->pNext) {
        if (*ppLink == pRecord) {
            *ppLink = pRecord->pNext;
            break;
        }
    }
    delete pRecord->pHelperWindow;
    delete pRecord;
}

CAsyncSocketExHelperWindow *CAsyncSocketEx::GetHelperWindowHandle() const
{
    return m_pLocalAsyncSocketExThreadData ? m_pLocalAsyncSocketExThreadData->pHelperWindow : nullptr;
}

// Without layers, opens the descriptor, takes a slot, selects events and binds, in that order, as
// the event message is built from the slot. A failure part way undoes it all through Close.
BOOL CAsyncSocketEx::Create(UINT, int, long, const char *)
{
    if (m_hSocket != INVALID_SOCKET) {
        platform::WSASetLastError(WSAEALREADY);
        return FALSE;
    }
    if (!AttachHelperWindow()) {
        platform::WSASetLastError(WSANOTINITIALISED);
        return FALSE;
    }
    if (m_pFirstLayer)
        return m_pFirstLayer->Create(0, SOCK_STREAM, FD_ALL_EVENTS, nullptr);
    const SOCKET hSocket = platform::socket(AF_INET, SOCK_STREAM, 0);
    if (hSocket == INVALID_SOCKET)
        return FALSE;
    m_hSocket = hSocket;
    // A socket without a slot would never hear of its events: fail instead.
    BOOL bOk = GetHelperWindowHandle()->AddSocket(this, m_nSocketIndex);
    // This is the error for a full slot table; it is replaced below once a slot was obtained.
    int nError = WSAEMFILE;
    if (bOk) {
        bOk = AsyncSelect(FD_ALL_EVENTS) && Bind(0, nullptr);
        nError = platform::WSAGetLastError();
    }
    // The error was saved before Close, whose own platform calls could change it, and is put back
    // for the caller.
    if (!bOk) {
        Close();
        platform::WSASetLastError(nError);
    }
    return bOk;
}

// Port 0 lets the system choose a port, and a null address means all interfaces. Host names are
// refused with WSAEINVAL, not looked up.
BOOL CAsyncSocketEx::Bind(UINT nSockPort, const char *lpszSockAddress)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(nSockPort));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (lpszSockAddress) {
        std::uint32_t dotted = 0;
        if (!ParseDottedAddress(lpszSockAddress, &dotted)) {
            platform::WSASetLastError(WSAEINVAL);
            return FALSE;
        }
        address.sin_addr.s_addr = dotted;
    }
    return platform::bind(m_hSocket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
}

// Stores the mask and, without layers, asks for events as this socket's own message, so slot 5 is
// told by message 1031. It fails until the socket has a slot.
BOOL CAsyncSocketEx::AsyncSelect(long lEvent)
{
    m_lEvent = lEvent;
    if (m_pFirstLayer)
        return TRUE;
    CAsyncSocketExHelperWindow *pHelper = GetHelperWindowHandle();
    if (!pHelper || m_nSocketIndex < 0) {
        platform::WSASetLastError(WSAENOTSOCK);
        return FALSE;
    }
    return platform::WSAAsyncSelect(m_hSocket, pHelper, UWM_SOCKETEX_SOCKET_EVENT + m_nSocketIndex, lEvent) == 0;
}

BOOL CAsyncSocketEx::IOCtl(long lCommand, u_long *lpArgument)
{
    return platform::ioctlsocket(m_hSocket, lCommand, lpArgument) == 0;
}

// Appends a layer at the wire end, and only while the socket is closed. The socket stores the
// pointer without deleting it later, so the layer must outlive its use here.
BOOL CAsyncSocketEx::AddLayer(CAsyncSocketExLayer *pLayer)
{
    if (m_hSocket != INVALID_SOCKET || !pLayer)
        return FALSE;
    if (!m_pFirstLayer) {
        pLayer->m_pOwnerSocket = this;
        pLayer->m_pPrevLayer = nullptr;
        pLayer->m_pNextLayer = nullptr;
        m_pFirstLayer = m_pLastLayer = pLayer;
        return TRUE;
    }
    m_pLastLayer = m_pLastLayer->AddLayer(pLayer, this);
    return TRUE;
}

BOOL CAsyncSocketEx::StartHostLookup(const char *pHostAddress, UINT nHostPort)
{
    CAsyncSocketExHelperWindow *pHelper = GetHelperWindowHandle();
    if (!pHelper) {
        platform::WSASetLastError(WSANOTINITIALISED);
        return FALSE;
    }
    // One lookup at a time: a newer connect replaces the pending one, whose answer would otherwise
    // carry a handle nobody holds.
    if (m_hAsyncGetHostByNameHandle)
        platform::WSACancelAsyncRequest(m_hAsyncGetHostByNameHandle);
    m_hAsyncGetHostByNameHandle =
        platform::WSAAsyncGetHostByName(pHelper, UWM_SOCKETEX_HOST_RESOLVED, QByteArray(pHostAddress));
    if (!m_hAsyncGetHostByNameHandle)
        return FALSE;
    m_nAsyncGetHostByNamePort = nHostPort;
    // TRUE means only that the lookup began; the last error says the connect is still pending, and
    // OnHostResolved continues it with the saved port.
    platform::WSASetLastError(WSAEWOULDBLOCK);
    return TRUE;
}

// Dotted text connects at once and returns the result of connect, while anything else starts a
// lookup and returns TRUE if that began. Success here is therefore no proof of a connection;
// OnConnect reports the outcome.
BOOL CAsyncSocketEx::Connect(const char *pHostAddress, UINT nHostPort)
{
    if (m_pFirstLayer)
        return m_pFirstLayer->Connect(pHostAddress, nHostPort);
    std::uint32_t dotted = 0;
    if (!ParseDottedAddress(pHostAddress, &dotted))
        return StartHostLookup(pHostAddress ? pHostAddress : "", nHostPort);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(nHostPort));
    address.sin_addr.s_addr = dotted;
    return platform::connect(m_hSocket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
}

BOOL CAsyncSocketEx::Connect(const sockaddr *pSockAddr, int nSockAddrLen)
{
    if (m_pFirstLayer)
        return m_pFirstLayer->Connect(pSockAddr, nSockAddrLen);
    return platform::connect(m_hSocket, pSockAddr, nSockAddrLen) == 0;
}

int CAsyncSocketEx::Receive(void *pBuf, int nBufLen, int nFlags)
{
    if (m_pFirstLayer)
        return m_pFirstLayer->Receive(pBuf, nBufLen, nFlags);
    return platform::recv(m_hSocket, static_cast<char *>(pBuf), nBufLen, nFlags);
}

int CAsyncSocketEx::Send(const void *pBuf, int nBufLen, int nFlags)
{
    if (m_pFirstLayer)
        return m_pFirstLayer->Send(pBuf, nBufLen, nFlags);
    return platform::send(m_hSocket, static_cast<const char *>(pBuf), nBufLen, nFlags);
}

// Safe to repeat, as each step checks or resets its own state. The layers close first, while the
// descriptor is still open. The helper stays attached, so the socket can be created again, but the
// chain is forgotten and layers must be added anew.
void CAsyncSocketEx::Close()
{
    if (m_pFirstLayer)
        m_pFirstLayer->Close();
    if (m_hSocket != INVALID_SOCKET) {
        platform::closesocket(m_hSocket);
        m_hSocket = INVALID_SOCKET;
    }
    if (CAsyncSocketExHelperWindow *pHelper = GetHelperWindowHandle())
        pHelper->RemoveSocket(this, m_nSocketIndex);
    m_nSocketIndex = -1;
    m_pFirstLayer = nullptr;
    m_pLastLayer = nullptr;
    // Without this a late answer could connect a socket that was already closed.
    if (m_hAsyncGetHostByNameHandle) {
        platform::WSACancelAsyncRequest(m_hAsyncGetHostByNameHandle);
        m_hAsyncGetHostByNameHandle = 0;
    }
}

BOOL CAsyncSocketEx::Accept(CAsyncSocketEx &newSocket, sockaddr *pSockAddr, int *pSockAddrLen)
{
    if (m_pFirstLayer)
        return m_pFirstLayer->Accept(newSocket, pSockAddr, pSockAddrLen);
    const SOCKET hSocket = platform::accept(m_hSocket, pSockAddr, pSockAddrLen);
    if (hSocket == INVALID_SOCKET)
        return FALSE;
    return newSocket.AdoptAcceptedSocket(hSocket);
}

// Stores the descriptor before asking for a slot, so that on a full table Close also closes the
// accepted connection. The old m_hSocket is overwritten unchecked, so this socket must not hold an
// open descriptor.
BOOL CAsyncSocketEx::AdoptAcceptedSocket(SOCKET hSocket)
{
    AttachHelperWindow();
    m_hSocket = hSocket;
    if (!GetHelperWindowHandle()->AddSocket(this, m_nSocketIndex)) {
        Close();
        // Set after Close so that its calls cannot hide the reason.
        platform::WSASetLastError(WSAEMFILE);
        return FALSE;
    }
    return TRUE;
}

// The default notifications ignore their event, so a derived class overrides just those it needs.
void CAsyncSocketEx::OnAccept(int)
{}
void CAsyncSocketEx::OnClose(int)
{}
void CAsyncSocketEx::OnConnect(int)
{}
void CAsyncSocketEx::OnReceive(int)
{}
void CAsyncSocketEx::OnReceiveBytes(int, int)
{}
void CAsyncSocketEx::OnSend(int)
{}

int CAsyncSocketEx::OnLayerCallback(CAsyncSocketExLayer *, int, int, LPARAM)
{
    return 1;
}

} // namespace COM_SOCKET
