// Host-name look-up on a worker thread, reported back to a message target by message,
// in the manner of the asynchronous get-host-by-name request.
#pragma once

#include "platform/Message.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

using LOOKUPHANDLE = std::uintptr_t;

// lParam of a look-up completion: the error in the high word (0 on success).
inline LPARAM WSAMAKEASYNCREPLY(int bufferLength, int error)
{
    return static_cast<LPARAM>((static_cast<unsigned>(error & 0xFFFF) << 16) | (bufferLength & 0xFFFF));
}
inline int WSAGETASYNCERROR(LPARAM lParam)
{
    return static_cast<int>((lParam >> 16) & 0xFFFF);
}

namespace platform {

// Resolves host to IPv4 addresses on a worker thread and posts msg to the target with
// wParam the handle and lParam WSAMAKEASYNCREPLY(0, error); errors are WSAHOST_NOT_FOUND,
// WSATRY_AGAIN, WSANO_RECOVERY or WSANO_DATA. Returns a non-zero handle, or 0 with the
// last socket error set. Dotted addresses, "localhost" and names that cannot be valid
// (empty or over-long labels, characters no host name has, the reserved "invalid" top
// level) are answered here, without asking any name server.
LOOKUPHANDLE WSAAsyncGetHostByName(MessageTarget *target, UINT msg, const QByteArray &host);

// Stops a look-up. Its message never comes unless it was already queued; one already
// queued still arrives, and GetHostLookupResult then answers FALSE. SOCKET_ERROR with
// WSAEINVAL when the handle is unknown or its message has already been handled.
int WSACancelAsyncRequest(LOOKUPHANDLE handle);

// While the completion message is being handled: the addresses found, in network
// byte order, first one first. FALSE when the handle is unknown.
BOOL GetHostLookupResult(LOOKUPHANDLE handle, std::vector<std::uint32_t> *addresses);

} // namespace platform
