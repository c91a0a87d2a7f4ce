// A memo between two users: minjun (a second client on its own connection)
// sends alice a memo; alice's owner window opens the read window and slides
// in a notice with its caption, minjun's name and the memo's first line. The
// notice is looked at on a real X server (a private Xvfb, the other half of
// the test in a copy of this binary): there a notice that came out in one
// step from no size stayed an unpainted grey box, while its own picture
// (grab) was right.
#include "shell/ShellTestUtil.h"

#include "media/DlgWisperRead.h"
#include "peer/WireClient.h"
#include "shell/TaskbarNotifier.h"
#include "tests/common/XvfbSide.h"

#include <QGuiApplication>
#include <QScreen>

using COM_CONTROL::CTaskbarNotifier;

namespace {

constexpr int kMemoNoticeLimitMs = kctest::kHangMs;
constexpr int kXSideMs = 2 * kctest::kHangMs; // the whole other half, sign-in included: outlasts a step that hangs
constexpr int kMemoInkGray = 90;              // darker than this counts as text on the skin
constexpr int kPixelSlack = 24;               // per channel, between the screen and the grab
constexpr char kMemoSideVariable[] = "KC_MEMO_NOTICE_SIDE";
constexpr char kMemoSideFilter[] = "--gtest_filter=MemoNoticeUnderX.DISABLED_ScreenSide";

int MemoNoticeInk(const QImage &image, const QRect &rect)
{
    int dark = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            dark += qGray(image.pixel(x, y)) < kMemoInkGray ? 1 : 0;
    return dark;
}

// Pixels of two pictures of one size that differ by more than the slack.
int MemoNoticeDiffer(const QImage &a, const QImage &b)
{
    int differ = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            differ += std::abs(qRed(p) - qRed(q)) > kPixelSlack || std::abs(qGreen(p) - qGreen(q)) > kPixelSlack
                              || std::abs(qBlue(p) - qBlue(q)) > kPixelSlack
                          ? 1
                          : 0;
        }
    }
    return differ;
}

class MemoNoticeUnderX : public kcshell::CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        kcshell::UseLanguage("en");
        g_MainData.m_bLocked = 0;
    }
    void TearDown() override
    {
        for (IMemoReadWindow *window : QList<IMemoReadWindow *>(g_MainData.m_arrMemoReadWnds))
            delete window;
        CShellFixture::TearDown();
    }
};

} // namespace

TEST(MemoNoticeTest, NoticeOfANewMemoShowsCaptionSenderAndFirstLineOnTheScreen)
{
    kctest::ExpectSidePassesUnderXvfb(QStringLiteral("1280x800x24"), QLatin1String(kMemoSideFilter),
                                      {{QLatin1String(kMemoSideVariable), QStringLiteral("1")}}, kXSideMs);
}

// The other half: runs only inside the X server the test above starts.
TEST_F(MemoNoticeUnderX, DISABLED_ScreenSide)
{
    if (!qEnvironmentVariableIsSet(kMemoSideVariable) || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "started by MemoNoticeTest.NoticeOfANewMemoShowsCaptionSenderAndFirstLineOnTheScreen";
    ASSERT_TRUE(StartPeer());
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    kcpeer::CWireClient minjun(1, false);
    ASSERT_TRUE(minjun.Connect(m_peer.Port("messenger")));
    minjun.Send(kcpeer::Login(QStringLiteral("minjun"), QStringLiteral("demo")));
    ASSERT_FALSE(minjun.WaitFor(QStringLiteral("<LOGIN ")).isEmpty());

    const qsizetype before = g_MainData.m_arrMemoReadWnds.size();
    minjun.Send(kcpeer::Request(QStringLiteral("ALARM"),
                                QStringLiteral("<MEMOSENDDATA USERKEY=\"u101\" SENDUSERKEY=\"u102\" CLIENTKEY=\"m1\">"
                                               "Lunch at noon\nin the hall</MEMOSENDDATA>\r\n")));
    ASSERT_FALSE(minjun.WaitFor(QStringLiteral("MEMOSENDDATARESULT")).isEmpty())
        << m_peer.Rejects().join(u'\n').toStdString();
    ASSERT_TRUE(kctest::WaitFor([&] { return g_MainData.m_arrMemoReadWnds.size() > before; }, kMemoNoticeLimitMs));
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->GetLatestNoticeWnd() != nullptr; }, kMemoNoticeLimitMs));
    CTaskbarNotifier *notice = m_pOwner->GetLatestNoticeWnd();
    ASSERT_TRUE(kctest::WaitFor([&] { return notice->GetState() == CTaskbarNotifier::kStaying; }, kMemoNoticeLimitMs));
    EXPECT_EQ(notice->GetTitle(), QStringLiteral("New memo"));
    EXPECT_EQ(notice->GetText1(), QStringLiteral("From : 김민준"));
    EXPECT_EQ(notice->GetText2(), QStringLiteral("Subject : Lunch at noon"));

    const QImage expected = notice->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // What the X server shows, once it shows the notice as drawn.
    QImage screen;
    EXPECT_TRUE(kctest::WaitFor(
        [&] {
            screen = notice->screen()
                         ->grabWindow(0)
                         .toImage()
                         .copy(notice->geometry())
                         .convertToFormat(QImage::Format_RGB32);
            return screen.size() == expected.size()
                   && MemoNoticeDiffer(screen, expected) < screen.width() * screen.height() / 50;
        },
        kMemoNoticeLimitMs));
    const QString dir = kctest::BinaryPath("/screenshots");
    if (QDir().mkpath(dir))
        screen.save(dir + QStringLiteral("/notifier-memo.png"));
    ASSERT_EQ(screen.size(), expected.size());
    EXPECT_GT(MemoNoticeInk(screen, QRect(100, 12, 130, 16)), 10) << "no caption on the screen";
    EXPECT_GT(MemoNoticeInk(screen, QRect(5, 44, 235, 22)), 20) << "no sender on the screen";
    EXPECT_GT(MemoNoticeInk(screen, QRect(5, 64, 235, 20)), 20) << "no first line on the screen";
    // The skin's black corners are cut away by the window's shape on X.
    EXPECT_LT(MemoNoticeDiffer(screen, expected), screen.width() * screen.height() / 50);
}
