// Guest mode end to end: the program's start-up with "-guest -host:" against
// the peer over TLS (the certificate accepted through the question), a visitor
// who asks for staff by name and waits, a member of staff on the wire who takes
// the visitor from the waiting list, both chatting, and the visitor's closing
// of the chat ending the guest program.
#include "chat/ChatDlg.h"
#include "chat/ChatDlgFactory.h"
#include "chat/QChatView.h"
#include "common/StallDetector.h"
#include "common/TestUtil.h"
#include "controls/VEdit.h"
#include "core/MainData.h"
#include "peer/PeerProcess.h"
#include "peer/WireClient.h"
#include "platform/HttpClient.h"
#include "shell/DlgGuestLogin.h"
#include "shell/ProgramWiring.h"
#include "shell/QuillonApp.h"
#include "shell/QuillonDlg.h"
#include "transport/SocketConnection.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

constexpr int kGuestModeStepLimitMs = kctest::kHangMs;
constexpr char kVisitorName[] = "Sam Visitor";
constexpr char kStaffText[] = "Hello Sam, how can I help?";
constexpr char kVisitorText[] = "I would like a quote, please.";

int CountItems(DLG_UI::CChatDlg *chat, int kind, const QString &text)
{
    int n = 0;
    const auto &model = chat->ChatView()->Model();
    for (int i = 0; i < model.GetItemCount(); ++i)
        n += model.GetItem(i)->mKind == kind && model.GetItem(i)->mText == text ? 1 : 0;
    return n;
}

QString StaffMsg(const QString &room, const QString &text)
{
    return kcpeer::Request(
        QStringLiteral("CHAT"),
        QStringLiteral("<MSG ROOMKEY=\"%1\" USERKEY=\"u101\" FONT=\"DejaVu Sans|10|RGB(0,0,0)\" FORMAT=\"\" "
                       "FORMATSIZE=\"10\" CLIENTKEY=\"WINDOW_1\" SENTTIME=\"1717372800\" TIMEOUT=\"30\">"
                       "%2</MSG>\r\n")
            .arg(room, text));
}

class GuestModeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.Start({QStringLiteral("--tls"), QStringLiteral("--framing"), QStringLiteral("1")}));
        WireProgram(); // the program's own factories and connection
    }

    void TearDown() override
    {
        CQuillonDlg::SetMessageBoxFunction({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_MainData.m_pChatDlgFactory = nullptr;
        g_MainData.m_bGuestMode = 0;
        g_MainData.m_MyInfo = USERINFO{};
        m_peer.Stop();
    }

    // What the visitor and the member of staff do while the guest window runs;
    // each step that fails ends the window, so the program always ends.
    void Visit()
    {
        auto *guest = dynamic_cast<DLG_UI::CDlgGuestLogin *>(g_MainData.m_pGuestWnd);
        ASSERT_NE(guest, nullptr);
        struct CEnd
        {
            DLG_UI::CDlgGuestLogin *guest;
            ~CEnd()
            {
                if (guest && g_MainData.m_pGuestWnd)
                    guest->EndDialog(DLG_UI::IDCANCEL);
            }
        } end{guest};
        ASSERT_TRUE(kctest::WaitFor([guest] { return guest->ConnectButton()->isEnabled(); }, kGuestModeStepLimitMs))
            << m_boxes.join(u'\n').toStdString();
        QTest::keyClicks(guest->NameEdit(), QLatin1String(kVisitorName));
        QTest::mouseClick(guest->ConnectButton(), Qt::LeftButton);
        ASSERT_TRUE(kctest::WaitFor([guest] { return guest->StatusLine()->text().contains(QStringLiteral("...< ")); },
                                    kGuestModeStepLimitMs));
        Shot(guest, QStringLiteral("guest-visitor-waits"));

        // The member of staff finds the visitor in the waiting list and takes them.
        m_staff = std::make_unique<kcpeer::CWireClient>(1, true);
        kcpeer::CWireClient &staff = *m_staff;
        ASSERT_TRUE(staff.Connect(m_peer.Port("messenger"), m_peer.DataDir() + QStringLiteral("/peer-cert.pem")));
        staff.Send(QStringLiteral("START........"));
        staff.Send(kcpeer::Login(QStringLiteral("alice"), QStringLiteral("demo")));
        ASSERT_FALSE(staff.WaitFor(QStringLiteral("<LOGIN ")).isEmpty());
        staff.Send(kcpeer::Request(QStringLiteral("GUEST"), QStringLiteral("<GUESTLIST/>")));
        const QString waiting = staff.WaitFor(QStringLiteral("GUESTLISTRESULT"));
        const QString key = g_MainData.m_MyInfo.m_strKey;
        ASSERT_TRUE(waiting.contains(
            QStringLiteral("<GUESTITEM KEY=\"%1\" NAME=\"%2\"/>").arg(key, QLatin1String(kVisitorName))))
            << waiting.toStdString();
        staff.Send(kcpeer::Request(QStringLiteral("GUEST"), QStringLiteral("<GUESTROOM GUESTKEY=\"%1\"/>").arg(key)));
        const QString room = kcpeer::ReplyAttribute(staff.WaitFor(QStringLiteral("<GUESTROOMRESULTA ")),
                                                    QStringLiteral("GUESTROOMRESULTA"), QStringLiteral("ROOMKEY"));
        ASSERT_FALSE(room.isEmpty());

        // The guest window steps aside for the room's chat window.
        DLG_UI::CChatDlg *chat = nullptr;
        ASSERT_TRUE(kctest::WaitFor(
            [&] {
                chat = dynamic_cast<DLG_UI::CChatDlg *>(g_MainData.GetChatDlg(room, kChatShowAsSetting, kChatFindOnly,
                                                                              kChatDefaultSkin, kChatPlaceDefault));
                return chat && chat->isVisible() && chat->GetReady() == 1 && !guest->isVisible();
            },
            kGuestModeStepLimitMs));
        EXPECT_TRUE(chat->IsMember(QStringLiteral("u101")));
        m_strRoom = room;
        m_bTaken = true;
        end.guest = nullptr; // the program goes on by itself now
    }

    // The visit goes on from the program's own loop, with nothing of the test's
    // on the stack that could hold the program open.
    void Chat()
    {
        auto *guest = dynamic_cast<DLG_UI::CDlgGuestLogin *>(g_MainData.m_pGuestWnd);
        ASSERT_NE(guest, nullptr) << "the guest program ended when the chat opened";
        struct CEnd
        {
            DLG_UI::CDlgGuestLogin *guest;
            ~CEnd()
            {
                if (guest && g_MainData.m_pGuestWnd)
                    guest->EndDialog(DLG_UI::IDCANCEL);
            }
        } end{guest};
        kcpeer::CWireClient &staff = *m_staff;
        const QString room = m_strRoom;
        const QString key = g_MainData.m_MyInfo.m_strKey;
        auto *chat = dynamic_cast<DLG_UI::CChatDlg *>(
            g_MainData.GetChatDlg(room, kChatShowAsSetting, kChatFindOnly, kChatDefaultSkin, kChatPlaceDefault));
        ASSERT_NE(chat, nullptr);
        EXPECT_TRUE(chat->isVisible());

        staff.Send(StaffMsg(room, QLatin1String(kStaffText)));
        EXPECT_TRUE(kctest::WaitFor(
            [&] { return CountItems(chat, COM_CONTROL::CHATKIND_RECEIVE_TEXT, QLatin1String(kStaffText)) == 1; },
            kGuestModeStepLimitMs));

        QWidget *editor = chat->Editor();
        ASSERT_TRUE(kctest::WaitFor([editor] { return editor->isEnabled(); }, kGuestModeStepLimitMs));
        editor->setFocus();
        QTest::keyClicks(editor, QLatin1String(kVisitorText));
        QTest::keyClick(editor, Qt::Key_Return);
        const QString heard = staff.WaitFor(QLatin1String(kVisitorText));
        EXPECT_EQ(kcpeer::ReplyAttribute(heard, QStringLiteral("MSG"), QStringLiteral("USERKEY")), key);
        // The echo confirms the visitor's own line; it is not written twice.
        EXPECT_TRUE(kctest::WaitFor(
            [&] {
                const auto &model = chat->ChatView()->Model();
                for (int i = 0; i < model.GetItemCount(); ++i) {
                    const COM_CONTROL::CHATITEM *item = model.GetItem(i);
                    if (item->mKind == COM_CONTROL::CHATKIND_SEND_TEXT && item->mText == QLatin1String(kVisitorText))
                        return item->mSendState == 1;
                }
                return false;
            },
            kGuestModeStepLimitMs));
        QTest::qWait(kcpeer::kQuietMs);
        EXPECT_EQ(CountItems(chat, COM_CONTROL::CHATKIND_SEND_TEXT, QLatin1String(kVisitorText)), 1);
        Shot(chat, QStringLiteral("guest-visitor-chat"));

        // Closing the chat ends the guest window, and with it the program.
        chat->close();
        m_bClosedChat = true;
    }

    static void Shot(QWidget *window, const QString &name)
    {
        if (const QString dir = qEnvironmentVariable("KC_SHOT_DIR"); !dir.isEmpty())
            window->grab().save(dir + u'/' + name + QStringLiteral(".png"));
    }

    kcpeer::CPeerProcess m_peer;
    std::unique_ptr<kcpeer::CWireClient> m_staff;
    QString m_strRoom;
    QStringList m_boxes;
    bool m_bTaken = false;
    bool m_bClosedChat = false;
};

} // namespace

TEST_F(GuestModeTest, VisitorAsksByNameIsTakenByStaffChatsAndClosingTheChatEndsTheProgram)
{
    // The visitor trusts what is asked.
    CQuillonDlg::SetMessageBoxFunction([this](const QString &text, const QString &caption, UINT) {
        m_boxes.append(caption + u'|' + text);
        return 1;
    });
    bool visited = false;
    // Each step runs from the guest program's loop and returns to it.
    QTimer chatStep;
    chatStep.setSingleShot(true);
    QObject::connect(&chatStep, &QTimer::timeout, [&] {
        Chat();
        visited = true;
    });
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(kctest::WaitFor([] { return g_MainData.m_pGuestWnd != nullptr; }, kGuestModeStepLimitMs));
        Visit();
        if (m_bTaken)
            chatStep.start(0);
    });
    CQuillonApp app;
    const BOOL result = app.InitInstance(QStringLiteral("-guest -host:127.0.0.1:%1").arg(m_peer.Port("http")));
    EXPECT_EQ(result, TRUE);
    EXPECT_TRUE(m_bTaken);
    EXPECT_TRUE(visited);
    EXPECT_TRUE(m_bClosedChat);
    EXPECT_EQ(g_MainData.m_pGuestWnd, nullptr);
    EXPECT_EQ(g_MainData.m_bGuestMode, 1);
    EXPECT_EQ(g_MainData.m_strDomain, QStringLiteral("127.0.0.1:%1").arg(m_peer.Port("http")));
    // One question, about the peer's own certificate, answered yes.
    ASSERT_EQ(m_boxes.size(), 1) << m_boxes.join(u'\n').toStdString();
    EXPECT_TRUE(m_boxes.first().contains(QRegularExpression(QStringLiteral("SHA-1 ([0-9A-F]{2}:){19}[0-9A-F]{2}"))));
    EXPECT_TRUE(m_peer.Rejects().isEmpty()) << m_peer.Rejects().join(u'\n').toStdString();
}

TEST_F(GuestModeTest, TheGuestWindowShowsAndTurnsWhileTheServerDescriptionIsHeld)
{
    CQuillonDlg::SetMessageBoxFunction([this](const QString &text, const QString &caption, UINT) {
        m_boxes.append(caption + u'|' + text);
        return 1;
    });
    ASSERT_EQ(m_peer.Control(QStringLiteral("blackhole serverxml on")).last(), "OK 0");
    kctest::StallDetector stalls;
    qint64 longestWhileHeld = -1;
    QString longestTurnWhileHeld;
    bool shownWhileHeld = false;
    bool ready = false;
    QTimer::singleShot(0, [&] {
        auto *guest = dynamic_cast<DLG_UI::CDlgGuestLogin *>(g_MainData.m_pGuestWnd);
        if (!guest)
            return;
        const bool held = kctest::WaitFor(
            [this] { return m_peer.Control(QStringLiteral("blackhole serverxml on")).last() == "OK 1"; },
            kGuestModeStepLimitMs);
        shownWhileHeld = held && guest->isVisible();
        longestWhileHeld = stalls.LongestMs();
        longestTurnWhileHeld = stalls.LongestTurn();
        // Once the description comes, the window connects and the visitor may ask.
        m_peer.Control(QStringLiteral("blackhole serverxml off"));
        ready = kctest::WaitFor([guest] { return guest->ConnectButton()->isEnabled(); }, kGuestModeStepLimitMs);
        guest->EndDialog(DLG_UI::IDCANCEL);
    });
    CQuillonApp app;
    app.InitInstance(QStringLiteral("-guest -host:127.0.0.1:%1").arg(m_peer.Port("http")));
    EXPECT_TRUE(shownWhileHeld);
    EXPECT_GE(longestWhileHeld, 0);
    EXPECT_LT(longestWhileHeld, kctest::kHangTurnMs) << longestTurnWhileHeld.toStdString();
    EXPECT_TRUE(ready) << m_boxes.join(u'\n').toStdString();
}
