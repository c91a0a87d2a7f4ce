// A shared capture between two clients through the peer: minjun's capture
// window (its own connection, signed in as minjun) takes an area with the
// selection frame and sends it; alice's client (the owner window, its frame
// parser and the real chat and capture windows) offers it, shows it with
// minjun's strokes over it, and clears them when minjun clears.
#include "shell/ShellTestUtil.h"
#include "shell/StrokeDrawing.h"

#include "chat/ChatDlg.h"
#include "chat/ChatDlgFactory.h"
#include "chat/ChatViewDefs.h"
#include "chat/QChatView.h"
#include "contacts/ListTalkBox.h"
#include "media/CapDlg.h"
#include "media/DlgCaptureView.h"
#include "peer/WireClient.h"
#include "peer/WireConnection.h"
#include "platform/ScreenGrabber.h"

#include <QPainter>
#include <QPointer>
#include <QTest>

namespace {

constexpr char kRoomKey[] = "r1";     // alice's one-to-one room with minjun
constexpr char kSenderKey[] = "u102"; // minjun
constexpr int kStepMs = kctest::kHangMs;
const QColor kLeftColour(200, 40, 40); // the grabbed area: two halves
const QColor kRightColour(40, 60, 200);

// The screen minjun's frame lies on: the offscreen platform has none, and the
// grab on a real X server has its own test.
class CTwoColourScreen : public platform::IScreenGrabber
{
public:
    bool IsAvailable() const override { return true; }
    QImage Grab(const QRect &area) override
    {
        QImage image(area.size(), QImage::Format_RGB32);
        image.fill(kRightColour);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width() / 2; ++x)
                image.setPixelColor(x, y, kLeftColour);
        }
        return image;
    }
};

using kcshell::Near;

class CaptureSharingTest : public kcshell::CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        kcshell::UseLanguage("en"); // the offer's caption is the language's text
        InstallChatDlgFactory();
        DLG_UI::InstallCaptureWindowFactory();
        platform::SetScreenGrabber(&m_screen);
        ASSERT_TRUE(StartPeer());
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
        ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
        ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->GetTalkList()->FindItem(kRoomKey) != nullptr; },
                                    kcshell::kSignInLimitMs));
        ASSERT_TRUE(m_minjun.Connect(m_peer.Port("messenger")));
        m_minjun.Send(kcpeer::Login(QStringLiteral("minjun"), QStringLiteral("demo")));
        ASSERT_FALSE(m_minjun.WaitFor(QStringLiteral("<LOGIN ")).isEmpty());
    }
    void TearDown() override
    {
        delete m_pSenderWindow.data();
        m_pOwner.reset();
        g_MainData.DeleteAllChatDlgs();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_MainData.m_pChatDlgFactory = nullptr;
        SetCaptureWindowFactory(nullptr);
        platform::SetScreenGrabber(nullptr);
        CShellFixture::TearDown();
    }

    // minjun's capture window for the room, sending on his own connection.
    DLG_UI::CDlgCaptureView *OpenSenderWindow()
    {
        CaptureWindowSetup setup;
        setup.chatWindow = &m_senderChat;
        setup.roomKey = QLatin1String(kRoomKey);
        setup.userKey = QLatin1String(kSenderKey);
        setup.connection = &m_minjunWire;
        m_pSenderWindow = new DLG_UI::CDlgCaptureView(setup);
        m_pSenderWindow->show();
        return m_pSenderWindow;
    }

    static DLG_UI::CChatDlg *RoomWindow()
    {
        IChatWindow *window = g_MainData.GetChatDlg(QLatin1String(kRoomKey), 0, FALSE, 0, 0);
        return dynamic_cast<DLG_UI::CChatDlg *>(window);
    }

    static const COM_CONTROL::CHATITEM *Offer(DLG_UI::CChatDlg *chat)
    {
        const auto &model = chat->ChatView()->Model();
        for (int i = 0; i < model.GetItemCount(); ++i) {
            if (model.GetItem(i)->mKind == COM_CONTROL::CHATKIND_CAPTURE_OFFER)
                return model.GetItem(i);
        }
        return nullptr;
    }

    CTwoColourScreen m_screen;
    kcpeer::CWireClient m_minjun{1, false};
    kctest::CFakeConnection m_minjunWire = kcpeer::WireConnection(m_minjun);
    QWidget m_senderChat;
    QPointer<DLG_UI::CDlgCaptureView> m_pSenderWindow;
};

} // namespace

TEST_F(CaptureSharingTest, CaptureIsOfferedShownWithTheSendersStrokesAndClearedAtTheReceiver)
{
    DLG_UI::CDlgCaptureView *sender = OpenSenderWindow();

    // minjun opens the selection frame and takes its area.
    QTest::mouseClick(&sender->m_btnCapture, Qt::LeftButton);
    QPointer<DLG_UI::CCapDlg> frame = sender->m_pCapDlg;
    ASSERT_TRUE(frame);
    ASSERT_TRUE(kctest::WaitFor([&] { return frame->width() > 100; }));
    const QSize area = frame->AreaRect().size();
    QTest::mouseClick(&frame->m_btnCapture, Qt::LeftButton);
    ASSERT_TRUE(kctest::WaitFor([&] { return sender->m_pView->HasImage(); }));

    // alice's chat window for the room offers the picture.
    DLG_UI::CChatDlg *chat = nullptr;
    ASSERT_TRUE(kctest::WaitFor([&] { return (chat = RoomWindow()) && Offer(chat); }, kStepMs));
    EXPECT_TRUE(Offer(chat)->mText.endsWith(QStringLiteral(" wants to share a screen capture.")));
    EXPECT_EQ(Offer(chat)->mText, g_MainData.FindUserItem(QLatin1String(kSenderKey))->m_UserInfo.m_strName
                                      + g_MainData.GetLangText(QStringLiteral("CAPTURE_YESNO")));
    EXPECT_TRUE(chat->isVisible());

    // alice accepts: a click on the offer's caption shows the picture beside the chat.
    const COM_CONTROL::LINK *accept = nullptr;
    ASSERT_TRUE(kctest::WaitFor(
        [&] {
            chat->ChatView()->viewport()->repaint();
            for (const COM_CONTROL::LINK &link : chat->ChatView()->Painter().mLinks)
                accept = link.code == 700 && !link.rects.isEmpty() ? &link : accept;
            return accept != nullptr;
        },
        kStepMs));
    const COM_CONTROL::CLinkRect &caption = accept->rects.first();
    QTest::mouseClick(chat->ChatView()->viewport(), Qt::LeftButton, {},
                      QPoint((caption.left + caption.right) / 2, (caption.top + caption.bottom) / 2));
    DLG_UI::CDlgCaptureView *shown = chat->findChild<DLG_UI::CDlgCaptureView *>();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(kctest::WaitFor([&] { return shown->isVisible() && shown->m_pView->HasImage(); }, kStepMs));
    const QImage picture = shown->m_pView->GetImage();
    ASSERT_EQ(picture.size(), area);
    EXPECT_TRUE(Near(picture.pixelColor(area.width() / 4, area.height() / 2), kLeftColour));
    EXPECT_TRUE(Near(picture.pixelColor(area.width() * 3 / 4, area.height() / 2), kRightColour));

    // minjun draws: the stroke arrives as a stroke frame and is drawn over the picture.
    kcshell::DrawStroke(sender->m_pView, {QPoint(40, 40), QPoint(120, 40), QPoint(200, 40)});
    ASSERT_TRUE(kctest::WaitFor([&] { return shown->m_pView->StrokeCount() == 1; }, kStepMs));
    const COM_CONTROL::PLIST *stroke = shown->m_pView->GetStroke(0);
    EXPECT_EQ(stroke->points, sender->m_pView->GetStroke(0)->points);
    EXPECT_EQ(stroke->red, sender->m_pView->m_nPenRed);
    QImage drawn(shown->m_pView->GetScrollSize(), QImage::Format_RGB32);
    {
        QPainter dc(&drawn);
        shown->m_pView->DrawPicture(dc, drawn.size());
    }
    const QPoint onStroke = (stroke->points[0] + stroke->points[1]) / 2;
    const QColor pen(sender->m_pView->m_nPenRed, sender->m_pView->m_nPenGreen, sender->m_pView->m_nPenBlue);
    bool penShows = false;
    for (int dy = -1; dy <= 1; ++dy)
        penShows = penShows || drawn.pixelColor(onStroke + QPoint(0, dy)) == pen;
    EXPECT_TRUE(penShows);

    // minjun clears: alice's strokes go too; the picture stays.
    QTest::mouseClick(&sender->m_btnClear, Qt::LeftButton);
    EXPECT_TRUE(kctest::WaitFor([&] { return shown->m_pView->StrokeCount() == 0; }, kStepMs));
    EXPECT_TRUE(shown->m_pView->HasImage());
    EXPECT_EQ(sender->m_pView->StrokeCount(), 0);
}
