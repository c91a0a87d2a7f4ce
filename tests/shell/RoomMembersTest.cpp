// A room's member answers and titles through the program's chat receiver into
// the real chat window, from the received documents: answers of many
// visitors are taken in one pass and bounded, the room's later messages do
// not pay for the list, an answer nobody asked for is dropped, and the
// window's title stays a title whatever the names (on a real X server too,
// where a title of megabytes broke the client's connection).
#include "tests/chat/ChatDlgFixture.h"

#include "common/HostileTexts.h"
#include "common/ProcessMemory.h"
#include "common/StallDetector.h"
#include "common/XvfbSide.h"
#include "controls/OutsideText.h"
#include "protocol/ReceivedBounds.h"
#include "protocol/RequestsOut.h"
#include "protocol/XmlWork.h"
#include "shell/ShellArrivals.h"

#include <QGuiApplication>
#include <QTest>

namespace roommembers {

using DLG_UI::CChatDlg;

// A turn of the event loop this long is a hang (the faults held the window
// for seconds to minutes); how long a turn takes is the benches' matter.
constexpr qint64 kMaxStallMs = kctest::kHangTurnMs;
// Messages of a burst after a long member list, handled in one turn as the
// frames that arrive together are: each once cost as much as the list.
constexpr int kBurstMessages = 20;
// What a document of up to 4 MB may add, with what it leaves behind. The
// address sanitizer pads every block and keeps freed ones in its quarantine
// (256 MB by default): its figure is not the plain build's.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kMaxGrowthKb = 1024 * 1024;
#else
constexpr qint64 kMaxGrowthKb = 200 * 1024;
#endif
// A colleague's name that broke the connection to the X server as a title.
constexpr qsizetype kMegabytesName = 17 * 1024 * 1024;
constexpr qint64 kBase = 1773000000000; // a day in 2026, in milliseconds
// The other half on a real X server, making its window included.
constexpr int kXSideMs = 2 * kctest::kHangMs;
constexpr char kXSideVariable[] = "KC_ROOM_MEMBERS_X_SIDE";
constexpr char kXSideFilter[] = "--gtest_filter=RoomMembersTest.DISABLED_MegabytesNameOnX";

QString Document(const QString &inner)
{
    return QStringLiteral("<XML><VER>20150915</VER><CHAT>") + inner + QStringLiteral("</CHAT></XML>");
}

QString Attribute(const QString &text)
{
    return text.toHtmlEscaped();
}

class RoomMembersTest : public kcchat::CChatDlgFixture
{
protected:
    void SetUp() override
    {
        CChatDlgFixture::SetUp();
        g_MainData.LoadLanguage(QLocale(QLocale::English));
        g_MainData.m_Setting.m_bTalkPopup = 1; // a room's first message shows its window
        InstallShellArrivals();
        ForgetRequestsOut(); // none of an earlier test's requests is answered here
    }
    void TearDown() override
    {
        Arrivals() = CArrivals{};
        CChatDlgFixture::TearDown();
        ForgetRequestsOut();
    }

    static int Parse(const QString &inner) { return CXmlWork().ParseReceived(Document(inner)); }

    static QString Message(const QString &room, const QString &user, int number, const QString &text)
    {
        return QStringLiteral(R"(<MSG ROOMKEY="%1" USERKEY="%2" NUMBER="%3" TIME="%4" READ="">%5</MSG>)")
            .arg(Attribute(room), user)
            .arg(number)
            .arg(kBase + number)
            .arg(text.toHtmlEscaped());
    }

    // A member answer: the listed members, then `visitors` visitors.
    static QString RoomOne(const QString &room, const QStringList &members, qsizetype visitors = 0)
    {
        QString doc = QStringLiteral(R"(<ROOMONE ROOMKEY="%1" TYPE="G" GUESTCHAT="%2" LIVECHAT="0">)")
                          .arg(Attribute(room), visitors > 0 ? QStringLiteral("1") : QStringLiteral("0"));
        for (const QString &member : members)
            doc += QStringLiteral(R"(<M WHO="%1" NAME="" USERTYPE=""/>)").arg(member);
        for (qsizetype i = 0; i < visitors; ++i)
            doc += QStringLiteral(R"(<M WHO="g%1" NAME="Visitor %1" USERTYPE="GUEST"/>)").arg(i);
        return doc + QStringLiteral("</ROOMONE>");
    }

    static CChatDlg *Window(const QString &room)
    {
        return dynamic_cast<CChatDlg *>(g_MainData.GetChatDlg(room, 0, FALSE, 0, 0));
    }

    // The room's first message, from the user, opens its window, which asks
    // for the members and the newest page; the page (empty) makes it ready.
    CChatDlg *OpenByMessage(const QString &room, const QString &user = QStringLiteral("u1"))
    {
        Parse(Message(room, user, 1, QStringLiteral("hello")));
        CChatDlg *chat = Window(room);
        if (!chat || m_connection.Count(QStringLiteral("<ROOMONE ")) == 0)
            return nullptr;
        Parse(QStringLiteral(R"(<GETTALK ROOMKEY="%1" SORT="DESC"></GETTALK>)").arg(Attribute(room)));
        return kctest::WaitFor([chat] { return chat->GetReady() == 1; }) ? chat : nullptr;
    }

    // The longest a window title built from outside text may be: a title's
    // text and the chat suffix.
    static qsizetype MaxTitle()
    {
        return COM_CONTROL::kMaxOutsideTitleUnits + g_MainData.GetLangText(QStringLiteral("CHAT_TITLE")).size();
    }
};

// A member answer of many visitors makes the window list as many as it
// holds, in one pass, and say how many more; the room's later messages
// cost what the listed members cost, not the answer's length.
TEST_F(RoomMembersTest, ManyVisitorsAreTakenInOnePassAndLaterMessagesDoNotPayForThem)
{
    int index = 0;
    for (const kctest::CHostileCount &list : kctest::HostileVisitorCounts()) {
        SCOPED_TRACE(list.what);
        const QString room = QStringLiteral("visited%1").arg(++index);
        CChatDlg *chat = OpenByMessage(room);
        ASSERT_NE(chat, nullptr);
        const QString answer = RoomOne(room, {QStringLiteral("me"), QStringLiteral("u1")}, list.count);
        const int items = chat->ChatView()->Model().GetItemCount();
        kctest::ResetPeakResident();
        const qint64 startKb = kctest::PeakResidentKb();
        kctest::StallDetector stall;
        Parse(answer);
        chat->grab();
        EXPECT_LT(stall.LongestMs(), kMaxStallMs) << "the answer: " << stall.LongestTurn().toStdString();

        const COM_CONTROL::CListUserBox *strip = chat->MemberList();
        EXPECT_EQ(strip->GetCount(), kMaxShownRoomMembers);
        EXPECT_EQ(strip->GetItemData(0)->userKey, QStringLiteral("me"));
        // Whom the strip leaves out it counts: every visitor it does not list.
        const qsizetype listedVisitors = kMaxShownRoomMembers - 2;
        EXPECT_EQ(strip->GetMoreCount(), list.count - listedVisitors);
        EXPECT_EQ(strip->MoreText(), QStringLiteral("%1 more").arg(list.count - listedVisitors));
        EXPECT_TRUE(chat->IsMember(QStringLiteral("g0")));
        EXPECT_FALSE(chat->IsMember(QStringLiteral("g%1").arg(list.count - 1)));
        EXPECT_LE(chat->windowTitle().size(), MaxTitle());
        EXPECT_TRUE(chat->windowTitle().startsWith(QStringLiteral("Una,Visitor 0,Visitor 1,")))
            << chat->windowTitle().toStdString();

        stall.Reset();
        for (int i = 0; i < kBurstMessages; ++i)
            Parse(Message(room, QStringLiteral("u1"), 2 + i, QStringLiteral("burst %1").arg(i)));
        chat->grab();
        EXPECT_LT(stall.LongestMs(), kMaxStallMs) << "the burst: " << stall.LongestTurn().toStdString();
        ASSERT_GE(chat->ChatView()->Model().GetItemCount(), items + kBurstMessages);
        // Each message counts the members who have not read it: those listed.
        const COM_CONTROL::CHATITEM *last =
            chat->ChatView()->Model().GetItem(chat->ChatView()->Model().GetItemCount() - 1);
        EXPECT_EQ(last->mText, QStringLiteral("burst %1").arg(kBurstMessages - 1));
        EXPECT_EQ(last->mUnreadMap.GetCount(), kMaxShownRoomMembers - 1);
        EXPECT_LT(kctest::PeakResidentKb() - startKb, kMaxGrowthKb);
        chat->hide();
    }
}

// Only the answer to a request of this client's is acted on: a member list
// for a room nobody asked about opens nothing, and a second answer to one
// request adds nobody.
TEST_F(RoomMembersTest, AMemberAnswerNobodyAskedForIsDropped)
{
    AddUser(QStringLiteral("u2"), QStringLiteral("Uwe"));
    Parse(RoomOne(QStringLiteral("stranger"), {QStringLiteral("me"), QStringLiteral("u1")}, 40000));
    EXPECT_EQ(Window(QStringLiteral("stranger")), nullptr);
    EXPECT_EQ(m_talk.FindItem(QStringLiteral("stranger")), nullptr);

    CChatDlg *chat = OpenByMessage(QLatin1String(kRoom));
    ASSERT_NE(chat, nullptr);
    // The window asked as it was made and as it was shown with no members:
    // each request has its answer, and the next is nobody's.
    const int asked = m_connection.Count(QStringLiteral("<ROOMONE "));
    for (int i = 0; i < asked; ++i)
        Parse(RoomOne(QLatin1String(kRoom), {QStringLiteral("me"), QStringLiteral("u1")}));
    EXPECT_EQ(chat->GetMemberKeys(), (QStringList{QStringLiteral("me"), QStringLiteral("u1")}));
    Parse(RoomOne(QLatin1String(kRoom), {QStringLiteral("me"), QStringLiteral("u1"), QStringLiteral("u2")}, 40000));
    EXPECT_EQ(chat->GetMemberKeys(), (QStringList{QStringLiteral("me"), QStringLiteral("u1")}));

    // An invitation into the room makes the client ask again: that answer counts.
    Parse(QStringLiteral(R"(<ROOMINVITE ROOMKEY="%1" RESULT="1" WHOS="u2"/>)").arg(QLatin1String(kRoom)));
    ASSERT_EQ(m_connection.Count(QStringLiteral("<ROOMONE ")), asked + 1);
    Parse(RoomOne(QLatin1String(kRoom), {QStringLiteral("me"), QStringLiteral("u1"), QStringLiteral("u2")}));
    EXPECT_EQ(chat->GetMemberKeys(), (QStringList{QStringLiteral("me"), QStringLiteral("u1"), QStringLiteral("u2")}));
}

// A colleague's name, a room's name and a room's key become the window's
// title, the talk list's line and the caption, each cut to a title; none of
// them holds the window.
TEST_F(RoomMembersTest, TitlesOfHostileTextsStayTitles)
{
    // A name of megabytes comes with the organisation's list; the documents
    // of a room's name and key are no larger than a server sends (4 MB).
    QVector<kctest::CHostileText> texts = kctest::HostileTexts();
    texts.append({"17 MB name", kctest::RepeatedTo(QStringLiteral("Kim "), kMegabytesName)});
    const qsizetype inDocuments = kctest::HostileTexts().size();
    int index = 0;
    for (const kctest::CHostileText &hostile : std::as_const(texts)) {
        SCOPED_TRACE(hostile.what);
        ++index;
        const QString colleague = QStringLiteral("c%1").arg(index);
        AddUser(colleague, hostile.text);
        const QString room = QStringLiteral("named%1").arg(index);
        const QString answer = RoomOne(room, {QStringLiteral("me"), colleague});
        kctest::StallDetector stall;

        CChatDlg *chat = OpenByMessage(room, colleague);
        ASSERT_NE(chat, nullptr);
        Parse(answer);
        chat->grab();
        EXPECT_LT(stall.LongestMs(), kMaxStallMs) << "the colleague: " << stall.LongestTurn().toStdString();
        EXPECT_LE(chat->windowTitle().size(), MaxTitle());
        EXPECT_TRUE(chat->windowTitle().startsWith(hostile.text.left(8)));
        EXPECT_LE(chat->GetRoomItem()->m_strTitle.size(), COM_CONTROL::kMaxOutsideTitleUnits);

        if (index > inDocuments) {
            chat->hide();
            continue;
        }
        const QString rename =
            QStringLiteral(R"(<ROOMNAME ROOMKEY="%1" NAME="%2" RESULT="1"/>)").arg(room, Attribute(hostile.text));
        const QString keyed = Message(hostile.text, QStringLiteral("u1"), 1, QStringLiteral("by key"));
        stall.Reset();
        Parse(rename);
        chat->grab();
        EXPECT_LT(stall.LongestMs(), kMaxStallMs) << "the room's name: " << stall.LongestTurn().toStdString();
        EXPECT_LE(chat->windowTitle().size(), COM_CONTROL::kMaxOutsideTitleUnits);
        EXPECT_TRUE(chat->windowTitle().startsWith(hostile.text.left(8)));

        stall.Reset();
        Parse(keyed);
        // The key is cut at the door: the window is the cut key's.
        CChatDlg *byKey = Window(kcbounds::Bounded(hostile.text, kcbounds::kMaxKeyUnits).toString());
        ASSERT_NE(byKey, nullptr);
        byKey->grab();
        EXPECT_LT(stall.LongestMs(), kMaxStallMs) << "the room's key: " << stall.LongestTurn().toStdString();
        EXPECT_LE(byKey->windowTitle().size(), COM_CONTROL::kMaxOutsideTitleUnits);
        chat->hide();
        byKey->hide();
    }
}

// On a real X server: the window of a room with a colleague whose name is
// megabytes long is shown, and the client stays connected.
TEST_F(RoomMembersTest, AMegabytesNameLeavesTheClientConnectedToX)
{
    kctest::ExpectSidePassesUnderXvfb(QStringLiteral("1280x800x24"), QLatin1String(kXSideFilter),
                                      {{QLatin1String(kXSideVariable), QStringLiteral("1")}}, kXSideMs);
}

TEST_F(RoomMembersTest, DISABLED_MegabytesNameOnX)
{
    if (!qEnvironmentVariableIsSet(kXSideVariable) || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the other half of AMegabytesNameLeavesTheClientConnectedToX";
    const QString name = kctest::RepeatedTo(QStringLiteral("Kim "), kMegabytesName);
    AddUser(QStringLiteral("c17"), name);
    CChatDlg *chat = OpenByMessage(QLatin1String(kRoom), QStringLiteral("c17"));
    ASSERT_NE(chat, nullptr);
    Parse(RoomOne(QLatin1String(kRoom), {QStringLiteral("me"), QStringLiteral("c17")}));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chat, kctest::kHangMs));
    // A round trip to the server: a request it refused has broken the
    // connection by the time the answer would have come.
    QGuiApplication::sync();
    chat->grab();
    QCoreApplication::processEvents();
    EXPECT_TRUE(chat->isVisible());
    EXPECT_LE(chat->windowTitle().size(), MaxTitle());
}

} // namespace roommembers
