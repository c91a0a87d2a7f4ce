// Feeds arbitrary CHAT and GUEST sections, as the server sends them, to the
// owner window's dispatch of a signed-in member: the real parser reads the
// document and the owner hands it to the real chat windows (made by the real
// factory), the talk list of the real main panel and the waiting-visitor list.
// Member lists (ROOMONE), messages (MSG, live and guest chats too), read
// marks, typing, departures, room lists and history pages, visitors let in
// (GUESTROOMRESULTA) and guest lists all reach their windows.
//
// An input is a few documents in a row, as one read of the connection may
// bring them, split at zero bytes: so that a member list, a message or a
// history page reaches a window that an earlier document opened. The first
// byte of each picks the section (bit 0: GUEST, else CHAT) and whether the
// document answers requests of this client (bit 1: one of every kind is out,
// else none is, and a room made or a visitor let in is nobody's): '0' and
// '1' in the seeds, '2' and '3' answering. The rest is the section's inner
// text, wrapped in the document as the server writes it. Seeds also bring
// long member, room and history lists and fields far past their bounds.
//
// Speed: the owner, its panel and the users are made once. After each input
// the chat windows it opened are closed (a window is cheap next to the owner,
// and every input then starts without windows, as after a sign-in). The talk
// list and the users grow with the rooms and visitors the inputs name: past a
// bound the owner is made anew and signed in again.
#include "chat/ChatDialogs.h"
#include "chat/ChatDlgFactory.h"
#include "contacts/ListTalkBox.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "platform/ChatSound.h"
#include "platform/ShellOpen.h"
#include "shell/QuillonDlg.h"
#include "shell/ShellArrivals.h"

#include "fuzz/WindowFuzzStubs.h"

#include <QApplication>
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

using kcfuzz::RunPostedEvents;

constexpr std::uint8_t kGuestSectionBit = 0x01;
constexpr std::uint8_t kAnswersBit = 0x02;
// Documents of one input past this many are left out.
constexpr qsizetype kMaxDocuments = 8;
// Past these the owner is made anew: rooms in the talk list, users known.
constexpr int kMaxTalkRecords = 200;
constexpr int kMaxUsers = 400;
// Where any web request of the windows would go: a closed loopback port.
constexpr char kWebDomain[] = "127.0.0.1:9";
constexpr char kOwnKey[] = "u101";

// The organisation of the signed-in user: a group with the colleagues the
// seeds name, as the server's last (and only) user-list page.
constexpr char kUserList[] = "<XML><VER>20150915</VER><USER><USERLIST CUR=\"0\" TOTAL=\"0\">"
                             "<DIR KEY=\"g1\" PKEY=\"0\" NAME=\"Sales\"/>"
                             "<ITEM KEY=\"u101\" PKEY=\"g1\" NAME=\"Alice\" STATUS=\"1\"/>"
                             "<ITEM KEY=\"u102\" PKEY=\"g1\" NAME=\"김민준\" STATUS=\"1\"/>"
                             "<ITEM KEY=\"u103\" PKEY=\"g1\" NAME=\"Brian\" STATUS=\"0\"/>"
                             "<ITEM KEY=\"u201\" PKEY=\"g1\" NAME=\"Seoyeon\" STATUS=\"3\"/>"
                             "</USERLIST></USER></XML>";
// The first room list: a one-to-one room, a group room and a live chat.
constexpr char kRoomList[] =
    "<XML><VER>20150915</VER><CHAT><ROOMLIST MODE=\"\">"
    "<ROOM ROOMKEY=\"r1\" USERS=\"u101,u102\" LASTTIME=\"1717373040000\" MSG=\"hi\" IREAD=\"1\" "
    "STATUSTIME=\"400\" UNREAD=\"1\" ALERTROOM=\"0\"/>"
    "<ROOM ROOMKEY=\"r2\" TYPE=\"G\" ALIAS=\"Launch team\" USERS=\"u201,u101,u103\" LASTTIME=\"1717380240000\" "
    "MSG=\"Joined\" IREAD=\"0\" STATUSTIME=\"500\" UNREAD=\"0\"/>"
    "<ROOM ROOMKEY=\"r3\" LIVECHAT=\"1\" USERKEY=\"G77\" NAME=\"Visitor\" USERS=\"u101,G77\" "
    "LASTTIME=\"1717390000000\" MSG=\"hello\" STATUSTIME=\"600\"/>"
    "</ROOMLIST></CHAT></XML>";

// Never deleted at exit: the application object goes first.
CQuillonDlg *g_owner = nullptr;

void CloseChatWindows()
{
    g_MainData.DeleteAllChatDlgs();
    RunPostedEvents();
}

// A new owner window signed in as the own user, with its panel, trees and talk list.
void SignIn()
{
    CloseChatWindows();
    delete std::exchange(g_owner, nullptr);
    RunPostedEvents();
    g_owner = new CQuillonDlg;
    g_MainData.m_MyInfo.m_strKey = QLatin1String(kOwnKey);
    g_MainData.m_MyInfo.m_strName = QStringLiteral("Alice");
    g_MainData.m_MyInfo.m_nStatus = 1;
    g_owner->HandleReceivedText(QString::fromUtf8(kUserList));
    g_owner->HandleReceivedText(QString::fromUtf8(kRoomList));
    RunPostedEvents();
}

bool HasGrown()
{
    const COM_CONTROL::CListTalkBox *list = g_owner->GetTalkList();
    return !list || list->GetRecordCount() > kMaxTalkRecords || g_MainData.m_mapUsers.GetCount() > kMaxUsers;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    kcfuzz::StartWindowProgram(argc, argv);
    g_MainData.m_Setting.m_bAutoLogin = 0;
    g_MainData.m_strDomain = QLatin1String(kWebDomain);
    kcfuzz::StandInForTheDesktop();
    CQuillonDlg::SetMessageBoxFunction([](const QString &, const QString &, UINT) { return 0; });
    InstallChatDlgFactory();
    InstallShellArrivals();
    SignIn();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<QByteArray> parts =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0');
    for (qsizetype i = 0; i < parts.size() && i < kMaxDocuments; ++i) {
        const QByteArray &part = parts[i];
        if (part.isEmpty())
            continue;
        const QLatin1StringView section((part[0] & kGuestSectionBit) ? "GUEST" : "CHAT");
        const QString inner = QString::fromUtf8(part.mid(1));
        kcfuzz::SetRequestsOut(part[0] & kAnswersBit);
        g_owner->HandleReceivedText(QStringLiteral("<XML><VER>20150915</VER><") + section + u'>' + inner
                                    + QStringLiteral("</") + section + QStringLiteral("></XML>"));
        RunPostedEvents();
    }
    CloseChatWindows();
    // A visitor's own key or a sign-out the input made is undone for the next one.
    if (g_MainData.m_MyInfo.m_strKey != QLatin1String(kOwnKey) || HasGrown())
        SignIn();
    return 0;
}
