// The owner window's notices against the peer: log-on and log-off notices
// from LOGONOFF, item notices from ALARM DOC documents of every kind, the
// unread counts, the unread reminder and its repetition, and what clicks on
// notices ask the server for.
#include "shell/ShellTestUtil.h"

#include "chat/ChatSound.h"
#include "controls/TabMenu.h"
#include "peer/WireClient.h"
#include "platform/ShellOpen.h"
#include "shell/AlarmCheck.h"
#include "shell/TaskbarNotifier.h"

#include <QApplication>
#include <QMouseEvent>

using COM_CONTROL::CTaskbarNotifier;
using kcshell::CShellFixture;

namespace {

constexpr char kOwnerNoticePassword[] = "demo";

class CRecordingSound : public IChatSound
{
public:
    void PlayFile(const QString &path) override { played.append(path); }
    QStringList played;
};

QString Doc(int kind, const QString &count, const QString &sender, const QString &url, const QString &text)
{
    return QStringLiteral("<DOC KIND=\"%1\" NEW=\"%2\" SENDER=\"%3\" URL=\"%4\">%5</DOC>")
        .arg(kind)
        .arg(count, sender, url, text);
}

QString AlarmDoc(const QString &docs)
{
    return QStringLiteral("<XML><VER>20150915</VER><ALARM>%1</ALARM></XML>").arg(docs);
}

// The count the groupware bar shows for a key; -1 when it has no such item.
int BarCount(CQuillonDlg &owner, int key)
{
    const COM_CONTROL::CTabMenu *menu = owner.GetMainPanel()->GetTabMenu();
    for (int i = 0; menu && i < menu->GetItemCount(); ++i) {
        if (menu->GetItem(i).key == key)
            return menu->GetItem(i).count;
    }
    return -1;
}

void ClickBody(QWidget *notice)
{
    const QPointF at(100, 50);
    QMouseEvent release(QEvent::MouseButtonRelease, at, notice->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(notice, &release);
}

} // namespace

class OwnerNoticeTest : public CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        g_MainData.LoadLanguage();
        ASSERT_FALSE(g_MainData.GetLangText(QStringLiteral("NOTI_MAIL_REV")).isEmpty());
        SetChatSound(&m_sound);
        g_MainData.m_bLocked = 0;
    }
    void TearDown() override
    {
        CShellFixture::TearDown();
        SetChatSound(nullptr);
    }

    void SignIn()
    {
        ASSERT_TRUE(StartPeer());
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QLatin1String(kOwnerNoticePassword));
        ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
        // The timer-3 tick goes to the idle check: notices come out one per
        // ALARM DOC message or call, as the test drives them.
        CMainSetting &setting = g_MainData.m_Setting;
        setting.m_bSeatCheck = 1;
        setting.m_nSeatCheckMin = 600;
        setting.m_bMessengerLockCheck = 0;
        setting.m_bMessengerLogoff = 0;
    }

    bool Inject(const QString &document)
    {
        return m_peer.Control(QStringLiteral("inject u101 ") + document).last().startsWith(QStringLiteral("OK"));
    }

    CRecordingSound m_sound;
};

TEST_F(OwnerNoticeTest, ColleagueLoggingOnAndOffShowsTheirNoticeAndAClickOpensAChat)
{
    SignIn();
    g_MainData.m_Setting.m_bLoginOnAlarm = 1;
    g_MainData.m_Setting.m_bLogoffAlarm = 1;
    CTaskbarNotifier *notifier = m_pOwner->GetNotifier();
    ASSERT_NE(notifier, nullptr);

    kcpeer::CWireClient minjun(1, false);
    ASSERT_TRUE(minjun.Connect(m_peer.Port("messenger")));
    minjun.Send(kcpeer::Login(QStringLiteral("minjun"), QLatin1String(kOwnerNoticePassword)));
    ASSERT_TRUE(kctest::WaitFor([&] { return notifier->GetNoticeKey() == u"u102"; }, kcshell::kSignInLimitMs));
    EXPECT_EQ(notifier->GetTitle(), g_MainData.GetLangText(QStringLiteral("LOGIN")));
    EXPECT_EQ(notifier->GetNoticeKind(), 0);
    EXPECT_EQ(notifier->GetNoticeKey(), QStringLiteral("u102"));
    EXPECT_EQ(notifier->GetText1(), QStringLiteral("김민준"));
    // u102 has no photo of its own: the generic picture, from the photo worker.
    EXPECT_TRUE(kctest::WaitFor([&] { return notifier->HasPhoto(); }));
    EXPECT_TRUE(notifier->isVisible());

    while (notifier->GetState() == CTaskbarNotifier::kAppearing)
        notifier->OnTimer(CTaskbarNotifier::kTimerAppear);
    ClickBody(notifier);
    EXPECT_TRUE(
        kctest::WaitFor([&] { return CountReceived(QStringLiteral("u101"), QStringLiteral("<ROOMCREATE")) == 1; },
                        kcshell::kSignInLimitMs));
    const QStringList received = m_peer.Documents(QStringLiteral("received"), QStringLiteral("u101"));
    EXPECT_TRUE(std::any_of(received.begin(), received.end(), [](const QString &doc) {
        return doc.contains(QStringLiteral("<ROOMCREATE")) && doc.contains(QStringLiteral("u102"));
    }));

    minjun.Send(kcpeer::Request(QStringLiteral("USER"), QStringLiteral("<LOGOUT PUNCH=\"0\"/>")));
    EXPECT_TRUE(
        kctest::WaitFor([&] { return notifier->GetTitle() == g_MainData.GetLangText(QStringLiteral("LOGOUT")); },
                        kcshell::kSignInLimitMs));
    EXPECT_EQ(notifier->GetNoticeKey(), QStringLiteral("u102"));

    // Switched off: the next log-on shows nothing new.
    g_MainData.m_Setting.m_bLoginOnAlarm = 0;
    notifier->HideNotice();
    kcpeer::CWireClient again(1, false);
    ASSERT_TRUE(again.Connect(m_peer.Port("messenger")));
    again.Send(kcpeer::Login(QStringLiteral("minjun"), QLatin1String(kOwnerNoticePassword)));
    ASSERT_FALSE(again.WaitFor(QStringLiteral("<LOGIN")).isEmpty());
    QTest::qWait(kcpeer::kQuietMs);
    EXPECT_FALSE(notifier->isVisible());
}

TEST_F(OwnerNoticeTest, AlarmDocumentsOfEveryKindComeOutOneAtATimeAndStoreTheirCounts)
{
    SignIn();
    g_MainData.m_Setting.m_bDocAlarm = 1;
    g_MainData.m_Setting.m_bMailAlarm = 1;
    g_MainData.m_Setting.m_bSound = 1;
    g_MainData.m_Setting.m_strAlarmSound1 = QStringLiteral("/tmp/alarm.wav");
    g_ServerInfo.m_nAlarmDelayMail = 9;
    struct Row
    {
        int docKind;
        int noticeKind; // -1: no notice
        const char *titleKey;
        bool link;
    };
    const Row rows[] = {
        {0, 2, "NOTI_MAIL_REV", false}, {1, 5, "NOTI_APPROVAL_REV", false}, {2, 6, "NOTI_REPORT_REV", false},
        {3, -1, nullptr, false},        {4, 7, "NOTI_TODO_REV", false},     {5, 8, "NOTI_CIRCULAR_REV", false},
        {6, 4, "NOTI_BOARD_REV", true}, {9, 9, "NOTI_CALENDAR_REV", true},
    };
    QString docs;
    for (const Row &row : rows)
        docs += Doc(row.docKind, QString::number(10 + row.docKind), QStringLiteral("Kim"),
                    QStringLiteral("link%1").arg(row.docKind), QStringLiteral("Item %1").arg(row.docKind));
    // A count alone only updates the bar.
    docs += Doc(3, QStringLiteral("42"), QString(), QString(), QString());
    ASSERT_TRUE(Inject(AlarmDoc(docs)));
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->GetLatestNoticeWnd() != nullptr; }, kcshell::kSignInLimitMs));
    EXPECT_EQ(g_MainData.m_nMemo.load(), 42);
    EXPECT_EQ(BarCount(*m_pOwner, 3), 42);

    bool first = true;
    for (const Row &row : rows) {
        if (!first)
            m_pOwner->ShowPendingAlarms();
        first = false;
        if (row.noticeKind < 0)
            continue;
        CTaskbarNotifier *notice = m_pOwner->GetLatestNoticeWnd();
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->GetNoticeKind(), row.noticeKind) << row.docKind;
        EXPECT_EQ(notice->GetTitle(), g_MainData.GetLangText(QLatin1String(row.titleKey))) << row.docKind;
        EXPECT_EQ(notice->GetText1(), g_MainData.GetLangText(QStringLiteral("NOTI_SENDER")) + QStringLiteral(" : Kim"));
        EXPECT_EQ(notice->GetText2(),
                  g_MainData.GetLangText(QStringLiteral("NOTI_TITLE")) + QStringLiteral(" : Item %1").arg(row.docKind));
        EXPECT_EQ(notice->GetNoticeKey(), row.link ? QStringLiteral("link%1").arg(row.docKind) : QString());
        EXPECT_EQ(notice->GetStayMs(), row.noticeKind == 2 ? 9000u : 7000u);
        EXPECT_TRUE(notice->isVisible());
    }
    EXPECT_TRUE(g_MainData.m_arrTextNotices.isEmpty());
    EXPECT_EQ(g_MainData.m_nMail.load(), 10);
    EXPECT_EQ(g_MainData.m_nDecide.load(), 11);
    EXPECT_EQ(g_MainData.m_nBoard.load(), 16);
    EXPECT_EQ(BarCount(*m_pOwner, 6), 16);
    EXPECT_EQ(m_sound.played.size(), 7);
    EXPECT_EQ(m_sound.played.value(0), QStringLiteral("/tmp/alarm.wav"));

    // Switched off on the server: not shown, still counted.
    g_ServerInfo.m_bReport = 0;
    QPointer<CTaskbarNotifier> before = m_pOwner->GetLatestNoticeWnd();
    ASSERT_TRUE(Inject(AlarmDoc(Doc(2, QStringLiteral("3"), QString(), QString(), QStringLiteral("Hidden")))));
    ASSERT_TRUE(kctest::WaitFor([] { return g_MainData.m_nReport.load() == 3; }, kcshell::kSignInLimitMs));
    EXPECT_EQ(m_pOwner->GetLatestNoticeWnd(), before.data());
    g_ServerInfo.m_bReport = 1;
}

TEST_F(OwnerNoticeTest, NoticesTakenWhileLoggedOutOrLockedAreDropped)
{
    SignIn();
    g_MainData.m_Setting.m_bDocAlarm = 1;
    g_MainData.m_Setting.m_bSound = 0;
    g_MainData.m_bLocked = 1;
    ASSERT_TRUE(Inject(AlarmDoc(Doc(6, QStringLiteral("1"), QString(), QStringLiteral("b"), QStringLiteral("Post")))));
    ASSERT_TRUE(kctest::WaitFor([] { return g_MainData.m_nBoard.load() == 1; }, kcshell::kSignInLimitMs));
    EXPECT_EQ(m_pOwner->GetLatestNoticeWnd(), nullptr);
    EXPECT_TRUE(g_MainData.m_arrTextNotices.isEmpty());
    g_MainData.m_bLocked = 0;

    g_MainData.m_arrTextNotices.append(AlarmmDoc{6, QStringLiteral("2"), {}, {}, {}, QStringLiteral("t"), {}});
    g_MainData.m_MyInfo.m_nStatus = 0;
    m_pOwner->ShowPendingAlarms();
    EXPECT_TRUE(g_MainData.m_arrTextNotices.isEmpty());
    EXPECT_EQ(m_pOwner->GetLatestNoticeWnd(), nullptr);
    g_MainData.m_MyInfo.m_nStatus = 1;
}

TEST_F(OwnerNoticeTest, ReminderShowsEachUnreadCategoryThenRepeatsByTimer100)
{
    SignIn();
    g_MainData.m_nMail = 2;
    g_MainData.m_nDecide = 0;
    g_MainData.m_nReport = 5;
    g_MainData.m_nTodo = 0;
    g_MainData.m_nMemo = 0;
    g_MainData.m_nBoard = 1;
    g_MainData.m_nCirculation = 4;
    g_ServerInfo.m_bCircular = 0; // switched off: not reminded
    g_ServerInfo.m_bVelmora = 0;
    g_ServerInfo.m_bReAlarm = 1;
    g_ServerInfo.m_nReAlarmMin = 3;
    CTaskbarNotifier *notifier = m_pOwner->GetNotifier();
    const QString unread = g_MainData.GetLangText(QStringLiteral("NOTI_NOREAD_COUNT"));

    m_pOwner->RunAlarmCheck();
    EXPECT_EQ(m_pOwner->GetReAlarmMs(), 0u);
    struct Step
    {
        int kind;
        const char *nameKey;
        QString line;
    };
    const auto name = [](const char *key) { return g_MainData.GetLangText(QLatin1String(key)); };
    const Step steps[] = {
        {2, "NOTI_NOREAD_MAIN", name("NOTI_NOREAD_MAIN") + QStringLiteral("2 ") + unread},
        {6, "NOTI_NOREAD_REPORT2", name("NOTI_NOREAD_REPORT2") + QStringLiteral("5") + unread},
        {4, "NOTI_NOREAD_BOARD", name("NOTI_NOREAD_BOARD") + QStringLiteral("1") + unread},
    };
    for (const Step &step : steps) {
        EXPECT_EQ(notifier->GetNoticeKind(), step.kind);
        EXPECT_EQ(notifier->GetTitle(), name(step.nameKey));
        EXPECT_EQ(notifier->GetText1(), step.line);
        EXPECT_EQ(notifier->GetStayMs(), 5000u);
        EXPECT_TRUE(m_pOwner->GetAlarmCheck()->IsRunning());
        m_pOwner->GetAlarmCheck()->OnTimer(CAlarmCheck::kTimerNext); // the 5.3 s pause
    }
    EXPECT_FALSE(m_pOwner->GetAlarmCheck()->IsRunning());
    EXPECT_EQ(m_pOwner->GetReAlarmMs(), 3u * 60000u);
    EXPECT_EQ(g_MainData.m_Setting.m_bReAlarm, 1);

    // Timer 100 starts the next run, which stops it first.
    g_MainData.m_nMail = 0;
    m_pOwner->OnTimer(CQuillonDlg::kTimerReAlarm);
    EXPECT_EQ(m_pOwner->GetReAlarmMs(), 0u);
    EXPECT_EQ(notifier->GetTitle(), name("NOTI_NOREAD_REPORT2"));

    // With the repeat off everywhere the chain ends without timer 100.
    g_ServerInfo.m_bReAlarm = 0;
    g_MainData.m_Setting.m_bReAlarm = 0;
    m_pOwner->GetAlarmCheck()->OnTimer(CAlarmCheck::kTimerNext);
    m_pOwner->GetAlarmCheck()->OnTimer(CAlarmCheck::kTimerNext);
    EXPECT_FALSE(m_pOwner->GetAlarmCheck()->IsRunning());
    EXPECT_EQ(m_pOwner->GetReAlarmMs(), 0u);
    g_ServerInfo.m_bCircular = 1;
    g_ServerInfo.m_nReAlarmMin = 0;
}

TEST_F(OwnerNoticeTest, MailNoticeClickOpensOnlyWebAddressesAndNeverCarriesThePassword)
{
    SignIn();
    g_MainData.m_Setting.m_bMailAlarm = 1;
    g_MainData.m_Setting.m_bSound = 0;
    struct Row
    {
        const char *pattern;
        const char *opened; // nullptr: nothing opened
    };
    const Row rows[] = {
        {"https://mail.example/sso?id=%messengerid%&pw=%messengerpass%", "https://mail.example/sso?id=alice&pw="},
        {"file:///usr/bin/xterm", nullptr},
        {"javascript:alert(%messengerid%)", nullptr},
        {"/usr/bin/xterm", nullptr},
    };
    for (const Row &row : rows) {
        m_shellOpens.opened.clear();
        g_ServerInfo.m_strMailUrl = QLatin1String(row.pattern);
        m_pOwner->ShowNoticePopup(
            NOTICEINFO{2, QStringLiteral("Mail"), QStringLiteral("Kim"), QStringLiteral("Hi"), {}});
        CTaskbarNotifier *notice = m_pOwner->GetLatestNoticeWnd();
        ASSERT_NE(notice, nullptr);
        m_pOwner->OnNotifierClick(0, reinterpret_cast<LPARAM>(notice));
        if (row.opened)
            EXPECT_EQ(m_shellOpens.opened, QStringList{QLatin1String(row.opened)});
        else
            EXPECT_TRUE(m_shellOpens.opened.isEmpty()) << row.pattern;
        EXPECT_FALSE(m_shellOpens.opened.join(u' ').contains(QLatin1String(kOwnerNoticePassword)));
    }
    g_ServerInfo.m_strMailUrl.clear();
    // A pointer that is no notifier of this window asks for nothing.
    CTaskbarNotifier stranger;
    EXPECT_EQ(m_pOwner->OnNotifierClick(0, reinterpret_cast<LPARAM>(&stranger)), 1);
}

TEST_F(OwnerNoticeTest, GroupwareNoticeClicksOpenTheirPagesThroughTheServer)
{
    SignIn();
    const QString summary =
        QStringLiteral("http://") + PeerServer() + QStringLiteral("/cgi-bin/NEW/summary_arg.do?foo=login&move=");
    const struct
    {
        int noticeKind;
        int pageKind; // the WEBAUTOLOGIN kind asked for
        const char *move;
    } rows[] = {{3, 8, "memo&key="}, {4, 11, "board&etc=post7&key="}, {5, 5, "approval&key="}, {6, 6, "report&key="},
                {7, 9, "todo&key="}, {8, 10, "circular&key="}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.noticeKind);
        m_shellOpens.opened.clear();
        m_pOwner->ShowNoticePopup(NOTICEINFO{row.noticeKind, QStringLiteral("Title"), QStringLiteral("Kim"),
                                             QStringLiteral("Item"), QStringLiteral("post7")});
        CTaskbarNotifier *notice = m_pOwner->GetLatestNoticeWnd();
        ASSERT_NE(notice, nullptr);
        ClickBody(notice);
        ASSERT_TRUE(kctest::WaitFor([this] { return !m_shellOpens.opened.isEmpty(); }, kcshell::kSignInLimitMs));
        EXPECT_TRUE(m_shellOpens.opened.first().startsWith(summary + QLatin1String(row.move)))
            << m_shellOpens.opened.first().toStdString();
        EXPECT_EQ(CountReceived(QStringLiteral("u101"),
                                QStringLiteral("WEBAUTOLOGIN KIND=\"%1\" PARAMETER=\"post7\"").arg(row.pageKind)),
                  1);
    }
}

TEST_F(OwnerNoticeTest, ClickWithoutAConnectionDoesNothing)
{
    MakeOwner();
    m_pOwner->ShowNoticePopup(NOTICEINFO{4, QStringLiteral("Board"), {}, QStringLiteral("Post"), QStringLiteral("b1")});
    CTaskbarNotifier *notice = m_pOwner->GetLatestNoticeWnd();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(m_pOwner->OnNotifierClick(0, reinterpret_cast<LPARAM>(notice)), 1);
    EXPECT_EQ(g_pMessengerSocket, nullptr);
    EXPECT_TRUE(m_shellOpens.opened.isEmpty());
}
