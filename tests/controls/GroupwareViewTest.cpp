/*
 * Drives a groupware view from both of its sides inside one process: a fake peer plays the
 * web-view program, and a fake host takes the place of the window embedding. The peer connects to
 * the view's socket, writes its window ids to the shared-memory block and then sends the attach
 * message, at which the view reads the block and has the child embedded. Keep-alives and the
 * closing message travel back over the connection that attached. The byte layouts of block and
 * frames are checked apart from this, without a view. The last test spoils the block or the socket
 * path before a view is made.
 */
#include "FakeWebViewPeer.h"
#include "common/TestUtil.h"
#include "controls/ControlTestUtil.h"
#include "tests/common/StallDetector.h"

#include "controls/ForeignWindowHost.h"
#include "controls/GroupwareView.h"
#include "platform/SharedMemory.h"

#include <QDir>
#include <QResizeEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>

using namespace COM_CONTROL;
using kctest::CFakeWebViewPeer;

namespace {

constexpr QRgb kParentColour = 0xFF336699;

// Stands in for the X11 host: a plain child widget per embedded window,
// which keeps every size it was given.
class CSizeLog : public QWidget
{
public:
    using QWidget::QWidget;
    // Kept in order of arrival, because a size that lasts only for a moment cannot be read from
    // the final geometry.
    std::vector<QSize> m_sizes;

protected:
    void resizeEvent(QResizeEvent *event) override { m_sizes.push_back(event->size()); }
};

// Records what the view asks of its host, so that tests can compare window ids, containers and the
// number of releases.
class CFakeHost : public CForeignWindowHost
{
public:
    QWidget *Embed(QWidget *pParent, quint32 window) override
    {
        m_embedded.push_back(window);
        m_pLast = new CSizeLog(pParent);
        // Shown at once because Qt holds back resize events for a hidden widget, and two quick
        // size changes would then leave one entry in the log.
        m_pLast->show();
        return m_pLast;
    }
    // Ownership comes back here with the container. m_pLast is not cleared, so it may be read only
    // while the last container is still embedded.
    void Release(QWidget *pContainer) override
    {
        ++m_nReleased;
        delete pContainer;
    }
    std::vector<quint32> m_embedded;
    CSizeLog *m_pLast = nullptr;
    int m_nReleased = 0;
};

// Opens the segment by its name, as another program would, and gives a default block when there is
// none.
CWebViewBlock ReadBlock()
{
    platform::CSharedMemory block;
    if (!block.Open(QLatin1String(kWebViewBlockName)))
        return {};
    return DecodeWebViewBlock(block.Read(0, kWebViewBlockSize));
}

class GroupwareViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The host is set before the view exists and stays until the view is gone, so each embed
        // and release goes through the fake.
        SetForeignWindowHost(&m_host);
        // Ids left in the block by an earlier run must not reach this test's view.
        platform::CSharedMemory::Remove(QLatin1String(kWebViewBlockName));
        m_parent.resize(400, 300);
        m_parent.setAutoFillBackground(true);
        QPalette colours = m_parent.palette();
        colours.setColor(QPalette::Window, QColor::fromRgba(kParentColour));
        m_parent.setPalette(colours);
        m_view = std::make_unique<CGroupwareView>(&m_parent);
        // Lies inside the 400 by 300 parent with a margin of 10, so the parent's pixel at (150,
        // 100) belongs to the view's area.
        m_view->setGeometry(10, 10, 300, 200);
        m_parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_parent, kctest::kHangMs));
        ASSERT_TRUE(m_view->IsReady());
    }
    void TearDown() override
    {
        // The view ends before the host is taken away, because an attached view releases its
        // container through that host.
        m_view.reset();
        SetForeignWindowHost(nullptr);
    }

    // The peer names its windows and attaches; returns the answer.
    qint64 Attach(CFakeWebViewPeer &peer, quint32 child, quint32 notify)
    {
        // The block has to be filled first: the attach message carries no ids, and the view takes
        // them from the block when the message arrives.
        EXPECT_TRUE(peer.WriteBlock(child, notify));
        return peer.SendAndWait(UWM_WEBVIEW_ATTACH);
    }
    // Lets the view's messages reach the peer.
    static void Settle() { QTest::qWait(50); }

    CFakeHost m_host;
    QWidget m_parent;
    // Also a Qt child of m_parent. Declared last, it is destroyed first, so the parent never
    // deletes it a second time.
    std::unique_ptr<CGroupwareView> m_view;
};

} // namespace

TEST(WebViewChannelTest, BlockAndRecordBytes)
{
    // Three 32-bit words, child, notify and host, each with the low byte first: 0x11223344 becomes
    // 44 33 22 11.
    EXPECT_EQ(EncodeWebViewBlock({0x11223344, 5, 0xA0B0C0D0}).toHex(), QByteArray("4433221105000000d0c0b0a0"));
    const CWebViewBlock block = DecodeWebViewBlock(QByteArray::fromHex("0100000002000000ffffffff"));
    EXPECT_EQ(block.child, 1u);
    EXPECT_EQ(block.notify, 2u);
    EXPECT_EQ(block.host, 0xFFFFFFFFu);
    // One byte short of the 12 a block needs, so nothing of it is decoded, although its first word
    // is complete.
    EXPECT_EQ(DecodeWebViewBlock(QByteArray(11, '\x01')).child, 0u);
    EXPECT_EQ(EncodeWebViewFrame({5600, 0, 0}).toHex(), QByteArray("e01500000000000000000000"));

    // 12 + 7 = 19 bytes: one whole frame is taken and the 7 bytes of the second stay in the stream
    // until its last 5 arrive.
    QByteArray stream = EncodeWebViewFrame({5601, 1, 2}) + EncodeWebViewFrame({0x813B, 3, 4}).left(7);
    auto frames = TakeWebViewFrames(stream);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].msg, 5601u);
    EXPECT_EQ(stream.size(), 7);
    stream += EncodeWebViewFrame({0x813B, 3, 4}).mid(7);
    frames = TakeWebViewFrames(stream);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].msg, 0x813Bu);
    EXPECT_EQ(frames[0].lParam, 4u);
    EXPECT_TRUE(stream.isEmpty());

    // Pinned as numbers because a program built separately has to agree with them; 0x15E0 is the
    // 5600 used above.
    EXPECT_EQ(UWM_WEBVIEW_ATTACH, 0x15E0u);
    EXPECT_EQ(UWM_WEBVIEW_ALIVE, 0x15E1u);
    EXPECT_EQ(WM_CLOSE, 0x0010u);
    EXPECT_EQ(CGroupwareView::kAliveTimer, 1u);
    EXPECT_EQ(CGroupwareView::kAliveIntervalMs, 5000u);
}

TEST_F(GroupwareViewTest, CreationWritesChildZeroAndItsOwnWindow)
{
    // A block left behind with a stale child: a new view clears it.
    m_view.reset();
    ASSERT_TRUE(CFakeWebViewPeer().WriteBlock(77, 88));
    m_view = std::make_unique<CGroupwareView>(&m_parent);
    const CWebViewBlock block = ReadBlock();
    EXPECT_EQ(block.child, 0u);
    // Only the child is cleared and the host filled in; the notify word keeps the 88 written
    // before.
    EXPECT_EQ(block.notify, 88u);
    EXPECT_EQ(block.host, quint32(m_view->winId()));
}

TEST_F(GroupwareViewTest, BeforeAttachNothingIsPingedOrPainted)
{
    CFakeWebViewPeer peer;
    ASSERT_TRUE(peer.Connect());
    ASSERT_TRUE(peer.WriteBlock(5, 6)); // named, but never announced
    m_view->OnTimer(CGroupwareView::kAliveTimer);
    // A message that must not come cannot be waited for, so the test gives it a fixed time to
    // arrive.
    Settle();
    EXPECT_TRUE(peer.m_received.empty());
    EXPECT_EQ(m_view->GetChildContainer(), nullptr);
    const QImage shot = m_parent.grab().toImage();
    EXPECT_EQ(kctest::PixelAt(shot, 150, 100), kParentColour);
    // Destroyed without an attach: no closing message.
    m_view.reset();
    Settle();
    EXPECT_TRUE(peer.Messages().empty());
}

TEST_F(GroupwareViewTest, AttachEmbedsTheChildAndKeepsItSized)
{
    CFakeWebViewPeer peer;
    ASSERT_TRUE(peer.Connect());
    EXPECT_EQ(Attach(peer, 1001, 1002), 1);
    ASSERT_EQ(m_host.m_embedded, std::vector<quint32>{1001});
    EXPECT_EQ(m_view->GetChildWindow(), 1001u);
    EXPECT_EQ(m_view->GetNotifyWindow(), 1002u);
    ASSERT_EQ(m_view->GetChildContainer(), m_host.m_pLast);
    EXPECT_EQ(m_view->GetChildContainer()->geometry(), QRect(0, 0, 300, 200));

    // A resize nudges the child one pixel taller, then to the view's size.
    m_host.m_pLast->m_sizes.clear();
    // The log was emptied just before, so sizes from the embedding do not count here.
    m_view->resize(250, 150);
    const std::vector<QSize> nudge = {QSize(250, 151), QSize(250, 150)};
    EXPECT_EQ(m_host.m_pLast->m_sizes, nudge);
    EXPECT_EQ(m_view->GetChildContainer()->geometry(), QRect(0, 0, 250, 150));

    // A second attach embeds the window now named in the block.
    EXPECT_EQ(Attach(peer, 2001, 1002), 1);
    EXPECT_EQ(m_host.m_embedded, (std::vector<quint32>{1001, 2001}));
    // The first container is released when the second window is embedded, so one child at most is
    // held.
    EXPECT_EQ(m_host.m_nReleased, 1);
    EXPECT_EQ(m_view->GetChildContainer(), m_host.m_pLast);
}

TEST_F(GroupwareViewTest, KeepAliveAndCloseGoToTheProgramThatAttached)
{
    // Connected first but never attaches, so a view that wrote to every connection, or to the
    // oldest, would be caught.
    CFakeWebViewPeer bystander;
    ASSERT_TRUE(bystander.Connect());
    CFakeWebViewPeer peer;
    ASSERT_TRUE(peer.Connect());
    EXPECT_EQ(Attach(peer, 1001, 1002), 1);
    // Called directly, which spares the test the five seconds between two real timer ticks.
    m_view->OnTimer(CGroupwareView::kAliveTimer);
    m_view->OnTimer(CGroupwareView::kAliveTimer);
    ASSERT_TRUE(kctest::WaitFor([&] { return peer.Messages().size() == 2; }));
    const std::vector<quint32> alive = {UWM_WEBVIEW_ALIVE, UWM_WEBVIEW_ALIVE};
    EXPECT_EQ(peer.Messages(), alive);
    for (const CWebViewFrame &frame : peer.m_received) {
        if (frame.msg == UWM_WEBVIEW_ALIVE) {
            // The two parameters joined by OR are zero only when both are zero.
            EXPECT_EQ(frame.wParam | frame.lParam, 0u);
        }
    }

    m_view.reset();
    ASSERT_TRUE(kctest::WaitFor([&] { return peer.Messages().size() == 3; }));
    EXPECT_EQ(peer.Messages().back(), WM_CLOSE);
    EXPECT_EQ(m_host.m_nReleased, 1);
    EXPECT_TRUE(bystander.m_received.empty());
}

// A program that has stopped reading does not hold up the view's end: the
// view goes at once, and the closing message follows the queued keep-alives
// when the program reads again.
TEST_F(GroupwareViewTest, TheViewEndsWithoutWaitingForAProgramThatStoppedReading)
{
    // Keep-alives beyond what the system buffers for a local socket (each
    // small write takes far more room there than its 12 bytes).
    constexpr int kBacklogFrames = 5000;
    CFakeWebViewPeer peer;
    ASSERT_TRUE(peer.Connect());
    EXPECT_EQ(Attach(peer, 1001, 1002), 1);
    // The loop does not turn here, so the program reads nothing meanwhile.
    for (int i = 0; i < kBacklogFrames; ++i)
        m_view->OnTimer(CGroupwareView::kAliveTimer);
    // Made after the backlog is queued, so the sending itself is not measured.
    kctest::StallDetector stalls;
    m_view.reset();
    EXPECT_LT(stalls.LongestMs(), kctest::kHangTurnMs) << stalls.LongestTurn().toStdString();
    // All 5000 keep-alives and the closing message must arrive, so ending the view drops nothing
    // that was queued.
    ASSERT_TRUE(kctest::WaitFor([&] { return peer.Messages().size() == kBacklogFrames + 1; }));
    EXPECT_EQ(peer.Messages().back(), WM_CLOSE);
}

TEST_F(GroupwareViewTest, ZeroIdsAreIgnored)
{
    CFakeWebViewPeer peer;
    ASSERT_TRUE(peer.Connect());
    // The attach is still answered with 1; a zero id means that there is nothing to embed or to
    // ping, not an error.
    EXPECT_EQ(Attach(peer, 0, 0), 1);
    EXPECT_TRUE(m_host.m_embedded.empty());
    EXPECT_EQ(m_view->GetChildContainer(), nullptr);
    m_view->OnTimer(CGroupwareView::kAliveTimer);
    m_view.reset();
    Settle();
    EXPECT_TRUE(peer.Messages().empty()); // no notify window: no ping, no close
}

TEST_F(GroupwareViewTest, OtherMessagesAndAttachesFromOutsideTheSocket)
{
    CFakeWebViewPeer peer;
    ASSERT_TRUE(peer.Connect());
    EXPECT_EQ(peer.SendAndWait(WM_WEBVIEW_ACCEPTED), 1);
    EXPECT_EQ(peer.SendAndWait(1234), 0);
    ASSERT_TRUE(peer.WriteBlock(3001, 3002));
    // The block is readable by any of the user's programs; only the socket counts.
    EXPECT_EQ(platform::SendMessage(m_view.get(), UWM_WEBVIEW_ATTACH, 0, 0), 1);
    // The answer 1 does not mean that an attach took place: 3001 and 3002 stand in the block, yet
    // neither was taken up.
    EXPECT_TRUE(m_host.m_embedded.empty());
    EXPECT_EQ(m_view->GetNotifyWindow(), 0u);
}

TEST_F(GroupwareViewTest, StaysInertWhenTheBlockOrSocketCannotBeHad)
{
    // The fixture's own view goes first, so that each case below starts with the names free.
    m_view.reset();
    struct Case
    {
        const char *what;
        std::function<void()> spoil;
        std::function<void()> repair;
    };
    const QByteArray shmName = platform::CSharedMemory::PosixName(QLatin1String(kWebViewBlockName));
    const QString socketPath = WebViewChannelPath();
    const Case cases[] = {
        {"block readable by others",
         [&] {
             platform::CSharedMemory::Remove(QLatin1String(kWebViewBlockName));
             // The umask cuts the mode given here, with 077 down to 0600, so the mode is set again
             // on the open descriptor.
             const int fd = ::shm_open(shmName.constData(), O_CREAT | O_RDWR, 0644);
             ASSERT_GE(fd, 0);
             ::fchmod(fd, 0644);
             ::close(fd);
         },
         [&] { ::shm_unlink(shmName.constData()); }},
        {"socket path taken by a folder", [&] { ASSERT_TRUE(QDir().mkpath(socketPath + QStringLiteral("/x"))); },
         [&] { QDir(socketPath).removeRecursively(); }},
    };
    for (const Case &c : cases) {
        c.spoil();
        auto view = std::make_unique<CGroupwareView>(&m_parent);
        EXPECT_FALSE(view->IsReady()) << c.what;
        view->OnTimer(CGroupwareView::kAliveTimer);
        // A view that is not ready still answers the message, but embeds nothing.
        EXPECT_EQ(platform::SendMessage(view.get(), UWM_WEBVIEW_ATTACH, 0, 0), 1) << c.what;
        EXPECT_EQ(view->GetChildContainer(), nullptr) << c.what;
        // Ends before the repair, so the view's own clean-up also runs against the spoiled names.
        view.reset();
        c.repair();
    }
}
