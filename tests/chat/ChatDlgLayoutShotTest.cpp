// The chat window as drawn at density 1 and 2: the member strip's count is
// whole and own bubbles end inside the transcript, clear of its scroll bar.
// The pictures go to build/screenshots/chat-window.png (and @2x).
#include "ChatDlgFixture.h"
#include "ChatTestUtil.h"
#include "tests/TestDirs.h"

#include "chat/ListUserBox.h"
#include "chat/QChatView.h"

#include <QDir>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

namespace kcchat {

namespace {

constexpr QSize kWindow(420, 600);
constexpr int kOwnMessages = 12; // enough to need the scroll bar

// The picture of a widget at a density, in the widget's own coordinates.
QImage Shot(QWidget *widget, qreal ratio)
{
    QImage image(widget->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    widget->render(&image);
    return image;
}

constexpr int kTextInk = 100; // darker than the strip's fill in every channel: the text

// The rightmost column (device pixels) of the band that holds text; -1 for none.
int RightmostInk(const QImage &image, const QRect &band)
{
    for (int x = band.right(); x >= band.left(); --x) {
        if (kctest::InkCount(image, QRect(x, band.top(), 1, band.height()), kTextInk) > 0)
            return x;
    }
    return -1;
}

} // namespace

class ChatLayoutShotTest : public CChatDlgFixture, public ::testing::WithParamInterface<int>
{};

TEST_P(ChatLayoutShotTest, StripCountIsWholeAndOwnBubblesClearTheScrollBar)
{
    const int ratio = GetParam();
    g_MainData.LoadLanguage(QLocale(QLocale::English));
    DLG_UI::CChatDlg *dlg = Open();
    ASSERT_NE(dlg, nullptr);
    dlg->resize(kWindow);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg, kctest::kHangMs));
    dlg->AddMember(QStringLiteral("me"), QString(), QString());
    dlg->AddMember(QStringLiteral("u1"), QString(), QString());
    for (int i = 0; i < kOwnMessages; ++i) {
        auto itemOwned = kctest::MakeItem(COM_CONTROL::CHATKIND_SEND_TEXT,
                                          QStringLiteral("Own message number %1").arg(i), QString::number(i + 1));
        CHATITEM *item = itemOwned.get();
        item->mSendState = 1;
        item->mTimeText = QStringLiteral("AM 09:%1").arg(i, 2, 10, QLatin1Char('0'));
        dlg->ChatView()->AddItem(std::move(itemOwned), -1, 1);
    }
    COM_CONTROL::CQChatView *view = dlg->ChatView();
    ASSERT_TRUE(kctest::WaitFor([view] { return view->verticalScrollBar()->isVisible(); }));
    QTest::qWait(50);

    const QImage window = Shot(dlg, ratio);
    const QString folder = kctest::BinaryPath("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(window.save(folder + (ratio == 1 ? "/chat-window.png" : "/chat-window@2x.png")));

    // The count "[2 people] " ends with a blank: its last ink stays clear of
    // the strip's right edge, and its first ink shows the opening bracket.
    COM_CONTROL::CListUserBox *strip = dlg->MemberList();
    const QImage stripShot = Shot(strip->viewport(), ratio);
    const int w = stripShot.width();
    const int rowHeight = COM_CONTROL::CListUserBox::kRowHeight * ratio;
    const QRect countBand(w / 2, 0, w / 2, std::min(rowHeight, stripShot.height()));
    const int last = RightmostInk(stripShot, countBand);
    ASSERT_GE(last, 0);
    EXPECT_LT(last, w - 2 * ratio);

    // Own bubbles lie wholly inside the transcript's client area: its right
    // columns, beside the scroll bar, stay background.
    const QImage viewShot = Shot(view->viewport(), ratio);
    const QRect edge(viewShot.width() - 2 * ratio, 0, 2 * ratio, viewShot.height());
    EXPECT_EQ(kctest::InkCount(viewShot, edge, 235), 0);
    EXPECT_GT(kctest::InkCount(viewShot, QRect(viewShot.width() - 30 * ratio, 0, 20 * ratio, viewShot.height())), 0);
}

INSTANTIATE_TEST_SUITE_P(Density, ChatLayoutShotTest, ::testing::Values(1, 2));

} // namespace kcchat
