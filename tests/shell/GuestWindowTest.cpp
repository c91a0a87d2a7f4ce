// The guest window against the peer: its own connection verified like the
// owner's (a refused certificate ends it on the status line), the request for
// staff with whatever name was typed, the moving waiting line, and what the
// window makes of its room's member lists once a member of staff took the
// visitor.
#include "shell/ShellTestUtil.h"

#include "chat/ChatDlg.h"
#include "chat/ChatDlgFactory.h"
#include "chat/ListUserBox.h"
#include "chat/QChatView.h"
#include "peer/WireClient.h"
#include "shell/DlgGuestLogin.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using DLG_UI::CDlgGuestLogin;

namespace {

constexpr int kNo = 2; // the message box's answer for no
// The key alice carries in the member lists below, and the one the window must report as its staff
// key.
constexpr char kStaffKey[] = "u101";

// Puts the process-wide state into guest mode and owns the window under test. Much of what the
// tests touch lives in globals, so TearDown has to put back what SetUp changed.
class GuestWindowTest : public kcshell::CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        InstallChatDlgFactory();
        g_MainData.LoadLanguage(QLocale(QLocale::English)); // as the guest start-up loads it
        g_MainData.m_bGuestMode = 1;
        // The step is static and outlives a window. Without this reset a test would begin at the
        // indent an earlier one had reached.
        CDlgGuestLogin::WaitStep() = 0;
    }

    void TearDown() override
    {
        // The guest window goes first, while the chat windows, the factory and the guest flag are
        // still in place. The base fixture is torn down last, the reverse of SetUp.
        m_pGuest.reset();
        g_MainData.DeleteAllChatDlgs();
        // Objects given to deleteLater() wait for a DeferredDelete event. Sending those events
        // here destroys them now and not in the middle of a later test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_MainData.m_pChatDlgFactory = nullptr;
        g_MainData.m_bGuestMode = 0;
        CShellFixture::TearDown();
    }

    // The guest start-up's steps against the peer, then the window shown.
    bool OpenGuest(const QStringList &peerArguments)
    {
        if (!StartPeer(peerArguments))
            return false;
        // The order matters: the domain is set before the server description is fetched, the port
        // comes out of that description, and only then is the window built.
        g_MainData.m_strDomain = PeerServer();
        if (!g_ServerInfo.GetServerInfo())
            return false;
        g_MainData.m_nServerPort = g_ServerInfo.m_nServerPort;
        m_pGuest = std::make_unique<CDlgGuestLogin>();
        g_MainData.m_pGuestWnd = m_pGuest.get(); // as the start-up registers it
        m_pGuest->show();
        return true;
    }

    // An enabled connect button is the sign that the visitor may ask for staff; after a refused
    // certificate it stays disabled.
    bool WaitReady()
    {
        return kctest::WaitFor([this] { return m_pGuest->ConnectButton()->isEnabled(); });
    }

    // Asks for staff and has alice take the visitor; her connection stays open.
    std::unique_ptr<kcpeer::CWireClient> TakenByStaff()
    {
        m_pGuest->NameEdit()->setText(QStringLiteral("Sam Visitor"));
        QTest::mouseClick(m_pGuest->ConnectButton(), Qt::LeftButton);
        // The key is empty until the visitor has been given one, and the GUESTROOM request below
        // must name it.
        if (!kctest::WaitFor([] { return !g_MainData.m_MyInfo.m_strKey.isEmpty(); }))
            return nullptr;
        auto staff = std::make_unique<kcpeer::CWireClient>(1, false);
        if (!staff->Connect(m_peer.Port("messenger")))
            return nullptr;
        staff->Send(kcpeer::Login(QStringLiteral("alice"), QStringLiteral("demo")));
        // The login's answer is awaited first, so that GUESTROOM is sent by a member who has
        // signed in.
        staff->WaitFor(QStringLiteral("<LOGIN "));
        staff->Send(kcpeer::Request(QStringLiteral("GUEST"),
                                    QStringLiteral("<GUESTROOM GUESTKEY=\"%1\"/>").arg(g_MainData.m_MyInfo.m_strKey)));
        // The caller must hold on to the client: its destruction would end alice's part, and the
        // answer with the room key is still to be read from it.
        return staff;
    }

    // Gives null while the room has no window, or if the window is of another class, so callers
    // can poll it but must test the pointer.
    DLG_UI::CChatDlg *RoomChat(const QString &roomKey)
    {
        return dynamic_cast<DLG_UI::CChatDlg *>(
            g_MainData.GetChatDlg(roomKey, kChatShowAsSetting, kChatFindOnly, kChatDefaultSkin, kChatPlaceDefault));
    }

    static int CountKind(DLG_UI::CChatDlg *chat, int kind)
    {
        int n = 0;
        const auto &model = chat->ChatView()->Model();
        // The comparison binds before the conditional, so each matching item adds 1 and each other
        // item 0.
        for (int i = 0; i < model.GetItemCount(); ++i)
            n += model.GetItem(i)->mKind == kind ? 1 : 0;
        return n;
    }

    // Owns the window; the pointer in g_MainData is only borrowed. TearDown resets it by hand
    // because the fixture's destructor would run too late, after the globals have been taken down.
    std::unique_ptr<CDlgGuestLogin> m_pGuest;
};

} // namespace

// Calls the timer handler directly, so the line's whole sweep is checked without waiting for real
// ticks.
TEST(GuestWaitLineTest, MovesRightTwoBlanksATickWhileTheWholeTextFits)
{
    // This test has no fixture, so it creates the main data itself, unless an earlier test has
    // left it in place.
    if (!CMainData::Exists())
        CMainData::Create();
    g_MainData.LoadLanguage(QLocale(QLocale::English));
    ASSERT_FALSE(g_MainData.GetLangText(QStringLiteral("GUEST_CONNECTWAIT")).isEmpty());
    const QString text =
        QStringLiteral("...< ") + g_MainData.GetLangText(QStringLiteral("GUEST_CONNECTWAIT")) + QStringLiteral(" >...");
    EXPECT_EQ(CDlgGuestLogin::WaitText(0), text);
    // Each step is two blanks, so step 3 stands 6 blanks in.
    EXPECT_EQ(CDlgGuestLogin::WaitText(3), QString(6, u' ') + text);

    CDlgGuestLogin guest;
    // The dialog is never shown here, so its set-up is called by hand.
    guest.OnInitDialog();
    CDlgGuestLogin::WaitStep() = 0;
    const QFontMetrics metrics(guest.StatusLine()->font());
    // Starting at -2 makes an indent of 0 on the first tick count as an ordinary move and not as a
    // restart.
    int previous = -2;
    int restarts = 0;
    for (int tick = 0; tick < 2 * CDlgGuestLogin::kMaxWaitSteps; ++tick) {
        guest.OnTimer(CDlgGuestLogin::kTimerWait);
        const QString shown = guest.StatusLine()->text();
        // Only blanks may differ between ticks. The text begins and ends with dots, so trimming
        // takes off the indent and nothing of the text.
        EXPECT_TRUE(shown.trimmed() == text) << tick;
        EXPECT_LE(metrics.horizontalAdvance(shown), guest.StatusLine()->contentsRect().width()) << tick;
        // The first dot opens the text, so its index is the number of blanks before it: 6 for step
        // 3.
        const int indent = int(shown.indexOf(u'.'));
        if (indent != previous + 2) {
            EXPECT_LE(indent, 2) << tick; // from the left again
            ++restarts;
        }
        previous = indent;
    }
    EXPECT_GE(restarts, 1);
}

// Return in a dialog can reach both the field and a default button, and can close the dialog. The
// count and the visibility check rule out a doubled request and a closed window.
TEST_F(GuestWindowTest, EnterInTheNameFieldAsksOnce)
{
    ASSERT_TRUE(OpenGuest({QStringLiteral("--tls")}));
    ASSERT_TRUE(WaitReady()) << m_boxes.join(u'\n').toStdString();
    m_pGuest->NameEdit()->setFocus();
    QTest::keyClicks(m_pGuest->NameEdit(), QStringLiteral("Sam"));
    QTest::keyClick(m_pGuest->NameEdit(), Qt::Key_Return);
    ASSERT_TRUE(kctest::WaitFor([this] { return !m_pGuest->NameEdit()->isEnabled(); }));
    // A second request could still be on its way when the field goes grey, so the count is taken
    // only after a quiet spell.
    QTest::qWait(kcpeer::kQuietMs);
    EXPECT_EQ(CountReceived(QStringLiteral("G1"), QStringLiteral("<GUESTADD ")), 1);
    EXPECT_TRUE(m_pGuest->isVisible());
    EXPECT_TRUE(m_peer.Rejects().isEmpty()) << m_peer.Rejects().join(u'\n').toStdString();
}

TEST_F(GuestWindowTest, UnknownCertificateIsAskedAndARefusalEndsTheConnectionOnTheStatusLine)
{
    // Set before the window opens, since the question comes up while it connects.
    m_nBoxAnswer = kNo;
    ASSERT_TRUE(OpenGuest({QStringLiteral("--tls")}));
    ASSERT_TRUE(kctest::WaitFor([this] { return !m_boxes.isEmpty(); })) << "no certificate question";
    EXPECT_TRUE(m_boxes.first().startsWith(g_MainData.GetLangText(QStringLiteral("SSL_CERT_CAPTION")) + u'|'));
    // A SHA-1 fingerprint has 20 bytes: 19 hex pairs with a colon and a last one without.
    EXPECT_TRUE(m_boxes.first().contains(QRegularExpression(QStringLiteral("SHA-1 ([0-9A-F]{2}:){19}[0-9A-F]{2}"))));
    ASSERT_TRUE(kctest::WaitFor([this] {
        return m_pGuest->StatusLine()->text() == g_MainData.GetLangText(QStringLiteral("GUEST_CONNECTFAIL"));
    }));
    // The whole reason shows: on one line or wrapped within the line's height.
    const QLabel *status = m_pGuest->StatusLine();
    const int room = status->contentsRect().width();
    const bool fitsOneLine = QFontMetrics(status->font()).horizontalAdvance(status->text()) <= room;
    // The height counts only with word wrap on; without it the text stays on one line and would be
    // cut at the side.
    EXPECT_TRUE(fitsOneLine || (status->wordWrap() && status->heightForWidth(status->width()) <= status->height()));
    EXPECT_EQ(g_pMessengerSocket, nullptr);
    EXPECT_FALSE(m_pGuest->ConnectButton()->isEnabled());
    EXPECT_FALSE(m_pGuest->NameEdit()->isEnabled());
    EXPECT_TRUE(m_pGuest->isVisible());
}

TEST_F(GuestWindowTest, TrustedCertificateLetsAnEmptyNameAskForStaffAndTheWaitingLineRuns)
{
    ASSERT_TRUE(OpenGuest({QStringLiteral("--tls")}));
    EXPECT_EQ(m_pGuest->windowTitle(), g_MainData.GetLangText(QStringLiteral("GUEST_GUEST")));
    EXPECT_EQ(m_pGuest->StatusLine()->text(), g_MainData.GetLangText(QStringLiteral("GUEST_NAMEINPUT")));
    EXPECT_EQ(m_pGuest->NameEdit()->GetCueText(), g_MainData.GetLangText(QStringLiteral("GUEST_NAMEINPUT")));
    // QRect takes both corners as inside, so the field is 219 - 18 + 1 = 202 wide and 81 - 46 + 1
    // = 36 high.
    EXPECT_EQ(m_pGuest->NameEdit()->geometry(), QRect(QPoint(18, 46), QPoint(219, 81)));
    ASSERT_TRUE(WaitReady()) << m_boxes.join(u'\n').toStdString();
    // Exactly one question: none would mean the unknown certificate went through unasked.
    ASSERT_EQ(m_boxes.size(), 1);

    QTest::mouseClick(m_pGuest->ConnectButton(), Qt::LeftButton);
    ASSERT_TRUE(kctest::WaitFor([this] { return !m_pGuest->NameEdit()->isEnabled(); }));
    EXPECT_FALSE(m_pGuest->ConnectButton()->isEnabled());
    EXPECT_EQ(g_MainData.m_MyInfo.m_strKey, QStringLiteral("G1"));
    EXPECT_EQ(CountReceived(QStringLiteral("G1"), QStringLiteral("<GUESTADD NAME=\"\"/>")), 1);
    // Exactly two blanks, step 1, so the timer has ticked since the request; step 2 with its four
    // blanks would not match.
    ASSERT_TRUE(
        kctest::WaitFor([this] { return m_pGuest->StatusLine()->text().startsWith(QStringLiteral("  ...< ")); }));
    if (const QString dir = qEnvironmentVariable("KC_SHOT_DIR"); !dir.isEmpty())
        m_pGuest->grab().save(dir + QStringLiteral("/guest-waiting.png"));
}

TEST_F(GuestWindowTest, TakenVisitorChatsInItsRoomWhoseMemberListsAddOnlyNewcomers)
{
    ASSERT_TRUE(OpenGuest({}));
    ASSERT_TRUE(WaitReady());
    auto staff = TakenByStaff();
    ASSERT_TRUE(staff);
    const QString taken = staff->WaitFor(QStringLiteral("<GUESTROOMRESULTA "));
    const QString room = kcpeer::ReplyAttribute(taken, QStringLiteral("GUESTROOMRESULTA"), QStringLiteral("ROOMKEY"));
    ASSERT_FALSE(room.isEmpty()) << taken.toStdString();

    // Placed: the user list is asked for, then the window hides for the room's chat.
    DLG_UI::CChatDlg *chat = nullptr;
    // The lambda stores the window in chat by reference, so the pointer found by the last poll is
    // used from here on.
    ASSERT_TRUE(kctest::WaitFor([&] {
        chat = RoomChat(room);
        return chat && chat->isVisible() && chat->GetReady() == 1 && !m_pGuest->isVisible();
    })) << m_peer.Documents(QStringLiteral("received"), QStringLiteral("G1")).join(u'\n').toStdString();
    EXPECT_EQ(m_pGuest->GetRoomKey(), room);
    EXPECT_EQ(m_pGuest->GetStaffKey(), QLatin1String(kStaffKey));
    // The global holds the interface type, so the window is cast to it before the addresses are
    // compared.
    EXPECT_EQ(g_pGuestDlg, static_cast<IGuestWindow *>(m_pGuest.get()));
    EXPECT_EQ(CountReceived(QStringLiteral("G1"), QStringLiteral("<USERLIST USERKEY=\"G1\"")), 1);
    EXPECT_EQ(chat->GetMemberKeys(), QStringList{QLatin1String(kStaffKey)});

    // Members already present, the visitor itself and a newcomer: one line, for the newcomer.
    // Each answer the peer is made to send answers a request of the client's
    // (the chat window's, say).
    const auto roomOne = [&](const QString &roomKey, const QString &members) {
        NoteRequestOut(AskedAnswer::RoomOne, roomKey);
        return QStringLiteral(
                   "inject G1 <XML><VER>20150915</VER><CHAT><ROOMONE ROOMKEY=\"%1\" TYPE=\"\" GUESTCHAT=\"1\" "
                   "LIVECHAT=\"0\">%2</ROOMONE></CHAT></XML>")
            .arg(roomKey, members);
    };
    const QString members = QStringLiteral("<M WHO=\"u101\" NAME=\"Alice Park\" USERTYPE=\"\"/>"
                                           "<M WHO=\"G1\" NAME=\"Sam Visitor\" USERTYPE=\"GUEST\"/>"
                                           "<M WHO=\"u102\" NAME=\"Minjun\" USERTYPE=\"\"/>");
    // The room may already hold system lines, so only the growth from here is judged.
    const int systemLines = CountKind(chat, COM_CONTROL::CHATKIND_SYSTEM);
    m_peer.Control(roomOne(room, members));
    // Of the three listed, u101 is already a member and G1 is the visitor itself, so only u102 is
    // added: 1 becomes 2.
    ASSERT_TRUE(kctest::WaitFor([&] { return chat->GetMemberKeys().size() == 2; }));
    // The same list again must change nothing. There is no event to wait for, hence the quiet
    // spell before the checks.
    m_peer.Control(roomOne(room, members));
    QTest::qWait(kcpeer::kQuietMs);
    EXPECT_EQ(chat->GetMemberKeys(), (QStringList{QLatin1String(kStaffKey), QStringLiteral("u102")}));
    EXPECT_EQ(CountKind(chat, COM_CONTROL::CHATKIND_SYSTEM), systemLines + 1);
    // A room whose window starts empty writes no joining lines.
    m_peer.Control(roomOne(QStringLiteral("r2"), members));
    DLG_UI::CChatDlg *other = nullptr;
    ASSERT_TRUE(kctest::WaitFor(
        [&] { return (other = RoomChat(QStringLiteral("r2"))) && other->GetMemberKeys().size() == 2; }));
    EXPECT_EQ(CountKind(other, COM_CONTROL::CHATKIND_SYSTEM), 0);

    // Closing the visitor's chat ends the guest window, also with nothing written in it.
    ASSERT_EQ(other->ChatView()->Model().GetItemCount(), 0);
    // The spy must exist before the close, as the count is checked right after it with no waiting.
    QSignalSpy finished(m_pGuest.get(), &QDialog::finished);
    other->close();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), DLG_UI::IDOK);
    EXPECT_EQ(g_pGuestDlg, nullptr);
}
