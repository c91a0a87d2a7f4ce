// Non-blocking BSD sockets with readiness reported to a message target in the
// manner of select-on-window: one message per event, WinSock event bits and error
// numbers, and the same re-enabling rules, so the socket library keeps its semantics.
#pragma once

#include "platform/Message.h"
#include "platform/WinSockErrors.h"
#include "platform/WinTypes.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

constexpr long FD_READ = 1;
constexpr long FD_WRITE = 2;
constexpr long FD_OOB = 4;
constexpr long FD_ACCEPT = 8;
constexpr long FD_CONNECT = 16;
constexpr long FD_CLOSE = 32;
constexpr long FD_ALL_EVENTS = 63;

constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

// lParam of a socket event message: the event in the low word, the error in the high.
inline LPARAM WSAMAKESELECTREPLY(long event, int error)
{
    return static_cast<LPARAM>((static_cast<unsigned>(error & 0xFFFF) << 16) | (event & 0xFFFF));
}
inline long WSAGETSELECTEVENT(LPARAM lParam)
{
    return static_cast<long>(lParam & 0xFFFF);
}
// The high word read as a signed 16-bit value.
inline int WSAGETSELECTERROR(LPARAM lParam)
{
    return static_cast<short>((lParam >> 16) & 0xFFFF);
}

namespace platform {

// Every call below sets the thread's last socket error when it fails.

// Ignores SIGPIPE for the process (sends never raise it either way); safe to call
// more than once. socket() calls it too.
void InitSocketLayer();

// A new socket, close-on-exec; blocking until it is selected.
SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);

// Reports the events in mask as message msg to the target (wParam the socket, lParam
// WSAMAKESELECTREPLY) and makes the socket non-blocking; mask 0 stops the reports.
// Must be called on the target's thread. Events still queued when the socket is
// closed or selected again are dropped.
//   FD_CONNECT once when a connect started by connect() ends, then FD_WRITE when it
//   succeeded; FD_READ when data is there, again only after recv() while data remains;
//   FD_WRITE again only after a send() that would block or was short; FD_ACCEPT when a
//   connection waits, again only after accept(); FD_CLOSE once, after the data is read.
//   Without FD_READ, FD_CLOSE or FD_ACCEPT asked, read readiness is not watched at all.
int WSAAsyncSelect(SOCKET s, MessageTarget *target, UINT msg, long mask);

int connect(SOCKET s, const sockaddr *address, int length);
int bind(SOCKET s, const sockaddr *address, int length);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr *address, int *length);
int recv(SOCKET s, char *buffer, int length, int flags);
int send(SOCKET s, const char *buffer, int length, int flags);
int shutdown(SOCKET s, int how);
int getpeername(SOCKET s, sockaddr *address, int *length);
int getsockname(SOCKET s, sockaddr *address, int *length);
// Only FIONREAD: the bytes waiting to be read.
int ioctlsocket(SOCKET s, long cmd, u_long *arg);

} // namespace platform
