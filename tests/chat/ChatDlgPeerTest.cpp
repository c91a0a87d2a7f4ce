// The chat window against kestrun-peer: a wire client signed in as alice
// carries the window's requests, and the test hands every document that
// comes back to the protocol's parser, as the owner window does (a CHAT MSG
// goes to the application data like the owner window's message path).
#include "ChatDlgFixture.h"

#include "peer/PeerProcess.h"
#include "peer/WireClient.h"
#include "protocol/XmlWork.h"

namespace kcchat {

namespace {

constexpr int kMsgCode = 204;
constexpr char kDemoRoom[] = "r1";

// The window's connection: the wire client.
class CWireConnection : public IChatConnection
{
public:
    explicit CWireConnection(kcpeer::CWireClient &client) : m_client(client) {}
    BOOL IsConnected() const override { return TRUE; }
    int SendXml(const QString &xml) override
    {
        m_client.Send(xml);
        return int(xml.size());
    }

private:
    kcpeer::CWireClient &m_client;
};

} // namespace

class CChatPeerTest : public CChatDlgFixture
{
protected:
    void SetUp() override
    {
        CChatDlgFixture::SetUp();
        ASSERT_TRUE(m_peer.Start());
        m_pClient = std::make_unique<kcpeer::CWireClient>(1, false);
        ASSERT_TRUE(m_pClient->Connect(m_peer.Port("messenger")));
        m_pClient->Send(kcpeer::Login(QStringLiteral("alice"), QStringLiteral("demo")));
        ASSERT_FALSE(m_pClient->WaitFor(QStringLiteral("<LOGIN ")).isEmpty());
        g_MainData.m_MyInfo.m_strKey = QStringLiteral("u101");
        g_MainData.m_MyInfo.m_strName = QStringLiteral("Alice Park");
        AddUser(QStringLiteral("u101"), QStringLiteral("Alice Park"));
        AddUser(QStringLiteral("u102"), QStringLiteral("김민준"));
        m_pWire = std::make_unique<CWireConnection>(*m_pClient);
        SetChatConnection(m_pWire.get());
    }

    void TearDown() override
    {
        SetChatConnection(nullptr);
        CChatDlgFixture::TearDown();
        m_pWire.reset();
        m_pClient.reset();
        m_peer.Stop();
    }

    // Waits for a document naming the needle and dispatches it.
    bool Receive(const QString &needle)
    {
        const QString doc = m_pClient->WaitFor(needle);
        if (doc.isEmpty())
            return false;
        CXmlWork work;
        if (work.ParseReceived(doc) == kMsgCode)
            DeliverMessage(work.result);
        return true;
    }

    // What the owner window does with a received chat message.
    static void DeliverMessage(const XMLRESULT &result)
    {
        CHATMESSAGE message;
        message.mText = result.text4;
        message.mNumber = result.list.value(0);
        message.mTime = result.list.value(1);
        message.mSendState = 1;
        g_MainData.SendChatMessage(result.text1, g_MainData.FindUserItem(result.text2), &message, result.text3);
    }

    QStringList Texts(DLG_UI::CChatDlg *dlg) const
    {
        QStringList texts;
        const auto &model = dlg->ChatView()->Model();
        for (int i = 0; i < model.GetItemCount(); ++i) {
            if (model.GetItem(i)->mKind <= COM_CONTROL::CHATKIND_SEND_TEXT)
                texts.append(model.GetItem(i)->mText);
        }
        return texts;
    }

    kcpeer::CPeerProcess m_peer;
    std::unique_ptr<kcpeer::CWireClient> m_pClient;
    std::unique_ptr<CWireConnection> m_pWire;
};

TEST_F(CChatPeerTest, HistoryLoadsWhenTheWindowOpens)
{
    DLG_UI::CChatDlg *dlg = Open(QLatin1String(kDemoRoom));
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(Receive(QStringLiteral("<ROOMONE "))); // the members, asked for at creation
    dlg->show();
    ASSERT_TRUE(Receive(QStringLiteral("<GETTALK ")));
    EXPECT_EQ(dlg->mReady, 1);
    EXPECT_EQ(dlg->mHistoryLoading, 0);
    EXPECT_EQ(Texts(dlg), QStringList({QStringLiteral("Good morning! Is the quarterly report ready?"),
                                       QStringLiteral("네, 오전 중에 보내드리겠습니다."),
                                       QStringLiteral("Thanks & see you at 2 pm."), QStringLiteral("좋습니다 <3")}));
    EXPECT_EQ(dlg->ChatView()->Model().GetItem(dlg->ChatView()->Model().GetItemCount() - 2)->mKind,
              COM_CONTROL::CHATKIND_SEND_TEXT); // alice's own row
    // At the top: nothing older is left, and the oldest item gets its separator.
    dlg->OnChatViewTop(0);
    ASSERT_TRUE(Receive(QStringLiteral("NO TALK DATA")));
    EXPECT_EQ(dlg->mHistoryEnd, 1);
    EXPECT_EQ(dlg->ChatView()->Model().GetItem(0)->mKind, COM_CONTROL::CHATKIND_DATE_LINE);
}

TEST_F(CChatPeerTest, AnInjectedMessageAppears)
{
    DLG_UI::CChatDlg *dlg = Open(QLatin1String(kDemoRoom));
    ASSERT_NE(dlg, nullptr);
    dlg->show();
    ASSERT_TRUE(Receive(QStringLiteral("<GETTALK ")));
    const QString doc = QStringLiteral("<XML><VER>20150915</VER><CHAT><MSG ROOMKEY=\"r1\" USERKEY=\"u102\" NUMBER=\"5\" "
                                       "TIME=\"1717373100000\" FONT=\"DejaVu Sans|10|RGB(0,0,128)\" FORMAT=\"\" "
                                       "FONTSIZE=\"\" CLIENTKEY=\"\" READ=\"\">From Minjun, live</MSG></CHAT></XML>");
    const QStringList answer = m_peer.Control(QStringLiteral("inject64 u101 ") + QString::fromLatin1(doc.toUtf8().toBase64()));
    ASSERT_FALSE(answer.isEmpty());
    ASSERT_TRUE(answer.last().startsWith(QStringLiteral("OK"))) << answer.join(u'\n').toStdString();
    ASSERT_TRUE(Receive(QStringLiteral("From Minjun, live")));
    const COM_CONTROL::CHATITEM *last = dlg->ChatView()->GetLastItem();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->mText, QLatin1String("From Minjun, live"));
    EXPECT_EQ(last->mKind, COM_CONTROL::CHATKIND_RECEIVE_TEXT);
    EXPECT_EQ(last->mName, QStringLiteral("김민준"));
    EXPECT_EQ(dlg->mMaxNumber, 5);
    EXPECT_EQ(dlg->GetRoomItem()->m_strMsg, QLatin1String("From Minjun, live"));
}

} // namespace kcchat
