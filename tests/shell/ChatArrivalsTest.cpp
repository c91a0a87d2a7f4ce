// The program's receiver of the CHAT records, fed by parsing server documents,
// with fake chat windows: a received message's pop-up, readers and flash, the
// own echo, room members for the owner and for a visitor, departures, remote
// offers, renames and room lists.
#include "protocol/ReplyFakes.h"

#include "common/HostileTexts.h"
#include "common/StallDetector.h"
#include "controls/OutsideText.h"
#include "core/MessengerConnection.h"
#include "core/RoomRegistry.h"
#include "core/ServerInfo.h"
#include "protocol/Arrivals.h"
#include "protocol/RequestsOut.h"
#include "protocol/RoomOneRequest.h"
#include "shell/ChatArrivals.h"
#include "shell/ShellArrivals.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <ctime>

namespace {

using kctest::FakeReplyChatWindow;
using kctest::ReplyFixture;

// A chat window whose sent message with client counter 7 waits for its echo.
class PendingChatWindow : public FakeReplyChatWindow
{
public:
    using FakeReplyChatWindow::FakeReplyChatWindow;
    BOOL IsPendingMessage(const QString &clientCounter, const QString &) const override
    {
        return clientCounter == QLatin1String("7") ? TRUE : FALSE;
    }
    void ConfirmSentMessage(CHATMESSAGE *message, const QString &readers) override
    {
        m_arrConfirmed.append(ChatNumberText(message->mNumber) + u'|' + message->mClientKeyText + u'|' + readers);
    }
    QStringList m_arrConfirmed;
};

using PendingChatFactory = kctest::FakeChatFactoryOf<PendingChatWindow>;

class ChatArrivalsTest : public ReplyFixture
{
protected:
    void SetUp() override
    {
        ReplyFixture::SetUp();
        g_MainData.m_pChatDlgFactory = &m_pendingFactory;
        m_other = AddNamedUser("other", "Olga");
        m_me = AddNamedUser("me", "Mina");
        AddNamedUser("u0", "Alice");
        AddNamedUser("u1", "Bob");
        AddNamedUser("u2", "Carl");
        g_MainData.m_MyInfo.m_strKey = QStringLiteral("me");
        SetMessengerConnection(&m_sent);
        InstallShellArrivals();
    }
    void TearDown() override
    {
        ProgramChatArrivals().SetGuest(false);
        Arrivals().pChat = nullptr;
        SetMessengerConnection(nullptr);
        g_MainData.m_MyInfo = USERINFO{};
        ReplyFixture::TearDown();
    }

    // The room's window, open and shown (or hidden), as the application data lists it.
    PendingChatWindow *Open(const QString &room, bool bVisible = true)
    {
        auto *window = static_cast<PendingChatWindow *>(
            dynamic_cast<kctest::FakeChatWindow *>(g_MainData.GetChatDlg(room, bVisible ? 1 : 2, TRUE, 0, 0)));
        window->m_arrShow.clear();
        return window;
    }
    PendingChatWindow *Find(const QString &room)
    {
        return static_cast<PendingChatWindow *>(
            dynamic_cast<kctest::FakeChatWindow *>(g_MainData.GetChatDlg(room, 0, FALSE, 0, 0)));
    }
    int Message(const QString &room, const QString &user, const QString &text, const QString &readers = QString(),
                const QString &extra = QString())
    {
        return Parse("CHAT", QStringLiteral(R"(<MSG ROOMKEY="%1" USERKEY="%2" READ="%3" %4>%5</MSG>)")
                                 .arg(room, user, readers, extra, text));
    }

    PendingChatFactory m_pendingFactory;
    kctest::FakeRequestSink m_sent;
    TreeCtrlItem *m_other = nullptr;
    TreeCtrlItem *m_me = nullptr;
};

TEST_F(ChatArrivalsTest, VisibleWindowFlashesAndGetsTheUnreadMembers)
{
    PendingChatWindow *window = Open("room");
    window->m_arrMembers = {QStringLiteral("me"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    EXPECT_EQ(Message("room", "other", "hello", "a,,b"), 204);
    EXPECT_EQ(window->m_arrUnreadKeys, (QStringList{"b", "c"}));
    EXPECT_EQ(window->m_arrWritten, QStringList{QStringLiteral("hello")});
    EXPECT_EQ(window->m_pLastSender, m_other);
    EXPECT_EQ(window->m_nLastPosition, -1);
    EXPECT_EQ(window->m_nLastFlash, 1);
    EXPECT_TRUE(window->m_arrShow.isEmpty()); // already visible

    // A message without a sender still counts every other member as not having read it.
    Message("room", "", "anonymous");
    EXPECT_EQ(window->m_arrUnreadKeys, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(window->m_nLastFlash, 1);
    EXPECT_TRUE(m_sent.m_sent.isEmpty()); // the owner acknowledges nothing here
}

TEST_F(ChatArrivalsTest, OwnMessagesNeverFlashAndLockedWindowsStayHidden)
{
    PendingChatWindow *window = Open("room");
    // Own, but not waited for (sent from another device): written, without a flash.
    Message("room", "me", "mine", QString(), R"(CLIENTKEY="WINDOW_3")");
    EXPECT_EQ(window->m_arrWritten, QStringList{QStringLiteral("mine")});
    EXPECT_EQ(window->m_nLastFlash, 0);
    EXPECT_TRUE(window->m_arrConfirmed.isEmpty());

    g_MainData.m_bLocked = 1;
    Message("room", "other", "locked");
    EXPECT_EQ(window->m_arrShow, (QList<int>{SW_HIDE}));
    EXPECT_EQ(window->m_arrWritten.size(), 2);
    EXPECT_EQ(window->m_nLastFlash, 1);
    g_MainData.m_bLocked = 0;
}

TEST_F(ChatArrivalsTest, ANewRoomOpensByTalkPopupWithoutReaders)
{
    for (int popup : {0, 1}) {
        g_MainData.m_Setting.m_bTalkPopup = BYTE(popup);
        const QString room = QStringLiteral("new%1").arg(popup);
        Message(room, "other", "first");
        PendingChatWindow *window = Find(room);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->m_arrShow.first(), popup == 1 ? SW_SHOWNORMAL : SW_MINIMIZE);
        EXPECT_EQ(window->m_arrWritten, QStringList{QStringLiteral("first")});
        EXPECT_EQ(window->GetRoomItem(), m_talk.FindItem(room));
    }

    // A hidden existing window gets no readers and is shown by the setting.
    PendingChatWindow *hidden = Open("hidden", false);
    hidden->m_arrMembers = {QStringLiteral("a")};
    Message("hidden", "other", "late");
    EXPECT_TRUE(hidden->m_arrUnreadKeys.isEmpty());
    EXPECT_EQ(hidden->m_arrShow, (QList<int>{SW_SHOWNORMAL}));
}

// A new-data notice's nested message and room made reach no window: none is
// opened, written to or brought to the front, and no member list is asked
// for; the room asked for still opens when its own answer comes.
TEST_F(ChatArrivalsTest, ANewDataNoticesMessagesAndRoomsMadeOpenNothing)
{
    g_MainData.m_Setting.m_bTalkPopup = 1;
    NoteRequestOut(AskedAnswer::RoomCreate); // the user asked for a room
    PendingChatWindow *open = Open("room");
    const auto notice = [this](const QString &inner) { return Parse("USER", InNewData("CHAT", inner)); };
    EXPECT_EQ(notice(R"(<MSG ROOMKEY="room" USERKEY="other" NUMBER="5" TIME="9">written?</MSG>)"), 0);
    EXPECT_EQ(notice(R"(<MSG ROOMKEY="closed" USERKEY="other" NUMBER="6" TIME="9">opened?</MSG>)"), 0);
    EXPECT_EQ(notice(R"(<ROOMCREATE ROOMKEY="made" RESULT="1" TYPE="G"/>)"), 0);
    EXPECT_EQ(notice(R"(<ROOMINVITE ROOMKEY="room" RESULT="1" WHOS="u1"/>)"), 0);
    EXPECT_TRUE(open->m_arrWritten.isEmpty());
    EXPECT_TRUE(open->m_arrShow.isEmpty());
    EXPECT_EQ(Find("closed"), nullptr);
    EXPECT_EQ(Find("made"), nullptr);
    EXPECT_EQ(g_MainData.m_arrChatDlgs.size(), 1);
    EXPECT_TRUE(m_sent.m_sent.isEmpty()) << m_sent.m_sent.join(u'\n').toStdString();

    Parse("CHAT", R"(<ROOMCREATE ROOMKEY="made" RESULT="1" TYPE="G"/>)");
    PendingChatWindow *made = Find("made");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->m_arrShow.contains(SW_SHOW));
    EXPECT_EQ(m_sent.m_sent, QStringList{CXmlWork().BuildChatRoomOne("made")});
}

TEST_F(ChatArrivalsTest, OwnEchoOfAWaitingMessageConfirmsItForOwnerAndVisitorAlike)
{
    for (bool guest : {false, true}) {
        ProgramChatArrivals().SetGuest(guest);
        const QString room = guest ? QStringLiteral("visit") : QStringLiteral("work");
        Message(room, "me", "hi", "u1", R"(NUMBER="12" CLIENTKEY="WINDOW_7")");
        PendingChatWindow *window = Find(room);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->m_arrConfirmed, QStringList{QStringLiteral("12|WINDOW_7|u1")}) << guest;
        EXPECT_TRUE(window->m_arrWritten.isEmpty()) << guest;
        // The owner's echo lookup opens a window beside the main one; a visitor has none.
        EXPECT_EQ(window->m_nPlacement, guest ? kChatPlaceDefault : kChatPlaceBesideMain) << guest;
    }
    EXPECT_TRUE(m_sent.m_sent.isEmpty()); // a confirmed echo is not acknowledged
}

TEST_F(ChatArrivalsTest, AVisitorAcknowledgesEachMessageShownAndKnowsItsOwnKeyWithoutATree)
{
    ProgramChatArrivals().SetGuest(true);
    g_MainData.m_MyInfo.m_strKey = QStringLiteral("g1"); // no node in the tree
    Message("visit", "other", "welcome", QString(), R"(NUMBER="5")");
    Message("visit", "g1", "typed elsewhere", QString(), R"(NUMBER="6")");
    PendingChatWindow *window = Find("visit");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->m_arrWritten, (QStringList{"welcome", "typed elsewhere"}));
    EXPECT_EQ(window->m_strLastSenderKey, QStringLiteral("g1"));
    EXPECT_EQ(window->m_nLastFlash, 0);
    ASSERT_EQ(m_sent.m_sent.size(), 2);
    EXPECT_EQ(m_sent.m_sent[0], CXmlWork().BuildChatMsgResult("visit", "5"));
    EXPECT_EQ(m_sent.m_sent[1], CXmlWork().BuildChatMsgResult("visit", "6"));
}

TEST_F(ChatArrivalsTest, RoomOneListsVisitorsAndKnownUsersUnderTheirNames)
{
    FakeReplyChatWindow *window = Open("r1");
    SendRoomOne(m_sent, QStringLiteral("r1")); // the answer below is this request's
    EXPECT_EQ(Parse("CHAT",
                    R"(<ROOMONE ROOMKEY="r1" TYPE="G" GUESTCHAT="1" LIVECHAT="1"><M WHO="u1" NAME="" USERTYPE=""/>)"
                    R"(<M WHO="g7" NAME="" USERTYPE="GUEST"/><M WHO="x9" NAME="Ghost" USERTYPE="OTHER"/>)"
                    R"(<Q WHO="l1" NAME="Liv" USERTYPE="LIVE"/></ROOMONE>)"),
              203);
    EXPECT_EQ(window->m_arrAdded, (QStringList{"u1|Bob|", "g7| |GUEST", "l1|Liv|LIVE"}));
    EXPECT_EQ(window->GetRoomItem()->m_RoomInfo.m_strType, QStringLiteral("G"));
    EXPECT_EQ(window->GetRoomItem()->m_bLiveChat, 1);
    EXPECT_EQ(window->m_nMemberRepaint, 0);
}

TEST_F(ChatArrivalsTest, AVisitorListsEveryVisitorAndNeverItself)
{
    ProgramChatArrivals().SetGuest(true);
    FakeReplyChatWindow *window = Open("visit");
    window->m_arrMembers = {QStringLiteral("g7")};
    SendRoomOne(m_sent, QStringLiteral("visit"));
    Parse("CHAT", R"(<ROOMONE ROOMKEY="visit" GUESTCHAT="1"><M WHO="g7" NAME="Gus" USERTYPE="GUEST"/>)"
                  R"(<M WHO="me" NAME="Mina" USERTYPE="2"/><M WHO="u1" NAME="Bob" USERTYPE="2"/></ROOMONE>)");
    EXPECT_EQ(window->m_arrAdded, (QStringList{"g7|Gus|GUEST", "u1|Bob|2"}));
    const QString roomIn = g_MainData.GetLangText("CHAT_ROOMIN");
    ASSERT_EQ(window->m_arrCalls.size(), 1);
    EXPECT_TRUE(window->m_arrCalls[0].startsWith("system|Bob" + roomIn + u'|'));
    EXPECT_EQ(window->m_nMemberRepaint, 1);
    EXPECT_EQ(window->m_nSkin, kChatDefaultSkin);
}

TEST_F(ChatArrivalsTest, RoomOutOfAMemberWaitsForTheFirstPage)
{
    const QString left = g_MainData.GetLangText("CHAT_ROOMOUT");
    FakeReplyChatWindow *window = Open("r1");
    Parse("CHAT", R"(<ROOMOUT ROOMKEY="r1" USERKEY="u1" TIME="5"/>)");
    EXPECT_EQ(window->m_arrCalls, QStringList{"remove|u1"});
    window->m_nReady = 1;
    Parse("CHAT", R"(<ROOMOUT ROOMKEY="r1" USERKEY="u2" TIME="6"/>)");
    EXPECT_EQ(window->m_arrCalls, (QStringList{"remove|u1", "remove|u2", "system|Carl" + left + "|6|-1"}));
}

TEST_F(ChatArrivalsTest, OwnRoomOutRemovesTheRoomAndKeepsTheRecordWhileTheWindowLives)
{
    g_MainData.m_MyInfo.m_strKey = QStringLiteral("u0");
    m_talk.Add("r1");
    m_talk.Add("r2");
    FakeReplyChatWindow *window = Open("r1");
    CListTalkBoxItem *record = m_talk.FindItem("r1");
    window->BindRoom();
    ASSERT_EQ(window->GetRoomItem(), record);
    EXPECT_EQ(Parse("CHAT", R"(<ROOMOUT ROOMKEY="r1" USERKEY="u0"/>)"), 206);
    EXPECT_EQ(m_talk.FindItem("r1"), nullptr);
    EXPECT_EQ(window->m_nDestroyPosts, 1);
    CRoomRegistry &rooms = CRoomRegistry::Instance();
    rooms.Settle();
    EXPECT_EQ(rooms.Find("r1"), record);                  // kept for the window alone
    EXPECT_EQ(window->GetRoomItem()->m_strRoomKey, "r1"); // still readable
    kctest::RunDeferredDeletes();
    EXPECT_TRUE(g_MainData.m_arrChatDlgs.isEmpty());
    rooms.Settle();
    EXPECT_EQ(rooms.Find("r1"), nullptr);
    // No window: the talk list gives the room up at once.
    Parse("CHAT", R"(<ROOMOUT ROOMKEY="r2" USERKEY="u0"/>)");
    EXPECT_TRUE(m_talk.m_arrItems.isEmpty());
    EXPECT_GE(m_panel.m_nTabMark, 2);
}

TEST_F(ChatArrivalsTest, RemoteMessagesReachTheWindowAsData)
{
    g_MainData.m_pChatDlgFactory = &m_replyFactory;
    g_ServerInfo.m_strServerIp = QStringLiteral("10.0.0.1");
    EXPECT_EQ(Parse("CHAT", R"(<REMOTE MYKEY="u1" OTHERKEY="u0" ROOMKEY="r3" PORT="77" IP=""/>)"), 501);
    EXPECT_EQ(
        Parse("CHAT", R"(<REMOTERESULT MYKEY="u1" OTHERKEY="u0" ROOMKEY="r3" PORT="77" IP="1.2.3.4" RESULT="1"/>)"),
        502);
    EXPECT_EQ(Parse("CHAT", R"(<REMOTESTART MYKEY="u1" OTHERKEY="u0" ROOMKEY="r3"/>)"), 503);
    ASSERT_EQ(m_replyFactory.m_arrMade.size(), 1);
    EXPECT_EQ(m_replyFactory.m_arrMade.first()->m_arrCalls,
              (QStringList{"remote|u1|u0|10.0.0.1|77", "remoteresult|1.2.3.4|77|u1|u0|1", "remotestart|r3|u1|u0"}));
}

TEST_F(ChatArrivalsTest, RoomNameRenamesRecordAndWindow)
{
    CListTalkBoxItem *record = m_talk.Add("r1");
    FakeReplyChatWindow *window = Open("r1");
    const int titles = window->m_nRefreshTitle;
    Parse("CHAT", R"(<ROOMNAME NAME="Team" ROOMKEY="r1" RESULT="0"/>)");
    EXPECT_EQ(record->m_strAlias, "");
    Parse("CHAT", R"(<ROOMNAME NAME="Team" ROOMKEY="r1" RESULT="1"/>)");
    EXPECT_EQ(record->m_strAlias, "Team");
    EXPECT_EQ(record->m_RoomInfo.m_strAlias, "Team");
    EXPECT_EQ(m_host.m_nTalkInvalidated, 1);
    EXPECT_EQ(window->m_nRefreshTitle, titles + 1);
}

// Room lists, with the receiver's own key and users as the protocol tests have them.
class RoomListArrivals : public ReplyFixture
{
protected:
    void SetUp() override
    {
        ReplyFixture::SetUp();
        AddNamedUser("u0", "Alice");
        AddNamedUser("u1", "Bob");
        AddNamedUser("u2", "Carl");
        InstallShellArrivals();
    }
    void TearDown() override
    {
        Arrivals().pChat = nullptr;
        ReplyFixture::TearDown();
    }

    // Room r2's open window, bound to a record of the registry that no list
    // shows (held), with no host to take a new record.
    FakeReplyChatWindow *OpenWindowHolding(CListTalkBoxItem *&held)
    {
        FakeReplyChatWindow *window = OpenWindow("r2");
        window->BindRoom();
        m_talk.RemoveItem(QStringLiteral("r2"));
        CRoomRegistry::Instance().Settle();
        held = window->GetRoomItem();
        EXPECT_NE(held, nullptr);
        SetReplyHost(nullptr);
        return window;
    }
};

TEST_F(RoomListArrivals, FullRoomListBuildsTheTalkList)
{
    g_MainData.m_Setting.m_bFirstTalkListSort = 1;
    m_host.m_strStamp = QStringLiteral("500");
    CListTalkBoxItem *kept = m_talk.Add("r1");
    kept->m_nLastTime = 9000;
    CListTalkBoxItem *old = m_talk.Add("r2");
    old->m_nLastTime = 100;
    FakeReplyChatWindow *window = OpenWindow("r2");
    window->BindRoom();
    ASSERT_EQ(window->GetRoomItem(), old);
    m_talk.Add("r9");
    const QString list =
        R"(<ROOMLIST MODE=""><ROOM ROOMKEY="r1" USERS="u0,u1,u2" LASTTIME="9000" MSG="hi" IREAD="1" STATUSTIME="400" UNREAD="2" ALERTROOM="0"/>)"
        R"(<ROOM ROOMKEY="r2" USERS="u1,,u2" LASTTIME="200000" STATUSTIME="700"/>)"
        R"(<ROOM ROOMKEY="r3" USERS="u0,xG1" LIVECHAT="0" GUESTCHAT="1" NAME="Visitor" USERKEY="vG1" LASTTIME="0"/>)"
        R"(<ROOM ROOMKEY="r4" USERS="u0"/><LEAVED ROOMKEY="r9" STATUSTIME="1"/></ROOMLIST>)";
    EXPECT_EQ(Parse("CHAT", list), 207);
    EXPECT_EQ(m_talk.FindItem("r1"), kept); // same last time: updated in place
    EXPECT_EQ(kept->m_strTitle, "Bob,Carl");
    EXPECT_EQ(kept->m_bAlert, 0);
    EXPECT_EQ(kept->m_nUnread, 2);
    EXPECT_EQ(kept->m_arrPhoto, (QStringList{"photo/u1", "photo/u2"}));
    EXPECT_EQ(kept->m_RoomInfo.m_arrUsers, (QStringList{"u1", "u2"}));
    CListTalkBoxItem *fresh = m_talk.FindItem("r2");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old); // later last time: a new record
    EXPECT_EQ(fresh->m_strTitle, "Bob");
    EXPECT_EQ(window->GetRoomItem(), fresh);
    EXPECT_EQ(fresh->m_bAlert, 1);
    EXPECT_EQ(fresh->m_strTime, QDateTime::fromSecsSinceEpoch(200).toString("MM-dd HH:mm"));
    CListTalkBoxItem *guest = m_talk.FindItem("r3");
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(guest->m_strTitle, "Visitor");
    EXPECT_EQ(guest->m_bLiveChat, 1);
    EXPECT_EQ(guest->m_RoomInfo.m_arrUsers, QStringList{"vG1"});
    EXPECT_EQ(g_MainData.FindUserItem("vG1")->m_UserInfo.m_strUserType, "GUEST");
    EXPECT_EQ(m_talk.FindItem("r4")->m_strTitle, "");
    EXPECT_EQ(m_talk.FindItem("r9"), nullptr);
    EXPECT_EQ(m_host.m_strStamp, "700");
    EXPECT_EQ(m_host.m_arrAppended, (QStringList{"r2", "r3", "r4"}));
    EXPECT_EQ(m_host.m_arrRebuilds, QList<int>{1});
    // The window moved to the new record: no record is left beside the list's.
    CRoomRegistry::Instance().Settle();
    EXPECT_EQ(CRoomRegistry::Instance().GetCount(), m_talk.m_arrItems.size());
    // A second list does not register the visitor again.
    const int users = g_MainData.m_arrUsers.GetCount();
    Parse("CHAT", list);
    EXPECT_EQ(g_MainData.m_arrUsers.GetCount(), users);
}

// A room of the list with members beyond count, or with a colleague whose
// name is megabytes long, gets a talk-list title of a title's length, and
// its members once each, in one pass over the keys.
TEST_F(RoomListArrivals, ManyMembersAndLongNamesMakeATitleOfATitlesLength)
{
    AddNamedUser("big", kctest::RepeatedTo(QStringLiteral("Kim "), 17 * 1024 * 1024));
    for (const kctest::CHostileCount &list : kctest::HostileVisitorCounts()) {
        SCOPED_TRACE(list.what);
        QStringList keys = {QStringLiteral("big")};
        while (keys.size() < list.count)
            keys << QStringLiteral("u0") << QStringLiteral("u1") << QStringLiteral("u2");
        const QString doc = QStringLiteral(R"(<ROOMLIST MODE=""><ROOM ROOMKEY="crowd" USERS="%1" LASTTIME="%2"/>)"
                                           R"(</ROOMLIST>)")
                                .arg(keys.join(u','))
                                .arg(list.count);
        kctest::StallDetector stall;
        EXPECT_EQ(Parse("CHAT", doc), 207);
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
        const CListTalkBoxItem *room = m_talk.FindItem("crowd");
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(room->m_strTitle.size(), COM_CONTROL::kMaxOutsideTitleUnits);
        EXPECT_TRUE(room->m_strTitle.startsWith(QStringLiteral("Kim Kim ")));
        EXPECT_TRUE(room->m_strTitle.endsWith(QChar(COM_CONTROL::kEllipsis)));
        EXPECT_EQ(room->m_RoomInfo.m_arrUsers, (QStringList{"big", "u1", "u2"})); // u0 is the user
    }
}

// Room times show the local clock of the system's zone, also where its offset
// is not whole hours or changes over the year, in and out of summer time.
TEST_F(RoomListArrivals, RoomTimesFollowTheSystemZone)
{
    const QByteArray saved = qgetenv("TZ");
    const bool bHadZone = qEnvironmentVariableIsSet("TZ");
    constexpr qint64 kTimes[] = {1719835200123LL, 1705320000000LL}; // 2024-07-01, 2024-01-15
    for (const char *zone : {"Asia/Kolkata", "America/St_Johns", "Europe/Berlin"}) {
        qputenv("TZ", zone);
        tzset();
        for (const qint64 ms : kTimes) {
            const QString key = QStringLiteral("z%1").arg(ms);
            Parse("CHAT",
                  QStringLiteral(R"(<ROOMLIST MODE=""><ROOM ROOMKEY="%1" USERS="u0" LASTTIME="%2"/></ROOMLIST>)")
                      .arg(key)
                      .arg(ms));
            const CListTalkBoxItem *item = m_talk.FindItem(key);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->m_strTime, QDateTime::fromSecsSinceEpoch(ms / 1000).toString("MM-dd HH:mm")) << zone;
        }
    }
    if (bHadZone)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    tzset();
}

// One list whose rooms lie on both sides of many offset changes, in an order
// that goes back and forth between them, and at the edges of the years the
// list converts itself: every room shows the same local minute as alone.
TEST_F(RoomListArrivals, RoomTimesOfOneListCrossOffsetChanges)
{
    const QByteArray saved = qgetenv("TZ");
    const bool bHadZone = qEnvironmentVariableIsSet("TZ");
    for (const char *zone : {"Europe/Berlin", "Australia/Lord_Howe", "America/St_Johns", "Asia/Seoul", "UTC"}) {
        qputenv("TZ", zone);
        tzset();
        // The zone's transitions of a few years, the last ones from its rule,
        // newest first: each one's own second before the second before it.
        QList<qint64> order;
        const QTimeZone tz(zone);
        QDateTime from = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        for (int i = 0; i < 14; ++i) {
            const QDateTime at = tz.nextTransition(from).atUtc;
            if (!at.isValid())
                break;
            QList<qint64> group;
            for (const qint64 shift : {0, -1, 1, 3600})
                group.append((at.toSecsSinceEpoch() + shift) * 1000 + 999);
            order = group + order;
            from = i == 6 ? QDateTime::fromSecsSinceEpoch(2200000000LL, Qt::UTC) : at;
        }
        // Then back and forth between them, and the edges of the years converted.
        for (qsizetype start : {2, 3}) {
            for (qsizetype i = start, n = order.size(); i < n; i += 4)
                order.append(order[i]);
        }
        order += {0, -1000, 999, 4102444799000LL, 4102444800000LL, 253402300799000LL};
        QString rooms;
        for (qsizetype i = 0; i < order.size(); ++i)
            rooms += QStringLiteral(R"(<ROOM ROOMKEY="t%1" USERS="u0" LASTTIME="%2"/>)").arg(i).arg(order[i]);
        Parse("CHAT", QStringLiteral(R"(<ROOMLIST MODE="">%1</ROOMLIST>)").arg(rooms));
        for (qsizetype i = 0; i < order.size(); ++i) {
            const CListTalkBoxItem *item = m_talk.FindItem(QStringLiteral("t%1").arg(i));
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->m_strTime, QDateTime::fromSecsSinceEpoch(order[i] / 1000).toString("MM-dd HH:mm"))
                << zone << " " << order[i];
        }
        for (qsizetype i = 0; i < order.size(); ++i)
            m_talk.RemoveItem(QStringLiteral("t%1").arg(i));
    }
    if (bHadZone)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    tzset();
}

TEST_F(RoomListArrivals, UpdateListOnlyTouchesOpenWindows)
{
    m_talk.Add("r1");
    FakeReplyChatWindow *open = OpenWindow("r1");
    open->BindRoom();
    FakeReplyChatWindow *other = OpenWindow("r2");
    EXPECT_EQ(Parse("CHAT",
                    R"(<ROOMLIST MODE="UPDATE"><ROOM ROOMKEY="r2" MSGCOUNT="3"/><ROOM ROOMKEY="r7" MSGCOUNT="1"/>)"
                    R"(<LEAVED ROOMKEY="r1"/><LEAVED ROOMKEY="r8"/></ROOMLIST>)"),
              0);
    EXPECT_EQ(other->m_arrCalls, QStringList{"newtalk|3"});
    EXPECT_EQ(open->m_nDestroyPosts, 1);
    EXPECT_EQ(m_talk.FindItem("r1"), nullptr);
    EXPECT_EQ(m_replyFactory.m_arrMade.size(), 2);
}

// The catch-up reads on to the room's last number: the room list hands it over.
TEST_F(RoomListArrivals, UpdateListGivesTheRoomsLastNumberToTheCatchUp)
{
    FakeReplyChatWindow *window = OpenWindow("r2");
    Parse("CHAT",
          R"(<ROOMLIST MODE="UPDATE"><ROOM ROOMKEY="r2" MSGCOUNT="400" LAST_MESSAGE_NUMBER="933"/></ROOMLIST>)");
    EXPECT_EQ(window->m_arrCalls, QStringList{"newtalk|400|933"});
}

// Before the talk list and its host exist (a list that comes while the main
// window is still being made) no record has a taker: the visitors are
// registered all the same, and an open window keeps the record it has rather
// than one dropped at once.
TEST_F(RoomListArrivals, FullRoomListWithoutATalkListOnlyRegistersTheVisitors)
{
    CListTalkBoxItem *held = nullptr;
    FakeReplyChatWindow *window = OpenWindowHolding(held);
    g_MainData.m_pTalkList = nullptr;
    const QString list = R"(<ROOMLIST MODE=""><ROOM ROOMKEY="r1" USERS="u0,u1" LASTTIME="9000" IREAD="0"/>)"
                         R"(<ROOM ROOMKEY="r2" USERS="u0,u2" LASTTIME="200000" STATUSTIME="700"/>)"
                         R"(<ROOM ROOMKEY="r3" USERS="u0,xG1" GUESTCHAT="1" NAME="Visitor" USERKEY="vG1"/>)"
                         R"(<ROOM ROOMKEY="r4" USERS="u0,xL1" LIVECHAT="1" NAME="Live one" USERKEY="vL1"/></ROOMLIST>)";
    EXPECT_EQ(Parse("CHAT", list), 207);
    CRoomRegistry::Instance().Settle();
    EXPECT_EQ(window->GetRoomItem(), held);
    ASSERT_NE(g_MainData.FindUserItem("vG1"), nullptr);
    EXPECT_EQ(g_MainData.FindUserItem("vG1")->m_UserInfo.m_strUserType, "GUEST");
    EXPECT_EQ(g_MainData.FindUserItem("vG1")->m_UserInfo.m_strName, "Visitor");
    ASSERT_NE(g_MainData.FindUserItem("vL1"), nullptr);
    EXPECT_EQ(g_MainData.FindUserItem("vL1")->m_UserInfo.m_strUserType, "LIVE");
    EXPECT_EQ(CRoomRegistry::Instance().GetCount(), 1); // the window's record alone
    EXPECT_TRUE(m_host.m_arrAppended.isEmpty());
    EXPECT_EQ(m_talk.FindItem("r1"), nullptr);
    // A second list does not register the visitors again.
    const int users = g_MainData.m_arrUsers.GetCount();
    Parse("CHAT", list);
    EXPECT_EQ(g_MainData.m_arrUsers.GetCount(), users);
    CRoomRegistry::Instance().Settle();
    EXPECT_EQ(window->GetRoomItem(), held);
    window->UnbindRoom();
}

// A talk list whose window is going refuses new records, and with no host
// either, nobody takes one: the room's open window keeps the record it has
// rather than one dropped at once.
TEST_F(RoomListArrivals, RoomListARefusingTalkListLeavesOpenWindowsTheirRecords)
{
    CListTalkBoxItem *held = nullptr;
    FakeReplyChatWindow *window = OpenWindowHolding(held);
    m_talk.m_bWindow = false;
    Parse("CHAT", R"(<ROOMLIST MODE=""><ROOM ROOMKEY="r2" USERS="u0,u2" LASTTIME="200000"/></ROOMLIST>)");
    EXPECT_EQ(m_talk.FindItem("r2"), nullptr);
    CRoomRegistry::Instance().Settle();
    EXPECT_EQ(window->GetRoomItem(), held);
    window->UnbindRoom();
    m_talk.m_bWindow = true;
}

// History pages, parsed and handed to the program's receiver, written into
// the room's open window.
class TalkPageArrivals : public ReplyFixture
{
protected:
    void SetUp() override
    {
        ReplyFixture::SetUp();
        AddNamedUser("u0", "Alice");
        AddNamedUser("u1", "Bob");
        AddNamedUser("u2", "Carl");
        Arrivals().pChat = &ProgramChatArrivals();
    }
    void TearDown() override
    {
        Arrivals().pChat = nullptr;
        ReplyFixture::TearDown();
    }
};

TEST_F(TalkPageArrivals, DescendingHistoryPage)
{
    const QString joined = g_MainData.GetLangText("CHAT_ROOMIN");
    FakeReplyChatWindow *window = OpenWindow("r1");
    window->m_nItems = 4;
    window->m_nKeptTime = 30;
    EXPECT_EQ(
        Parse(
            "CHAT",
            R"(<GETTALK ROOMKEY="r1" TALKCOUNT="9" SORT="DESC"><ROOMIN USERKEY="u1" TIME="10"/>)"
            R"x(<TALK USERKEY="u1" NUMBER="4" UNREADED="|u2|u0|u1|" FONT="Face|10|RGB(255,0,128)" TIME="20">hello</TALK>)x"
            R"(<TALK USERKEY="zz" NUMBER="5" UNREADED="" TIME="21">from outside</TALK>)"
            R"(<TALK USERKEY="u0" NUMBER="6" TIME="22">mine</TALK>)"
            R"(<FILESEND FILENAME="s.txt" FILESIZE="1" FILEKEY="f1" REVUSERKEY="u1" TIME="25" NUMBER="7"><THUMBNAIL>a</THUMBNAIL><THUMBNAIL>b</THUMBNAIL></FILESEND>)"
            R"(<FILEREV TIME="30" FILENAME="../r.txt" FILESIZE="3" IP="127.0.0.1" PORT="9000" FILEKEY="f2" SENDUSERKEY="u1" CLOUDDISK="1" NUMBER="8"/>)"
            R"(</GETTALK>)"),
        208);
    EXPECT_EQ(window->m_arrCalls, (QStringList{"system|Bob" + joined + "|10|4", "fileitem|4|0", "revfile|4", "end"}));
    EXPECT_EQ(window->m_nReady, 1);
    ASSERT_EQ(window->m_arrMessages.size(), 3);
    const CHATMESSAGE &first = window->m_arrMessages[0];
    EXPECT_EQ(first.mRead, 0);
    EXPECT_EQ(first.mUnreadKeys, (QStringList{"u2", "u1"}));
    EXPECT_EQ(first.mFontSize, 10);
    EXPECT_EQ(first.mColor[0], 255);
    EXPECT_EQ(first.mColor[1], 0);
    EXPECT_EQ(first.mColor[2], 128);
    EXPECT_EQ(first.mSendState, 0);
    EXPECT_EQ(window->m_arrMessages[1].mRead, 1);
    EXPECT_TRUE(window->m_arrMessages[1].mUnreadKeys.isEmpty());
    EXPECT_EQ(window->m_arrSenderKeys[1], "zz|zz"); // shown under the key, not dropped
    EXPECT_EQ(window->m_arrMessages[2].mSendState, 1);
    ASSERT_EQ(window->m_arrFiles.size(), 2u);
    EXPECT_EQ(window->m_arrFiles[0]->m_strSender, "u0");
    EXPECT_EQ(window->m_arrFiles[0]->m_strThumbnail, "b");
    EXPECT_EQ(window->m_arrFiles[0]->m_bHistory, 1);
    const FILETRANSINFO &received = *window->m_arrFiles[1];
    EXPECT_EQ(received.m_strReceiver, "u0");
    EXPECT_EQ(received.m_bHistory, 0); // the offer the window was waiting for
    EXPECT_EQ(received.m_strRoomKey, "r1");
    EXPECT_TRUE(received.m_strLocalPath.endsWith("/r.txt"));
    EXPECT_FALSE(received.m_strLocalPath.contains(".."));
}

// The window names the rows of an answer to write and where; the parser
// writes those, in that order, and ends the page. An answer the window asked
// nothing for writes nothing.
TEST_F(TalkPageArrivals, RowsGoWhereAndInTheOrderTheWindowSays)
{
    FakeReplyChatWindow *window = OpenWindow("r1");
    window->m_nItems = 2;
    const char *page = R"(<GETTALK ROOMKEY="r1"><TALK USERKEY="u1" NUMBER="4" TIME="20">four</TALK>)"
                       R"(<TALK USERKEY="u1" NUMBER="3" TIME="10">three</TALK>)"
                       R"(<TALK USERKEY="u1" NUMBER="5" TIME="30">five</TALK></GETTALK>)";
    window->m_arrSlots = {{1, 2}, {0, kAppendByNumber}};
    Parse("CHAT", page);
    ASSERT_EQ(window->m_arrMessages.size(), 2);
    EXPECT_EQ(window->m_arrMessages[0].mText, "three");
    EXPECT_EQ(window->m_arrMessages[1].mText, "four");
    EXPECT_EQ(window->m_nLastPosition, kAppendByNumber);
    EXPECT_EQ(window->m_arrCalls, QStringList{"end"});
    window->m_bAsked = false;
    Parse("CHAT", page);
    EXPECT_EQ(window->m_arrMessages.size(), 2);
    EXPECT_EQ(window->m_arrCalls, QStringList{"end"});
}

} // namespace
