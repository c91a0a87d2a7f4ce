// History paging of the chat window: the first-show requests, older pages at
// the top, the catch-up request after a reconnection, and paging that stays
// usable after an ascending answer or a lost one.
#include "ChatDlgFixture.h"

#include "protocol/XmlWork.h"

namespace kcchat {

using DLG_UI::CChatDlg;

class CHistoryTest : public CChatDlgFixture
{
protected:
    QStringList GetTalks() const { return m_connection.Sent(QStringLiteral("GETTALK")); }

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
                shown.append(item->mNumber.isEmpty() ? QStringLiteral("W") : item->mNumber);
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
    // No message held: the newest page, whatever the estimate of the oldest number.
    EXPECT_EQ(Attr(doc, QStringLiteral("FROM_MESSAGE_NUMBER")), QLatin1String("0"));
    EXPECT_EQ(Attr(doc, QStringLiteral("LASTTIME")), QLatin1String("0"));
    EXPECT_EQ(Attr(doc, QStringLiteral("COUNT")), QLatin1String("50"));
    EXPECT_EQ(Attr(doc, QStringLiteral("SORT")), QLatin1String("DESC"));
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

TEST_F(CHistoryTest, TopAsksForTheOlderPage)
{
    CChatDlg *dlg = Open();
    dlg->show();
    Answer(QStringLiteral("DESC"), Row(41, kBase) + Row(42, kBase + 1000));
    dlg->SetMinNumber(23);
    m_connection.m_sent.clear();
    EXPECT_EQ(dlg->OnChatViewTop(0), 1);
    ASSERT_EQ(GetTalks().size(), 1);
    const QString doc = GetTalks().first();
    // Before the oldest message held, by its number.
    EXPECT_EQ(Attr(doc, QStringLiteral("FROM_MESSAGE_NUMBER")), QLatin1String("41"));
    EXPECT_EQ(Attr(doc, QStringLiteral("LASTTIME")), QString::number(kBase));
    EXPECT_EQ(Attr(doc, QStringLiteral("COUNT")), QLatin1String("20"));
    EXPECT_EQ(Attr(doc, QStringLiteral("SORT")), QLatin1String("DESC"));
    // While that page loads, the top asks for nothing.
    EXPECT_EQ(dlg->OnChatViewTop(0), 1);
    EXPECT_EQ(GetTalks().size(), 1);
    // The next page lands above, and the one after it goes on from its oldest row.
    Answer(QStringLiteral("DESC"), Row(39, kBase - 6000) + Row(40, kBase - 5000));
    EXPECT_EQ(dlg->ChatView()->Model().GetPageCount(), 2);
    EXPECT_EQ(dlg->ChatView()->Model().GetItem(0)->mNumber, QLatin1String("39"));
    EXPECT_EQ(GetTalks().size(), 1); // nothing left out between 40 and 41
    dlg->OnChatViewTop(0);
    EXPECT_EQ(Attr(GetTalks().last(), QStringLiteral("FROM_MESSAGE_NUMBER")), QLatin1String("39"));
}

// A server that pages by time alone ends an older page before every row of
// the oldest message's millisecond: the numbers show the rows left out, and
// the rest of that millisecond is asked for once, as the newest rows up to
// its end. They land between the page and the message, in order; the rows
// of it held come again and are not shown twice.
TEST_F(CHistoryTest, RowsAnOlderPageLeftOutOfAMillisecondAreAskedForOnce)
{
    CChatDlg *dlg = Open();
    dlg->show();
    Answer(QStringLiteral("DESC"), Row(44, kBase) + Row(45, kBase) + Row(46, kBase + 1000));
    m_connection.m_sent.clear();
    dlg->OnChatViewTop(0);
    // 41 to 43 share 44's millisecond: a page before that time skips them.
    Answer(QStringLiteral("DESC"), Row(39, kBase - 6000) + Row(40, kBase - 5000));
    ASSERT_EQ(GetTalks().size(), 2);
    const QString rest = GetTalks().last();
    EXPECT_EQ(Attr(rest, QStringLiteral("FROM_MESSAGE_NUMBER")), QLatin1String("44"));
    EXPECT_EQ(Attr(rest, QStringLiteral("LASTTIME")), QString::number(kBase + 1));
    EXPECT_EQ(Attr(rest, QStringLiteral("COUNT")), QLatin1String("22")); // the two held of it, and a page
    EXPECT_EQ(Attr(rest, QStringLiteral("SORT")), QLatin1String("DESC"));
    EXPECT_EQ(dlg->mHistoryLoading, 1);
    Answer(QStringLiteral("DESC"),
           Row(40, kBase - 5000) + Row(41, kBase) + Row(42, kBase) + Row(43, kBase) + Row(44, kBase) + Row(45, kBase));
    EXPECT_EQ(Shown(dlg), QStringList({"39", "40", "41", "42", "43", "44", "45", "46"}));
    EXPECT_EQ(dlg->mHistoryLoading, 0);
    // Paging goes on from the oldest row; no rest is asked twice for one message.
    dlg->OnChatViewTop(0);
    EXPECT_EQ(Attr(GetTalks().last(), QStringLiteral("FROM_MESSAGE_NUMBER")), QLatin1String("39"));
    EXPECT_EQ(Attr(GetTalks().last(), QStringLiteral("LASTTIME")), QString::number(kBase - 6000));
}

TEST_F(CHistoryTest, TopIgnoredForOtherSourcesAndAtTheEnd)
{
    CChatDlg *dlg = Open();
    dlg->show();
    Answer(QStringLiteral("DESC"), Row(41, kBase));
    m_connection.m_sent.clear();
    dlg->OnChatViewTop(1);
    EXPECT_TRUE(GetTalks().isEmpty());
    dlg->OnChatViewTop(0);
    Answer(QStringLiteral("DESC"), QStringLiteral("NO TALK DATA"));
    // Nothing older than 41 may still be the rest of its millisecond, from a
    // server that pages by time alone: that is asked for once, and the
    // history ends when it brings nothing.
    ASSERT_EQ(GetTalks().size(), 2);
    EXPECT_EQ(Attr(GetTalks().last(), QStringLiteral("LASTTIME")), QString::number(kBase + 1));
    EXPECT_EQ(dlg->mHistoryEnd, 0);
    Answer(QStringLiteral("DESC"), QStringLiteral("NO TALK DATA"));
    EXPECT_EQ(dlg->mHistoryEnd, 1);
    // The oldest item gets its separator once the end is known.
    EXPECT_EQ(dlg->ChatView()->Model().GetItem(0)->mKind, COM_CONTROL::CHATKIND_DATE_LINE);
    EXPECT_EQ(dlg->ChatView()->Model().GetItem(0)->mTime, kBase);
    m_connection.m_sent.clear();
    dlg->OnChatViewTop(0);
    EXPECT_TRUE(GetTalks().isEmpty());
}

// The catch-up asks from a millisecond before the last row, so that a row
// the server stored in that same millisecond is not missed; the last row
// comes again, one more in the count, and is not shown twice.
TEST_F(CHistoryTest, CatchUpAsksFromTheLastRowsMillisecondAndLeavesPagingUsable)
{
    CChatDlg *dlg = Open();
    dlg->show();
    Answer(QStringLiteral("DESC"), Row(41, kBase) + Row(42, kBase + 1000));
    m_connection.m_sent.clear();
    dlg->RequestNewTalk(6, 0);
    ASSERT_EQ(GetTalks().size(), 1);
    const QString doc = GetTalks().first();
    EXPECT_EQ(Attr(doc, QStringLiteral("LASTTIME")), QString::number(kBase + 1000 - 1));
    EXPECT_EQ(Attr(doc, QStringLiteral("COUNT")), QLatin1String("7"));
    EXPECT_EQ(Attr(doc, QStringLiteral("SORT")), QLatin1String("ASC"));
    EXPECT_EQ(dlg->mHistoryLoading, 1);
    const int count = dlg->ChatView()->Model().GetItemCount();
    Answer(QStringLiteral("ASC"), Row(42, kBase + 1000) + Row(43, kBase + 1000));
    EXPECT_EQ(dlg->mHistoryLoading, 0);
    EXPECT_EQ(dlg->ChatView()->Model().GetItemCount(), count + 1);
    EXPECT_EQ(dlg->ChatView()->GetLastItem()->mNumber, QLatin1String("43"));
    m_connection.m_sent.clear();
    dlg->OnChatViewTop(0);
    ASSERT_EQ(GetTalks().size(), 1);
    EXPECT_EQ(Attr(GetTalks().first(), QStringLiteral("SORT")), QLatin1String("DESC"));
}

// Messages stored while the connection was down lie before those that come
// live on the next one: the catch-up (and the time the room list is asked
// from) starts at the newest row held when the connection went, also when
// the first catch-up's answer went with a second lost connection. Only an
// ascending answer ends that.
TEST_F(CHistoryTest, CatchUpAfterALostConnectionStartsBeforeWhatCameLive)
{
    CChatDlg *dlg = Open();
    dlg->show();
    Answer(QStringLiteral("DESC"), Row(41, kBase) + Row(42, kBase + 1000));
    const auto live = [dlg, this](int number, qint64 time) {
        CHATMESSAGE msg;
        msg.mText = QStringLiteral("live %1").arg(number);
        msg.mNumber = number;
        msg.mTime = time;
        dlg->WriteMessage(m_other, &msg, -1, CHATALERT{});
    };
    const auto lastTimeAsked = [this] { return Attr(GetTalks().last(), QStringLiteral("LASTTIME")); };
    dlg->OnConnectionLost();
    // 43 was stored while away; 44 comes live on the new connection.
    live(44, kBase + 3000);
    EXPECT_EQ(dlg->GetLastMessageTime(), QString::number(kBase + 1000));
    m_connection.m_sent.clear();
    dlg->RequestNewTalk(2, 0);
    ASSERT_EQ(GetTalks().size(), 1);
    EXPECT_EQ(lastTimeAsked(), QString::number(kBase + 1000 - 1));
    EXPECT_EQ(Attr(GetTalks().last(), QStringLiteral("COUNT")), QLatin1String("4")); // 42 and 44 come again
    // That answer goes with the connection; 45 comes live on the next one.
    dlg->OnConnectionLost();
    live(45, kBase + 4000);
    m_connection.m_sent.clear();
    dlg->RequestHistory(QString());
    dlg->RequestNewTalk(3, 0);
    ASSERT_EQ(GetTalks().size(), 2);
    EXPECT_EQ(lastTimeAsked(), QString::number(kBase + 1000 - 1));
    // The older page's answer comes first and is no catch-up; the ascending one is.
    Answer(QStringLiteral("DESC"), Row(40, kBase - 1000));
    EXPECT_EQ(dlg->GetLastMessageTime(), QString::number(kBase + 1000));
    Answer(QStringLiteral("ASC"),
           Row(42, kBase + 1000) + Row(43, kBase + 2000) + Row(44, kBase + 3000) + Row(45, kBase + 4000));
    EXPECT_NE(dlg->GetLastMessageTime(), QString::number(kBase + 1000));
    // The missed row shows, and every row once.
    const COM_CONTROL::CChatViewModel &model = dlg->ChatView()->Model();
    QStringList numbers;
    for (int index = 0; index < model.GetItemCount(); ++index) {
        if (!model.GetItem(index)->mNumber.isEmpty())
            numbers.append(model.GetItem(index)->mNumber);
    }
    numbers.sort();
    EXPECT_EQ(numbers, QStringList({"40", "41", "42", "43", "44", "45"}));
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
}

TEST_F(CHistoryTest, StopLoadingAnswersThePageCount)
{
    CChatDlg *dlg = Open();
    dlg->show();
    EXPECT_EQ(dlg->StopLoading(), 0);
    // That took the answer to the page asked for; not ready, the next show asks again.
    dlg->hide();
    dlg->show();
    Answer(QStringLiteral("DESC"), Row(41, kBase) + Row(42, kBase + 1) + Row(43, kBase + 2));
    EXPECT_EQ(dlg->StopLoading(), 1);
}

// More rows of one millisecond than a page holds: each page starts after
// the newest number the last one brought, not only after its time, which
// they all share.
TEST_F(CHistoryTest, CatchUpPagesGoOnByNumberWithinOneMillisecond)
{
    CChatDlg *dlg = Open();
    dlg->show();
    Answer(QStringLiteral("DESC"), Row(41, kBase) + Row(42, kBase + 1000));
    dlg->SetMinNumber(23);
    m_connection.m_sent.clear();
    dlg->RequestNewTalk(6, 48);
    ASSERT_EQ(GetTalks().size(), 1);
    EXPECT_EQ(Attr(GetTalks().last(), QStringLiteral("FROM_MESSAGE_NUMBER")), QLatin1String("42"));
    EXPECT_EQ(Attr(GetTalks().last(), QStringLiteral("LASTTIME")), QString::number(kBase + 1000 - 1));
    Answer(QStringLiteral("ASC"), Row(42, kBase + 1000) + Row(43, kBase + 1000) + Row(44, kBase + 1000));
    ASSERT_EQ(GetTalks().size(), 2);
    EXPECT_EQ(Attr(GetTalks().last(), QStringLiteral("FROM_MESSAGE_NUMBER")), QLatin1String("44"));
    EXPECT_EQ(Attr(GetTalks().last(), QStringLiteral("LASTTIME")), QString::number(kBase + 1000 - 1));
    Answer(QStringLiteral("ASC"), Row(45, kBase + 1000) + Row(46, kBase + 1000) + Row(47, kBase + 1000));
    ASSERT_EQ(GetTalks().size(), 3);
    EXPECT_EQ(Attr(GetTalks().last(), QStringLiteral("FROM_MESSAGE_NUMBER")), QLatin1String("47"));
    Answer(QStringLiteral("ASC"), Row(48, kBase + 1000));
    EXPECT_EQ(GetTalks().size(), 3); // the room's last number is reached
    EXPECT_EQ(Shown(dlg), QStringList({"41", "42", "43", "44", "45", "46", "47", "48"}));
}

// A server that pages by time alone answers every catch-up page from the
// first row of the newest millisecond reached, however many of it are held:
// the page brings nothing new. The catch-up then asks once for that
// millisecond's last rows (the newest up to its end) and for the rows after
// it, and ends; a row between a page from either end stays out.
TEST_F(CHistoryTest, ACatchUpStalledInOneMillisecondAsksItsLastRowsAndWhatFollowsOnce)
{
    CChatDlg *dlg = Open();
    dlg->show();
    Answer(QStringLiteral("DESC"), Row(41, kBase) + Row(42, kBase + 1000));
    m_connection.m_sent.clear();
    dlg->RequestNewTalk(6, 48);
    const QString head = Row(42, kBase + 1000) + Row(43, kBase + 1000) + Row(44, kBase + 1000);
    Answer(QStringLiteral("ASC"), head);
    ASSERT_EQ(GetTalks().size(), 2);
    Answer(QStringLiteral("ASC"), head); // FROM_MESSAGE_NUMBER 44 not read
    ASSERT_EQ(GetTalks().size(), 3);
    const QString tail = GetTalks().last();
    EXPECT_EQ(Attr(tail, QStringLiteral("SORT")), QLatin1String("DESC"));
    EXPECT_EQ(Attr(tail, QStringLiteral("LASTTIME")), QString::number(kBase + 1000 + 1));
    EXPECT_EQ(Attr(tail, QStringLiteral("FROM_MESSAGE_NUMBER")), QLatin1String("0"));
    EXPECT_EQ(Attr(tail, QStringLiteral("COUNT")), QLatin1String("103")); // three held of it, and a page
    Answer(QStringLiteral("DESC"), Row(46, kBase + 1000) + Row(47, kBase + 1000));
    ASSERT_EQ(GetTalks().size(), 4);
    const QString after = GetTalks().last();
    EXPECT_EQ(Attr(after, QStringLiteral("SORT")), QLatin1String("ASC"));
    EXPECT_EQ(Attr(after, QStringLiteral("LASTTIME")), QString::number(kBase + 1000));
    Answer(QStringLiteral("ASC"), Row(48, kBase + 2000));
    EXPECT_EQ(GetTalks().size(), 4); // the room's last number is reached
    EXPECT_FALSE(dlg->mCatchUpRunning);
    EXPECT_EQ(Shown(dlg), QStringList({"41", "42", "43", "44", "46", "47", "48"}));

    // Stalled again in one millisecond, with nothing after it: the catch-up ends.
    dlg->RequestNewTalk(3, 51);
    const QString same = Row(48, kBase + 2000) + Row(49, kBase + 3000);
    Answer(QStringLiteral("ASC"), same);
    Answer(QStringLiteral("ASC"), Row(49, kBase + 3000));
    Answer(QStringLiteral("DESC"), Row(49, kBase + 3000));
    Answer(QStringLiteral("ASC"), QStringLiteral("NO TALK DATA"));
    EXPECT_FALSE(dlg->mCatchUpRunning);
    EXPECT_EQ(GetTalks().size(), 8);
}

// An answer that does not say its sort answers the oldest request out: the
// catch-up's rows go after what the window holds, the catch-up ends, and the
// next one asks again.
TEST_F(CHistoryTest, AnAnswerWithoutItsSortIsToldByTheRequestItAnswers)
{
    CChatDlg *dlg = Open();
    dlg->show();
    Answer(QString(), Row(41, kBase) + Row(42, kBase + 1000));
    EXPECT_EQ(dlg->ChatView()->Model().GetPageCount(), 1); // the first page, a descending one
    m_connection.m_sent.clear();
    dlg->RequestNewTalk(2, 0);
    ASSERT_EQ(GetTalks().size(), 1);
    Answer(QString(), Row(43, kBase + 2000));
    EXPECT_EQ(dlg->ChatView()->Model().GetPageCount(), 1);
    EXPECT_EQ(Shown(dlg), QStringList({"41", "42", "43"}));
    EXPECT_EQ(dlg->mHistoryLoading, 0);
    dlg->RequestNewTalk(2, 0);
    ASSERT_EQ(GetTalks().size(), 2);
    Answer(QString(), QStringLiteral("NO TALK DATA"));
    EXPECT_EQ(dlg->mHistoryEnd, 0); // an empty catch-up page is no end of the older history
    EXPECT_EQ(Shown(dlg), QStringList({"41", "42", "43"}));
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
    CHATMESSAGE live;
    live.mText = QStringLiteral("live");
    live.mNumber = 45;
    live.mTime = kBase + 4000;
    dlg->WriteMessage(m_other, &live, -1, CHATALERT{});
    // The message typed today stands under a date line of its own.
    EXPECT_EQ(Shown(dlg), QStringList({"S", "41", "42", "45", "D", "W"}));
    m_connection.m_sent.clear();
    dlg->RequestNewTalk(3, 45);
    ASSERT_EQ(GetTalks().size(), 1);
    Answer(QStringLiteral("ASC"), RoomIn(kBase - 500) + Row(42, kBase + 1000) + RoomIn(kBase + 1500)
                                      + Row(43, kBase + 2000) + Row(44, kBase + 3000) + Row(45, kBase + 4000));
    EXPECT_EQ(Shown(dlg), QStringList({"S", "41", "42", "S", "43", "44", "45", "D", "W"}));
}

} // namespace kcchat
