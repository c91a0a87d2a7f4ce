// History paging of the chat window: the first-show requests, older pages at
// the top and the catch-up after a reconnection with the values the window
// always sent, the rows a server's answers leave missing asked for once, and
// paging that stays usable after a lost answer.
#include "ChatDlgFixture.h"

#include "protocol/XmlWork.h"

#include <QTest>

#include <climits>

namespace kcchat {

using DLG_UI::CChatDlg;

class CHistoryTest : public CChatDlgFixture
{
protected:
    QStringList GetTalks() const { return m_connection.Sent(QStringLiteral("GETTALK")); }

    // The request's FROM_MESSAGE_NUMBER, LASTTIME, COUNT and SORT.
    static QString Values(const QString &doc)
    {
        return QStringList{Attr(doc, QStringLiteral("FROM_MESSAGE_NUMBER")), Attr(doc, QStringLiteral("LASTTIME")),
                           Attr(doc, QStringLiteral("COUNT")), Attr(doc, QStringLiteral("SORT"))}
            .join(u' ');
    }

    // The window asks for what its rows miss a few times a second at most:
    // the next such request comes with its timer.
    bool WaitForTalks(qsizetype count) const
    {
        return QTest::qWaitFor([&] { return GetTalks().size() >= count; }, kctest::kHangMs);
    }

    void Live(CChatDlg *dlg, int number, qint64 time)
    {
        CHATMESSAGE msg;
        msg.mText = QStringLiteral("live %1").arg(number);
        msg.mNumber = number;
        msg.mTime = time;
        dlg->WriteMessage(m_other, &msg, -1, CHATALERT{});
    }

    static QString Rows(int from, int to, qint64 time)
    {
        QString rows;
        for (int n = from; from <= to ? n <= to : n >= to; n += from <= to ? 1 : -1)
            rows += Row(n, time + n);
        return rows;
    }

    // A GETTALK answer as the server sends it, through the protocol's parser;
    // an empty sort leaves the attribute out.
    void Answer(const QString &sort, const QString &rows)
    {
        CXmlWork work;
        const QString sortAttribute = sort.isEmpty() ? QString() : QStringLiteral(" SORT=\"%1\"").arg(sort);
        work.ParseReceived(QStringLiteral("<XML><VER>20150915</VER><CHAT><GETTALK ROOMKEY=\"%1\"%2>%3"
                                          "</GETTALK></CHAT></XML>")
                               .arg(QLatin1String(kRoom), sortAttribute, rows));
    }

    static QString RoomIn(qint64 time) { return QStringLiteral("<ROOMIN USERKEY=\"u1\" TIME=\"%1\"/>").arg(time); }

    // The transcript, an item a word: a message's number, "S" for a
    // member's line, "D" for a date line, "W" for an own message waiting.
    static QStringList Shown(CChatDlg *dlg)
    {
        QStringList shown;
        const COM_CONTROL::CChatViewModel &model = dlg->ChatView()->Model();
        for (int index = 0; index < model.GetItemCount(); ++index) {
            const COM_CONTROL::CHATITEM *item = model.GetItem(index);
            if (item->mKind == COM_CONTROL::CHATKIND_SYSTEM)
                shown.append(QStringLiteral("S"));
            else if (item->mKind == COM_CONTROL::CHATKIND_DATE_LINE)
                shown.append(QStringLiteral("D"));
            else
                shown.append(item->mNumber ? ChatNumberText(item->mNumber) : QStringLiteral("W"));
        }
        return shown;
    }

    static QString Row(int number, qint64 time, const QString &user = QStringLiteral("u1"))
    {
        return QStringLiteral("<TALK USERKEY=\"%1\" NUMBER=\"%2\" TIME=\"%3\">row %2</TALK>")
            .arg(user)
            .arg(number)
            .arg(time);
    }

    static constexpr qint64 kBase = 1773000000000; // a day in 2026
};

TEST_F(CHistoryTest, FirstShowAsksOnceForTheNewestPage)
{
    CChatDlg *dlg = Open();
    dlg->SetMinNumber(7);
    m_connection.m_sent.clear();
    dlg->show();
    // ROOMONE went out at creation already.
    EXPECT_TRUE(m_connection.Sent(QStringLiteral("ROOMONE")).isEmpty());
    ASSERT_EQ(GetTalks().size(), 1);
    const QString doc = GetTalks().first();
    EXPECT_EQ(Attr(doc, QStringLiteral("ROOMKEY")), QLatin1String(kRoom));
    // From the estimate of the oldest number the room's last one gave.
    EXPECT_EQ(Values(doc), QStringLiteral("7 0 50 DESC"));
    EXPECT_EQ(dlg->mHistoryLoading, 1);
    EXPECT_EQ(dlg->ChatView()->Painter().mLoadFrame, 0);
    // Shown again before the answer: nothing more.
    dlg->hide();
    dlg->show();
    EXPECT_EQ(GetTalks().size(), 1);
    EXPECT_TRUE(m_connection.Sent(QStringLiteral("ROOMONE")).isEmpty());
}

TEST_F(CHistoryTest, FirstShowSendsRoomOneWhenNotSentYet)
{
    CChatDlg *dlg = Open();
    dlg->mRoomOneSent = 0; // as if the window had not asked
    ForgetRequestsOut(AskedAnswer::RoomOne);
    m_connection.m_sent.clear();
    dlg->show();
    EXPECT_EQ(m_connection.Sent(QStringLiteral("ROOMONE")).size(), 1);
    EXPECT_EQ(dlg->mRoomOneSent, 1);
    EXPECT_EQ(GetTalks().size(), 1);
}

TEST_F(CHistoryTest, AnswerWritesThePageAndMakesTheWindowReady)
{
    CChatDlg *dlg = Open();
    dlg->show();
    Answer(QStringLiteral("DESC"),
           Row(41, kBase) + Row(42, kBase + 1000) + Row(43, kBase + 2000, QStringLiteral("me")));
    EXPECT_EQ(dlg->mReady, 1);
    EXPECT_EQ(dlg->mHistoryLoading, 0);
    EXPECT_TRUE(dlg->HistoryLock().IsSet());
    EXPECT_EQ(dlg->ChatView()->Model().GetPageCount(), 1);
    EXPECT_EQ(dlg->ChatView()->Model().GetItemCount(), 3);
    EXPECT_EQ(dlg->ChatView()->GetLastItem()->mKind, 1);
    EXPECT_EQ(dlg->ChatView()->GetLastItem()->mSendState, 1);
    EXPECT_EQ(dlg->ChatView()->Painter().mLoadFrame, COM_CONTROL::LOADFRAME_NONE);
}

// A page the window did not ask for (a server answering a request this
// window never sent) writes nothing, whatever its sort.
TEST_F(CHistoryTest, APageNobodyAskedForWritesNothing)
{
    CChatDlg *dlg = Open();
    dlg->show();
    Answer(QStringLiteral("DESC"), Row(41, kBase));
    ASSERT_EQ(Shown(dlg), QStringList({QStringLiteral("41")}));
    for (const QString &sort : {QStringLiteral("DESC"), QStringLiteral("ASC"), QString()}) {
        Answer(sort, Row(10, kBase - 5000) + Row(50, kBase + 5000));
        EXPECT_EQ(Shown(dlg), QStringList({QStringLiteral("41")})) << sort.toStdString();
    }
}

TEST_F(CHistoryTest, UnknownSenderRowsAreWritten)
{
    CChatDlg *dlg = Open();
    dlg->show();
    Answer(QStringLiteral("DESC"), Row(5, kBase, QStringLiteral("visitor9")));
    ASSERT_EQ(dlg->ChatView()->Model().GetItemCount(), 1);
    EXPECT_EQ(dlg->ChatView()->GetLastItem()->mUserKey, QLatin1String("visitor9"));
    EXPECT_EQ(dlg->ChatView()->GetLastItem()->mName, QLatin1String("visitor9"));
}

// The first page from the room's last number less 19; each older page 20
// lower, before the first item's time: a server that reads the number as
// the page's lowest one answers each with the 20 rows before the last.
TEST_F(CHistoryTest, OlderPagesCarryTheEstimateOfTheOldestNumber)
{
    CChatDlg *dlg = Open();
    dlg->SetMinNumber(ChatWindowMinNumber(60));
    dlg->show();
    ASSERT_EQ(GetTalks().size(), 1);
    EXPECT_EQ(Values(GetTalks().last()), QStringLiteral("41 0 50 DESC"));
    Answer(QStringLiteral("DESC"), Rows(41, 60, kBase));
    m_connection.m_sent.clear();
    EXPECT_EQ(dlg->OnChatViewTop(0), 1);
    ASSERT_EQ(GetTalks().size(), 1);
    EXPECT_EQ(Values(GetTalks().last()), QStringLiteral("21 %1 20 DESC").arg(kBase + 41));
    // While that page loads, the top asks for nothing.
    EXPECT_EQ(dlg->OnChatViewTop(0), 1);
    EXPECT_EQ(GetTalks().size(), 1);
    // The page lands above; the next goes on 20 lower, then at 0.
    Answer(QStringLiteral("DESC"), Rows(21, 40, kBase));
    EXPECT_EQ(dlg->ChatView()->Model().GetPageCount(), 2);
    EXPECT_EQ(dlg->ChatView()->Model().GetItem(0)->mNumber, ChatNumber(21));
    dlg->OnChatViewTop(0);
    EXPECT_EQ(Values(GetTalks().last()), QStringLiteral("1 %1 20 DESC").arg(kBase + 21));
    Answer(QStringLiteral("DESC"), Rows(1, 20, kBase));
    // Number 1 is the room's first message: the history ends there.
    EXPECT_EQ(dlg->mHistoryEnd, 1);
    EXPECT_EQ(dlg->ChatView()->Model().GetItem(0)->mKind, COM_CONTROL::CHATKIND_DATE_LINE);
    m_connection.m_sent.clear();
    dlg->OnChatViewTop(0);
    EXPECT_TRUE(GetTalks().isEmpty());
    EXPECT_EQ(Shown(dlg).mid(1), QStringList([] {
                  QStringList all;
                  for (int n = 1; n <= 60; ++n)
                      all.append(QString::number(n));
                  return all;
              }()));
}

// A server that pages by time alone ends an older page before every row of
// the oldest message's millisecond: the numbers show the rows left out, and
// they are asked for once; they land between the page and the message, in
// order, and the rows of it held come again without showing twice.
TEST_F(CHistoryTest, RowsAnOlderPageLeftOutOfAMillisecondAreAskedForOnce)
{
    CChatDlg *dlg = Open();
    dlg->show();
    Answer(QStringLiteral("DESC"), Row(44, kBase) + Row(45, kBase) + Row(46, kBase + 1000));
    m_connection.m_sent.clear();
    dlg->OnChatViewTop(0);
    // 41 to 43 share 44's millisecond: a page before that time skips them.
    Answer(QStringLiteral("DESC"), Row(39, kBase - 6000) + Row(40, kBase - 5000));
    ASSERT_TRUE(WaitForTalks(2));
    // After 40, from the start of its millisecond: by time alone 40 and
    // then 41 to 43 come, by number they are the page.
    EXPECT_EQ(Values(GetTalks().last()), QStringLiteral("41 %1 4 ASC").arg(kBase - 5001));
    Answer(QStringLiteral("ASC"), Row(41, kBase) + Row(42, kBase) + Row(43, kBase) + Row(44, kBase));
    EXPECT_EQ(Shown(dlg), QStringList({"39", "40", "41", "42", "43", "44", "45", "46"}));
    EXPECT_EQ(dlg->mHistoryLoading, 0);
    // Paging goes on before the first item, and nothing is asked twice.
    dlg->OnChatViewTop(0);
    EXPECT_EQ(Attr(GetTalks().last(), QStringLiteral("LASTTIME")), QString::number(kBase - 6000));
    EXPECT_EQ(GetTalks().size(), 3);
}

// An empty older page ends the history where the oldest row is number 1;
// above another number the rest of its millisecond is asked for once, and
// an empty answer to that ends it. The oldest item then gets its date line,
// and the top asks nothing more.
TEST_F(CHistoryTest, TheHistoryEndsWhereNothingOlderComes)
{
    CChatDlg *dlg = Open();
    dlg->show();
    Answer(QStringLiteral("DESC"), Row(41, kBase));
    m_connection.m_sent.clear();
    dlg->OnChatViewTop(1);
    EXPECT_TRUE(GetTalks().isEmpty());
    dlg->OnChatViewTop(0);
    Answer(QStringLiteral("DESC"), QStringLiteral("NO TALK DATA"));
    ASSERT_TRUE(WaitForTalks(2));
    EXPECT_EQ(Values(GetTalks().last()), QStringLiteral("21 %1 21 DESC").arg(kBase + 1));
    EXPECT_EQ(dlg->mHistoryEnd, 0);
    Answer(QStringLiteral("DESC"), QStringLiteral("NO TALK DATA"));
    EXPECT_EQ(dlg->mHistoryEnd, 1);
    EXPECT_EQ(dlg->ChatView()->Model().GetItem(0)->mKind, COM_CONTROL::CHATKIND_DATE_LINE);
    EXPECT_EQ(dlg->ChatView()->Model().GetItem(0)->mTime, kBase);
    m_connection.m_sent.clear();
    dlg->OnChatViewTop(0);
    EXPECT_TRUE(GetTalks().isEmpty());
}

// An older page sent newest first, with rows repeated, shows each row once
// in order, and the next page goes on before the oldest.
TEST_F(CHistoryTest, APageNewestFirstWithRowsRepeatedShowsEachRowOnceInOrder)
{
    CChatDlg *dlg = Open();
    dlg->SetMinNumber(ChatWindowMinNumber(60));
    dlg->show();
    Answer(QStringLiteral("DESC"), Rows(60, 41, kBase) + Rows(60, 41, kBase));
    dlg->OnChatViewTop(0);
    Answer(QStringLiteral("DESC"), Rows(40, 21, kBase) + Row(30, kBase + 30) + Row(50, kBase + 50));
    QStringList wanted;
    for (int n = 21; n <= 60; ++n)
        wanted.append(QString::number(n));
    EXPECT_EQ(Shown(dlg), wanted);
    m_connection.m_sent.clear();
    dlg->OnChatViewTop(0);
    EXPECT_EQ(Values(GetTalks().last()), QStringLiteral("1 %1 20 DESC").arg(kBase + 21));
}

// The catch-up: from the estimate, after the newest row held, the count the
// room list gave, ascending; a row that comes again shows once. A room list
// whose last number the window holds asks nothing.
TEST_F(CHistoryTest, TheCatchUpAsksAfterTheNewestRowAndOnlyWhenSomethingWasMissed)
{
    CChatDlg *dlg = Open();
    dlg->show();
    Answer(QStringLiteral("DESC"), Row(41, kBase) + Row(42, kBase + 1000));
    dlg->SetMinNumber(23);
    m_connection.m_sent.clear();
    dlg->RequestNewTalk(5, 42);
    EXPECT_TRUE(GetTalks().isEmpty()) << "nothing was missed";
    dlg->RequestNewTalk(6, 0);
    ASSERT_EQ(GetTalks().size(), 1);
    EXPECT_EQ(Values(GetTalks().first()), QStringLiteral("23 %1 6 ASC").arg(kBase + 1000));
    EXPECT_EQ(dlg->mHistoryLoading, 1);
    Answer(QStringLiteral("ASC"), Row(42, kBase + 1000) + Row(43, kBase + 2000));
    EXPECT_EQ(dlg->mHistoryLoading, 0);
    EXPECT_EQ(Shown(dlg), QStringList({"41", "42", "43"}));
    // A count at the int limit asks for a bounded page.
    dlg->RequestNewTalk(INT_MAX, 500);
    EXPECT_EQ(Attr(GetTalks().last(), QStringLiteral("COUNT")),
              QString::number(DLG_UI::CHistoryPager::kMostAnswerRows));
}

// A room list naming the open room again and again while its catch-up is out
// asks nothing more; the catch-up reads on to the room's last number, page
// after page, however short the server keeps them.
TEST_F(CHistoryTest, ARoomListFloodAsksOnceAndTheCatchUpReadsToTheLastNumber)
{
    CChatDlg *dlg = Open();
    dlg->show();
    Answer(QStringLiteral("DESC"), Row(41, kBase) + Row(42, kBase + 1000));
    m_connection.m_sent.clear();
    for (int i = 0; i < 20000; ++i)
        dlg->RequestNewTalk(6, 48);
    ASSERT_EQ(GetTalks().size(), 1);
    Answer(QStringLiteral("ASC"), Row(43, kBase + 2000) + Row(44, kBase + 3000));
    ASSERT_TRUE(WaitForTalks(2));
    EXPECT_EQ(Values(GetTalks().last()), QStringLiteral("45 %1 5 ASC").arg(kBase + 2999));
    Answer(QStringLiteral("ASC"),
           Row(45, kBase + 4000) + Row(46, kBase + 5000) + Row(47, kBase + 6000) + Row(48, kBase + 7000));
    EXPECT_EQ(Shown(dlg), QStringList({"41", "42", "43", "44", "45", "46", "47", "48"}));
    EXPECT_EQ(dlg->mHistoryLoading, 0);
}

// A message that came before a late first page, newer than its rows, is
// asked for after it; so is a row the connection missed before one that
// came live.
TEST_F(CHistoryTest, RowsMissingBeforeALiveMessageAreAskedFor)
{
    CChatDlg *dlg = Open();
    dlg->show();
    Live(dlg, 43, kBase + 2000); // before the first page: not written
    Answer(QStringLiteral("DESC"), Row(41, kBase) + Row(42, kBase + 1000));
    ASSERT_TRUE(WaitForTalks(2));
    EXPECT_EQ(Values(GetTalks().last()), QStringLiteral("43 %1 2 ASC").arg(kBase + 999));
    Answer(QStringLiteral("ASC"), Row(43, kBase + 2000));
    EXPECT_EQ(Shown(dlg), QStringList({"41", "42", "43"}));
    // 44 went with the connection; 45 comes live on the next one.
    Live(dlg, 45, kBase + 4000);
    ASSERT_TRUE(WaitForTalks(3));
    EXPECT_EQ(Values(GetTalks().last()), QStringLiteral("44 %1 2 ASC").arg(kBase + 1999));
    Answer(QStringLiteral("ASC"), Row(44, kBase + 3000));
    EXPECT_EQ(Shown(dlg), QStringList({"41", "42", "43", "44", "45"}));
}

TEST_F(CHistoryTest, CatchUpOnAnEmptyTranscriptSendsNothing)
{
    CChatDlg *dlg = Open();
    m_connection.m_sent.clear();
    dlg->RequestNewTalk(6, 0);
    EXPECT_TRUE(GetTalks().isEmpty());
    EXPECT_EQ(dlg->mHistoryLoading, 0);
    EXPECT_EQ(dlg->ChatView()->Painter().mLoadFrame, 0); // the picture still runs its second
}

// A request the server never answers holds paging for its wait only: then
// the top asks again, and the catch-up goes on; a late answer is still
// written.
TEST_F(CHistoryTest, ALostAnswerEndsTheLoadingState)
{
    EXPECT_EQ(DLG_UI::HISTORY_WAIT_MS, 15000u);
    CChatDlg *dlg = Open();
    dlg->show();
    ASSERT_EQ(dlg->mHistoryLoading, 1);
    // The wait runs out (its timer, called as the platform would).
    dlg->OnTimer(DLG_UI::TIMER_HISTORY_WAIT);
    EXPECT_EQ(dlg->mHistoryLoading, 0);
    EXPECT_EQ(dlg->ChatView()->Painter().mLoadFrame, COM_CONTROL::LOADFRAME_NONE);
    // Not ready yet: the next show asks again.
    m_connection.m_sent.clear();
    dlg->hide();
    dlg->show();
    EXPECT_EQ(GetTalks().size(), 1);
    // A late answer is still written.
    Answer(QStringLiteral("DESC"), Row(41, kBase));
    EXPECT_EQ(dlg->mReady, 1);
    EXPECT_EQ(dlg->ChatView()->Model().GetItemCount(), 1);
    // A catch-up whose answer never comes: after the wait it reads on.
    m_connection.m_sent.clear();
    dlg->RequestNewTalk(3, 44);
    ASSERT_EQ(GetTalks().size(), 1);
    dlg->OnTimer(DLG_UI::TIMER_HISTORY_WAIT);
    ASSERT_TRUE(WaitForTalks(2));
    Answer(QStringLiteral("ASC"), Row(42, kBase + 1000) + Row(43, kBase + 2000) + Row(44, kBase + 3000));
    EXPECT_EQ(Shown(dlg), QStringList({"41", "42", "43", "44"}));
}

TEST_F(CHistoryTest, StopLoadingAnswersThePageCount)
{
    CChatDlg *dlg = Open();
    dlg->show();
    EXPECT_EQ(dlg->StopLoading(), 0);
    Answer(QStringLiteral("DESC"), Row(41, kBase) + Row(42, kBase + 1) + Row(43, kBase + 2));
    EXPECT_EQ(dlg->StopLoading(), 1);
}

// The server's numbers went back (its log restored from a copy): the window
// drops the stored rows, keeps a file box and a failed own message, and asks
// for the newest page as a window that holds nothing does, once however often
// the room list says so; the server's rows then stand by number.
TEST_F(CHistoryTest, AReloadKeepsTheWindowsOwnItemsAndAsksForTheNewestPageOnce)
{
    CChatDlg *dlg = Open();
    dlg->show();
    Answer(QStringLiteral("DESC"), Row(41, kBase) + Row(42, kBase + 1000) + Row(43, kBase + 2000));
    m_connection.m_bConnected = FALSE;
    dlg->SendChatText(QStringLiteral("never sent"));
    m_connection.m_bConnected = TRUE;
    COM_CONTROL::CHATITEM *own = dlg->ChatView()->GetLastItem();
    dlg->ChatView()->Model().FailPending(own);
    m_connection.m_sent.clear();
    for (int i = 0; i < 20000; ++i)
        dlg->RequestNewTalk(1, 40);
    ASSERT_EQ(GetTalks().size(), 1);
    EXPECT_EQ(Values(GetTalks().first()), QStringLiteral("0 0 50 DESC"));
    EXPECT_EQ(Shown(dlg), QStringList({"W"}));
    Answer(QStringLiteral("DESC"), Row(39, kBase + 500) + Row(40, kBase + 1500));
    EXPECT_EQ(Shown(dlg), QStringList({"39", "40", "W"}));
    EXPECT_EQ(GetTalks().size(), 1);
}

// A line the window wrote itself (a file not sent) leaves memory with the
// rows around it, comes back between them when the user scrolls up to them,
// and stays through a reload, as the window's own items do.
TEST_F(CHistoryTest, TheWindowsOwnLinesComeBackWithTheirRowsAndStayThroughAReload)
{
    const QString notSent = QStringLiteral("File not sent: a.txt");
    const auto lineAt = [&](CChatDlg *dlg) {
        const COM_CONTROL::CChatViewModel &model = dlg->ChatView()->Model();
        for (int i = 0; i < model.GetItemCount(); ++i) {
            if (model.GetItem(i)->mText == notSent)
                return i;
        }
        return -1;
    };
    CChatDlg *dlg = Open();
    dlg->show();
    Answer(QStringLiteral("DESC"), Rows(1, 50, kBase));
    dlg->WriteLocalLine(notSent, kBase + 60);
    for (int n = 51; n <= 800; ++n)
        Live(dlg, n, kBase + 1000 + n);
    ASSERT_EQ(lineAt(dlg), -1) << "it left memory with the oldest rows";
    // Up, a page at a time, until it is back.
    for (int page = 0; page < 40 && lineAt(dlg) < 0; ++page) {
        const COM_CONTROL::CHATITEM *oldest = dlg->ChatView()->Model().FindText(ChatNumber(800));
        for (int i = 0; i < dlg->ChatView()->Model().GetItemCount(); ++i) {
            if (dlg->ChatView()->Model().GetItem(i)->mNumber.value_or(0) > 0) {
                oldest = dlg->ChatView()->Model().GetItem(i);
                break;
            }
        }
        ASSERT_NE(oldest, nullptr);
        const int from = *oldest->mNumber;
        ASSERT_GT(from, 1);
        dlg->OnChatViewTop(0);
        Answer(QStringLiteral("DESC"), QStringList([&] {
                                           QStringList rows;
                                           for (int n = std::max(1, from - 20); n < from; ++n)
                                               rows.append(Row(n, n <= 50 ? kBase + n : kBase + 1000 + n));
                                           return rows;
                                       }())
                                           .join(QString()));
    }
    const int at = lineAt(dlg);
    ASSERT_GE(at, 1);
    const COM_CONTROL::CChatViewModel &model = dlg->ChatView()->Model();
    EXPECT_EQ(model.GetItem(at - 1)->mNumber, ChatNumber(50));
    EXPECT_EQ(model.GetItem(at + 1)->mNumber, ChatNumber(51));
    // The server's numbers go back: its rows go, the line stays.
    dlg->RequestNewTalk(1, 10);
    EXPECT_GE(lineAt(dlg), 0);
}

// Rows that come late, with the catch-up after a lost connection, stand in
// the server's order among those that came live meanwhile; a member's line
// held already is not written again, and the own message still waiting
// stays last.
TEST_F(CHistoryTest, RowsThatComeLateStandInTheServersOrder)
{
    CChatDlg *dlg = Open();
    dlg->show();
    Answer(QStringLiteral("DESC"), RoomIn(kBase - 500) + Row(41, kBase) + Row(42, kBase + 1000));
    dlg->OnConnectionLost();
    m_connection.m_bConnected = FALSE;
    dlg->SendChatText(QStringLiteral("typed while away"));
    m_connection.m_bConnected = TRUE;
    Live(dlg, 45, kBase + 4000);
    // The message typed today stands under a date line of its own.
    EXPECT_EQ(Shown(dlg), QStringList({"S", "41", "42", "45", "D", "W"}));
    m_connection.m_sent.clear();
    dlg->RequestNewTalk(3, 45);
    // The room's last message is held: what is missing is the gap before it.
    ASSERT_TRUE(WaitForTalks(1));
    EXPECT_EQ(Values(GetTalks().last()), QStringLiteral("43 %1 3 ASC").arg(kBase + 999));
    Answer(QStringLiteral("ASC"), RoomIn(kBase - 500) + Row(42, kBase + 1000) + RoomIn(kBase + 1500)
                                      + Row(43, kBase + 2000) + Row(44, kBase + 3000) + Row(45, kBase + 4000));
    EXPECT_EQ(Shown(dlg), QStringList({"S", "41", "42", "S", "43", "44", "45", "D", "W"}));
}

} // namespace kcchat
