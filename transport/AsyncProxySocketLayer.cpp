/*
 * Carries a connect or a bind through a SOCKS4, SOCKS4A, SOCKS5 or HTTP proxy, as a layer between
 * the socket and its user. Connect and Listen store the target and an operation number (1 connect,
 * 2 bind), then connect the lower layer to the proxy. OnConnect sends the first request; after
 * that OnReceive collects each reply to its expected length and hands it to the handler of the
 * proxy type, which sends the next request or ends the handshake. Done and Fail both clear the
 * handshake state and report through events. While the operation number is set, Send and Receive
 * answer would-block; once it is 0, calls and events pass straight through.
 */
#include "transport/AsyncProxySocketLayer.h"

#include "transport/detail/SocketTrace.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace COM_SOCKET {

namespace {

constexpr char kSocks4Version = 0x04;
constexpr char kSocks5Version = 0x05;
constexpr char kSocks4Granted = 0x5A;
constexpr char kCommandConnect = 0x01;
constexpr char kCommandBind = 0x02;
constexpr char kSocks5NoAuth = 0x00;
constexpr char kSocks5UserPass = 0x02;
constexpr char kSocks5AuthVersion = 0x01;
constexpr char kSocks5AddressIpv4 = 0x01;
constexpr char kSocks5AddressName = 0x03;
// Reply lengths: SOCKS4, SOCKS5 method and auth answers, the head of a SOCKS5 answer,
// a whole SOCKS5 answer with an IPv4 address, the first read of an HTTP answer.
constexpr int kSocks4ReplyLength = 8;
// The head runs up to the fifth byte because that byte is the length when the answer carries a
// name, and the total can't be known before it.
constexpr int kSocks5ShortReplyLength = 2;
constexpr int kSocks5HeadLength = 5;
constexpr int kSocks5Ipv4ReplyLength = 10;
// The bytes around the name in a SOCKS5 answer: four of head, one of length and two of port.
constexpr int kSocks5NameReplyExtra = 7;
// Must stay below the shortest possible head, "HTTP/" plus the empty line's four bytes = 9, so
// that the first read can't run into the data behind it.
constexpr int kHttpFirstRead = 8;
// Longest HTTP answer head taken from a proxy; a longer one is refused.
constexpr int kMaxHttpReplyLength = 8192;
// Longest field a SOCKS5 request can carry (one length byte).
constexpr int kMaxSocks5Field = 255;
// The address the SOCKS4A form sends in place of an unknown one: 0.0.0.1.
constexpr char kSocks4aAddress[] = {0, 0, 0, 1};

// Copies the bytes as they lie in memory, so the value must already be in network order: port 1080
// (0x0438) gives 04 38.
QByteArray PortBytes(std::uint16_t nPortNetOrder)
{
    const auto *p = reinterpret_cast<const char *>(&nPortNetOrder);
    return QByteArray(p, 2);
}

QByteArray AddressBytes(std::uint32_t nAddressNetOrder)
{
    const auto *p = reinterpret_cast<const char *>(&nAddressNetOrder);
    return QByteArray(p, 4);
}

// Names that would change the meaning of a request (blanks, control characters).
bool IsSafeName(const char *pName)
{
    // Refusing controls and blanks keeps a host name from ending a line of the HTTP request early
    // or adding one. Bytes from 0x80 up pass.
    for (const char *p = pName; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    // An empty name never enters the loop and is refused here.
    return *pName != '\0';
}

} // namespace

CAsyncProxySocketLayer::CAsyncProxySocketLayer() = default;

CAsyncProxySocketLayer::~CAsyncProxySocketLayer() = default;

// Drops any logon set earlier, so a later switch to a proxy without one doesn't send the old
// credentials. A null host is stored as empty.
void CAsyncProxySocketLayer::SetProxy(int nProxyType, const char *pProxyHost, int nProxyPort)
{
    m_nProxyType = nProxyType;
    m_pProxyHost = QByteArray(pProxyHost ? pProxyHost : "");
    m_nProxyPort = nProxyPort;
    m_pProxyUser.clear();
    m_pProxyPass.clear();
    m_bUseLogon = 0;
}

void CAsyncProxySocketLayer::SetProxy(int nProxyType, const char *pProxyHost, int nProxyPort, const char *pProxyUser,
                                      const char *pProxyPass)
{
    // Has to come first, since the short form clears the user, the password and the logon flag
    // that are set next.
    SetProxy(nProxyType, pProxyHost, nProxyPort);
    m_pProxyUser = QByteArray(pProxyUser ? pProxyUser : "");
    m_pProxyPass = QByteArray(pProxyPass ? pProxyPass : "");
    m_bUseLogon = 1;
}

// ---------------------------------------------------------------- connecting

BOOL CAsyncProxySocketLayer::ConnectToProxy()
{
    // Goes to the base class because this class's own Connect would start another proxy operation.
    const BOOL bResult = CAsyncSocketExLayer::Connect(m_pProxyHost.constData(), static_cast<UINT>(m_nProxyPort));
    // Would-block means the connection is under way: the operation stays set and OnConnect carries
    // on. On any other error the owner is told and the operation is dropped.
    if (bResult || platform::WSAGetLastError() == WSAEWOULDBLOCK)
        return bResult;
    DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, PROXYERROR_NOCONN, 0);
    ClearHandshake();
    return FALSE;
}

BOOL CAsyncProxySocketLayer::Connect(const sockaddr *pSockAddr, int nSockAddrLen)
{
    if (m_nProxyType == PROXYTYPE_NOPROXY)
        return CAsyncSocketExLayer::Connect(pSockAddr, nSockAddrLen);
    // The requests built from this address have room for IPv4 only, so another family or a short
    // structure is refused before any state changes.
    if (!pSockAddr || pSockAddr->sa_family != AF_INET || nSockAddrLen < static_cast<int>(sizeof(sockaddr_in))) {
        platform::WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    const auto *pAddress = reinterpret_cast<const sockaddr_in *>(pSockAddr);
    // Address and port are kept in network order, the form in which the SOCKS requests send them.
    m_nProxyPeerIp = pAddress->sin_addr.s_addr;
    m_nProxyPeerPort = pAddress->sin_port;
    m_pProxyPeerHost.clear();
    // Set before connecting, because OnConnect ignores the event while the operation number is 0.
    m_nProxyOpID = 1;
    return ConnectToProxy();
}

BOOL CAsyncProxySocketLayer::Connect(const char *pHostAddress, UINT nHostPort)
{
    if (m_nProxyType == PROXYTYPE_NOPROXY)
        return CAsyncSocketExLayer::Connect(pHostAddress, nHostPort);
    if (!pHostAddress || !IsSafeName(pHostAddress)) {
        platform::WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    m_nProxyPeerPort = htons(static_cast<std::uint16_t>(nHostPort));
    std::uint32_t dotted = 0;
    // A dotted address needs no lookup, and the stored name is cleared so that the requests use
    // the address.
    if (ParseDottedAddress(pHostAddress, &dotted)) {
        m_nProxyPeerIp = dotted;
        m_pProxyPeerHost.clear();
        m_nProxyOpID = 1;
        return ConnectToProxy();
    }
    // The target name is resolved here without blocking; a name only the proxy knows
    // goes to it as a name (except for SOCKS4, which cannot carry one).
    m_pProxyPeerHost = QByteArray(pHostAddress);
    const BOOL bStarted = StartLookup(pHostAddress, [this](int nError, std::uint32_t nAddress) {
        // Connect has already returned by the time a lookup reports back, so the failure has to
        // reach the caller as an FD_CONNECT event.
        if (nError && m_nProxyType == PROXYTYPE_SOCKS4) {
            DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, PROXYERROR_CANTRESOLVEHOST, 0);
            TriggerEvent(FD_CONNECT, WSAEINVAL, TRUE);
            return;
        }
        // Zero together with a stored name is the mark for "unresolved"; the request builders then
        // send the name.
        m_nProxyPeerIp = nError ? 0 : nAddress;
        m_nProxyOpID = 1;
        if (!ConnectToProxy() && platform::WSAGetLastError() != WSAEWOULDBLOCK)
            TriggerEvent(FD_CONNECT, platform::WSAGetLastError(), TRUE);
    });
    if (!bStarted)
        return FALSE;
    SetLayerState(connecting);
    // The caller sees the usual answer of a non-blocking connect and waits for FD_CONNECT, whether
    // the lookup or the proxy takes the time.
    platform::WSASetLastError(WSAEWOULDBLOCK);
    return FALSE;
}

BOOL CAsyncProxySocketLayer::Listen(int nConnectionBacklog)
{
    if (m_nProxyType == PROXYTYPE_NOPROXY)
        return CAsyncSocketExLayer::Listen(nConnectionBacklog);
    m_nProxyPeerIp = static_cast<std::uint32_t>(nConnectionBacklog);
    m_nProxyPeerPort = 0;
    m_pProxyPeerHost.clear();
    m_nProxyOpID = 2;
    return ConnectToProxy();
}

void CAsyncProxySocketLayer::OnConnect(int nErrorCode)
{
    if (m_nProxyType == PROXYTYPE_NOPROXY) {
        CAsyncSocketExLayer::OnConnect(nErrorCode);
        return;
    }
    // No operation is running, so there is no handshake this event could start.
    if (!m_nProxyOpID)
        return;
    if (nErrorCode) {
        Fail(PROXYERROR_NOCONN, nErrorCode);
        return;
    }
    // A second connect event during the handshake must not send the first request again;
    // SendRequest has moved the state on by then.
    if (m_nProxyOpState == 0)
        SendFirstRequest();
}

void CAsyncProxySocketLayer::OnClose(int nErrorCode)
{
    // A proxy that hangs up mid-handshake fails the connect the layer above waits for.
    if (m_nProxyType != PROXYTYPE_NOPROXY && m_nProxyOpID) {
        // A close without an error code still has to look like a failure, as 0 in the event would
        // report a successful connect.
        Fail(PROXYERROR_REQUESTFAILED, nErrorCode ? nErrorCode : WSAECONNABORTED);
        return;
    }
    CAsyncSocketExLayer::OnClose(nErrorCode);
}

// ---------------------------------------------------------------- requests

QByteArray CAsyncProxySocketLayer::Socks4Request() const
{
    QByteArray request;
    request += kSocks4Version;
    request += m_nProxyOpID == 2 ? kCommandBind : kCommandConnect;
    request += PortBytes(m_nProxyPeerPort);
    // A known address wins over the name. Without a name the address form is used even for address
    // 0.
    if (m_nProxyPeerIp || m_pProxyPeerHost.isEmpty()) {
        request += AddressBytes(m_nProxyPeerIp);
        // An empty user id, closed by its zero byte. A connect to port 80 is thus 04 01 00 50,
        // four address bytes and 00, nine bytes in all.
        request += '\0';
        return request;
    }
    // The unroutable address tells a SOCKS4A proxy that a zero-terminated host name follows the
    // user id.
    request += QByteArray(kSocks4aAddress, sizeof(kSocks4aAddress));
    request += '\0';
    request += m_pProxyPeerHost;
    request += '\0';
    return request;
}

QByteArray CAsyncProxySocketLayer::Socks5ConnectRequest() const
{
    QByteArray request;
    request += kSocks5Version;
    request += m_nProxyOpID == 2 ? kCommandBind : kCommandConnect;
    request += '\0';
    if (m_nProxyPeerIp || m_pProxyPeerHost.isEmpty()) {
        request += kSocks5AddressIpv4;
        request += AddressBytes(m_nProxyPeerIp);
    } else {
        // With a name of 11 bytes the request is 4 + 1 + 11 + 2 = 18 bytes long, the length byte
        // being 0B.
        request += kSocks5AddressName;
        request += static_cast<char>(m_pProxyPeerHost.size());
        request += m_pProxyPeerHost;
    }
    request += PortBytes(m_nProxyPeerPort);
    return request;
}

QByteArray CAsyncProxySocketLayer::HttpRequest() const
{
    in_addr address{};
    address.s_addr = m_nProxyPeerIp;
    // Unlike the SOCKS requests, this one prefers the name even when the lookup gave an address.
    // inet_ntoa returns a shared static buffer, which the QByteArray copies at once.
    const QByteArray host = m_pProxyPeerHost.isEmpty() ? QByteArray(::inet_ntoa(address)) : m_pProxyPeerHost;
    const QByteArray target = host + ':' + QByteArray::number(ntohs(m_nProxyPeerPort));
    QByteArray request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (m_bUseLogon) {
        // One header line each, whatever line breaks the encoder puts in long texts.
        QByteArray credentials = detail::Base64Encode(m_pProxyUser + ':' + m_pProxyPass);
        credentials.replace("\r", "").replace("\n", "");
        request += "Authorization: Basic " + credentials + "\r\nProxy-Authorization: Basic " + credentials + "\r\n";
    }
    request += "\r\n";
    return request;
}

void CAsyncProxySocketLayer::SendFirstRequest()
{
    switch (m_nProxyType) {
    case PROXYTYPE_SOCKS4:
    case PROXYTYPE_SOCKS4A:
        SendRequest(Socks4Request(), 1, kSocks4ReplyLength);
        break;
    case PROXYTYPE_SOCKS5: {
        QByteArray greeting;
        greeting += kSocks5Version;
        // The greeting is the version, the number of methods and the methods: 05 02 02 00 with a
        // logon, 05 01 00 without. The proxy picks one in its answer.
        if (m_bUseLogon) {
            greeting += '\x02';
            greeting += kSocks5UserPass;
            greeting += kSocks5NoAuth;
        } else {
            greeting += '\x01';
            greeting += kSocks5NoAuth;
        }
        SendRequest(greeting, 1, kSocks5ShortReplyLength);
        break;
    }
    case PROXYTYPE_HTTP11:
        // A flag left set would make HandleHttpReply skip the check of the new answer's status.
        m_bHttpStatusChecked = false;
        SendRequest(HttpRequest(), 1, kHttpFirstRead);
        break;
    default:
        Fail(PROXYERROR_REQUESTFAILED, WSAECONNABORTED);
        break;
    }
}

// Sends one handshake message and sets up the wait for its answer: nNextStep becomes the state the
// reply is handled in, nReplyLength the bytes to collect first.
void CAsyncProxySocketLayer::SendRequest(const QByteArray &request, int nNextStep, int nReplyLength)
{
    // The base class is called directly, as this class's Send refuses data while an operation is
    // running.
    const int nSent = CAsyncSocketExLayer::Send(request.constData(), request.size());
    if (nSent == request.size()) {
        // State and expected length change only once the whole request is out; until then
        // ReadReply would measure against the previous reply.
        m_nProxyOpState = nNextStep;
        m_pRecvBuffer.clear();
        m_nRecvBufferLen = nReplyLength;
        return;
    }
    // A request that does not leave whole is a failure, would-block included.
    int nError = nSent == SOCKET_ERROR ? platform::WSAGetLastError() : WSAECONNABORTED;
    // A connect reports this as an abort, so that its event carries a final error and not one that
    // reads as "still in progress". A bind keeps the code.
    if (m_nProxyOpID == 1 && nError == WSAEWOULDBLOCK)
        nError = WSAECONNABORTED;
    Fail(PROXYERROR_REQUESTFAILED, nError);
}

// ---------------------------------------------------------------- replies

void CAsyncProxySocketLayer::OnReceive(int nErrorCode)
{
    if (m_nProxyType == PROXYTYPE_NOPROXY || !m_nProxyOpID || nErrorCode) {
        CAsyncSocketExLayer::OnReceive(nErrorCode);
        return;
    }
    // One event may cover several replies, so the loop runs until the socket is empty or Done or
    // Fail has cleared the operation. Each handler must therefore change the state, raise the
    // wanted length or end the handshake, or this would spin.
    while (m_nProxyOpID && m_nProxyOpState && ReadReply())
        HandleReply();
}

bool CAsyncProxySocketLayer::ReadReply()
{
    while (m_pRecvBuffer.size() < m_nRecvBufferLen) {
        char buffer[kSocks5NameReplyExtra + kMaxSocks5Field + 1];
        // Never asks for more than the current reply lacks; anything read beyond it would be lost
        // to the layer above.
        const int nWant =
            std::min(static_cast<int>(sizeof(buffer)), m_nRecvBufferLen - static_cast<int>(m_pRecvBuffer.size()));
        const int nRead = CAsyncSocketExLayer::Receive(buffer, nWant);
        if (nRead == SOCKET_ERROR) {
            const int nError = platform::WSAGetLastError();
            // On would-block the part read so far stays in m_pRecvBuffer, and the next read event
            // continues from there.
            if (nError != WSAEWOULDBLOCK)
                Fail(PROXYERROR_REQUESTFAILED, nError);
            return false;
        }
        if (nRead == 0) {
            // Zero bytes mean the proxy closed its side, so the rest of the reply can't come any
            // more.
            Fail(PROXYERROR_REQUESTFAILED, WSAECONNABORTED);
            return false;
        }
        m_pRecvBuffer.append(buffer, nRead);
    }
    return true;
}

void CAsyncProxySocketLayer::HandleReply()
{
    switch (m_nProxyType) {
    case PROXYTYPE_SOCKS4:
    case PROXYTYPE_SOCKS4A:
        HandleSocks4Reply();
        break;
    case PROXYTYPE_SOCKS5:
        HandleSocks5Reply();
        break;
    case PROXYTYPE_HTTP11:
        HandleHttpReply();
        break;
    default:
        Fail(PROXYERROR_REQUESTFAILED, WSAECONNABORTED);
        break;
    }
}

void CAsyncProxySocketLayer::HandleSocks4Reply()
{
    if (m_pRecvBuffer[0] != '\0' || m_pRecvBuffer[1] != kSocks4Granted) {
        Fail(PROXYERROR_REQUESTFAILED, WSAECONNABORTED);
        return;
    }
    // A connect is finished by its single reply. A bind gets two: the first in state 1 with the
    // listening address, the second in state 2 when the peer has connected.
    if (m_nProxyOpID == 1 || m_nProxyOpState == 2) {
        Done();
        return;
    }
    // Bind granted: tell the owner where the proxy listens, then wait for the peer.
    t_ListenSocketCreatedStruct listening{};
    // Both fields are copied in network order: the port from bytes 2 and 3, the address from bytes
    // 4 to 7.
    std::memcpy(&listening.nPort, m_pRecvBuffer.constData() + 2, 2);
    std::memcpy(&listening.ip, m_pRecvBuffer.constData() + 4, 4);
    // A proxy may answer with address 0, meaning its own. The base class's GetPeerName supplies
    // that, as the socket's direct peer is the proxy.
    if (listening.ip == 0) {
        sockaddr_in peer{};
        int nLength = sizeof(peer);
        if (CAsyncSocketExLayer::GetPeerName(reinterpret_cast<sockaddr *>(&peer), &nLength))
            listening.ip = peer.sin_addr.s_addr;
    }
    // The wait for the second reply is set up before the callback, so the owner's code finds the
    // layer in a consistent state. The structure is a local, so its pointer is good only during
    // the callback.
    m_nProxyOpState = 2;
    m_pRecvBuffer.clear();
    m_nRecvBufferLen = kSocks4ReplyLength;
    DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, PROXYSTATUS_LISTENSOCKETCREATED, reinterpret_cast<LPARAM>(&listening));
}

void CAsyncProxySocketLayer::HandleSocks5Reply()
{
    const QByteArray &reply = m_pRecvBuffer;
    // The states are 1 for the chosen method, 2 for the logon answer, 3 for the request's answer
    // and 4 for the second answer of a bind. Without a logon, state 2 is skipped.
    switch (m_nProxyOpState) {
    case 1:
        if (reply[0] != kSocks5Version) {
            Fail(PROXYERROR_REQUESTFAILED, WSAECONNABORTED);
        } else if (reply[1] == kSocks5NoAuth) {
            SendRequest(Socks5ConnectRequest(), 3, kSocks5HeadLength);
        } else if (reply[1] == kSocks5UserPass) {
            // Each field goes out behind a single length byte, so more than 255 bytes can't be
            // sent and counts as a failed logon. A proxy that insists on a logon when none was set
            // gets its own error code.
            if (!m_bUseLogon || m_pProxyUser.size() > kMaxSocks5Field || m_pProxyPass.size() > kMaxSocks5Field) {
                Fail(m_bUseLogon ? PROXYERROR_AUTHFAILED : PROXYERROR_AUTHNOLOGON, WSAECONNABORTED);
                return;
            }
            QByteArray auth;
            auth += kSocks5AuthVersion;
            auth += static_cast<char>(m_pProxyUser.size());
            auth += m_pProxyUser;
            auth += static_cast<char>(m_pProxyPass.size());
            auth += m_pProxyPass;
            SendRequest(auth, 2, kSocks5ShortReplyLength);
        } else {
            Fail(PROXYERROR_AUTHTYPEUNKNOWN, WSAECONNABORTED);
        }
        break;
    case 2:
        if (reply[1] != '\0')
            Fail(PROXYERROR_AUTHFAILED, WSAECONNABORTED);
        else
            SendRequest(Socks5ConnectRequest(), 3, kSocks5HeadLength);
        break;
    case 3: {
        if (reply[0] != kSocks5Version || reply[1] != '\0') {
            Fail(PROXYERROR_REQUESTFAILED, WSAECONNABORTED);
            return;
        }
        // An IPv4 answer takes 10 bytes; one with an 11-byte name takes 11 + 7 = 18.
        const int nTotal = reply[3] == kSocks5AddressIpv4
                               ? kSocks5Ipv4ReplyLength
                               : static_cast<unsigned char>(reply[4]) + kSocks5NameReplyExtra;
        // The first pass has only the five head bytes. The buffer is kept and the length raised,
        // so this same state runs again with the complete answer.
        if (reply.size() < nTotal) {
            m_nRecvBufferLen = nTotal;
            return;
        }
        if (m_nProxyOpID == 1) {
            Done();
            return;
        }
        t_ListenSocketCreatedStruct listening{};
        std::memcpy(&listening.ip, reply.constData() + 4, 4);
        std::memcpy(&listening.nPort, reply.constData() + 8, 2);
        // State 4 waits for the proxy's second answer, which says whether the peer has connected.
        m_nProxyOpState = 4;
        m_pRecvBuffer.clear();
        m_nRecvBufferLen = kSocks5Ipv4ReplyLength;
        DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, PROXYSTATUS_LISTENSOCKETCREATED,
                        reinterpret_cast<LPARAM>(&listening));
        break;
    }
    case 4:
        if (reply[1] != '\0')
            Fail(PROXYERROR_REQUESTFAILED, WSAECONNABORTED);
        else
            Done();
        break;
    default:
        break;
    }
}

void CAsyncProxySocketLayer::HandleHttpReply()
{
    const QByteArray &reply = m_pRecvBuffer;
    if (!reply.startsWith("HTTP/")) {
        Fail(PROXYERROR_REQUESTFAILED, WSAECONNABORTED, "No valid HTTP reponse");
        return;
    }
    const qsizetype nLineEnd = reply.indexOf("\r\n");
    // The status line is judged once, as soon as it is complete, although this method runs again
    // for each further byte.
    if (nLineEnd >= 0 && !m_bHttpStatusChecked) {
        m_bHttpStatusChecked = true;
        // A separate copy, because Fail empties the receive buffer before it passes the text on.
        const QByteArray statusLine = reply.left(nLineEnd);
        const qsizetype nBlank = statusLine.indexOf(' ');
        // Any 2xx status is taken: in "HTTP/1.1 200 OK" the blank is at 8 and the character at 9
        // is '2'. A line that ends at the blank is refused before that index is used.
        if (nBlank < 0 || nBlank + 1 >= statusLine.size() || statusLine[nBlank + 1] != '2') {
            Fail(PROXYERROR_REQUESTFAILED, WSAECONNABORTED, statusLine);
            return;
        }
    }
    // Testing the end is enough, since the buffer grows by one byte per pass and so stops exactly
    // at the empty line.
    if (m_bHttpStatusChecked && reply.endsWith("\r\n\r\n")) {
        Done();
        return;
    }
    if (reply.size() >= kMaxHttpReplyLength) {
        Fail(PROXYERROR_REQUESTFAILED, WSAECONNABORTED);
        return;
    }
    // One byte at a time: what follows the empty line belongs to the layer above.
    m_nRecvBufferLen = static_cast<int>(reply.size()) + 1;
}

int CAsyncProxySocketLayer::OperationEvent() const
{
    return m_nProxyOpID == 2 ? FD_ACCEPT : FD_CONNECT;
}

void CAsyncProxySocketLayer::Fail(int nCode, int nErrorCode, const QByteArray &text)
{
    // Read before the handshake is cleared; with the operation number at 0 a failed bind would be
    // reported as a connect.
    const int nEvent = OperationEvent();
    // Cleared before the callback, so that calls the owner makes from it are no longer held back
    // by this handshake.
    ClearHandshake();
    DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, nCode,
                    text.isEmpty() ? 0 : reinterpret_cast<LPARAM>(text.constData()));
    TriggerEvent(nEvent, nErrorCode, TRUE);
}

void CAsyncProxySocketLayer::Done()
{
    const int nEvent = OperationEvent();
    ClearHandshake();
    TriggerEvent(nEvent, 0, TRUE);
    // The layer above may have been turned away with would-block during the handshake. These two
    // events make it try again, and fetch data that arrived right behind the last reply.
    TriggerEvent(FD_READ, 0, TRUE);
    TriggerEvent(FD_WRITE, 0, TRUE);
}

// Leaves the target's address, port and name in place, as GetPeerName still needs them once the
// connection stands; Close resets those.
void CAsyncProxySocketLayer::ClearHandshake()
{
    m_nProxyOpState = 0;
    m_nProxyOpID = 0;
    m_pRecvBuffer.clear();
    m_nRecvBufferLen = 0;
    m_bHttpStatusChecked = false;
}

// ---------------------------------------------------------------- other calls

int CAsyncProxySocketLayer::Send(const void *pBuf, int nBufLen, int nFlags)
{
    if (m_nProxyType != PROXYTYPE_NOPROXY && m_nProxyOpID) {
        // The same answer as from a busy socket, so the caller waits for FD_WRITE, which Done
        // triggers. User data sent now would get mixed into the handshake.
        platform::WSASetLastError(WSAEWOULDBLOCK);
        return SOCKET_ERROR;
    }
    return CAsyncSocketExLayer::Send(pBuf, nBufLen, nFlags);
}

int CAsyncProxySocketLayer::Receive(void *pBuf, int nBufLen, int nFlags)
{
    if (m_nProxyType != PROXYTYPE_NOPROXY && m_nProxyOpID) {
        platform::WSASetLastError(WSAEWOULDBLOCK);
        return SOCKET_ERROR;
    }
    return CAsyncSocketExLayer::Receive(pBuf, nBufLen, nFlags);
}

BOOL CAsyncProxySocketLayer::Accept(CAsyncSocketEx &newSocket, sockaddr *pSockAddr, int *pSockAddrLen)
{
    if (m_nProxyType == PROXYTYPE_NOPROXY)
        return CAsyncSocketExLayer::Accept(newSocket, pSockAddr, pSockAddrLen);
    if (pSockAddr && pSockAddrLen)
        CAsyncSocketExLayer::GetPeerName(pSockAddr, pSockAddrLen);
    // newSocket stays untouched: after a proxied bind the peer's data travels over this same
    // connection to the proxy.
    return TRUE;
}

BOOL CAsyncProxySocketLayer::GetPeerName(sockaddr *pSockAddr, int *pSockAddrLen)
{
    if (m_nProxyType == PROXYTYPE_NOPROXY)
        return CAsyncSocketExLayer::GetPeerName(pSockAddr, pSockAddrLen);
    // Answers with the stored target, not the proxy the socket is really connected to. A target
    // whose name only the proxy could resolve has no address here and counts as not connected.
    if (m_nLayerState != connected || !m_nProxyPeerIp || !m_nProxyPeerPort) {
        platform::WSASetLastError(m_nLayerState == notsock ? WSAENOTSOCK : WSAENOTCONN);
        return FALSE;
    }
    if (!pSockAddr || !pSockAddrLen || *pSockAddrLen < static_cast<int>(sizeof(sockaddr_in))) {
        platform::WSASetLastError(WSAEFAULT);
        return FALSE;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = m_nProxyPeerPort;
    address.sin_addr.s_addr = m_nProxyPeerIp;
    // Copied from a local structure, so the caller's buffer needs no particular alignment.
    std::memcpy(pSockAddr, &address, sizeof(address));
    *pSockAddrLen = sizeof(address);
    return TRUE;
}

BOOL CAsyncProxySocketLayer::GetPeerName(QString &rPeerAddress, UINT &rPeerPort)
{
    if (m_nProxyType == PROXYTYPE_NOPROXY)
        return CAsyncSocketExLayer::GetPeerName(rPeerAddress, rPeerPort);
    return PeerNameText(rPeerAddress, rPeerPort);
}

void CAsyncProxySocketLayer::Close()
{
    // Ends the operation first, so that a close event arriving afterwards isn't reported as a
    // failed handshake.
    ClearHandshake();
    m_pProxyPeerHost.clear();
    m_nProxyPeerIp = 0;
    m_nProxyPeerPort = 0;
    CAsyncSocketExLayer::Close();
}

} // namespace COM_SOCKET
