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

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>

using COM_CONTROL::CTaskbarNotifier;

namespace {

constexpr int kMemoNoticeLimitMs = 10000;
constexpr int kXServerStartMs = 10000; // Xvfb to name its display
constexpr int kXSideMs = 60000;        // the whole other half, sign-in included
constexpr int kXStopMs = 5000;         // a process to end after it was asked to
constexpr int kScreenSettleMs = 300;   // the X server to show what was drawn
constexpr int kMemoInkGray = 90;       // darker than this counts as text on the skin
constexpr int kPixelSlack = 24;        // per channel, between the screen and the grab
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

struct CMemoProcessGuard
{
    QProcess &process;
    ~CMemoProcessGuard()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(kXStopMs)) {
            process.kill();
            process.waitForFinished(kXStopMs);
        }
    }
};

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
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "no Xvfb here";
    QProcess server;
    CMemoProcessGuard serverGuard{server};
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-terminate"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x800x24")});
    QByteArray display;
    const bool named = QTest::qWaitFor(
        [&] {
            display += server.readAllStandardOutput();
            return display.contains('\n') || server.state() == QProcess::NotRunning;
        },
        kXServerStartMs);
    if (!named || !display.contains('\n'))
        GTEST_SKIP() << "Xvfb did not start: " << server.readAllStandardError().constData();

    QProcess side;
    CMemoProcessGuard sideGuard{side};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(display.trimmed()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QLatin1String(kMemoSideVariable), QStringLiteral("1"));
    env.remove(QStringLiteral("KC_TEST_KEEP_HOME"));
    side.setProcessEnvironment(env);
    side.setProcessChannelMode(QProcess::MergedChannels);
    side.start(QCoreApplication::applicationFilePath(),
               {QLatin1String(kMemoSideFilter), QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(side.waitForFinished(kXSideMs)) << "the other half did not end";
    const QString output = QString::fromUtf8(side.readAll());
    if (output.contains(QLatin1String("could not connect to display"))
        || output.contains(QLatin1String("Could not load the Qt platform plugin")))
        GTEST_SKIP() << "no xcb platform here";
    EXPECT_EQ(side.exitCode(), 0) << qPrintable(output);
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << qPrintable(output);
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

    QTest::qWait(kScreenSettleMs);
    const QImage expected = notice->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage screen =
        notice->screen()->grabWindow(0).toImage().copy(notice->geometry()).convertToFormat(QImage::Format_RGB32);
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
