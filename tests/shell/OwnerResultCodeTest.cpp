// The owner's action for every result code of a received document, signed in
// against the peer: which request goes out, which window is asked for what,
// and which codes end the session.
#include "shell/ShellTestUtil.h"

#include "contacts/DlgMain.h"
#include "contacts/ListTalkBox.h"
#include "core/DebugTrace.h"
#include "core/MessengerConnection.h"
#include "protocol/ReplyFakes.h"
#include "protocol/RoomOneRequest.h"
#include "shell/QuillonApp.h"

#include <QDialog>

using kcshell::CShellFixture;

// The test fakes declare it for readable failures.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

constexpr int kQuietMs = 300; // long enough for a request to reach the peer

QString OwnerResultCodeDoc(const char *section, const char *inner)
{
    return QStringLiteral("<XML><VER>20150915</VER><%1>%2</%1></XML>")
        .arg(QLatin1String(section), QString::fromUtf8(inner));
}

// Collects the debug trace lines that hold a text, while it lives: a request
// sent just before the connection closes never shows in the peer's history.
class CTraceCapture
{
public:
    explicit CTraceCapture(const QString &needle)
    {
        s_needle = needle;
        s_lines.clear();
        m_previous = qInstallMessageHandler(&CTraceCapture::Handler);
        s_previous = m_previous;
        SetDebugTraceEnabled(true);
    }
    ~CTraceCapture()
    {
        SetDebugTraceEnabled(false);
        qInstallMessageHandler(m_previous);
    }
    static int Count() { return int(s_lines.size()); }

private:
    static void Handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (text.contains(s_needle))
            s_lines.append(text);
        if (s_previous)
            s_previous(type, context, text);
    }
    QtMessageHandler m_previous = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    static inline QString s_needle;
    static inline QStringList s_lines;
};

// A chat window whose transcript still waits for the echo of its message 7.
class CPendingChatWindow : public kctest::FakeReplyChatWindow
{
public:
    using FakeReplyChatWindow::FakeReplyChatWindow;
    BOOL IsPendingMessage(const QString &counter, const QString &) const override
    {
        return counter == QStringLiteral("7") ? TRUE : FALSE;
    }
    void ConfirmSentMessage(CHATMESSAGE *message, const QString &readers) override
    {
        m_arrConfirmed.append(ChatNumberText(message->mNumber) + u'|' + message->mClientKeyText + u'|' + readers);
    }
    void SetRoomJoined(int joined) override { m_nJoined = joined; }

    QStringList m_arrConfirmed;
    int m_nJoined = 0;
};

class CPendingChatFactory : public IChatWindowFactory
{
public:
    IChatWindow *CreateChatDlg(const QString &roomKey, int skin, int placement) override
    {
        auto *window = new CPendingChatWindow(roomKey, skin, placement);
        m_arrMade.append(window);
        return window;
    }
    CPendingChatWindow *Find(const QString &roomKey) const
    {
        for (const QPointer<CPendingChatWindow> &window : m_arrMade) {
            if (window && window->m_strRoomKey == roomKey)
                return window;
        }
        return nullptr;
    }
    QList<QPointer<CPendingChatWindow>> m_arrMade;
};

} // namespace

class OwnerResultCodeTest : public CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        g_MainData.m_pChatDlgFactory = &m_factory;
    }
    void TearDown() override
    {
        g_MainData.DeleteAllChatDlgs();
        g_MainData.m_pChatDlgFactory = nullptr;
        CShellFixture::TearDown();
    }

    void SignIn()
    {
        ASSERT_TRUE(StartPeer());
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
        ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
        ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->GetRoomListFlag() == 1; }, kcshell::kSignInLimitMs));
    }
    // Has the peer send the document on the owner's connection.
    bool Inject(const QString &doc)
    {
        return m_peer.Control(QStringLiteral("inject u101 ") + doc).last().startsWith(QStringLiteral("OK"));
    }
    int Received() { return int(m_peer.Documents(QStringLiteral("received"), QStringLiteral("u101")).size()); }
    // Waits until the peer has the request count times.
    bool WaitReceived(const QString &needle, int count)
    {
        return kctest::WaitFor([&] { return CountReceived(QStringLiteral("u101"), needle) >= count; },
                               kcshell::kSignInLimitMs);
    }

    CPendingChatFactory m_factory;
};

// Codes after which the owner stays signed in; needle: the request it sends
// (empty: none at all).
struct CCodeCase
{
    int code;
    const char *section;
    const char *inner;
    const char *needle;
};

TEST_F(OwnerResultCodeTest, EveryCodeThatKeepsTheSessionSendsWhatItShould)
{
    SignIn();
    const CCodeCase cases[] = {
        {0, "USER", "<UNKNOWN A=\"1\"/>", ""},
        {103, "USER", "<USERLIST CUR=\"1\" TOTAL=\"3\"/>", ""}, // a page that is not the last asks for nothing
        {105, "USER", "<FAVUSERLIST CUR=\"1\" TOTAL=\"2\"/>", "<PUREUSERLIST"},
        {131, "USER", "<RELOGIN RESULT=\"1\" STATUS=\"\" COUNT=\"0\"/>", "<LIVE"},
        {138, "USER", "<STATUS USERKEY=\"u103\" STATE=\"3\" LOGINTYPE=\"1\"/>", ""},
        {139, "USER", "<LOGONOFF USERKEY=\"u104\" LOGIN=\"1\" LOGINTYPE=\"1\"/>", ""},
        {139, "USER", "<LOGONOFF USERKEY=\"u104\" LOGIN=\"0\" LOGINTYPE=\"0\"/>", ""},
        {140, "ALARM", "<DOC KIND=\"2\" COUNT=\"1\" TITLE=\"t\"/>", ""},
        {142, "USER", "<PASSWORD RESULT=\"0\"/>", ""},
        {120, "USER", "<WEBAUTOLOGIN KEY=\"k\" KIND=\"2\" PARAMETER=\"\" PARAMETER2=\"\"/>", ""},
        {141, "ALARM", "<MEMOREVDATA USERKEY=\"u102\" SENDTIME=\"1\" INDEX=\"9\"/>", ""},
        {145, "ALARM", "<SIP SIPKEY=\"s1\" USERKEY=\"u102\" VIDEO=\"0\"/>", ""},
        {146, "ALARM", "<SIPRES SIPKEY=\"s1\"/>", ""},
        {147, "ALARM", "<SIPRESULT SIPKEY=\"s1\" RESULT=\"1\"/>", ""},
        {148, "ALARM", "<SIPHANGUP SIPKEY=\"s1\" RESULT=\"1\"/>", ""},
        {149, "ALARM", "<SIPCLOSE SIPKEY=\"s1\" RESULT=\"1\"/>", ""},
        {224, "ALARM", "<RUNRESOURCE/>", ""},
        {202, "CHAT", "<ROOMINVITE ROOMKEY=\"r9\" RESULT=\"1\" WHOS=\"u102\"/>", ""}, // no window: nothing
        {205, "CHAT", "<TYPING ROOMKEY=\"r1\" USERKEY=\"u102\" STATUS=\"1\"/>", ""},
        {207, "CHAT", "<ROOMLIST/>", ""},
        {402, "GUEST", "<GUESTLISTRESULT><GUESTITEM NAME=\"v\" KEY=\"g1\"/></GUESTLISTRESULT>", ""},
    };
    // The answers of this client's requests among them are read twice each
    // (here, and through the connection): two requests of each kind are out.
    for (const AskedAnswer kind : {AskedAnswer::Password, AskedAnswer::WebKey, AskedAnswer::GuestList}) {
        NoteRequestOut(kind);
        NoteRequestOut(kind);
    }
    for (const CCodeCase &c : cases) {
        const QString doc = OwnerResultCodeDoc(c.section, c.inner);
        ASSERT_EQ(CXmlWork().ParseReceived(doc), c.code) << c.inner; // the row is the code it names
        const QString needle = QString::fromLatin1(c.needle);
        const int before = needle.isEmpty() ? Received() : CountReceived(QStringLiteral("u101"), needle);
        // Sent by the peer, so the document comes through the connection's queue and the drain.
        ASSERT_TRUE(Inject(doc));
        if (c.code == 138) { // the status reaches the user's node
            EXPECT_TRUE(kctest::WaitFor(
                [] { return g_MainData.FindUserItem(QStringLiteral("u103"))->m_UserInfo.m_nStatus == 3; }));
        }
        if (needle.isEmpty()) {
            QTest::qWait(kQuietMs);
            EXPECT_EQ(Received(), before) << c.inner;
        } else {
            EXPECT_TRUE(WaitReceived(needle, before + 1)) << c.inner;
        }
        EXPECT_EQ(CQuillonDlg::GetStatus(), 1) << c.inner;
        EXPECT_NE(g_pMessengerSocket, nullptr) << c.inner;
        EXPECT_NE(m_pOwner->GetMainPanel(), nullptr) << c.inner;
    }
    // The wrong unlock password was reported, with its caption.
    EXPECT_TRUE(kctest::WaitFor([&] { return !m_boxes.isEmpty(); }));
    EXPECT_TRUE(m_boxes.join(u'\n').contains(g_MainData.GetLangText(QStringLiteral("LOCKFREE")) + u'|'));
}

TEST_F(OwnerResultCodeTest, ServerCloseLogsOutWithoutLogout)
{
    SignIn();
    CTraceCapture logout(QStringLiteral("<LOGOUT"));
    // Through the connection: the handler deletes the connection it came on.
    ASSERT_TRUE(Inject(OwnerResultCodeDoc("USER", "<CLOSE STAUTS=\"1\"/>")));
    EXPECT_TRUE(kctest::WaitFor([] { return CQuillonDlg::GetStatus() == 0; }));
    EXPECT_EQ(g_pMessengerSocket, nullptr);
    EXPECT_EQ(m_pOwner->GetMainPanel(), nullptr);
    EXPECT_EQ(CTraceCapture::Count(), 0);
}

TEST_F(OwnerResultCodeTest, OwnLogOffElsewhereLogsOutWithLogout)
{
    SignIn();
    CTraceCapture logout(QStringLiteral("<LOGOUT"));
    m_pOwner->HandleReceivedText(
        OwnerResultCodeDoc("USER", "<LOGONOFF USERKEY=\"u101\" LOGIN=\"1\" LOGINTYPE=\"1\"/>"));
    EXPECT_EQ(CQuillonDlg::GetStatus(), 1); // the own log-on changes nothing
    ASSERT_TRUE(Inject(OwnerResultCodeDoc("USER", "<LOGONOFF USERKEY=\"u101\" LOGIN=\"0\" LOGINTYPE=\"0\"/>")));
    EXPECT_TRUE(kctest::WaitFor([] { return CQuillonDlg::GetStatus() == 0; }));
    EXPECT_EQ(m_pOwner->GetMainPanel(), nullptr);
    EXPECT_EQ(CTraceCapture::Count(), 1);
}

TEST_F(OwnerResultCodeTest, FailedReloginLogsInSilently)
{
    SignIn();
    m_pOwner->HandleReceivedText(OwnerResultCodeDoc("USER", "<RELOGIN RESULT=\"0\"/>"));
    EXPECT_TRUE(WaitReceived(QStringLiteral("MODE=\"SILENT\""), 1));
}

// After a re-login the talk list, not only the open windows, asks what changed
// since its newest room time (less the same-millisecond margin): with no
// window open the windows' catch-up asks nothing at all.
TEST_F(OwnerResultCodeTest, ReloginAsksForTheRoomsChangedSinceTheTalkListsNewestTime)
{
    SignIn();
    ASSERT_TRUE(g_MainData.m_arrChatDlgs.isEmpty());
    const qint64 newest = m_pOwner->GetRoomListStamp().toLongLong();
    ASSERT_GT(newest, 0);
    const auto fullLists = [this] {
        int n = 0;
        for (const QString &doc : m_peer.Documents(QStringLiteral("received"), QStringLiteral("u101")))
            n += doc.contains(QLatin1String("<ROOMLIST")) && !doc.contains(QLatin1String("UPDATE")) ? 1 : 0;
        return n;
    };
    const int before = fullLists();
    const QString since = QStringLiteral("STATUSTIME=\"%1\"").arg(newest - 1);
    for (const char *answer :
         {"<RELOGIN RESULT=\"1\" STATUS=\"\" COUNT=\"0\"/>", "<LOGIN RESULT=\"1\" MODE=\"SILENT\"/>"}) {
        const int asked = CountReceived(QStringLiteral("u101"), since);
        ASSERT_TRUE(Inject(OwnerResultCodeDoc("USER", answer)));
        EXPECT_TRUE(WaitReceived(since, asked + 1)) << answer;
    }
    EXPECT_EQ(fullLists(), before + 2);
    EXPECT_EQ(CQuillonDlg::GetStatus(), 1);
}

TEST_F(OwnerResultCodeTest, RoomCreatedOpensTheWindowAndAsksForItsMembers)
{
    SignIn();
    // Two rooms were asked for.
    NoteRequestOut(AskedAnswer::RoomCreate);
    NoteRequestOut(AskedAnswer::RoomCreate);
    m_pOwner->HandleReceivedText(OwnerResultCodeDoc("CHAT", "<ROOMCREATE ROOMKEY=\"r9\" RESULT=\"1\" TYPE=\"G\"/>"));
    CPendingChatWindow *window = m_factory.Find(QStringLiteral("r9"));
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->GetRoomItem(), nullptr);
    EXPECT_EQ(window->GetRoomItem()->m_RoomInfo.m_strType, QStringLiteral("G"));
    EXPECT_TRUE(window->m_arrShow.contains(SW_SHOW));
    EXPECT_EQ(window->m_nJoined, 1);
    EXPECT_TRUE(WaitReceived(QStringLiteral("<ROOMONE ROOMKEY=\"r9\""), 1));

    // An invitation for the now open room asks for its members again.
    m_pOwner->HandleReceivedText(OwnerResultCodeDoc("CHAT", "<ROOMINVITE ROOMKEY=\"r9\" RESULT=\"1\" WHOS=\"u102\"/>"));
    EXPECT_TRUE(WaitReceived(QStringLiteral("<ROOMONE ROOMKEY=\"r9\""), 2));
    // A refused room opens nothing.
    m_pOwner->HandleReceivedText(OwnerResultCodeDoc("CHAT", "<ROOMCREATE ROOMKEY=\"r8\" RESULT=\"0\" TYPE=\"\"/>"));
    EXPECT_EQ(m_factory.Find(QStringLiteral("r8")), nullptr);
}

// A member list asked for on a connection that then closed is nobody's once
// the client has signed in again: that answer opens no window. One asked for
// on the new connection is answered.
TEST_F(OwnerResultCodeTest, MembersAskedBeforeALostConnectionAreNobodysAfterIt)
{
    SignIn();
    const QString room = QStringLiteral("gone7"); // a room the peer does not answer for
    ASSERT_GE(SendRoomOne(*GetMessengerConnection(), room), 0);
    ASSERT_TRUE(WaitReceived(QStringLiteral("<ROOMONE ROOMKEY=\"gone7\""), 1));
    ASSERT_TRUE(m_peer.Control(QStringLiteral("drop u101")).last().startsWith(QStringLiteral("OK")));
    ASSERT_TRUE(WaitReceived(QStringLiteral("<RELOGIN"), 1));
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->IsSessionUp() == 1; }, kcshell::kSignInLimitMs));
    const QString answer = OwnerResultCodeDoc(
        "CHAT", "<ROOMONE ROOMKEY=\"gone7\" TYPE=\"\"><USER WHO=\"u102\" NAME=\"Minjun\" USERTYPE=\"2\"/></ROOMONE>");
    m_pOwner->HandleReceivedText(answer);
    EXPECT_EQ(m_factory.Find(room), nullptr);

    ASSERT_GE(SendRoomOne(*GetMessengerConnection(), room), 0);
    m_pOwner->HandleReceivedText(answer);
    CPendingChatWindow *window = m_factory.Find(room);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->m_arrMembers, QStringList{QStringLiteral("u102")});
}

TEST_F(OwnerResultCodeTest, RoomMembersAddNewcomersWithALineOnlyWhenTheRoomHadMembers)
{
    SignIn();
    const QString roomIn = g_MainData.GetLangText(QStringLiteral("CHAT_ROOMIN"));
    // Each answer below answers a request of the client's (a window's, say).
    NoteRequestOut(AskedAnswer::RoomOne, QStringLiteral("r1"));
    NoteRequestOut(AskedAnswer::RoomOne, QStringLiteral("r1"));
    m_pOwner->HandleReceivedText(
        OwnerResultCodeDoc("CHAT", "<ROOMONE ROOMKEY=\"r1\" TYPE=\"\"><USER WHO=\"u101\" NAME=\"Alice\" "
                                   "USERTYPE=\"2\"/><USER WHO=\"u102\" NAME=\"Minjun\" USERTYPE=\"2\"/></ROOMONE>"));
    CPendingChatWindow *window = m_factory.Find(QStringLiteral("r1"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->m_arrMembers, (QStringList{QStringLiteral("u101"), QStringLiteral("u102")}));
    EXPECT_TRUE(window->m_arrCalls.filter(QStringLiteral("system|")).isEmpty());
    EXPECT_GE(window->m_nRefreshTitle, 1);

    m_pOwner->HandleReceivedText(OwnerResultCodeDoc(
        "CHAT", "<ROOMONE ROOMKEY=\"r1\" TYPE=\"G\"><USER WHO=\"u102\" NAME=\"Minjun\" USERTYPE=\"2\"/>"
                "<USER WHO=\"u103\" NAME=\"Brian\" USERTYPE=\"2\"/>"
                "<USER WHO=\"u104\" NAME=\"Seoyeon\" USERTYPE=\"2\"/></ROOMONE>"));
    const QStringList lines = window->m_arrCalls.filter(QStringLiteral("system|"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("system|Brian") + roomIn + u'|'));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("system|Seoyeon") + roomIn + u'|'));
    EXPECT_EQ(window->GetRoomItem()->m_RoomInfo.m_strType, QStringLiteral("G"));
}

TEST_F(OwnerResultCodeTest, OwnEchoOfAPendingMessageConfirmsItAndOthersAreWritten)
{
    SignIn();
    const char *own =
        "<MSG ROOMKEY=\"r1\" USERKEY=\"u101\" NUMBER=\"12\" TIME=\"1717373100000\" "
        "FONT=\"Sans|10|RGB(1,2,300)\" FORMAT=\"\" FONTSIZE=\"\" CLIENTKEY=\"WINDOW_7\" READ=\"u102\">hi</MSG>";
    m_pOwner->HandleReceivedText(OwnerResultCodeDoc("CHAT", own));
    CPendingChatWindow *window = m_factory.Find(QStringLiteral("r1"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->m_arrConfirmed, QStringList{QStringLiteral("12|WINDOW_7|u102")});
    EXPECT_TRUE(window->m_arrWritten.isEmpty());

    // Not pending any more (another counter) and from another user: written as received.
    m_pOwner->HandleReceivedText(
        OwnerResultCodeDoc("CHAT", "<MSG ROOMKEY=\"r1\" USERKEY=\"u101\" NUMBER=\"13\" TIME=\"1717373200000\" "
                                   "FONT=\"Sans|10|RGB(0,0,0)\" CLIENTKEY=\"WINDOW_8\" READ=\"\">again</MSG>"));
    m_pOwner->HandleReceivedText(
        OwnerResultCodeDoc("CHAT", "<MSG ROOMKEY=\"r1\" USERKEY=\"u102\" NUMBER=\"14\" TIME=\"1717373300000\" "
                                   "FONT=\"Sans|10|RGB(0,0,0)\" CLIENTKEY=\"\" READ=\"\">yo</MSG>"));
    EXPECT_EQ(window->m_arrConfirmed.size(), 1);
    EXPECT_EQ(window->m_arrWritten, (QStringList{QStringLiteral("again"), QStringLiteral("yo")}));
    ASSERT_EQ(window->m_arrMessages.size(), 2);
    EXPECT_EQ(ChatNumberText(window->m_arrMessages[1].mNumber), QStringLiteral("14"));

    // A sender outside the loaded organisation is written under their key, not dropped.
    m_pOwner->HandleReceivedText(
        OwnerResultCodeDoc("CHAT", "<MSG ROOMKEY=\"r1\" USERKEY=\"x900\" NUMBER=\"15\" TIME=\"1717373400000\" "
                                   "FONT=\"Sans|10|RGB(0,0,0)\" CLIENTKEY=\"\" READ=\"\">visitor</MSG>"));
    EXPECT_EQ(window->m_arrWritten.last(), QStringLiteral("visitor"));
    EXPECT_EQ(window->m_strLastSenderKey, QStringLiteral("x900"));
}

TEST_F(OwnerResultCodeTest, ChatWindowsSeeTheOwnersConnection)
{
    SignIn();
    ASSERT_NE(GetMessengerConnection(), nullptr);
    EXPECT_TRUE(GetMessengerConnection()->IsConnected());
    m_pOwner->Logout(1);
    // Without a socket a chat window's close request only hides it.
    EXPECT_FALSE(GetMessengerConnection()->IsConnected());
    EXPECT_EQ(GetMessengerConnection()->SendXml(QStringLiteral("<X/>")), -1);
}

TEST_F(OwnerResultCodeTest, ChatLinkKeptAtStartUpOpensTheRoomAtTheFirstRoomList)
{
    g_ServerInfo.m_bServerSetting = 0; // settings in the local file, not on an earlier test's peer
    g_MainData.m_Setting.m_strDomain.clear();
    g_MainData.m_Setting.Save();
    auto app = std::make_unique<CQuillonApp>();
    ASSERT_EQ(app->Prepare(QStringLiteral("kestrunchat://S|U|chat|u102/")), -1);
    ASSERT_EQ(app->GetPendingChatRequest(), QStringLiteral("u102"));
    g_MainData.m_Setting.m_bAutoLogin = 0;
    SignIn();
    // r1 is alice's room with u102 alone: it is opened, not created.
    EXPECT_TRUE(WaitReceived(QStringLiteral("<ROOMONE ROOMKEY=\"r1\""), 1));
    EXPECT_NE(m_factory.Find(QStringLiteral("r1")), nullptr);
    EXPECT_EQ(CountReceived(QStringLiteral("u101"), QStringLiteral("<ROOMCREATE")), 0);
    EXPECT_TRUE(app->GetPendingChatRequest().isEmpty());
    m_pOwner.reset();
    app.reset();
}

TEST_F(OwnerResultCodeTest, RawCaptureAndDrawingFramesReachTheRoomWindowAndBadOnesAreDropped)
{
    SignIn();
    IChatWindow *opened = g_MainData.GetChatDlg(QStringLiteral("r1"), 0, TRUE, 0, 0);
    ASSERT_NE(opened, nullptr);
    CPendingChatWindow *window = m_factory.Find(QStringLiteral("r1"));
    const QByteArray frames[] = {
        QByteArray("<JPG|r1|u102|3|AB|CD"), // payload: everything after the third bar
        QByteArray("<GRA|r1|u102|1|2|xy"),
        QByteArray("<JPG|r1|u102|-1|"),                            // the picture's end marker
        QByteArray("<JPG|r1|u102|-2|AB"),                          // no other negative index
        QByteArray("<JPG|r1|u102|x3|AB"),                          // index not a number
        QByteArray("<JPG|") + QByteArray(120, 'r') + "|u102|3|AB", // key longer than allowed
        QByteArray("<JPG|r1|u102|4"),                              // separators missing
    };
    for (const QByteArray &frame : frames)
        ASSERT_TRUE(m_peer.Control(QStringLiteral("raw64 u101 ") + QString::fromLatin1(frame.toBase64()))
                        .last()
                        .startsWith(QStringLiteral("OK")));
    ASSERT_TRUE(kctest::WaitFor([&] { return window->m_arrFrames.size() >= 3; }, kcshell::kSignInLimitMs));
    QTest::qWait(kQuietMs);
    EXPECT_EQ(window->m_arrFrames,
              (QStringList{QStringLiteral("view|5|3|u102|AB|CD"), QStringLiteral("draw|u102|1|2|xy"),
                           QStringLiteral("view|0|-1|u102|")}));
    EXPECT_EQ(CQuillonDlg::GetStatus(), 1);
}
