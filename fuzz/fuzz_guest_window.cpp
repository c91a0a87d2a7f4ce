// Feeds arbitrary USER, CHAT and GUEST sections to the guest program's window
// as its connection delivers them: each document is framed as the server
// frames it and handed to the real connection's receive path, which queues it
// and tells the real guest window; that window's dispatch parses it with the
// real parser and opens and fills the visitor's real chat window (the
// placement in a room, the staff member, the room's members with the other
// visitors, and the messages of the live chat).
//
// An input is a few documents in a row, split at zero bytes. The low two bits
// of the first byte of each pick the section (0 USER, 1 CHAT, 2 GUEST, 3
// USER: '0', '1', '2' in the seeds); with bit 2 set ('4', '5', '6') the chat-opening wait that a user list starts runs out after the
// document (as it would half a second later); with bit 3 set (':' for GUEST)
// the document answers requests of this client (one of every kind is out,
// else none is, and the visitor's own key is nobody's). The rest is the
// section's inner text, wrapped in the document as the server writes it.
//
// Speed: the guest window is made once; the chat windows an input opened are
// closed after it, and the visitor's key and room are set back.
#include "chat/ChatDialogs.h"
#include "chat/ChatDlg.h"
#include "chat/ChatDlgFactory.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "platform/ChatSound.h"
#include "platform/ShellOpen.h"
#include "shell/DlgGuestLogin.h"
#include "shell/MessengerConnect.h"
#include "shell/ShellArrivals.h"
#include "transport/FrameCodec.h"
#include "transport/TcpSocketEx.h"

#include "fuzz/WindowFuzzStubs.h"

#include <QApplication>
#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace {

using kcfuzz::RunPostedEvents;

constexpr int kSections = 3;
constexpr char kSectionNames[kSections][6] = {"USER", "CHAT", "GUEST"};
constexpr std::uint8_t kSectionBits = 0x03;
constexpr std::uint8_t kOpenChatBit = 0x04;
constexpr std::uint8_t kAnswersBit = 0x08;
// Documents of one input past this many are left out.
constexpr qsizetype kMaxDocuments = 8;
// Past this many known users (visitors of room lists) the users are dropped.
constexpr int kMaxUsers = 400;
// The visitor's key as the server gave it at the start, and its room.
constexpr char kGuestKey[] = "G12";
constexpr char kRoomKey[] = "r8";

// Never deleted at exit: the application object goes first.
DLG_UI::CDlgGuestLogin *g_guest = nullptr;

// A connection of the guest window that reads only what the input gives it.
void ReplaceConnection()
{
    CloseMessengerConnection();
    // Over TLS, as the guest connection runs: the documents arrive as plain text
    // (the layer that deciphered them is not part of this reading).
    auto *conn = new COM_SOCKET::CTcpSocketEx(g_guest, nullptr, 1);
    conn->m_nFraming = COM_SOCKET::FRAMING_SIXCHAR;
    g_pMessengerSocket = conn;
}

void AppendFrame(QByteArray &bytes, const QByteArray &payload)
{
    if (payload.size() + 1 > COM_SOCKET::FRAME_HEADER_MAX)
        return;
    bytes += QByteArray::number(payload.size() + 1).rightJustified(COM_SOCKET::FRAME_HEADER_DIGITS, '0');
    bytes += COM_SOCKET::FRAME_DIGIT_PLAIN;
    bytes += payload;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    kcfuzz::StartWindowProgram(argc, argv);
    // As the guest program starts: no domain of its own here, so the window
    // connects at once (to nothing) instead of fetching a server description.
    g_MainData.m_bGuestMode = 1;
    g_MainData.m_strDomain.clear();
    kcfuzz::StandInForTheDesktop();
    InstallChatDlgFactory();
    InstallShellArrivals();
    g_guest = new DLG_UI::CDlgGuestLogin;
    g_MainData.m_pGuestWnd = g_guest;
    g_guest->OnInitDialog();
    RunPostedEvents();
    ReplaceConnection();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    g_MainData.m_MyInfo.m_strKey = QLatin1String(kGuestKey);
    g_guest->SetRoomInfo(QLatin1String(kRoomKey), QStringLiteral("u101"), QStringLiteral("Alice"));
    if (!g_pMessengerSocket)
        ReplaceConnection();
    const QList<QByteArray> parts =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0');
    for (qsizetype i = 0; i < parts.size() && i < kMaxDocuments; ++i) {
        const QByteArray &part = parts[i];
        if (part.isEmpty())
            continue;
        const QByteArray section(kSectionNames[(std::uint8_t(part[0]) & kSectionBits) % kSections]);
        kcfuzz::SetRequestsOut(part[0] & kAnswersBit);
        QByteArray frames;
        AppendFrame(frames, "<XML><VER>20150915</VER><" + section + '>' + part.mid(1) + "</" + section + "></XML>");
        // A read that brings the frame: the connection queues it and tells the window.
        if (g_pMessengerSocket)
            g_pMessengerSocket->ReceiveProc(frames.constData(), int(frames.size()));
        if (part[0] & kOpenChatBit)
            g_guest->OnTimer(DLG_UI::CDlgGuestLogin::kTimerOpenChat);
        RunPostedEvents();
    }
    // What the window left in the queue goes with the input.
    COM_SOCKET::SData rest;
    while (g_pMessengerSocket && g_pMessengerSocket->PopReceived(rest))
        ;
    g_MainData.DeleteAllChatDlgs();
    RunPostedEvents();
    g_pGuestDlg = nullptr;
    if (g_MainData.m_mapUsers.GetCount() > kMaxUsers)
        g_MainData.RemoveUserData();
    return 0;
}
