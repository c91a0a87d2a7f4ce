// Non-blocking IPv4 TCP socket whose readiness events arrive at one hidden helper per
// thread and become virtual notification calls, with an optional chain of layers
// (TLS, proxy) between the socket's user and the wire.
#pragma once

#include "platform/AsyncSelect.h"
#include "platform/HostLookup.h"
#include "platform/Message.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <thread>
#include <vector>

namespace COM_SOCKET {

// Helper window messages.
constexpr UINT UWM_SOCKETEX_LAYER_EVENT = 1024;
constexpr UINT UWM_SOCKETEX_HOST_RESOLVED = 1025;
constexpr UINT UWM_SOCKETEX_SOCKET_EVENT = 1026; // plus the socket's slot
// A read notification a layer raises itself (plaintext still waiting, for instance).
constexpr long FD_FORCEREAD = 0x8000;

class CAsyncSocketEx;
class CAsyncSocketExLayer;
class CAsyncSocketExHelperWindow;

// One helper per thread that owns sockets, shared by reference count.
struct HELPERRECORD
{
    CAsyncSocketExHelperWindow *pHelperWindow = nullptr;
    int nRefCount = 0;
    std::thread::id nThreadId;
    HELPERRECORD *pNext = nullptr;
};

// An event a layer queued for itself (pLayer) or for the owner socket (pLayer null).
// Carried by UWM_SOCKETEX_LAYER_EVENT and released by the message's cleanup, so it
// cannot leak when the socket is gone. The slot and attachment serial let the helper
// recognise a socket that was closed or destroyed after the event was queued.
struct LAYEREVENT
{
    CAsyncSocketExLayer *pLayer = nullptr;
    long lEvent = 0; // (error << 16) + event
    int nSocketIndex = -1;
    std::uint64_t nSerial = 0;
};

// The hidden helper: a slot table of sockets indexed by message number.
class CAsyncSocketExHelperWindow : public platform::MessageTarget
{
public:
    CAsyncSocketExHelperWindow();
    ~CAsyncSocketExHelperWindow() override;

    // Gives the socket a slot (a socket that has one keeps it); FALSE when the table
    // is full.
    BOOL AddSocket(CAsyncSocketEx *pSocket, int &nSocketIndex);
    void RemoveSocket(CAsyncSocketEx *pSocket, int &nSocketIndex);

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    int GetCapacity() const { return static_cast<int>(m_pAsyncSocketExWindowData.size()); }
    int GetSocketCount() const { return m_nSocketCount; }
    // Helpers alive in the process (each thread with sockets has one).
    static int GetLiveCount();

private:
    void OnSocketEvent(int nSlot, WPARAM wParam, LPARAM lParam);
    void OnLayerEvent(WPARAM wParam, LPARAM lParam);
    void OnHostResolved(WPARAM wParam, LPARAM lParam);

    std::vector<CAsyncSocketEx *> m_pAsyncSocketExWindowData;
    int m_nWindowDataPos = 0;
    int m_nSocketCount = 0;
};

class CAsyncSocketEx
{
    friend class CAsyncSocketExHelperWindow;
    friend class CAsyncSocketExLayer;

public:
    CAsyncSocketEx();
    virtual ~CAsyncSocketEx();
    CAsyncSocketEx(const CAsyncSocketEx &) = delete;
    CAsyncSocketEx &operator=(const CAsyncSocketEx &) = delete;

    virtual BOOL Accept(CAsyncSocketEx &newSocket, sockaddr *pSockAddr = nullptr, int *pSockAddrLen = nullptr);
    virtual void Close();
    virtual BOOL Connect(const sockaddr *pSockAddr, int nSockAddrLen);
    virtual BOOL Connect(const char *pHostAddress, UINT nHostPort);
    virtual int Receive(void *pBuf, int nBufLen, int nFlags = 0);
    virtual int Send(const void *pBuf, int nBufLen, int nFlags = 0);

    virtual void OnAccept(int nErrorCode);
    virtual void OnClose(int nErrorCode);
    virtual void OnConnect(int nErrorCode);
    virtual void OnReceive(int nErrorCode);
    virtual void OnReceiveBytes(int nErrorCode, int nCount);
    virtual void OnSend(int nErrorCode);
    // Layer state changes (kind 0: code new state, param old state) and layer
    // notices (kind 1). Text params point at zero-terminated 8-bit text that lives
    // for the call. The base answers 1.
    virtual int OnLayerCallback(CAsyncSocketExLayer *pLayer, int nType, int nCode, LPARAM nParam);

    // Every socket is IPv4 TCP with all six events, any address, port 0: the
    // arguments are not used.
    BOOL Create(UINT nSocketPort = 0, int nSocketType = SOCK_STREAM, long lEvent = FD_ALL_EVENTS,
                const char *lpszSocketAddress = nullptr);
    BOOL Bind(UINT nSockPort, const char *lpszSockAddress);
    BOOL AsyncSelect(long lEvent = FD_ALL_EVENTS);
    BOOL IOCtl(long lCommand, u_long *lpArgument);
    BOOL AddLayer(CAsyncSocketExLayer *pLayer);

    CAsyncSocketExHelperWindow *GetHelperWindowHandle() const;
    BOOL AttachHelperWindow();
    void ReleaseHelperWindow();

    SOCKET GetSocketHandle() const { return m_hSocket; }
    int GetSlot() const { return m_nSocketIndex; }
    long GetEventMask() const { return m_lEvent; }

protected:
    // Takes over a descriptor returned by accept(): helper window and slot.
    BOOL AdoptAcceptedSocket(SOCKET hSocket);

    // Starts resolving a host name for a connect through the helper.
    BOOL StartHostLookup(const char *pHostAddress, UINT nHostPort);

    SOCKET m_hSocket = INVALID_SOCKET;
    int m_nSocketIndex = -1;
    long m_lEvent = 0;
    LOOKUPHANDLE m_hAsyncGetHostByNameHandle = 0;
    UINT m_nAsyncGetHostByNamePort = 0;
    HELPERRECORD *m_pLocalAsyncSocketExThreadData = nullptr;
    CAsyncSocketExLayer *m_pFirstLayer = nullptr;
    CAsyncSocketExLayer *m_pLastLayer = nullptr;
    // Changes with every slot the socket takes; queued layer events carry it.
    std::uint64_t m_nSerial = 0;
};

// A dotted IPv4 text as an address in network order; false when it is not one.
bool ParseDottedAddress(const char *pText, std::uint32_t *pAddress);

} // namespace COM_SOCKET
