// Writing into the chat window: live and history messages with date
// separators, the not-ready path, sound, own messages waiting for their echo,
// system lines, FindItem and GetLastMessageTime.
#include "ChatDlgFixture.h"

#include "chat/ChatTalkPage.h"
#include "chat/ChatTimeText.h"
#include "core/RoomRegistry.h"
#include "core/TurnBatch.h"

#include "platform/KnownFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>

namespace kcchat {

using COM_CONTROL::CHATITEM;
using DLG_UI::CChatDlg;

namespace {

const QString kSeparator = QStringLiteral("날짜표시 되었습니다.");

qint64 LocalMs(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

// Kind and text of every transcript item, "6" standing for a separator.
QStringList Items(CChatDlg *dlg)
{
    QStringList out;
    const auto &model = dlg->ChatView()->Model();
    for (int i = 0; i < model.GetItemCount(); ++i) {
        const CHATITEM *item = model.GetItem(i);
        out.append(item->mKind == 6 ? QStringLiteral("6") : QString::number(item->mKind) + u':' + item->mText);
    }
    return out;
}

} // namespace

class CWriteTest : public CChatDlgFixture
{
protected:
    CChatDlg *OpenReady()
    {
        CChatDlg *dlg = Open();
        dlg->AddMember(QStringLiteral("u1"), QStringLiteral("Una"), QString());
        dlg->mReady = 1;
        m_connection.m_sent.clear();
        return dlg;
    }
    void Write(CChatDlg *dlg, TreeCtrlItem *sender, const QString &text, int number, qint64 time, int position = -1,
               const CHATALERT &alert = {})
    {
        CHATMESSAGE msg = Message(text, number, time);
        dlg->WriteMessage(sender, &msg, position, alert);
    }
};

TEST(ChatTimeText, FormatsInTheCLocale)
{
    struct Case
    {
        int hour, minute;
        const char *item, *list;
    };
    const Case cases[] = {
        {15, 4, "PM 03:04", "03-05 15:04"},
        {0, 30, "AM 12:30", "03-05 00:30"},
        {12, 0, "PM 12:00", "03-05 12:00"},
        {9, 59, "AM 09:59", "03-05 09:59"},
    };
    for (const Case &c : cases) {
        const qint64 ms = LocalMs(2026, 3, 5, c.hour, c.minute) + 999;
        EXPECT_EQ(ChatItemTimeText(ms), QLatin1String(c.item));
        EXPECT_EQ(ChatListTimeText(ms), QLatin1String(c.list));
        EXPECT_EQ(ChatDayText(ms), QLatin1String("03-05"));
    }
}

TEST_F(CWriteTest, LiveMessagesGetDateSeparatorsByDay)
{
    CChatDlg *dlg = OpenReady();
    Write(dlg, m_other, QStringLiteral("first"), 1, LocalMs(2026, 3, 5, 9, 0));
    Write(dlg, m_other, QStringLiteral("same day"), 2, LocalMs(2026, 3, 5, 18, 0));
    Write(dlg, m_me, QStringLiteral("next day"), 3, LocalMs(2026, 3, 6, 8, 0));
    // Same month and day of another year: no separator.
    Write(dlg, m_other, QStringLiteral("a year on"), 4, LocalMs(2027, 3, 6, 8, 0));
    EXPECT_EQ(Items(dlg), QStringList({"6", "0:first", "0:same day", "6", "1:next day", "0:a year on"}));
    const CHATITEM *separator = dlg->ChatView()->Model().GetItem(3);
    EXPECT_EQ(separator->mText, kSeparator);
    EXPECT_EQ(separator->mText.size(), 11);
    EXPECT_EQ(separator->mTime, LocalMs(2026, 3, 6, 8, 0));
    EXPECT_EQ(dlg->mMaxNumber, 4);
}

// Messages handled in one go (the receive drain's batch) are all in the
// transcript at once, and the scroll bar, whose every range change lays the
// area out again, follows them once at the batch's end, at the last one.
TEST_F(CWriteTest, ABurstInOneBatchMovesTheScrollBarOnceAtItsEnd)
{
    constexpr int kBurst = 40;
    CChatDlg *dlg = OpenReady();
    COM_CONTROL::CQChatView *view = dlg->ChatView();
    QScrollBar *bar = view->verticalScrollBar();
    const qint64 time = LocalMs(2026, 3, 5, 9, 0);
    Write(dlg, m_other, QStringLiteral("before"), 1, time);
    QSignalSpy ranges(bar, &QAbstractSlider::rangeChanged);
    {
        const CTurnBatch batch;
        for (int i = 0; i < kBurst; ++i)
            Write(dlg, m_other, QStringLiteral("burst %1").arg(i), i + 2, time + i);
        EXPECT_EQ(ranges.count(), 0);
        EXPECT_EQ(view->Model().GetItemCount(), kBurst + 2); // the separator, "before" and the burst
    }
    EXPECT_EQ(ranges.count(), 1);
    const COM_CONTROL::CScrollInfo &info = view->Model().GetScrollInfo();
    EXPECT_EQ(info.nPos, view->Model().GetTotalHeight()); // at the last message
    EXPECT_EQ(bar->maximum(), info.MaxPos());
    EXPECT_EQ(bar->value(), info.nPos);
    const QStringList items = Items(dlg);
    for (int i = 0; i < kBurst; ++i)
        EXPECT_EQ(items.value(i + 2), QStringLiteral("0:burst %1").arg(i));

    // A message outside any batch moves the bar at once, as before.
    Write(dlg, m_other, QStringLiteral("after"), kBurst + 2, time + kBurst);
    EXPECT_EQ(ranges.count(), 2);
    EXPECT_EQ(bar->value(), view->Model().GetScrollInfo().nPos);
}

TEST_F(CWriteTest, ItemFieldsComeFromTheMessage)
{
    CChatDlg *dlg = OpenReady();
    CHATMESSAGE msg = Message(QStringLiteral("hi"), 7, LocalMs(2026, 3, 5, 15, 4));
    msg.mFontFace = QStringLiteral("Tahoma");
    msg.mFontSize = 30;
    msg.mColor[0] = 255;
    msg.mColor[2] = 128;
    msg.mRead = 1;
    msg.mUnreadKeys = {QStringLiteral("u1"), QStringLiteral("ghost")};
    dlg->WriteMessage(m_other, &msg, -1, CHATALERT{});
    const CHATITEM *item = dlg->ChatView()->GetLastItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->mKind, 0);
    EXPECT_EQ(item->mName, QLatin1String("Una"));
    EXPECT_EQ(item->mUserKey, QLatin1String("u1"));
    EXPECT_EQ(item->mNumber, ChatNumber(7));
    EXPECT_EQ(item->mTimeText, QLatin1String("PM 03:04"));
    EXPECT_EQ(item->mFontFace, QLatin1String("Tahoma"));
    EXPECT_EQ(item->mFontSize, 28);
    EXPECT_EQ(item->mColor[0], 255);
    EXPECT_EQ(item->mColor[1], 0);
    EXPECT_EQ(item->mColor[2], 128);
    EXPECT_EQ(item->mReadByMe, 1);
    TreeCtrlItem *node = nullptr;
    EXPECT_TRUE(item->mUnreadMap.Lookup(QStringLiteral("u1"), node));
    EXPECT_EQ(node, m_other);
    EXPECT_TRUE(item->mUnreadMap.Lookup(QStringLiteral("ghost"), node));
    EXPECT_EQ(node, nullptr);
}

TEST_F(CWriteTest, PhotoPathsComeOnlyFromPlainKeys)
{
    // Every key below names an existing file once joined raw into the photo
    // path; only the plain one's cache file exists, the others get the
    // generic picture.
    const QString docs = platform::GetDocumentsFolder();
    const QString photos = docs + QStringLiteral("/Messenger/one/");
    ASSERT_TRUE(QDir().mkpath(photos + QStringLiteral("sub")));
    const auto touch = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("jpg") == 3;
    };
    g_MainData.m_strDomain.clear();
    ASSERT_TRUE(touch(docs + QStringLiteral("/secret")));
    ASSERT_TRUE(touch(photos + QStringLiteral("sub/u1")));
    const struct
    {
        QString key;
        bool used;
    } cases[] = {
        {QStringLiteral("u1"), true},      {QStringLiteral("../../secret"), false},
        {QStringLiteral("sub/u1"), false}, {QStringLiteral("..\\..\\secret"), false},
        {QStringLiteral(".."), false},     {QStringLiteral("u1\n"), false},
    };
    CChatDlg *dlg = OpenReady();
    // After the members' photos were loaded: a user without PHOTOTIME has
    // no cache file to keep.
    ASSERT_TRUE(touch(g_MainData.GetUserPhotoCachePath(QStringLiteral("u1"))));
    int number = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        m_other->m_UserInfo.m_strKey = c.key;
        Write(dlg, m_other, QStringLiteral("hi"), number++, LocalMs(2026, 3, 5, 15, 4));
        const CHATITEM *item = dlg->ChatView()->GetLastItem();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->mPhotoPath.isEmpty(), !c.used) << item->mPhotoPath.toStdString();
    }
    m_other->m_UserInfo.m_strKey = QStringLiteral("u1");
}

TEST_F(CWriteTest, LinesTakeTheSendersPhotoWhenItArrives)
{
    CChatDlg *dlg = OpenReady();
    m_other->m_UserInfo.m_strKey = QStringLiteral("u1");
    const QString cache = g_MainData.GetUserPhotoCachePath(QStringLiteral("u1"));
    QFile::remove(cache);
    Write(dlg, m_other, QStringLiteral("before"), 1, LocalMs(2026, 3, 5, 15, 4));
    ASSERT_TRUE(dlg->ChatView()->GetLastItem()->mPhotoPath.isEmpty());
    QImage photo(10, 10, QImage::Format_RGB32);
    photo.fill(Qt::green);
    ASSERT_TRUE(photo.save(cache, "JPG"));
    dlg->OnUserPhotoChanged(QStringLiteral("u1")); // as the photo fetch tells its listeners
    EXPECT_EQ(dlg->ChatView()->GetLastItem()->mPhotoPath, cache);
}

TEST_F(CWriteTest, HistoryPagesGetSeparators)
{
    CChatDlg *dlg = OpenReady();
    // Page 0: the newest page; its first row (number 1) gets a separator.
    int page = dlg->StopLoading();
    EXPECT_EQ(page, 0);
    Write(dlg, m_other, QStringLiteral("one"), 1, LocalMs(2026, 3, 5, 9, 0), page);
    Write(dlg, m_other, QStringLiteral("two"), 2, LocalMs(2026, 3, 6, 9, 0), page);
    dlg->EndHistoryLoad(page);
    EXPECT_EQ(Items(dlg), QStringList({"6", "0:one", "6", "0:two"}));
    page = dlg->StopLoading();
    EXPECT_EQ(page, 1);
}

TEST_F(CWriteTest, NotReadyWritesOnlyTheTalkLine)
{
    CChatDlg *dlg = Open();
    CListTalkBoxItem *room = dlg->GetRoomItem();
    ASSERT_NE(room, nullptr);
    ForgetRequestsOut(AskedAnswer::RoomOne); // the opening's request went with a lost connection
    m_connection.m_sent.clear();
    const qint64 time = LocalMs(2026, 3, 5, 15, 4);
    Write(dlg, m_other, QStringLiteral("early"), 45, time);
    EXPECT_EQ(dlg->ChatView()->Model().GetItemCount(), 0);
    EXPECT_EQ(room->m_strMsg, QLatin1String("early"));
    EXPECT_EQ(ChatNumberText(room->m_nLastMsgNo), QLatin1String("45"));
    EXPECT_EQ(room->m_strTime, QLatin1String("03-05 15:04"));
    EXPECT_EQ(room->m_nLastTime, time);
    EXPECT_EQ(room->m_RoomInfo.m_nLastTime, time);
    EXPECT_EQ(room->m_bRead, 0);
    EXPECT_EQ(dlg->mMaxNumber, 45);
    EXPECT_EQ(dlg->mMinNumber, 26);
    // An empty member strip asks for the members.
    EXPECT_EQ(m_connection.Sent(QStringLiteral("ROOMONE")).size(), 1);
    Write(dlg, m_other, QStringLiteral("low"), 20, time);
    EXPECT_EQ(dlg->mMinNumber, 0);
    EXPECT_EQ(m_connection.Sent(QStringLiteral("ROOMONE")).size(), 1); // its answer is on its way
}

// A window without its first page flashes for a message only when told to:
// an own message from another device leaves it still, someone else's starts
// the run.
TEST_F(CWriteTest, NotReadyFlashesOnlyWhenTold)
{
    CChatDlg *dlg = Open();
    ASSERT_EQ(dlg->mReady, 0);
    dlg->StopFlash();
    ASSERT_EQ(dlg->mFlashStopped, 1);
    const qint64 time = LocalMs(2026, 3, 5, 15, 4);
    Write(dlg, m_me, QStringLiteral("typed elsewhere"), 45, time, -1, CHATALERT{});
    EXPECT_EQ(dlg->mFlashStopped, 1);
    EXPECT_EQ(dlg->GetRoomItem()->m_strMsg, QLatin1String("typed elsewhere")); // still on the talk line
    Write(dlg, m_other, QStringLiteral("theirs"), 46, time, -1, CHATALERT{.flash = true});
    EXPECT_EQ(dlg->mFlashStopped, 0);
}

TEST_F(CWriteTest, NotReadyMovesTheRoomToTheTopUnlessArrivalOrder)
{
    for (const BYTE arrival : {BYTE(0), BYTE(1)}) {
        g_MainData.m_Setting.m_bFirstTalkListSort = arrival;
        CListTalkBoxItem *other = CRoomRegistry::Instance().Create(QStringLiteral("other%1").arg(arrival));
        m_talk.AddItem(other);
        m_talk.m_items.move(m_talk.m_items.indexOf(other), 0);
        CChatDlg *dlg = Open();
        CListTalkBoxItem *room = dlg->GetRoomItem();
        Write(dlg, m_other, QStringLiteral("x"), 3, LocalMs(2026, 3, 5, 9, 0));
        EXPECT_EQ(m_talk.m_items.first() == room, arrival == 0) << int(arrival);
        EXPECT_EQ(room->m_pChatDlg, dlg);
        g_MainData.DeleteAllChatDlgs();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(CWriteTest, SoundOnlyForOthersAwayFromPageZero)
{
    struct Case
    {
        bool own;
        int position;
        BYTE sound;
        bool plays;
    };
    const Case cases[] = {
        {false, -1, 1, true}, {false, 1, 1, true},   {false, 0, 1, false},
        {true, -1, 1, false}, {false, -1, 0, false}, {false, 2, 0, false},
    };
    g_MainData.m_Setting.m_strAlarmSound2 = QStringLiteral("/sounds/message.wav");
    CChatDlg *dlg = OpenReady();
    int number = 1;
    for (const Case &c : cases) {
        g_MainData.m_Setting.m_bSound = c.sound;
        m_sound.m_played.clear();
        // A page that does not exist yet refuses the item; the sound has gone before.
        Write(dlg, c.own ? m_me : m_other, QStringLiteral("m"), number++, LocalMs(2026, 3, 5, 9, 0), c.position,
              TalkRowAlert(c.own, c.position));
        EXPECT_EQ(m_sound.m_played, c.plays ? QStringList({"/sounds/message.wav"}) : QStringList())
            << c.own << " " << c.position << " " << int(c.sound);
    }
    // No sender: no sound, nothing written once ready.
    m_sound.m_played.clear();
    g_MainData.m_Setting.m_bSound = 1;
    const int before = dlg->ChatView()->Model().GetItemCount();
    Write(dlg, nullptr, QStringLiteral("nobody"), 50, LocalMs(2026, 3, 5, 9, 0));
    EXPECT_TRUE(m_sound.m_played.isEmpty());
    EXPECT_EQ(dlg->ChatView()->Model().GetItemCount(), before);
}

TEST_F(CWriteTest, OwnMessagesWaitAndEchoesEndTheWait)
{
    CChatDlg *dlg = OpenReady();
    CHATMESSAGE sent = Message(QStringLiteral("ping"), 0, LocalMs(2026, 3, 5, 9, 0));
    sent.mClientKey = 3;
    sent.mClientKeyText = QStringLiteral("WINDOW_3");
    dlg->WriteMessage(m_me, &sent, -1, CHATALERT{});
    CHATITEM *waiting = dlg->ChatView()->GetLastItem();
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->mKind, 1);
    EXPECT_EQ(waiting->mClientKey, 3);
    EXPECT_TRUE(dlg->ChatView()->IsPendingMessage(QString(), QStringLiteral("ping")));

    // The server's copy without client key (a catch-up row): it confirms the
    // waiting item, taking its number, instead of showing the text twice.
    const int count = dlg->ChatView()->Model().GetItemCount();
    CHATMESSAGE echo = Message(QStringLiteral("ping"), 9, LocalMs(2026, 3, 5, 9, 1));
    dlg->WriteMessage(m_me, &echo, -1, CHATALERT{});
    EXPECT_EQ(dlg->ChatView()->Model().GetItemCount(), count);
    EXPECT_EQ(waiting->mSendState, 1);
    EXPECT_EQ(waiting->mNumber, ChatNumber(9));
    // The same row again (a second catch-up) is not added.
    dlg->WriteMessage(m_me, &echo, -1, CHATALERT{});
    EXPECT_EQ(dlg->ChatView()->Model().GetItemCount(), count);
    EXPECT_FALSE(dlg->ChatView()->IsPendingMessage(QString(), QStringLiteral("ping")));
    EXPECT_TRUE(dlg->ChatView()->Model().GetSendLine().isEmpty());
}

TEST_F(CWriteTest, SystemLinesAndLookups)
{
    CChatDlg *dlg = OpenReady();
    EXPECT_EQ(dlg->GetLastMessageTime(), QString());
    const qint64 time = LocalMs(2026, 3, 5, 9, 0);
    dlg->WriteSystemMessage(QStringLiteral("Una joined"), time, -1);
    Write(dlg, m_other, QStringLiteral("hello"), 12, time + 5);
    // Without a reference item and without a first number: no separator.
    EXPECT_EQ(Items(dlg), QStringList({"2:Una joined", "0:hello"}));
    EXPECT_EQ(dlg->ChatView()->Model().GetItem(0)->mTimeText, QString::number(time));
    EXPECT_EQ(dlg->GetLastMessageTime(), QString::number(time + 5));
    ASSERT_NE(dlg->FindItem(QStringLiteral("12")), nullptr);
    EXPECT_EQ(dlg->FindItem(QStringLiteral("12"))->mText, QLatin1String("hello"));
    EXPECT_EQ(dlg->FindItem(QStringLiteral("99")), nullptr);
    EXPECT_EQ(dlg->FindItem(QStringLiteral("99")), nullptr); // the lookup adds nothing
}

TEST_F(CWriteTest, ItemsBeforeTheTranscriptWaitForIt)
{
    auto *dlg = new CChatDlg;
    dlg->mRoomKey = QStringLiteral("late");
    dlg->mReady = 1;
    CRoomRegistry::Instance().Create(dlg->mRoomKey);
    dlg->BindRoom();
    Write(dlg, m_other, QStringLiteral("queued"), 4, LocalMs(2026, 3, 5, 9, 0));
    ASSERT_EQ(dlg->PendingItems().size(), 1);
    dlg->OnInitDialog();
    EXPECT_TRUE(dlg->PendingItems().empty());
    ASSERT_EQ(dlg->ChatView()->Model().GetItemCount(), 1);
    EXPECT_EQ(dlg->ChatView()->GetLastItem()->mText, QLatin1String("queued"));
    delete dlg;
}

} // namespace kcchat
