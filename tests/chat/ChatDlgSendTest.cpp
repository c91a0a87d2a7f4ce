// Sending from the chat window: Enter and the exact CHAT MSG, the waiting
// item, its confirmation by the echo, the 330-second expiry on a controlled
// clock, cancel and resend, the typing indicator, quick texts and Esc.
#include "ChatDlgFixture.h"

#include "chat/ChatPainter.h"
#include "platform/ShellOpen.h"
#include "protocol/ReplyWindows.h"

#include <QDateTime>
#include <QTest>

namespace kcchat {

using COM_CONTROL::CHATITEM;
using DLG_UI::CChatDlg;

namespace {

constexpr qint64 kAckWaitMs = 330000;

} // namespace

class CSendTest : public CChatDlgFixture
{
protected:
    void SetUp() override
    {
        CChatDlgFixture::SetUp();
        m_dlg = Open();
        ASSERT_NE(m_dlg, nullptr);
        m_dlg->AddMember(QStringLiteral("u1"), QStringLiteral("Una"), QString());
        m_dlg->AddMember(QStringLiteral("me"), QStringLiteral("Me"), QString());
        m_dlg->mReady = 1;
        m_dlg->ChatView()->Model().SetClock([this] { return m_now; });
        m_connection.m_sent.clear();
    }

    void Type(const QString &text)
    {
        m_dlg->Editor()->doc.GetBody().SetInnerHtml(QStringLiteral("<p>") + text + QStringLiteral("</p>"));
    }
    // A key down and up on the editor, as the desktop delivers them.
    void Click(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(m_dlg->Editor(), Qt::Key(key), modifiers);
    }
    // The kind and STATUS or CLIENTKEY of every document sent.
    QStringList Sent() const
    {
        QStringList out;
        for (const QString &doc : m_connection.m_sent) {
            if (doc.contains(u"<MSG "))
                out.append(QStringLiteral("MSG ") + Attr(doc, QStringLiteral("CLIENTKEY")));
            else if (doc.contains(u"<TYPING "))
                out.append(QStringLiteral("TYPING ") + Attr(doc, QStringLiteral("STATUS")));
            else if (doc.contains(u"<ROOMOUT "))
                out.append(QStringLiteral("ROOMOUT"));
            else
                out.append(doc.section(u'<', 3, 3).section(u' ', 0, 0));
        }
        return out;
    }
    CHATITEM *Last() const { return m_dlg->ChatView()->GetLastItem(); }
    CHATMESSAGE Echo(int clientKey, int number, const QString &text)
    {
        CHATMESSAGE echo = Message(text, number, 1773000000000 + number);
        echo.mClientKey = clientKey;
        echo.mClientKeyText = QStringLiteral("WINDOW_%1").arg(clientKey);
        echo.mSendState = 1;
        return echo;
    }
    COM_CONTROL::LINK LinkOf(int code, CHATITEM *item, const QString &text = QString())
    {
        COM_CONTROL::LINK link;
        link.code = code;
        link.itemId = item ? item->Id() : 0;
        link.text = text;
        return link;
    }
    void ClickLink(const COM_CONTROL::LINK &link)
    {
        m_dlg->OnMessage(COM_CONTROL::UWM_CHATITEM_CLICK, reinterpret_cast<WPARAM>(&link), 0);
    }
    // Posts the click as the transcript posts it: a copy that lives until the
    // window has handled or dropped the message, when done turns true.
    void PostLink(const COM_CONTROL::LINK &link, bool &done)
    {
        auto *copy = new COM_CONTROL::LINK(link);
        platform::PostMessageWithCleanup(m_dlg, COM_CONTROL::UWM_CHATITEM_CLICK, reinterpret_cast<WPARAM>(copy), 0,
                                         [copy, &done] {
                                             delete copy;
                                             done = true;
                                         });
    }

    CChatDlg *m_dlg = nullptr;
    qint64 m_now = 1000;
};

TEST_F(CSendTest, EnterSendsTheMessageWithTheClientKeyThenTypingOff)
{
    g_MainData.m_Setting.m_strChatFont = QStringLiteral("DejaVu Sans");
    g_MainData.m_Setting.m_strChatFontSize = QStringLiteral("10");
    g_MainData.m_Setting.m_strChatFontColor = QStringLiteral("RGB(0,0,128)");
    Type(QStringLiteral("  hello there  "));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    Click(Qt::Key_Return);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    // The key up that follows the send finds an empty editor: nothing more.
    EXPECT_EQ(Sent(), QStringList({QStringLiteral("MSG WINDOW_1"), QStringLiteral("TYPING 0")}));
    const QString msg = m_connection.Sent(QStringLiteral("MSG")).value(0);
    EXPECT_EQ(Attr(msg, QStringLiteral("ROOMKEY")), QLatin1String(kRoom));
    EXPECT_EQ(Attr(msg, QStringLiteral("USERKEY")), QLatin1String("me"));
    EXPECT_EQ(Attr(msg, QStringLiteral("FONT")), QLatin1String("DejaVu Sans|10|RGB(0,0,128)"));
    EXPECT_EQ(Attr(msg, QStringLiteral("TIMEOUT")), QLatin1String("30"));
    EXPECT_FALSE(Attr(msg, QStringLiteral("SENTTIME")).isEmpty());
    EXPECT_TRUE(msg.contains(u">hello there</MSG>")) << msg.toStdString();
    const QString typing = m_connection.Sent(QStringLiteral("TYPING")).value(0);
    EXPECT_EQ(Attr(typing, QStringLiteral("USERNAME")), QLatin1String("Me"));

    // The waiting item: own text, state 0, key 1, the time in whole seconds.
    CHATITEM *item = Last();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->mText, QLatin1String("hello there"));
    EXPECT_EQ(item->mKind, COM_CONTROL::CHATKIND_SEND_TEXT);
    EXPECT_EQ(item->mSendState, 0);
    EXPECT_EQ(item->mClientKey, 1);
    EXPECT_EQ(item->mTime % 1000, 0);
    EXPECT_GE(item->mTime / 1000, before);
    EXPECT_LE(item->mTime / 1000, after);
    EXPECT_EQ(item->mFontFace, QLatin1String("DejaVu Sans"));
    EXPECT_EQ(item->mColor[2], 128);
    EXPECT_EQ(m_dlg->ChatView()->Model().GetSendLine().size(), 1);
    EXPECT_TRUE(m_dlg->EditorText().trimmed().isEmpty());
    EXPECT_EQ(m_dlg->mSentCount, 1);

    Type(QStringLiteral("second"));
    Click(Qt::Key_Enter);
    EXPECT_EQ(Attr(m_connection.Sent(QStringLiteral("MSG")).value(1), QStringLiteral("CLIENTKEY")),
              QLatin1String("WINDOW_2"));
}

TEST_F(CSendTest, NothingIsSentWhenNotReadyEmptyOrWithShiftOrCtrl)
{
    struct Case
    {
        const char *name;
        int ready;
        QString text;
        Qt::KeyboardModifiers modifiers;
        bool textStays;
    };
    const Case cases[] = {
        {"not ready", 0, QStringLiteral("kept"), Qt::NoModifier, true},
        {"blank", 1, QStringLiteral("   "), Qt::NoModifier, false},
        {"shift", 1, QStringLiteral("line"), Qt::ShiftModifier, true},
        {"ctrl", 1, QStringLiteral("line"), Qt::ControlModifier, true},
    };
    for (const Case &c : cases) {
        m_dlg->mReady = c.ready;
        m_connection.m_sent.clear();
        Type(c.text);
        Click(Qt::Key_Return, c.modifiers);
        EXPECT_TRUE(m_connection.Sent(QStringLiteral("MSG")).isEmpty()) << c.name;
        EXPECT_EQ(m_dlg->mSentCount, 0) << c.name;
        if (c.textStays) {
            EXPECT_TRUE(m_dlg->EditorText().contains(c.text)) << c.name;
        }
    }
}

TEST_F(CSendTest, TheEchoConfirmsTheWaitingItem)
{
    m_talk.m_items.first()->m_strMsg.clear();
    m_dlg->SendChatText(QStringLiteral("one"));
    m_dlg->SendChatText(QStringLiteral("two"));
    CHATITEM *first = m_dlg->ChatView()->Model().GetItem(m_dlg->ChatView()->Model().GetItemCount() - 2);
    CHATITEM *second = Last();
    // Echoes in either order confirm their own item.
    CHATMESSAGE echo2 = Echo(2, 42, QStringLiteral("two"));
    m_dlg->ConfirmSentMessage(QLatin1String(kRoom), 0, &echo2, QStringLiteral("me"));
    EXPECT_EQ(second->mSendState, 1);
    EXPECT_EQ(second->mNumber, ChatNumber(42));
    EXPECT_EQ(first->mSendState, 0);
    EXPECT_EQ(m_dlg->mMaxNumber, 42);
    EXPECT_EQ(m_dlg->mMinNumber, 23);
    CHATMESSAGE echo1 = Echo(1, 41, QStringLiteral("one"));
    m_dlg->ConfirmSentMessage(QLatin1String(kRoom), 0, &echo1, QStringLiteral("me"));
    EXPECT_EQ(first->mSendState, 1);
    EXPECT_EQ(first->mTime, 1773000000041);
    EXPECT_EQ(m_dlg->ChatView()->Model().FindText(QStringLiteral("41")), first);
    EXPECT_TRUE(m_dlg->ChatView()->Model().GetSendLine().isEmpty());
    // Every member with a node but the own user has not read it yet.
    EXPECT_EQ(echo1.mUnreadKeys, QStringList({QStringLiteral("u1")}));
    TreeCtrlItem *node = nullptr;
    EXPECT_TRUE(first->mUnreadMap.Lookup(QStringLiteral("u1"), node));
    EXPECT_EQ(node, m_other);
    EXPECT_EQ(first->mUnreadMap.GetCount(), 1);
    EXPECT_EQ(m_dlg->GetRoomItem()->m_strMsg, QLatin1String("one"));
    EXPECT_EQ(ChatNumberText(m_dlg->GetRoomItem()->m_nLastMsgNo), QLatin1String("41"));
    // Nothing waits any more: the clock passing 330 s fails nothing.
    m_now += kAckWaitMs;
    m_dlg->ChatView()->Model().ExpireAckTimers();
    EXPECT_EQ(first->mSendState, 1);
    EXPECT_EQ(second->mSendState, 1);
}

TEST_F(CSendTest, TheOwnersDispatchConfirmsThroughTheReplyInterface)
{
    // The owner window knows the window only as the protocol's reply window.
    IChatReplyWindow *reply = AsReplyWindow(static_cast<IChatWindow *>(m_dlg));
    ASSERT_NE(reply, nullptr);
    m_dlg->SendChatText(QStringLiteral("hello"));
    EXPECT_TRUE(reply->IsPendingMessage(QStringLiteral("1"), QString()));
    EXPECT_FALSE(reply->IsPendingMessage(QStringLiteral("2"), QString()));
    CHATMESSAGE echo = Echo(1, 50, QStringLiteral("hello"));
    reply->ConfirmSentMessage(&echo, QString());
    EXPECT_EQ(Last()->mSendState, 1);
    EXPECT_FALSE(reply->IsPendingMessage(QStringLiteral("1"), QString()));
}

TEST_F(CSendTest, AnUnansweredMessageFailsAfter330SecondsAndALateEchoStillConfirmsIt)
{
    m_dlg->SendChatText(QStringLiteral("lost?"));
    CHATITEM *item = Last();
    m_now += kAckWaitMs - 1;
    m_dlg->ChatView()->Model().ExpireAckTimers();
    EXPECT_EQ(item->mSendState, 0);
    m_now += 1;
    m_dlg->ChatView()->Model().ExpireAckTimers();
    EXPECT_EQ(item->mSendState, 2);
    CHATMESSAGE echo = Echo(1, 9, QStringLiteral("lost?"));
    m_dlg->ConfirmSentMessage(QLatin1String(kRoom), 0, &echo, QStringLiteral("me"));
    EXPECT_EQ(item->mSendState, 1);
}

TEST_F(CSendTest, AnOwnMessageFromAnotherDeviceDoesNotStopTheSearch)
{
    m_dlg->SendChatText(QStringLiteral("from here"));
    CHATITEM *waiting = Last();
    CHATMESSAGE other = Message(QStringLiteral("from the phone"), 12, 1773000000000);
    other.mSendState = 1;
    m_dlg->WriteMessage(m_me, &other, -1, CHATALERT{.flash = true});
    // Stored, the phone's message stands above the one still waiting.
    const COM_CONTROL::CChatViewModel &model = m_dlg->ChatView()->Model();
    ASSERT_EQ(Last(), waiting);
    ASSERT_EQ(model.GetItem(0)->mText, QStringLiteral("from the phone"));
    CHATMESSAGE echo = Echo(1, 13, QStringLiteral("from here"));
    m_dlg->ConfirmSentMessage(QLatin1String(kRoom), 0, &echo, QStringLiteral("me"));
    EXPECT_EQ(waiting->mSendState, 1);
    m_now += kAckWaitMs;
    m_dlg->ChatView()->Model().ExpireAckTimers();
    EXPECT_EQ(waiting->mSendState, 1);
}

TEST_F(CSendTest, AnEchoOfAnUnknownKeyChangesNothing)
{
    m_dlg->SendChatText(QStringLiteral("a"));
    m_dlg->SendChatText(QStringLiteral("b"));
    CHATMESSAGE echo = Echo(7, 50, QStringLiteral("x"));
    m_dlg->ConfirmSentMessage(QLatin1String(kRoom), 0, &echo, QStringLiteral("me"));
    EXPECT_EQ(m_dlg->ChatView()->Model().GetSendLine().size(), 2);
    EXPECT_EQ(m_dlg->mMaxNumber, 0);
}

TEST_F(CSendTest, CancelRemovesTheFailedItemAndAStaleClickIsIgnored)
{
    m_dlg->SendChatText(QStringLiteral("gone"));
    CHATITEM *item = Last();
    m_now += kAckWaitMs;
    m_dlg->ChatView()->Model().ExpireAckTimers();
    const int count = m_dlg->ChatView()->Model().GetItemCount();
    const COM_CONTROL::LINK cancel = LinkOf(COM_CONTROL::LINKCODE_SEND_CANCEL, item);
    const COM_CONTROL::LINK retry = LinkOf(COM_CONTROL::LINKCODE_SEND_RETRY, item);
    ClickLink(cancel);
    EXPECT_EQ(m_dlg->ChatView()->Model().GetItemCount(), count - 1);
    m_connection.m_sent.clear();
    // A second click posted before the first was handled names a gone item.
    ClickLink(cancel);
    ClickLink(retry);
    EXPECT_EQ(m_dlg->ChatView()->Model().GetItemCount(), count - 1);
    EXPECT_TRUE(m_connection.m_sent.isEmpty());
}

TEST_F(CSendTest, AClickQueuedForAnItemThatWasReplacedLeavesTheNewItemAlone)
{
    // A resend replaces the failed item with a new one; a click on the old
    // item still queued then must not reach the new one, wherever it lives.
    for (const int queued : {COM_CONTROL::LINKCODE_SEND_CANCEL, COM_CONTROL::LINKCODE_SEND_RETRY}) {
        SCOPED_TRACE(queued);
        m_dlg->SendChatText(QStringLiteral("again %1").arg(queued));
        CHATITEM *failed = Last();
        m_now += kAckWaitMs;
        m_dlg->ChatView()->Model().ExpireAckTimers();
        ASSERT_EQ(failed->mSendState, 2);
        bool handled = false;
        PostLink(LinkOf(queued, failed), handled);
        m_connection.m_sent.clear();
        ClickLink(LinkOf(COM_CONTROL::LINKCODE_SEND_RETRY, failed));
        CHATITEM *resent = Last();
        const int count = m_dlg->ChatView()->Model().GetItemCount();
        ASSERT_TRUE(QTest::qWaitFor([&handled] { return handled; }, kctest::kHangMs));
        EXPECT_EQ(m_dlg->ChatView()->Model().GetItemCount(), count);
        EXPECT_EQ(Last(), resent);
        EXPECT_EQ(resent->mText, QStringLiteral("again %1").arg(queued));
        EXPECT_EQ(resent->mSendState, 0);
        EXPECT_TRUE(m_dlg->ChatView()->Model().IsWaiting(resent));
        EXPECT_EQ(m_connection.Sent(QStringLiteral("MSG")).size(), 1); // the resend only
    }
}

TEST_F(CSendTest, ClicksAndReportsQueuedForAClosedWindowAreDropped)
{
    m_dlg->SendChatText(QStringLiteral("closing"));
    CHATITEM *item = Last();
    m_now += kAckWaitMs;
    m_dlg->ChatView()->Model().ExpireAckTimers();
    bool clicked = false;
    PostLink(LinkOf(COM_CONTROL::LINKCODE_SEND_RETRY, item), clicked);
    bool seen = false;
    platform::PostMessageWithCleanup(m_dlg, COM_CONTROL::UWM_CHATITEM_VISIBLE, WPARAM(item->Id()), -1,
                                     [&seen] { seen = true; });
    // The window goes as the application data closes it, its items with it.
    g_MainData.DeleteAllChatDlgs();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_dlg = nullptr;
    m_connection.m_sent.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicked && seen; }, kctest::kHangMs));
    EXPECT_TRUE(m_connection.Sent(QStringLiteral("MSG")).isEmpty());
}

TEST_F(CSendTest, ResendSendsTheWholeTextAgainWithANewKey)
{
    const QString longText = QString(600, u'x');
    m_dlg->SendChatText(longText);
    CHATITEM *item = Last();
    ASSERT_EQ(item->mCut, 1);
    m_now += kAckWaitMs;
    m_dlg->ChatView()->Model().ExpireAckTimers();
    m_connection.m_sent.clear();
    ClickLink(LinkOf(COM_CONTROL::LINKCODE_SEND_RETRY, item));
    const QStringList msgs = m_connection.Sent(QStringLiteral("MSG"));
    ASSERT_EQ(msgs.size(), 1);
    EXPECT_EQ(Attr(msgs[0], QStringLiteral("CLIENTKEY")), QLatin1String("WINDOW_2"));
    EXPECT_TRUE(msgs[0].contains(QLatin1Char('>') + longText + QStringLiteral("</MSG>")));
    EXPECT_EQ(Last()->mClientKey, 2);
    EXPECT_EQ(Last()->mSendState, 0);
    EXPECT_EQ(m_dlg->ChatView()->Model().GetSendLine().size(), 1);
}

TEST_F(CSendTest, AClickedWebAddressOpensOnlyAsAWebAddress)
{
    CRecordingOpener opener;
    platform::SetShellOpener(&opener);
    const struct
    {
        QString text;
        QString opened; // empty: nothing opens
    } cases[] = {
        {QStringLiteral("www.example.com/a?b=1"), QStringLiteral("http://www.example.com/a?b=1")},
        {QStringLiteral("https://example.org/x"), QStringLiteral("https://example.org/x")},
        {QStringLiteral("file:///etc/passwd"), QString()},
        {QStringLiteral("http://"), QString()},
    };
    for (const auto &c : cases) {
        opener.m_opened.clear();
        ClickLink(LinkOf(COM_CONTROL::LINKCODE_URL, nullptr, c.text));
        EXPECT_EQ(opener.m_opened, c.opened.isEmpty() ? QStringList() : QStringList({c.opened}))
            << c.text.toStdString();
    }
    platform::SetShellOpener(nullptr);
}

TEST_F(CSendTest, TypingGoesOnAndOffAndASendResetsIt)
{
    Type(QStringLiteral("h"));
    Click(Qt::Key_H);
    Type(QStringLiteral("hi"));
    Click(Qt::Key_I);
    EXPECT_EQ(Sent(), QStringList({QStringLiteral("TYPING 1")}));
    EXPECT_EQ(m_dlg->mTyping, 1);
    Type(QString());
    Click(Qt::Key_Backspace);
    EXPECT_EQ(Sent(), QStringList({QStringLiteral("TYPING 1"), QStringLiteral("TYPING 0")}));
    EXPECT_EQ(m_dlg->mTyping, 0);

    // After a send the first key up that already finds text says "1" yet
    // leaves the state idle, so the next one says "1" again.
    Type(QStringLiteral("x"));
    m_dlg->SendChatText(QString());
    m_connection.m_sent.clear();
    EXPECT_EQ(m_dlg->mJustSent, 1);
    Type(QStringLiteral("y"));
    Click(Qt::Key_Y);
    EXPECT_EQ(m_dlg->mTyping, 0);
    Click(Qt::Key_Y);
    EXPECT_EQ(Sent(), QStringList({QStringLiteral("TYPING 1"), QStringLiteral("TYPING 1")}));
    EXPECT_EQ(m_dlg->mTyping, 1);
}

TEST_F(CSendTest, CtrlDigitReplacesTheEditorWithTheQuickText)
{
    g_MainData.m_Setting.m_strAutoText[2] = QStringLiteral("a\nb");
    g_MainData.m_Setting.m_strAutoText[9] = QStringLiteral("zero <b>");
    Type(QStringLiteral("typed before"));
    Click(Qt::Key_3, Qt::ControlModifier);
    const QString text = m_dlg->EditorText();
    EXPECT_FALSE(text.contains(u"typed before"));
    EXPECT_EQ(text.simplified(), QLatin1String("a b"));
    EXPECT_EQ(m_dlg->Editor()->doc.GetBody().GetInnerHtml().count(u"<br"), 1);
    EXPECT_EQ(Sent(), QStringList({QStringLiteral("TYPING 1")}));
    Click(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(m_dlg->EditorText().trimmed(), QLatin1String("zero <b>"));
}

TEST_F(CSendTest, EscClosesAnEmptyWindowOnceAndKeepsAWindowWithText)
{
    m_dlg->show();
    m_connection.m_sent.clear();
    Type(QStringLiteral("draft"));
    Click(Qt::Key_Escape);
    EXPECT_TRUE(m_connection.m_sent.isEmpty());
    EXPECT_TRUE(m_dlg->isVisible());

    // Blanks only: one close request for the key down and up together.
    Type(QStringLiteral("   "));
    Click(Qt::Key_Escape);
    EXPECT_EQ(Sent(), QStringList({QStringLiteral("TYPING 0"), QStringLiteral("ROOMOUT")}));
}

// Across a reconnection: what went out on the lost connection waits (no
// time-out) for the catch-up, which confirms what the server stored and fails
// the rest at once; what was typed meanwhile waits and goes out after the
// sign-in, in order, or fails when the sign-in does not come within 330 s.
TEST_F(CSendTest, AReconnectionSettlesLostItemsByTheCatchUpAndSendsQueuedOnes)
{
    COM_CONTROL::CChatViewModel &model = m_dlg->ChatView()->Model();
    m_dlg->SendChatText(QStringLiteral("stored"));
    m_dlg->SendChatText(QStringLiteral("lost"));
    CHATITEM *stored = model.GetItem(model.GetItemCount() - 2);
    CHATITEM *lost = Last();
    m_dlg->OnConnectionLost();
    m_connection.m_bConnected = FALSE;
    m_dlg->SendChatText(QStringLiteral("typed offline"));
    CHATITEM *queued = Last();
    m_dlg->SendChatText(QStringLiteral("typed later"));
    EXPECT_EQ(m_dlg->LostKeys(), QList<int>({1, 2}));
    EXPECT_EQ(m_dlg->QueuedKeys(), QList<int>({3, 4}));
    EXPECT_EQ(m_connection.Sent(QStringLiteral("MSG")).size(), 2);
    // 330 s pass: the lost items keep waiting, the typed ones fail.
    m_now += kAckWaitMs;
    model.ExpireAckTimers();
    EXPECT_EQ(stored->mSendState, 0);
    EXPECT_EQ(lost->mSendState, 0);
    EXPECT_EQ(queued->mSendState, 2);

    // Typed again offline; the sign-in comes back in time.
    m_dlg->SendChatText(QStringLiteral("typed again"));
    m_connection.m_sent.clear();
    m_connection.m_bConnected = TRUE;
    m_dlg->OnSignedIn();
    // The catch-up asks from the last numbered message, then the waiting typed text goes.
    ASSERT_EQ(m_connection.m_sent.size(), 2);
    EXPECT_TRUE(m_connection.m_sent.at(0).contains(u"<GETTALK "));
    EXPECT_EQ(Attr(m_connection.m_sent.at(0), QStringLiteral("SORT")), QLatin1String("ASC"));
    EXPECT_EQ(Sent().at(1), QLatin1String("MSG WINDOW_5"));

    // The catch-up brings the stored one (without client key) twice over: one row, confirmed.
    const int count = model.GetItemCount();
    CChatTalkPage page;
    page.roomKey = QLatin1String(kRoom);
    page.sort = QStringLiteral("ASC");
    CChatTalkRow row;
    row.kind = ChatTalkRowKind::Talk;
    row.userKey = QStringLiteral("me");
    row.number = 77;
    row.time = 1773000000077;
    row.text = QStringLiteral("stored");
    page.rows = {row, row};
    WriteTalkPage(page);
    EXPECT_EQ(model.GetItemCount(), count);
    EXPECT_EQ(stored->mSendState, 1);
    EXPECT_EQ(stored->mNumber, ChatNumber(77));
    // Once the answer is written, the one it did not show fails.
    EXPECT_TRUE(QTest::qWaitFor([&] { return lost->mSendState == 2; }, kctest::kHangMs));
    EXPECT_TRUE(m_dlg->LostKeys().isEmpty());
    // Its resend goes as a new message; a confirmed item is never sent again.
    m_connection.m_sent.clear();
    ClickLink(LinkOf(COM_CONTROL::LINKCODE_SEND_RETRY, stored));
    EXPECT_TRUE(m_connection.Sent(QStringLiteral("MSG")).isEmpty());
    ClickLink(LinkOf(COM_CONTROL::LINKCODE_SEND_RETRY, lost));
    EXPECT_EQ(Sent().value(0), QLatin1String("MSG WINDOW_6"));
}

} // namespace kcchat
