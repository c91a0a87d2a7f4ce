/*
 * Keeps a last socket error for each thread and translates errno values and getaddrinfo results
 * into WinSock numbers. The translators only return a number; it becomes the thread's last error
 * when passed to WSASetLastError.
 */
#include "platform/WinSockErrors.h"

#include <cerrno>
#include <netdb.h>

namespace platform {

namespace {

thread_local int t_lastSocketError = 0;

struct CErrnoMapping
{
    int err;
    int winsock;
};

// Searched in order, first match wins, so equal errno values such as EWOULDBLOCK and EAGAIN on
// Linux may both be listed, which a switch would reject. EINPROGRESS becomes WSAEWOULDBLOCK
// because WinSock reports that for a non-blocking connect under way.
constexpr CErrnoMapping kErrnoMappings[] = {
    {EWOULDBLOCK, WSAEWOULDBLOCK},
    {EAGAIN, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEWOULDBLOCK},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EBADF, WSAENOTSOCK},
    {EINVAL, WSAEINVAL},
    {EINTR, WSAEINTR},
    {EACCES, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EMSGSIZE, WSAEMSGSIZE},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {EPIPE, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

} // namespace

int WSAGetLastError()
{
    return t_lastSocketError;
}

void WSASetLastError(int error)
{
    t_lastSocketError = error;
}

int WinSockErrorFromErrno(int err)
{
    if (err == 0)
        return 0;
    for (const CErrnoMapping &mapping : kErrnoMappings) {
        if (mapping.err == err)
            return mapping.winsock;
    }
    // An unlisted errno still gives an error, never 0.
    return WSAEINVAL;
}

int WinSockErrorFromLookup(int gaiResult)
{
    switch (gaiResult) {
    case 0:
        return 0;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_FAIL:
        return WSANO_RECOVERY;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return WSANO_DATA;
    case EAI_MEMORY:
        return WSAENOBUFS;
    case EAI_SYSTEM:
        // The cause is in errno here, so call this straight after getaddrinfo, before another call
        // overwrites it.
        return WinSockErrorFromErrno(errno);
    default:
        return WSAHOST_NOT_FOUND;
    }
}

} // namespace platform
