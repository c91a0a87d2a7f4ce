// The room's capture window beside its chat window, both real: it goes when a
// close hides the chat window, comes back when the chat window does, and
// follows the chat window when that one is moved.
#include "chat/ChatDlg.h"
#include "chat/ChatDlgFactory.h"
#include "common/FakeConnection.h"
#include "common/ScaledScreen.h"
#include "common/TestUtil.h"
#include "core/CaptureWindowHost.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/ServerInfo.h"
#include "media/CaptureFrame.h"
#include "media/DlgCaptureView.h"
#include "shell/StrokeDrawing.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QPointer>
#include <QScreen>
#include <gtest/gtest.h>

namespace kccapturechat {

constexpr char kRoomKey[] = "r9";
constexpr char kColleagueKey[] = "u2";
// A point of the view inside every shared picture, away from the hint line.
constexpr QPoint kPictureSpot(30, 30);
constexpr int kWaitMs = kctest::kHangMs;
// A show command: the capture window opens with the chat window's own capture.
constexpr int kOpenCommand = -1;

class CaptureWithChatWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMainData::Destroy();
        CMainData::Create();
        g_MainData.m_MyInfo.m_strKey = QStringLiteral("me");
        g_ServerInfo.m_bCapture = 1;
        SetMessengerConnection(&m_connection);
        InstallChatDlgFactory();
        DLG_UI::InstallCaptureWindowFactory();
        m_pChat = dynamic_cast<DLG_UI::CChatDlg *>(g_MainData.GetChatDlg(QLatin1String(kRoomKey), 2, TRUE, 0, 0));
        ASSERT_NE(m_pChat, nullptr);
        m_pChat->SetReady(1);
        m_pChat->WriteSystemMessage(QStringLiteral("hello"), 1773000000000, -1);
        m_pChat->move(100, 80);
        m_pChat->show();
        ASSERT_TRUE(kctest::WaitFor([&] { return m_pChat->isVisible(); }, kWaitMs));
        m_pChat->OnCaptureView(QByteArray(), kOpenCommand, 0, QString());
        m_pCapture = m_pChat->findChild<DLG_UI::CDlgCaptureView *>();
        ASSERT_NE(m_pCapture, nullptr);
        ASSERT_TRUE(kctest::WaitFor([&] { return m_pCapture->isVisible(); }, kWaitMs));
    }
    void TearDown() override
    {
        g_MainData.DeleteAllChatDlgs();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_MainData.m_pChatDlgFactory = nullptr;
        SetCaptureWindowFactory(nullptr);
        SetMessengerConnection(nullptr);
        CMainData::Destroy();
    }

    // A colleague's picture of one colour reaches the chat window as capture frames do.
    void SharePicture(const QColor &colour)
    {
        QImage picture(120, 90, QImage::Format_RGB32);
        picture.fill(colour);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPG");
        m_pChat->OnCaptureView(jpeg, int(jpeg.size()), 0, QLatin1String(kColleagueKey));
        m_pChat->OnCaptureView(QByteArray(), 0, -1, QLatin1String(kColleagueKey));
    }

    // Whether the capture window's view shows a picture of the colour.
    bool Shows(const QColor &colour) const
    {
        const QImage shown = m_pCapture->m_pView->viewport()->grab().toImage();
        return kcshell::Near(shown.pixelColor(kPictureSpot), colour);
    }

    // Beside the chat window at its top, whole on its screen: at its right edge
    // where the screen has room there, else at its left edge, else against
    // the screen's edge on the side with more room.
    bool Docked() const
    {
        const QRect chat = m_pChat->frameGeometry();
        const QRect capture = m_pCapture->frameGeometry();
        const QRect area = m_pChat->screen()->availableGeometry();
        const int roomRight = area.right() - chat.right();
        const int roomLeft = chat.left() - area.left();
        if (!area.contains(capture) || capture.top() != chat.top())
            return false;
        if (roomRight >= capture.width())
            return capture.left() == chat.right() + 1;
        if (roomLeft >= capture.width())
            return capture.right() + 1 == chat.left();
        return roomRight > roomLeft ? capture.right() == area.right() : capture.left() == area.left();
    }

    kctest::CFakeConnection m_connection; // closing a window with messages needs one
    DLG_UI::CChatDlg *m_pChat = nullptr;
    QPointer<DLG_UI::CDlgCaptureView> m_pCapture;
};

TEST_F(CaptureWithChatWindowTest, CloseHidesTheCaptureWindowAndShowingBringsItBack)
{
    m_pChat->close();
    ASSERT_TRUE(kctest::WaitFor([&] { return !m_pChat->isVisible(); }, kWaitMs));
    ASSERT_FALSE(m_pCapture.isNull()); // the chat window and its capture window live on
    EXPECT_FALSE(m_pCapture->isVisible());

    m_pChat->move(300, 120);
    m_pChat->show();
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pCapture->isVisible(); }, kWaitMs));
    EXPECT_TRUE(Docked());
}

// A picture shared while the capture window was away with its chat window is
// the one it shows when it comes back, not the picture before it.
TEST_F(CaptureWithChatWindowTest, BroughtBackItShowsThePictureSharedMeanwhile)
{
    SharePicture(Qt::green);
    ASSERT_TRUE(kctest::WaitFor([&] { return Shows(Qt::green); }, kWaitMs));

    m_pChat->close();
    ASSERT_TRUE(kctest::WaitFor([&] { return !m_pChat->isVisible(); }, kWaitMs));
    ASSERT_FALSE(m_pCapture->isVisible());
    SharePicture(Qt::red);
    // The chat window comes back to offer the picture (or the user brings it
    // back); its capture window comes with it.
    m_pChat->show();
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pCapture->isVisible(); }, kWaitMs));
    EXPECT_TRUE(kctest::WaitFor([&] { return Shows(Qt::red); }, kWaitMs));
    EXPECT_FALSE(QFile::exists(DLG_UI::ReceivedCapturePath(QLatin1String(kRoomKey))));
}

TEST_F(CaptureWithChatWindowTest, TheCaptureWindowFollowsTheMovedChatWindow)
{
    ASSERT_TRUE(Docked());
    m_pChat->move(240, 160);
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pChat->pos() == QPoint(240, 160); }, kWaitMs));
    EXPECT_TRUE(kctest::WaitFor([&] { return Docked(); }, kWaitMs))
        << m_pCapture->pos().x() << "," << m_pCapture->pos().y();
}

// A chat window at its screen's right edge has its capture window on its
// other side, whole on the screen with its close button, at scale 1 and 2.
TEST_F(CaptureWithChatWindowTest, BesideAChatWindowAtTheScreensRightEdgeItStaysOnTheScreen)
{
    const QRect area = m_pChat->screen()->availableGeometry();
    const QPoint atEdge(area.right() + 1 - m_pChat->frameGeometry().width(), area.top() + 10);
    m_pChat->move(atEdge);
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pChat->frameGeometry().topLeft() == atEdge; }, kWaitMs));
    EXPECT_TRUE(kctest::WaitFor([&] { return Docked(); }, kWaitMs))
        << m_pCapture->frameGeometry().x() << "," << m_pCapture->frameGeometry().y() << " "
        << m_pCapture->frameGeometry().width() << "x" << m_pCapture->frameGeometry().height() << " on " << area.width()
        << "x" << area.height();
    const QRect capture = m_pCapture->frameGeometry();
    EXPECT_TRUE(area.contains(capture));
    EXPECT_LT(capture.left(), m_pChat->frameGeometry().left()); // on the side with room
    // The close button, the caption's rightmost, is on the screen.
    const QPoint closeButton = m_pCapture->mapToGlobal(QPoint(m_pCapture->width() - 10, 10));
    EXPECT_TRUE(area.contains(closeButton));
    if (!kctest::InScaledScreenChild())
        kctest::RunInScaledScreen();
}

TEST_F(CaptureWithChatWindowTest, ACaptureWindowTheUserClosedStaysClosed)
{
    m_pCapture->close();
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pCapture.isNull() || !m_pCapture->isVisible(); }, kWaitMs));
    m_pChat->close();
    ASSERT_TRUE(kctest::WaitFor([&] { return !m_pChat->isVisible(); }, kWaitMs));
    m_pChat->show();
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pChat->isVisible(); }, kWaitMs));
    EXPECT_TRUE(m_pCapture.isNull() || !m_pCapture->isVisible());
}

} // namespace kccapturechat
