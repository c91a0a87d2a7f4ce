// The chat window against kestrun-peer: a wire client signed in as alice
// carries the window's requests, and the test hands every document that
// comes back to the protocol's parser, as the owner window does (a CHAT MSG
// goes to the room's window like the program's chat receiver sends it).
#include "ChatDlgFixture.h"

#include "chat/ChatBuMenu.h"
#include "chat/RemoteControlHost.h"
#include "core/ServerInfo.h"
#include "peer/PeerProcess.h"
#include "peer/WireClient.h"
#include "peer/WireConnection.h"
#include "protocol/Arrivals.h"
#include "protocol/ChatRecords.h"
#include "protocol/ReplyWindows.h"
#include "protocol/XmlWork.h"

#include <QTest>

namespace kcchat {

namespace {

// The literal XML in the tests below spells this key out again as "r1", so a different room here
// means changing those strings too.
constexpr char kDemoRoom[] = "r1";

// A host whose remote-control programs are there (they never run here).
class CInstalledRemoteHost : public DLG_UI::IRemoteControlHost
{
public:
    bool IsInstalled() const override { return true; }
    // The paths name no existing file, so an attempt to start either program would find nothing to
    // run.
    QString RemoteProgram() const override { return QStringLiteral("/nonexistent/qevremote"); }
    QString ViewerProgram() const override { return QStringLiteral("/nonexistent/qevviewer"); }
    bool IsRunning() const override { return false; }
    void RequestStop() override {}
    int OsVersionClass() const override { return 9; }
};

} // namespace

// Requests leave the window through the connection set with SetMessengerConnection and travel over
// m_pClient to the peer. Answers come back the other way when a test calls Receive, which hands
// one document to the parser; the parser calls m_arrivals through Arrivals().pChat, and that finds
// the window by its room key. A test therefore decides when an answer takes effect and can check
// the window's state before and after it.
class CChatPeerTest : public CChatDlgFixture
{
protected:
    void SetUp() override
    {
        CChatDlgFixture::SetUp();
        // A fatal assertion leaves SetUp early. GoogleTest then skips the test body but still runs
        // TearDown, so TearDown has to cope with m_pClient and m_pWire still being null, which
        // reset() does.
        ASSERT_TRUE(m_peer.Start());
        m_pClient = std::make_unique<kcpeer::CWireClient>(1, false);
        ASSERT_TRUE(m_pClient->Connect(m_peer.Port("messenger")));
        m_pClient->Send(kcpeer::Login(QStringLiteral("alice"), QStringLiteral("demo")));
        // The sign-in answer is awaited before the window gets a connection, so nothing the window
        // asks for can go out ahead of the login.
        ASSERT_FALSE(m_pClient->WaitFor(QStringLiteral("<LOGIN ")).isEmpty());
        // This has to be the key the peer knows alice by. OnChatMsg compares it with the sender's
        // key to recognise the echo of an own message.
        g_MainData.m_MyInfo.m_strKey = QStringLiteral("u101");
        g_MainData.m_MyInfo.m_strName = QStringLiteral("Alice Park");
        // Messages carry a sender's key and no name. FindUserItem finds these entries by key, so
        // the names the tests expect in the window come from here.
        AddUser(QStringLiteral("u101"), QStringLiteral("Alice Park"));
        AddUser(QStringLiteral("u102"), QStringLiteral("김민준"));
        m_pWire = std::make_unique<kctest::CFakeConnection>(kcpeer::WireConnection(*m_pClient));
        SetMessengerConnection(m_pWire.get());
        Arrivals().pChat = &m_arrivals;
    }

    void TearDown() override
    {
        // Both globals point at members of this fixture, so they are cleared before those objects
        // go. The rest is undone in the reverse order of SetUp: the connection built over the
        // client, then the client, then the peer it talks to.
        Arrivals().pChat = nullptr;
        SetMessengerConnection(nullptr);
        CChatDlgFixture::TearDown();
        m_pWire.reset();
        m_pClient.reset();
        m_peer.Stop();
    }

    // Waits for a document naming the needle and dispatches it.
    bool Receive(const QString &needle)
    {
        // The needle is looked for as text. The blank at the end of needles such as "<REMOTE "
        // matters: without it a "<REMOTERESULT " document would match as well.
        const QString doc = m_pClient->WaitFor(needle);
        if (doc.isEmpty())
            return false;
        CXmlWork work;
        work.ParseReceived(doc);
        // True means that a document came and was parsed, not that a window accepted it. The tests
        // check the effect on the window themselves.
        return true;
    }

    // What the owner window does with a received chat message: the echo of
    // an own message still waiting confirms it, anything else is written.
    class CMessageArrivals : public IChatArrivals
    {
    public:
        void OnChatMsg(const CChatMsg &msg) override
        {
            CHATMESSAGE message;
            message.mText = msg.text;
            message.mNumber = msg.number;
            message.mTime = msg.time;
            message.mClientKeyText = msg.clientKey;
            // The key travels as text: "WINDOW_1" loses its prefix and becomes 1, the number that
            // the pending lookup below uses. An empty key, as in a message from another sender,
            // fails to convert and gives 0.
            message.mClientKey = QString(message.mClientKeyText).remove(QStringLiteral("WINDOW_")).toInt();
            message.mSendState = 1;
            // The third argument is the create flag. With FALSE no window is opened for the
            // message, and the null check below then drops it.
            auto *window = dynamic_cast<DLG_UI::CChatDlg *>(g_MainData.GetChatDlg(msg.roomKey, 0, FALSE, 0, 0));
            if (!window)
                return;
            // The own key alone is not enough. An own message that no item is waiting for, such as
            // one already confirmed, has nothing to confirm and is written like anyone else's.
            if (msg.userKey == g_MainData.m_MyInfo.m_strKey && window->ChatView()
                && window->ChatView()->IsPendingMessage(QString::number(message.mClientKey), QString())) {
                // The waiting item is updated in place. Writing the echo as a new message would
                // show the same text twice.
                window->ConfirmSentMessage(msg.roomKey, 0, &message, msg.userKey);
                return;
            }
            if (window->IsWindowVisible()) {
                // An empty READ attribute gives an empty list here, not a list with one empty key.
                // With members u101 and u102, own key u101 and nobody in READ, the message is
                // written with u102 as its one unread member.
                const QStringList readers = msg.readers.split(u',', Qt::SkipEmptyParts);
                for (const QString &member : window->GetMemberKeys()) {
                    if (member != g_MainData.m_MyInfo.m_strKey && !readers.contains(member))
                        message.mUnreadKeys.append(member);
                }
            }
            window->WriteMessage(g_MainData.FindUserItem(msg.userKey), &message, -1, CHATALERT{.flash = true});
        }
        void OnChatTalkPage(const CChatTalkPage &page) override { WriteTalkPage(page); }
        void OnChatRoomCreate(const CChatRoomCreate &) override {}
        void OnChatRoomInvite(const CChatRoomInvite &) override {}
        // Left empty, so a ROOMONE answer adds no members to the window. OpenRoomOfTwo enters them
        // itself.
        void OnChatRoomOne(const CChatRoomOne &) override {}
        void OnChatMsgRead(const CChatMsgRead &read) override
        {
            g_MainData.OnMsgRead(read.roomKey, read.number, read.userKey);
        }
        void OnChatAllRead(const CChatAllRead &read) override
        {
            g_MainData.OnAllRead(read.roomKey, read.userKey, read.timeStamp);
        }
        void OnChatTyping(const CChatTyping &typing) override
        {
            // A typing notice does not open a window: with FALSE a room without one gives null and
            // the notice is dropped.
            if (IChatReplyWindow *window = Window(typing.roomKey, FALSE))
                window->SetTypingStatus(typing.roomKey, typing.userKey, typing.status, typing.userName);
        }
        void OnChatRoomOut(const CChatRoomOut &) override {}
        void OnChatRemote(const CChatRemote &remote) override
        {
            // The remote control documents pass TRUE, so they may open the room's window. A
            // document without an address falls back to the address of the messenger server.
            if (IChatReplyWindow *window = Window(remote.roomKey, TRUE))
                window->WriteRemoteSystem(remote.myKey, remote.otherKey,
                                          remote.ip.isEmpty() ? g_ServerInfo.m_strServerIp : remote.ip, remote.port);
        }
        void OnChatRemoteResult(const CChatRemoteResult &answer) override
        {
            if (IChatReplyWindow *window = Window(answer.roomKey, TRUE))
                window->OnRemoteResult(answer.ip, answer.port, answer.myKey, answer.otherKey, answer.result);
        }
        void OnChatRemoteStart(const CChatRemoteStart &start) override
        {
            if (IChatReplyWindow *window = Window(start.roomKey, TRUE))
                window->StartRemoteViewer(start.roomKey, start.myKey, start.otherKey);
        }
        void OnChatRoomName(const CChatRoomName &) override {}
        void OnChatRoomList(const CChatRoomList &) override {}

    private:
        static IChatReplyWindow *Window(const QString &roomKey, BOOL create)
        {
            return AsReplyWindow(g_MainData.GetChatDlg(roomKey, 0, create, 0, 0));
        }
    };

    // The demo room of Alice and Minjun, open and shown with its first page in.
    DLG_UI::CChatDlg *OpenRoomOfTwo()
    {
        // The steps follow the order of the requests: ROOMONE goes out when the window is created,
        // GETTALK when it is shown. Null comes back if a step fails, so callers assert on the
        // result before using it.
        DLG_UI::CChatDlg *dlg = Open(QLatin1String(kDemoRoom));
        if (!dlg || !Receive(QStringLiteral("<ROOMONE ")))
            return nullptr;
        // The members of the ROOMONE answer, as the owner window enters them.
        dlg->AddMember(QStringLiteral("u101"), QString(), QString());
        dlg->AddMember(QStringLiteral("u102"), QString(), QString());
        dlg->show();
        return Receive(QStringLiteral("<GETTALK ")) ? dlg : nullptr;
    }

    // Minjun, the other party, signed in on a client of his own.
    bool SignInMinjun(kcpeer::CWireClient &minjun)
    {
        // The client belongs to the caller and has to live as long as Minjun is to stay signed in.
        // Waiting for the LOGIN answer makes sure the peer knows him before Alice's window sends
        // anything meant for him.
        if (!minjun.Connect(m_peer.Port("messenger")))
            return false;
        minjun.Send(kcpeer::Login(QStringLiteral("minjun"), QStringLiteral("demo")));
        return !minjun.WaitFor(QStringLiteral("<LOGIN ")).isEmpty();
    }

    QStringList Texts(DLG_UI::CChatDlg *dlg) const
    {
        QStringList texts;
        const auto &model = dlg->ChatView()->Model();
        for (int i = 0; i < model.GetItemCount(); ++i) {
            // This relies on the order of the kinds: received and sent texts lie at or below
            // CHATKIND_SEND_TEXT, while date lines lie above it and are left out. A new kind
            // placed below that value would turn up in the lists the tests compare.
            if (model.GetItem(i)->mKind <= COM_CONTROL::CHATKIND_SEND_TEXT)
                texts.append(model.GetItem(i)->mText);
        }
        return texts;
    }

    kcpeer::CPeerProcess m_peer;
    std::unique_ptr<kcpeer::CWireClient> m_pClient;
    // Declared after the client it is built over, so that it is also destroyed first when TearDown
    // has not already reset both.
    std::unique_ptr<kctest::CFakeConnection> m_pWire;
    CMessageArrivals m_arrivals;
};

TEST_F(CChatPeerTest, HistoryLoadsWhenTheWindowOpens)
{
    DLG_UI::CChatDlg *dlg = Open(QLatin1String(kDemoRoom));
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(Receive(QStringLiteral("<ROOMONE "))); // the members, asked for at creation
    dlg->show();
    ASSERT_TRUE(Receive(QStringLiteral("<GETTALK ")));
    // The answer to the first page makes the window ready and ends the loading state that show()
    // began.
    EXPECT_EQ(dlg->mReady, 1);
    EXPECT_EQ(dlg->mHistoryLoading, 0);
    // The rows stand oldest first. The texts with "&" and "<" also check that characters special
    // to XML reach the view as plain text.
    EXPECT_EQ(Texts(dlg), QStringList({QStringLiteral("Good morning! Is the quarterly report ready?"),
                                       QStringLiteral("네, 오전 중에 보내드리겠습니다."),
                                       QStringLiteral("Thanks & see you at 2 pm."), QStringLiteral("좋습니다 <3")}));
    // The last row is Minjun's, so count - 2 is "Thanks & see you at 2 pm.", which has to be
    // marked as sent although it came from the history.
    EXPECT_EQ(dlg->ChatView()->Model().GetItem(dlg->ChatView()->Model().GetItemCount() - 2)->mKind,
              COM_CONTROL::CHATKIND_SEND_TEXT); // alice's own row
    // The room's first message is in: nothing older is asked for, and the
    // oldest item has its separator.
    EXPECT_EQ(dlg->mHistoryEnd, 1);
    EXPECT_EQ(dlg->ChatView()->Model().GetItem(0)->mKind, COM_CONTROL::CHATKIND_DATE_LINE);
    // The count is taken just before reaching the top, so the comparison covers that one step and
    // not the request made by show().
    const int asked = m_pWire->Sent(QStringLiteral("GETTALK")).size();
    dlg->OnChatViewTop(0);
    EXPECT_EQ(m_pWire->Sent(QStringLiteral("GETTALK")).size(), asked);
}

TEST_F(CChatPeerTest, AnInjectedMessageAppears)
{
    DLG_UI::CChatDlg *dlg = Open(QLatin1String(kDemoRoom));
    ASSERT_NE(dlg, nullptr);
    dlg->show();
    ASSERT_TRUE(Receive(QStringLiteral("<GETTALK ")));
    // Minjun's key and an empty CLIENTKEY send this down the path for new messages, since it
    // cannot be the echo of an own one. NUMBER 5 is checked again below as the window's highest
    // number.
    const QString doc =
        QStringLiteral("<XML><VER>20150915</VER><CHAT><MSG ROOMKEY=\"r1\" USERKEY=\"u102\" NUMBER=\"5\" "
                       "TIME=\"1717373100000\" FONT=\"DejaVu Sans|10|RGB(0,0,128)\" FORMAT=\"\" "
                       "FONTSIZE=\"\" CLIENTKEY=\"\" READ=\"\">From Minjun, live</MSG></CHAT></XML>");
    // Base64 makes the document a single word without blanks or quotes, so it can stand as one
    // argument of the control command. It is taken from the UTF-8 bytes, so non-Latin text would
    // survive too.
    const QStringList answer =
        m_peer.Control(QStringLiteral("inject64 u101 ") + QString::fromLatin1(doc.toUtf8().toBase64()));
    // Checked first because last() must not be called on an empty list.
    ASSERT_FALSE(answer.isEmpty());
    ASSERT_TRUE(answer.last().startsWith(QStringLiteral("OK"))) << answer.join(u'\n').toStdString();
    ASSERT_TRUE(Receive(QStringLiteral("From Minjun, live")));
    const COM_CONTROL::CHATITEM *last = dlg->ChatView()->GetLastItem();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->mText, QLatin1String("From Minjun, live"));
    EXPECT_EQ(last->mKind, COM_CONTROL::CHATKIND_RECEIVE_TEXT);
    // The document holds only the key u102; the name comes from the user entry added in SetUp.
    EXPECT_EQ(last->mName, QStringLiteral("김민준"));
    EXPECT_EQ(dlg->mMaxNumber, 5);
    EXPECT_EQ(dlg->GetRoomItem()->m_strMsg, QLatin1String("From Minjun, live"));
}

TEST_F(CChatPeerTest, ATypedMessageIsConfirmedReceivedAndReadByTheOtherParty)
{
    DLG_UI::CChatDlg *dlg = OpenRoomOfTwo();
    ASSERT_NE(dlg, nullptr);
    ASSERT_EQ(dlg->mReady, 1);
    kcpeer::CWireClient minjun(1, false);
    ASSERT_TRUE(SignInMinjun(minjun));

    const QString text = QStringLiteral("Lunch at noon? 점심 어때요?");
    // The text is put straight into the editor's HTML, which works because it contains no "<" or
    // "&". The Return key then sends it the way a user would.
    dlg->Editor()->doc.GetBody().SetInnerHtml(QStringLiteral("<p>") + text + QStringLiteral("</p>"));
    QTest::keyClick(dlg->Editor(), Qt::Key_Return);
    // The pointer is kept across the echo on purpose: the checks after it show that this very item
    // was confirmed and not replaced by a second one.
    COM_CONTROL::CHATITEM *item = dlg->ChatView()->GetLastItem();
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->mText, text);
    EXPECT_EQ(item->mSendState, 0);

    // The echo confirms the waiting item.
    ASSERT_TRUE(Receive(text));
    EXPECT_EQ(item->mSendState, 1);
    EXPECT_TRUE(item->mNumber.has_value());
    // An item waits in the send line until its echo comes, so the line has to be empty again now.
    EXPECT_TRUE(dlg->ChatView()->Model().GetSendLine().isEmpty());
    TreeCtrlItem *node = nullptr;
    // Minjun is a member and has not read the message yet, so he has to be in the item's unread
    // map.
    EXPECT_TRUE(item->mUnreadMap.Lookup(QStringLiteral("u102"), node));
    // The number comes with the echo, so the item can be found by it only from here on.
    EXPECT_EQ(dlg->ChatView()->Model().FindText(item->mNumber), item);

    // Minjun gets it from Alice, with her window's client key.
    const QString got = minjun.WaitFor(text);
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(Attr(got, QStringLiteral("USERKEY")), QLatin1String("u101"));
    // This is the text form that OnChatMsg strips to a number when the echo returns to Alice.
    EXPECT_EQ(Attr(got, QStringLiteral("CLIENTKEY")), QLatin1String("WINDOW_1"));
    EXPECT_EQ(Attr(got, QStringLiteral("NUMBER")), ChatNumberText(item->mNumber));

    // He reads it; his read mark comes back to Alice's window.
    minjun.Send(kcpeer::Request(
        QStringLiteral("CHAT"),
        QStringLiteral("<MSGRESULT ROOMKEY=\"r1\" NUMBER=\"%1\"/>").arg(ChatNumberText(item->mNumber))));
    ASSERT_TRUE(Receive(QStringLiteral("<MSGREAD ")));
    // The MSGREAD document reaches the item through OnChatMsgRead and OnMsgRead. Minjun was the
    // only reader missing, so the map ends up empty.
    EXPECT_FALSE(item->mUnreadMap.Lookup(QStringLiteral("u102"), node));
    EXPECT_EQ(item->mUnreadMap.GetCount(), 0);
}

TEST_F(CChatPeerTest, RemoteControlIsOfferedAndRefusedBothWays)
{
    CInstalledRemoteHost host;
    DLG_UI::SetRemoteControlHost(&host);
    DLG_UI::CChatDlg *dlg = OpenRoomOfTwo();
    ASSERT_NE(dlg, nullptr);
    kcpeer::CWireClient minjun(1, false);
    ASSERT_TRUE(SignInMinjun(minjun));
    // Alice's list shows him signed in, as her owner window's presence notice would.
    g_MainData.FindUserItem(QStringLiteral("u102"))->m_UserInfo.m_nStatus = 1;

    // Minjun asks; Alice's window shows the offer and she refuses.
    minjun.Send(kcpeer::Request(QStringLiteral("CHAT"), QStringLiteral("<REMOTE MYKEY=\"u102\" OTHERKEY=\"u101\"/>")));
    ASSERT_TRUE(Receive(QStringLiteral("<REMOTE ")));
    COM_CONTROL::CHATITEM *offer = dlg->ChatView()->GetLastItem();
    ASSERT_NE(offer, nullptr);
    ASSERT_EQ(offer->mKind, COM_CONTROL::CHATKIND_REMOTE_OFFER);
    EXPECT_TRUE(offer->mText.startsWith(QStringLiteral("김민준")));
    // The click is made by hand from what a link carries: the action code and the id of the item
    // it stands in. The window has to find the offer again through that id.
    COM_CONTROL::LINK refuse;
    refuse.code = COM_CONTROL::LINKCODE_REMOTE_CANCEL;
    refuse.itemId = offer->Id();
    dlg->OnChatItemClick(&refuse);
    const QString answer = minjun.WaitFor(QStringLiteral("<REMOTERESULT "));
    ASSERT_FALSE(answer.isEmpty());
    EXPECT_EQ(Attr(answer, QStringLiteral("RESULT")), QLatin1String("0"));
    // MYKEY stays with the one who asked, even in an answer sent by the other side. Minjun asked,
    // so Alice's refusal names u102.
    EXPECT_EQ(Attr(answer, QStringLiteral("MYKEY")), QLatin1String("u102"));
    EXPECT_EQ(Attr(answer, QStringLiteral("ROOMKEY")), QLatin1String(kDemoRoom));

    // Alice asks; her window writes the notice, and Minjun's refusal.
    dlg->OnTabClick(COM_CONTROL::ID_CHATMENU_REMOTE, 0);
    // Alice's own request comes back to her as well, and the notice checked next is written when
    // that document is handled.
    ASSERT_TRUE(Receive(QStringLiteral("<REMOTE ")));
    EXPECT_EQ(dlg->ChatView()->GetLastItem()->mText,
              QStringLiteral("김민준") + g_MainData.GetLangText(QStringLiteral("REMOTE_EX")));
    const QString request = minjun.WaitFor(QStringLiteral("<REMOTE "));
    ASSERT_FALSE(request.isEmpty());
    // The roles are swapped against the first half: Alice asked, so MYKEY is u101. Address and
    // port are returned as Minjun received them, and RESULT 0 is the refusal.
    minjun.Send(kcpeer::Request(QStringLiteral("CHAT"),
                                QStringLiteral("<REMOTERESULT ROOMKEY=\"r1\" IP=\"%1\" PORT=\"%2\" "
                                               "MYKEY=\"u101\" OTHERKEY=\"u102\" RESULT=\"0\"/>")
                                    .arg(Attr(request, QStringLiteral("IP")), Attr(request, QStringLiteral("PORT")))));
    ASSERT_TRUE(Receive(QStringLiteral("<REMOTERESULT ")));
    EXPECT_EQ(dlg->ChatView()->GetLastItem()->mText,
              QStringLiteral("김민준") + g_MainData.GetLangText(QStringLiteral("REMOTE_CANCLE")));
    DLG_UI::SetRemoteControlHost(nullptr);
}

} // namespace kcchat
