/*
 * Resolves host names on one detached thread per request and posts the outcome to a message
 * target. WSAAsyncGetHostByName enters a shared CLookup in the process-wide table under a new
 * handle; the thread then runs Resolve, stores the addresses under the table's lock and posts the
 * message. GetHostLookupResult can read the entry until the message's cleanup or a cancel erases
 * it.
 */
#include "platform/HostLookup.h"

#include "platform/AsyncSelect.h"

#include <QList>

#include <arpa/inet.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <thread>
#include <unordered_map>

namespace platform {

namespace {

// Longest host name and label a name server accepts.
constexpr int kMaxHostNameLength = 253;
constexpr int kMaxLabelLength = 63;
// Loopback in host byte order, the answer for "localhost".
constexpr std::uint32_t kLoopbackAddress = 0x7F000001;

// Owned by the table and the worker together, so a cancel can erase the entry while the worker
// still uses it. The flag is atomic because the worker reads it without the table's lock.
struct CLookup
{
    std::atomic<bool> cancelled{false};
    std::vector<std::uint32_t> addresses;
};

// The lock guards the map, the next handle and the addresses inside each entry.
struct CLookupTable
{
    std::mutex lock;
    std::unordered_map<LOOKUPHANDLE, std::shared_ptr<CLookup>> lookups;
    LOOKUPHANDLE next = 1;
};

// Never destroyed: a worker may finish while the process exits.
CLookupTable &Table()
{
    static auto *table = new CLookupTable;
    return *table;
}

// Erasing a handle that is already gone does nothing, so the cleanup of a message may run after a
// cancel.
void Forget(LOOKUPHANDLE handle)
{
    CLookupTable &table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    table.lookups.erase(handle);
}

bool IsHostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Splits name into labels; false when one is empty or too long or holds a character
// no host name has (a name server would only answer "not found").
bool SplitLabels(const QByteArray &name, QList<QByteArray> *labels)
{
    if (name.isEmpty() || name.size() > kMaxHostNameLength)
        return false;
    *labels = name.split('.');
    for (const QByteArray &label : *labels) {
        if (label.isEmpty() || label.size() > kMaxLabelLength)
            return false;
        for (char c : label) {
            if (!IsHostCharacter(c))
                return false;
        }
    }
    return true;
}

// Resolves on the calling (worker) thread; the WinSock error, 0 on success.
int Resolve(QByteArray name, std::vector<std::uint32_t> *addresses)
{
    in_addr dotted{};
    // inet_aton also takes short forms, so "127.1" gives 127.0.0.1. Its result is already in
    // network byte order, unlike kLoopbackAddress below, which needs htonl.
    if (::inet_aton(name.constData(), &dotted)) {
        addresses->push_back(dotted.s_addr);
        return 0;
    }
    // One closing dot only marks a full name; left in place, "example.org." would split into an
    // empty last label and be refused.
    if (name.endsWith('.'))
        name.chop(1);
    QList<QByteArray> labels;
    if (!SplitLabels(name, &labels))
        return WSAHOST_NOT_FOUND;
    // SplitLabels has refused empty names, so there is a last label. Testing only that one covers
    // "printer.localhost" as well.
    const QByteArray top = labels.last().toLower();
    if (top == "invalid")
        return WSAHOST_NOT_FOUND;
    if (top == "localhost") {
        addresses->push_back(htonl(kLoopbackAddress));
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int result = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
    if (result != 0)
        return WinSockErrorFromLookup(result);
    for (const addrinfo *it = found; it; it = it->ai_next) {
        if (it->ai_family == AF_INET)
            addresses->push_back(reinterpret_cast<const sockaddr_in *>(it->ai_addr)->sin_addr.s_addr);
    }
    ::freeaddrinfo(found);
    return addresses->empty() ? WSANO_DATA : 0;
}

} // namespace

LOOKUPHANDLE WSAAsyncGetHostByName(MessageTarget *target, UINT msg, const QByteArray &host)
{
    if (!target) {
        WSASetLastError(WSAEINVAL);
        return 0;
    }
    auto lookup = std::make_shared<CLookup>();
    LOOKUPHANDLE handle = 0;
    {
        CLookupTable &table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        // Handles start at 1, and 0 is skipped on wrapping round because it tells the caller of a
        // failure.
        handle = table.next++;
        if (table.next == 0)
            table.next = 1;
        table.lookups.emplace(handle, lookup);
    }
    try {
        std::thread([target, msg, host, handle, lookup] {
            std::vector<std::uint32_t> addresses;
            const int error = Resolve(host, &addresses);
            {
                // The lock is released before the message is posted: its cleanup calls Forget,
                // which takes the same non-recursive mutex.
                CLookupTable &table = Table();
                std::lock_guard<std::mutex> guard(table.lock);
                lookup->addresses = std::move(addresses);
            }
            if (lookup->cancelled)
                return;
            // The result stays readable until the message was handled or dropped.
            PostMessageWithCleanup(target, msg, handle, WSAMAKEASYNCREPLY(0, error), [handle] { Forget(handle); });
        }).detach();
    } catch (const std::system_error &) {
        // std::thread throws when no thread can be started; without a worker no message would ever
        // clear the entry.
        Forget(handle);
        WSASetLastError(WSAENOBUFS);
        return 0;
    }
    return handle;
}

int WSACancelAsyncRequest(LOOKUPHANDLE handle)
{
    CLookupTable &table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    const auto it = table.lookups.find(handle);
    if (it == table.lookups.end()) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    // This does not interrupt a running getaddrinfo; the worker sees the flag once Resolve
    // returns.
    it->second->cancelled = true;
    table.lookups.erase(it);
    return 0;
}

BOOL GetHostLookupResult(LOOKUPHANDLE handle, std::vector<std::uint32_t> *addresses)
{
    CLookupTable &table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    const auto it = table.lookups.find(handle);
    // A look-up that is still running has an entry too, so TRUE can come with an empty list.
    if (it == table.lookups.end())
        return FALSE;
    *addresses = it->second->addresses;
    return TRUE;
}

} // namespace platform
