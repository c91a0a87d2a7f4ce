// Remote control in a room of two with a host that has the programs and a
// starter that records what would run: the offer and the requester's notice,
// the answer, the sharing side's and the viewer's argument lists, the
// connect limit, the stop prompt and the offers that wait for the first page.
#include "chat/ChatBuMenu.h"
#include "chat/DlgRemote.h"
#include "chat/RemoteControlHost.h"
#include "platform/Process.h"
#include "tests/TestDirs.h"
#include "tests/chat/ChatDlgFixture.h"

#include <QDir>
#include <QPushButton>
#include <QTest>

namespace kcchat {

namespace {

constexpr char kIp[] = "10.1.2.3";
constexpr char kPort[] = "5500";

// Stands in for the installed programs. Tests change the public fields between calls, so one open
// window can be taken through several set-ups without being reopened.
class CFakeRemoteHost : public DLG_UI::IRemoteControlHost
{
public:
    bool IsInstalled() const override { return m_bInstalled; }
    QString RemoteProgram() const override { return QStringLiteral("/opt/kc/remote/qevremote"); }
    QString ViewerProgram() const override { return QStringLiteral("/opt/kc/remote/qevviewer"); }
    bool IsRunning() const override { return m_bRunning; }
    // Only counts. m_bRunning keeps its value, so to the caller the program goes on running
    // however often it is asked to stop; that is the state in which the stop prompt test expects
    // 20 requests from one click.
    void RequestStop() override { ++m_nStops; }
    int OsVersionClass() const override { return m_nOsClass; }

    bool m_bInstalled = true;
    bool m_bRunning = false;
    int m_nStops = 0;
    // With 9 the tests expect an extra "-install" start before the connect and an "-uninstall"
    // start on stopping; with 7 neither is expected, and with 8 no uninstall.
    int m_nOsClass = 9;
};

class CRecordingStarter : public platform::CProcessStarter
{
public:
    // Launches nothing. Program and arguments are joined with '|', so a recorded entry shows where
    // each argument ends: an argument that holds a blank still reads as one field. The unnamed
    // last parameter is not recorded.
    BOOL StartDetached(const QString &program, const QStringList &arguments, const QString &) override
    {
        m_started.append(program + u'|' + arguments.join(u'|'));
        return m_bResult;
    }
    QStringList m_started;
    BOOL m_bResult = TRUE;
};

} // namespace

class CRemoteTest : public CChatDlgFixture
{
protected:
    // Builds a room of "me" and "u1" with the first page already marked ready, so offers are
    // written at once instead of being held. Host and starter are set before the window opens, and
    // English is loaded so that Lang() gives the texts the window writes.
    void SetUp() override
    {
        CChatDlgFixture::SetUp();
        g_MainData.LoadLanguage(QLocale(QLocale::English));
        DLG_UI::SetRemoteControlHost(&m_host);
        platform::SetProcessStarter(&m_starter);
        m_dlg = Open();
        ASSERT_NE(m_dlg, nullptr);
        m_dlg->SetReady(1);
        m_dlg->AddMember(QStringLiteral("me"), QString(), QString());
        m_dlg->AddMember(QStringLiteral("u1"), QString(), QString());
        m_other->m_UserInfo.m_nStatus = 1; // signed in
    }
    // Both setters were given addresses of members of this fixture. They are reset here, while
    // those members still exist, or the global pointers would outlive them into the next test.
    void TearDown() override
    {
        platform::SetProcessStarter(nullptr);
        DLG_UI::SetRemoteControlHost(nullptr);
        CChatDlgFixture::TearDown();
    }
    static QString Lang(const char *key) { return g_MainData.GetLangText(QLatin1String(key)); }
    // Newest row of the transcript, or null when it is empty. The row belongs to the model, so the
    // pointer is good only as long as the model keeps that row.
    const COM_CONTROL::CHATITEM *Last() const
    {
        const auto &model = m_dlg->ChatView()->Model();
        return model.GetItemCount() ? model.GetItem(model.GetItemCount() - 1) : nullptr;
    }
    // Searches from the end, because several tests write more than one offer into the same window
    // and mean the latest. Gives null when there is no offer row.
    COM_CONTROL::CHATITEM *Offer() const
    {
        const auto &model = m_dlg->ChatView()->Model();
        for (int i = model.GetItemCount() - 1; i >= 0; --i)
            if (model.GetItem(i)->mKind == COM_CONTROL::CHATKIND_REMOTE_OFFER)
                return model.GetItem(i);
        return nullptr;
    }
    // Hands the link straight to the window's handler, with no mouse event or message queue
    // between. The link names the newest offer by its id, so an offer must have been written
    // before this is called.
    void Click(int code)
    {
        COM_CONTROL::LINK link;
        link.code = code;
        link.itemId = Offer()->Id();
        m_dlg->OnChatItemClick(&link);
    }
    // The own request, then the answer to it.
    void RequestAndAnswer(const QString &result, const QString &ip = QLatin1String(kIp))
    {
        // Cleared so that the count below covers this request alone, even when a test calls the
        // helper repeatedly.
        m_connection.m_sent.clear();
        m_dlg->OnTabClick(COM_CONTROL::ID_CHATMENU_REMOTE, 0);
        // A failed ASSERT leaves only this helper: the answer is then not delivered, but the
        // calling test carries on.
        ASSERT_EQ(m_connection.Sent(QStringLiteral("REMOTE")).size(), 1);
        m_dlg->OnRemoteResult(ip, QLatin1String(kPort), QStringLiteral("me"), QStringLiteral("u1"), result);
    }
    CFakeRemoteHost m_host;
    CRecordingStarter m_starter;
    DLG_UI::CChatDlg *m_dlg = nullptr;
};

// One call serves both sides, and the keys decide which. When the own key "me" is the second one,
// the window is being asked and gets an offer; when it is the first, the window asked and gets a
// plain notice. A partner who is not in the room gives no row.
TEST_F(CRemoteTest, TheTargetGetsAnOfferAndTheRequesterANotice)
{
    struct Row
    {
        const char *myKey, *otherKey;
        int kind; // -1: nothing written
        const char *text;
        bool flashes;
    };
    const Row rows[] = {
        {"u1", "me", COM_CONTROL::CHATKIND_REMOTE_OFFER, "REMOTE_YESNO", true},
        {"me", "u1", COM_CONTROL::CHATKIND_SYSTEM, "REMOTE_EX", false},
        {"me", "nobody", -1, "", false},
    };
    for (const Row &row : rows) {
        const int before = m_dlg->ChatView()->Model().GetItemCount();
        m_dlg->KillTimer(DLG_UI::TIMER_CHAT_FLASH);
        // Puts the flash state back to stopped before each row, so a 0 found afterwards comes from
        // this call and not from the offer of an earlier row.
        m_dlg->mFlashStopped = 1;
        m_dlg->WriteRemoteSystem(QLatin1String(row.myKey), QLatin1String(row.otherKey), QLatin1String(kIp),
                                 QLatin1String(kPort));
        const COM_CONTROL::CHATITEM *item = Last();
        if (row.kind < 0) {
            EXPECT_EQ(m_dlg->ChatView()->Model().GetItemCount(), before) << row.otherKey;
            // Last() would still be the notice from the row before, so the checks on the item must
            // be skipped here.
            continue;
        }
        ASSERT_NE(item, nullptr) << row.text;
        EXPECT_EQ(item->mKind, row.kind);
        // Either way the name shown is that of the other person, u1, followed directly by the
        // language text.
        EXPECT_EQ(item->mText, QStringLiteral("Una") + Lang(row.text));
        EXPECT_EQ(item->mName, item->mText);
        EXPECT_EQ(m_dlg->mFlashStopped == 0, row.flashes) << row.text;
    }
}

TEST_F(CRemoteTest, AnAnswerCarriesTheExchangeAndClearsTheCaptions)
{
    for (const int code : {COM_CONTROL::LINKCODE_REMOTE_ACCEPT, COM_CONTROL::LINKCODE_REMOTE_CANCEL}) {
        m_connection.m_sent.clear();
        // Each pass needs its own offer, since the one from the previous pass has been answered
        // and takes no further click.
        m_dlg->WriteRemoteSystem(QStringLiteral("u1"), QStringLiteral("me"), QLatin1String(kIp), QLatin1String(kPort));
        Click(code);
        const QStringList sent = m_connection.Sent(QStringLiteral("REMOTERESULT"));
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(Attr(sent[0], QStringLiteral("ROOMKEY")), QLatin1String(kRoom));
        EXPECT_EQ(Attr(sent[0], QStringLiteral("IP")), QLatin1String(kIp));
        EXPECT_EQ(Attr(sent[0], QStringLiteral("PORT")), QLatin1String(kPort));
        // The keys go back as they came in the offer: MYKEY remains the requester u1 although "me"
        // is the one answering. Swapping them would make the reply look like the answer to a
        // request by "me".
        EXPECT_EQ(Attr(sent[0], QStringLiteral("MYKEY")), QStringLiteral("u1"));
        EXPECT_EQ(Attr(sent[0], QStringLiteral("OTHERKEY")), QStringLiteral("me"));
        EXPECT_EQ(Attr(sent[0], QStringLiteral("RESULT")),
                  code == COM_CONTROL::LINKCODE_REMOTE_ACCEPT ? QLatin1String("1") : QLatin1String("0"));
        EXPECT_EQ(Offer()->mAnswerPending, 0);
        Click(code); // answered once only
        EXPECT_EQ(m_connection.Sent(QStringLiteral("REMOTERESULT")).size(), 1);
    }
}

TEST_F(CRemoteTest, WithoutTheProgramsAcceptSaysSoAnswersNoAndTheRowStopsOffering)
{
    m_host.m_bInstalled = false;
    m_dlg->WriteRemoteSystem(QStringLiteral("u1"), QStringLiteral("me"), QLatin1String(kIp), QLatin1String(kPort));
    Click(COM_CONTROL::LINKCODE_REMOTE_ACCEPT);
    ASSERT_EQ(m_dialogs.m_shown.size(), 1);
    EXPECT_EQ(m_dialogs.m_shown[0].text, Lang("REMOTE_INSTALL"));
    const QStringList sent = m_connection.Sent(QStringLiteral("REMOTERESULT"));
    ASSERT_EQ(sent.size(), 1);
    // Accept was clicked, yet the answer sent is "0", so the requester is told no instead of being
    // left waiting for a viewer that cannot start.
    EXPECT_EQ(Attr(sent[0], QStringLiteral("RESULT")), QLatin1String("0"));
    EXPECT_EQ(Offer()->mAnswerPending, 0);
    // Answered: the row shows no Accept or Cancel and takes no second answer.
    Click(COM_CONTROL::LINKCODE_REMOTE_CANCEL);
    Click(COM_CONTROL::LINKCODE_REMOTE_ACCEPT);
    EXPECT_EQ(m_connection.Sent(QStringLiteral("REMOTERESULT")).size(), 1);
    // Still the one notice from the first click: the second Accept is dropped before the check for
    // the programs, so it does not show the text again.
    EXPECT_EQ(m_dialogs.m_shown.size(), 1);
    // The start the other side might still send runs no viewer.
    m_dlg->StartRemoteViewer(QLatin1String(kRoom), QStringLiteral("u1"), QStringLiteral("me"));
    EXPECT_TRUE(m_starter.m_started.isEmpty());
}

TEST_F(CRemoteTest, TheChatButtonOffersAsTheUserMenuDoes)
{
    // Offered to the signed-in other one of two while no session runs here,
    // whether or not the programs are installed on this side.
    struct Case
    {
        int status;
        bool running, installed, third;
        bool sent;
    };
    // The fields are status, running, installed, third member and whether a request goes out. The
    // first is the plain case; the third fails on status 0, the fourth on a running session and
    // the fifth on a third member. The last shows that status 3 also counts as signed in, even
    // without the programs.
    const Case cases[] = {
        {1, false, true, false, true}, {1, false, false, false, true}, {0, false, true, false, false},
        {1, true, true, false, false}, {1, false, true, true, false},  {3, false, false, false, true},
    };
    // The user exists for the whole loop; only the membership in the room is added and taken away,
    // so the case after the three-person one starts with two again.
    AddUser(QStringLiteral("u2"), QStringLiteral("Ugo"));
    for (const Case &c : cases) {
        m_connection.m_sent.clear();
        m_dialogs.m_shown.clear();
        m_other->m_UserInfo.m_nStatus = c.status;
        m_host.m_bRunning = c.running;
        m_host.m_bInstalled = c.installed;
        if (c.third)
            m_dlg->AddMember(QStringLiteral("u2"), QString(), QString());
        m_dlg->OnTabClick(COM_CONTROL::ID_CHATMENU_REMOTE, 0);
        const QStringList sent = m_connection.Sent(QStringLiteral("REMOTE"));
        ASSERT_EQ(sent.size(), c.sent ? 1 : 0) << c.status << c.running << c.installed << c.third;
        if (c.sent) {
            EXPECT_EQ(Attr(sent[0], QStringLiteral("MYKEY")), QStringLiteral("me"));
            EXPECT_EQ(Attr(sent[0], QStringLiteral("OTHERKEY")), QStringLiteral("u1"));
        }
        EXPECT_TRUE(m_dialogs.m_shown.isEmpty()); // never refused with a notice
        if (c.third)
            m_dlg->RemoveMember(QStringLiteral("u2"));
    }
}

TEST_F(CRemoteTest, AnAcceptedRequestStartsTheSharingSideWithArgumentLists)
{
    struct Row
    {
        int osClass;
        QStringList expected;
    };
    const QString remote = QStringLiteral("/opt/kc/remote/qevremote|kestrun-vnc");
    // Spelled out, this is the program, "kestrun-vnc", the own key "me", "-connect" and then
    // address and port as a single argument with a double colon.
    const QString connect = remote + QStringLiteral("|me|-connect|10.1.2.3::5500");
    // The order within a row matters. Class 9 installs first and then connects; class 7 starts the
    // program with only its name argument and then connects.
    const Row rows[] = {{9, {remote + QStringLiteral("|-install"), connect}}, {7, {remote, connect}}};
    for (const Row &row : rows) {
        m_host.m_nOsClass = row.osClass;
        m_starter.m_started.clear();
        m_connection.m_sent.clear();
        RequestAndAnswer(QStringLiteral("1"));
        EXPECT_EQ(m_starter.m_started, row.expected) << row.osClass;
    }
    // The shared block names this window's user for the program.
    platform::CSharedMemory &block = m_dlg->VncBlock().Memory();
    ASSERT_NE(block.Data(), nullptr);
    // QByteArray reads from the offset up to the first zero byte, so the comparison also proves
    // that the key is terminated directly after "me".
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(block.Data()) + CChatVncBlock::kOffsetUserKey),
              QByteArray("me"));
}

TEST_F(CRemoteTest, AnAnswerNobodyAskedForOrWithABadAddressStartsNothing)
{
    // Relayed without a request of this window: ignored.
    m_dlg->OnRemoteResult(QLatin1String(kIp), QLatin1String(kPort), QStringLiteral("me"), QStringLiteral("u1"),
                          QStringLiteral("1"));
    EXPECT_TRUE(m_starter.m_started.isEmpty());
    // An answer is taken once.
    RequestAndAnswer(QStringLiteral("1"), QStringLiteral("10.1.2.3 -evil"));
    EXPECT_TRUE(m_starter.m_started.isEmpty());
    EXPECT_EQ(Last()->mText, Lang("REMOTE_FAIL"));
    m_dlg->OnRemoteResult(QLatin1String(kIp), QLatin1String(kPort), QStringLiteral("me"), QStringLiteral("u1"),
                          QStringLiteral("1"));
    EXPECT_TRUE(m_starter.m_started.isEmpty());
    // 0 and 65536 lie just outside the port range 1 to 65535. The other two contain a character
    // that is not a digit, a blank and a sign, which a lenient number parser might let through.
    for (const char *port : {"0", "65536", "55 00", "+80"}) {
        m_connection.m_sent.clear();
        // Every port needs a fresh request. Without it the answer would be ignored as unasked for,
        // and the check would pass without the port being looked at.
        m_dlg->OnTabClick(COM_CONTROL::ID_CHATMENU_REMOTE, 0);
        m_dlg->OnRemoteResult(QLatin1String(kIp), QLatin1String(port), QStringLiteral("me"), QStringLiteral("u1"),
                              QStringLiteral("1"));
        EXPECT_TRUE(m_starter.m_started.isEmpty()) << port;
    }
}

TEST_F(CRemoteTest, ARefusalIsWrittenWithTheOtherName)
{
    RequestAndAnswer(QStringLiteral("0"));
    EXPECT_TRUE(m_starter.m_started.isEmpty());
    ASSERT_NE(Last(), nullptr);
    EXPECT_EQ(Last()->mKind, COM_CONTROL::CHATKIND_SYSTEM);
    EXPECT_EQ(Last()->mText, QStringLiteral("Una") + Lang("REMOTE_CANCLE"));
}

TEST_F(CRemoteTest, TheTwentyFirstConnectWritesTheFailure)
{
    RequestAndAnswer(QStringLiteral("1"));
    // The answer itself has already started the program. Those starts are dropped here, so the 20
    // counted below come from the connect messages alone.
    m_starter.m_started.clear();
    for (int i = 0; i < 20; ++i)
        m_dlg->OnMessage(DLG_UI::UWM_REMOTE_CONNECT, 0, 0);
    EXPECT_EQ(m_starter.m_started.size(), 20);
    const int items = m_dlg->ChatView()->Model().GetItemCount();
    // Message 21 starts nothing and adds exactly one row, the failure text.
    m_dlg->OnMessage(DLG_UI::UWM_REMOTE_CONNECT, 0, 0);
    EXPECT_EQ(m_starter.m_started.size(), 20);
    EXPECT_EQ(m_dlg->ChatView()->Model().GetItemCount(), items + 1);
    EXPECT_EQ(Last()->mText, Lang("REMOTE_FAIL"));
    // A new answer starts the count again.
    RequestAndAnswer(QStringLiteral("1"));
    m_starter.m_started.clear();
    m_dlg->OnMessage(DLG_UI::UWM_REMOTE_CONNECT, 0, 0);
    EXPECT_EQ(m_starter.m_started.size(), 1);
}

TEST_F(CRemoteTest, ReadyTellsTheOtherSideAndItsViewerStarts)
{
    // Here the window is the sharing side. Writing the request gives it the pair me/u1, which the
    // ready message then sends on in REMOTESTART.
    m_dlg->WriteRemoteSystem(QStringLiteral("me"), QStringLiteral("u1"), QLatin1String(kIp), QLatin1String(kPort));
    m_dlg->OnMessage(DLG_UI::UWM_REMOTE_READY, 0, 0);
    const QStringList sent = m_connection.Sent(QStringLiteral("REMOTESTART"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(Attr(sent[0], QStringLiteral("MYKEY")), QStringLiteral("me"));
    EXPECT_EQ(Attr(sent[0], QStringLiteral("OTHERKEY")), QStringLiteral("u1"));
    // The viewing side, with the address it was offered and accepted.
    m_dlg->WriteRemoteSystem(QStringLiteral("u1"), QStringLiteral("me"), QLatin1String(kIp), QLatin1String(kPort));
    Click(COM_CONTROL::LINKCODE_REMOTE_ACCEPT);
    m_dlg->StartRemoteViewer(QLatin1String(kRoom), QStringLiteral("u1"), QStringLiteral("me"));
    // Unlike the sharing side's list, the name is in capitals, address and port are separate, and
    // the last argument is the key of the person sharing.
    EXPECT_EQ(m_starter.m_started,
              QStringList{QStringLiteral("/opt/kc/remote/qevviewer|KESTRUN-VNC|10.1.2.3|5500|u1")});
    // One viewer per acceptance.
    m_dlg->StartRemoteViewer(QLatin1String(kRoom), QStringLiteral("u1"), QStringLiteral("me"));
    EXPECT_EQ(m_starter.m_started.size(), 1);
    m_host.m_bInstalled = false;
    m_dlg->WriteRemoteSystem(QStringLiteral("u1"), QStringLiteral("me"), QLatin1String(kIp), QLatin1String(kPort));
    // The programs must be there for the click, or Accept would answer no. They are taken away
    // again before the start arrives, which shows that StartRemoteViewer checks for itself: the
    // count stays at the one earlier viewer and the install notice appears.
    m_host.m_bInstalled = true;
    Click(COM_CONTROL::LINKCODE_REMOTE_ACCEPT);
    m_host.m_bInstalled = false;
    m_dlg->StartRemoteViewer(QLatin1String(kRoom), QStringLiteral("u1"), QStringLiteral("me"));
    EXPECT_EQ(m_starter.m_started.size(), 1);
    ASSERT_EQ(m_dialogs.m_shown.size(), 1);
    EXPECT_EQ(m_dialogs.m_shown[0].text, Lang("REMOTE_INSTALL"));
}

TEST_F(CRemoteTest, AStartThisWindowDidNotAcceptRunsNoViewer)
{
    struct Row
    {
        const char *what;
        // Three ways: 0 writes no offer, -1 writes one and leaves it unanswered, and a positive
        // value is the link code to click.
        int answer; // the click on the offer, 0 for none
        const char *myKey, *otherKey;
    };
    // The row without an offer has to come first, because each pass leaves an offer behind in the
    // window.
    const Row rows[] = {
        {"no offer at all", 0, "u1", "me"},
        {"offer not answered", -1, "u1", "me"},
        {"offer refused", COM_CONTROL::LINKCODE_REMOTE_CANCEL, "u1", "me"},
        {"accepted, but from another sender", COM_CONTROL::LINKCODE_REMOTE_ACCEPT, "u9", "me"},
        {"accepted, but for another viewer", COM_CONTROL::LINKCODE_REMOTE_ACCEPT, "u1", "u9"},
    };
    for (const Row &row : rows) {
        m_starter.m_started.clear();
        if (row.answer != 0)
            m_dlg->WriteRemoteSystem(QStringLiteral("u1"), QStringLiteral("me"), QLatin1String(kIp),
                                     QLatin1String(kPort));
        if (row.answer > 0)
            Click(row.answer);
        m_dlg->StartRemoteViewer(QLatin1String(kRoom), QLatin1String(row.myKey), QLatin1String(row.otherKey));
        EXPECT_TRUE(m_starter.m_started.isEmpty()) << row.what;
        // A fresh offer drops what an earlier one had agreed to.
        m_dlg->WriteRemoteSystem(QStringLiteral("u1"), QStringLiteral("me"), QLatin1String(kIp), QLatin1String(kPort));
        // These keys do match the offer. After the last two rows, where an offer was accepted,
        // only the loss of that acceptance keeps the viewer from starting.
        m_dlg->StartRemoteViewer(QLatin1String(kRoom), QStringLiteral("u1"), QStringLiteral("me"));
        EXPECT_TRUE(m_starter.m_started.isEmpty()) << row.what;
    }
}

TEST_F(CRemoteTest, OffersWaitForTheFirstPageAndGoWithTheWindow)
{
    // Undoes the ready state from SetUp, so the offer is held back: no row appears, but the window
    // reports it as pending.
    m_dlg->SetReady(0);
    m_dlg->WriteRemoteSystem(QStringLiteral("u1"), QStringLiteral("me"), QLatin1String(kIp), QLatin1String(kPort));
    EXPECT_EQ(Offer(), nullptr);
    EXPECT_TRUE(m_dlg->HasPendingOffer());
    m_dlg->SetReady(1);
    m_dlg->SignalHistoryEvent();
    ASSERT_NE(Offer(), nullptr);
    EXPECT_FALSE(m_dlg->HasPendingOffer());
    // A window closed with an offer still waiting leaves nothing behind to run.
    DLG_UI::CChatDlg *other = Open(QStringLiteral("room2"));
    ASSERT_NE(other, nullptr);
    // This second window was not made ready, so its offer is still waiting when the windows are
    // deleted.
    other->WriteRemoteSystem(QStringLiteral("u1"), QStringLiteral("me"), QLatin1String(kIp), QLatin1String(kPort));
    g_MainData.DeleteAllChatDlgs();
    // processEvents() alone may leave deferred deletions undone, so they are delivered explicitly.
    // The call after it then runs whatever is still queued; the test passes if nothing touches the
    // deleted windows, and neither window pointer may be used from here on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

TEST_F(CRemoteTest, TheStopPromptStopsTheProgramOnce)
{
    struct Row
    {
        bool running;
        int osClass;
        int stops;
        int uninstalls;
    };
    // The fields are running, class, stop requests and uninstalls. The stops depend only on
    // whether the program runs, the uninstall only on class 9: with {false, 9} nothing is asked to
    // stop, yet the uninstall still starts.
    const Row rows[] = {{true, 9, 20, 1}, {true, 7, 20, 0}, {false, 9, 0, 1}, {false, 8, 0, 0}};
    for (const Row &row : rows) {
        m_host.m_bRunning = row.running;
        m_host.m_nOsClass = row.osClass;
        m_host.m_nStops = 0;
        m_starter.m_started.clear();
        m_dlg->OnMessage(DLG_UI::UWM_REMOTE_SHOWSTATUS, 0, 0);
        // Calls the timer handler directly instead of waiting for the timer. Message and timer
        // together must still give a single prompt.
        m_dlg->OnTimer(DLG_UI::TIMER_REMOTE_STATUS);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<DLG_UI::CDlgRemote *> prompts = m_dlg->findChildren<DLG_UI::CDlgRemote *>();
        ASSERT_EQ(prompts.size(), 1);
        DLG_UI::CDlgRemote *prompt = prompts[0];
        EXPECT_TRUE(prompt->isVisible());
        EXPECT_EQ(prompt->windowTitle(), Lang("MAINMENU_REMOTE"));
        EXPECT_EQ(prompt->m_pStop->text(), Lang("GUEST_CLOSE"));
        EXPECT_TRUE(prompt->m_Picture.IsAnimatedGIF());
        QTest::mouseClick(prompt->m_pStop, Qt::LeftButton);
        EXPECT_EQ(m_host.m_nStops, row.stops);
        const QStringList uninstall{QStringLiteral("/opt/kc/remote/qevremote|kestrun-vnc|-uninstall")};
        EXPECT_EQ(m_starter.m_started, row.uninstalls ? uninstall : QStringList());
        EXPECT_FALSE(prompt->isVisible());
        EXPECT_EQ(prompt->result(), DLG_UI::IDOK);
        // The closed prompt is deleted through the event queue. Its visibility and result are
        // therefore read before this line, after which the pointer is dead.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(m_dlg->findChildren<DLG_UI::CDlgRemote *>().isEmpty());
    }
}

TEST_F(CRemoteTest, StopPromptPicture)
{
    m_dlg->OnTimer(DLG_UI::TIMER_REMOTE_STATUS);
    auto *prompt = m_dlg->findChild<DLG_UI::CDlgRemote *>();
    ASSERT_NE(prompt, nullptr);
    // Runs the event loop briefly so that the prompt can be shown and laid out before it is
    // captured.
    QTest::qWait(50);
    const QImage shot = prompt->grab().toImage();
    // QImage::save() does not create directories. The result of saving is not checked, so a
    // picture that cannot be written does not fail the test.
    QDir().mkpath(kctest::BinaryPath("/screenshots"));
    shot.save(kctest::BinaryPath("/screenshots/stop-prompt.png"));
    // The captured image is measured in device pixels, so this size holds at a display scale of 1.
    EXPECT_EQ(shot.size(), QSize(251, 130));
    // The button sits wholly inside the prompt, under the picture.
    EXPECT_TRUE(prompt->rect().contains(prompt->m_pStop->geometry()));
    // QRect::bottom() is the last row inside the rectangle: top 0 and height 90 give 89, so a
    // button starting directly beneath at 90 passes.
    EXPECT_LE(prompt->m_Picture.geometry().bottom(), prompt->m_pStop->geometry().top());
}

} // namespace kcchat
