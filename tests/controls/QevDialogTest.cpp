/*
 * Drives a dialog that draws its own caption, borders and caption buttons with simulated mouse,
 * key and window events, then reads back rectangles, window geometry, results and single pixels.
 * The fixture shows a new 300 by 200 dialog for each test, so most positions are fixed numbers
 * worked out from that size. A removed button or a changed skin takes effect at the next layout,
 * which tests force by painting with grab(). Activation comes through the window system, so those
 * tests wait for it, and a subclass records each report before the base class acts on it.
 */
#include "common/TestUtil.h"
#include "controls/ControlTestUtil.h"

#include "controls/QevDialog.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace DLG_UI;

namespace {

// Many literals below follow from this size, such as the right edge at 299 and the client area of
// 298 by 174. A new width or height means working them out again.
constexpr int kWidth = 300;
constexpr int kHeight = 200;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kInactiveGrey = 0xFFAAAAAA;
constexpr int kClickGapMs = 400; // longer than a press and its activation lie apart

// Records what the dialog reports through its two virtual hooks. The menu hook only counts, while
// the activation hook also calls the base class, without which m_nActive and the outer line would
// not follow the change.
class CTestDialog : public CQevDialog
{
public:
    CTestDialog() : CQevDialog(100) { resize(kWidth, kHeight); }

    void OnMenuButton() override { ++m_nMenuCalls; }
    void OnActivate(UINT nState, QWidget *pWndOther, BOOL bMinimized) override
    {
        m_activations.push_back(nState);
        CQevDialog::OnActivate(nState, pWndOther, bMinimized);
    }

    int m_nMenuCalls = 0;
    // Holds the states in the order they arrived, so a test can tell a repeated report from a
    // missing one. Tests that care only about later changes clear it first.
    std::vector<UINT> m_activations;
};

class QevDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dlg.show();
        // Waits until the window system has exposed the window, so that the tests start with a
        // dialog that is laid out and can be grabbed and clicked.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_dlg, kctest::kHangMs));
    }

    // Lists the kinds in the dialog's own order, which starts at the right end of the caption.
    // Comparing the whole list checks count and order together.
    std::vector<int> Kinds() const
    {
        std::vector<int> kinds;
        for (const auto &b : m_dlg.CaptionButtons())
            kinds.push_back(b->kind);
        return kinds;
    }
    // The index is a place in the list, counted from the right, not a kind, and must be below the
    // number of buttons. The rectangle is that of the last layout, so after a change of width the
    // dialog has to be laid out before this is used.
    QPoint ButtonCentre(size_t index) const { return m_dlg.CaptionButtons()[index]->button.rect.center(); }

    CTestDialog m_dlg;
};

} // namespace

TEST_F(QevDialogTest, StandardButtonsStandCloseMaximiseMinimiseFromTheRight)
{
    ASSERT_EQ(Kinds(), (std::vector<int>{CAPTION_CLOSE, CAPTION_MAXIMIZE, CAPTION_MINIMIZE}));
    // The window's right edge lies at 299 in client coordinates (1-pixel border).
    const int lefts[] = {274, 249, 224};
    // Each button takes a slot of 25 pixels counted from the right edge: 299 - 25 = 274, then 249,
    // then 224. The button itself is 18 wide, which leaves 7 pixels between neighbours.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(m_dlg.CaptionButtons()[i]->button.rect, QRect(lefts[i], 3, 18, 19)) << i;
    const CAPTIONBUTTON &close = m_dlg.CaptionButtons()[0]->button;
    EXPECT_EQ(close.normalImage, kctest::SkinPath(11, "Cancle_Out.png"));
    EXPECT_EQ(close.hoverImage, kctest::SkinPath(11, "Cancle_Crso.png"));
    EXPECT_EQ(close.pressedImage, kctest::SkinPath(11, "Cancle_In.png"));
}

TEST_F(QevDialogTest, RemovingAButtonShiftsTheRestRight)
{
    m_dlg.RemoveCaptionButton(7); // not in the list: nothing happens
    EXPECT_EQ(Kinds().size(), 3u);
    // Removed twice on purpose: the second call finds no such kind and must leave the other two
    // alone.
    m_dlg.RemoveCaptionButton(CAPTION_CLOSE);
    m_dlg.RemoveCaptionButton(CAPTION_CLOSE);
    ASSERT_EQ(Kinds(), (std::vector<int>{CAPTION_MAXIMIZE, CAPTION_MINIMIZE}));
    m_dlg.grab(); // the next paint lays the buttons out again
    // The places belong to the position in the list, not to the kind: maximise moves from 249 to
    // 274 and minimise from 224 to 249.
    EXPECT_EQ(m_dlg.CaptionButtons()[0]->button.rect.left(), 274);
    EXPECT_EQ(m_dlg.CaptionButtons()[1]->button.rect.left(), 249);
}

TEST_F(QevDialogTest, CaptionPicturesByKindAndSkin)
{
    const struct
    {
        int kind;
        int skin;
        const char *normal, *hover, *pressed;
    } rows[] = {
        {0, 0, "Cancle_Out.png", "Cancle_Crso.png", "Cancle_In.png"},
        {1, 0, "large_Out.png", "large_Crso.png", "large_In.png"},
        {2, 0, "Small_Out.png", "Small_Crso.png", "Small_In.png"},
        {3, 0, "File_Out.png", "File_Crso.png", "File_In.png"},
        {0, 1, "ge-Cancle_Out.png", "ge-Cancle_Crso.png", "ge-Cancle_In.png"},
        {1, 1, "ge-large_Out.png", "ge-large_Crso.png", "ge-large_In.png"},
        {2, 1, "ge-Small_Out.png", "ge-Small_Crso.png", "ge-Small_In.png"},
        {3, 1, "File_Out.png", "File_Crso.png", "File_In.png"},
    };
    // Skin 1 puts "ge-" before the names of kinds 0 to 2, while kind 3 has the same pictures in
    // both skins. The spelling of the names has to match the picture files, odd as it is.
    for (const auto &row : rows) {
        const CCaptionImageNames names = CaptionImageNames(row.kind, row.skin);
        EXPECT_EQ(names.normal, row.normal);
        EXPECT_EQ(names.hover, row.hover);
        EXPECT_EQ(names.pressed, row.pressed);
    }
    // A kind outside the table gives three empty names, not the pictures of some other kind.
    const CCaptionImageNames unknown = CaptionImageNames(5, 0);
    EXPECT_TRUE(unknown.normal.isEmpty() && unknown.hover.isEmpty() && unknown.pressed.isEmpty());
}

TEST_F(QevDialogTest, AlternateSkinReachesTheButtonsAtTheNextLayout)
{
    m_dlg.AddCaptionButton(CAPTION_MENU);
    m_dlg.AddCaptionButton(9);
    // Set after the buttons were added, so they already hold the pictures of skin 0. The grab that
    // follows must make the dialog choose them again.
    m_dlg.m_nAlternateSkin = 1;
    m_dlg.grab();
    const auto &buttons = m_dlg.CaptionButtons();
    EXPECT_EQ(buttons[0]->button.normalImage, kctest::SkinPath(11, "ge-Cancle_Out.png"));
    EXPECT_EQ(buttons[2]->button.hoverImage, kctest::SkinPath(11, "ge-Small_Crso.png"));
    EXPECT_EQ(buttons[3]->button.normalImage, kctest::SkinPath(11, "File_Out.png"));
    EXPECT_TRUE(buttons[4]->button.normalImage.isEmpty()); // an unknown kind has no pictures
    // The fifth button stands at 299 - 5 * 25 = 174: a kind without pictures still takes up its
    // slot.
    EXPECT_EQ(buttons[4]->button.rect.left(), 299 - 125);
}

TEST_F(QevDialogTest, CloseButtonPostsCloseAndGivesCancel)
{
    const QRect close = m_dlg.CaptionButtons()[0]->button.rect;
    // On the button's left edge: not strictly inside, nothing happens.
    QTest::mouseClick(&m_dlg, Qt::LeftButton, {}, QPoint(close.left(), close.center().y()));
    // Closing is posted, so a wrongly accepted click would show only after events have run.
    // Checking at once would prove nothing.
    QTest::qWait(20);
    ASSERT_TRUE(m_dlg.isVisible());
    QTest::mouseClick(&m_dlg, Qt::LeftButton, {}, close.center());
    EXPECT_TRUE(m_dlg.isVisible()); // posted: the press finishes first
    ASSERT_TRUE(kctest::WaitFor([&] { return !m_dlg.isVisible(); }));
    // Closing by the button must give the same result as cancelling, so a caller need not tell the
    // two apart.
    EXPECT_EQ(m_dlg.result(), IDCANCEL);
}

TEST_F(QevDialogTest, MaximiseAlternatesPerDialogAndMinimiseMinimises)
{
    CTestDialog other;
    other.show();
    QTest::mouseClick(&m_dlg, Qt::LeftButton, {}, ButtonCentre(1));
    // The new state is read right after the click, so maximising must not be posted the way
    // closing is.
    EXPECT_TRUE(m_dlg.isMaximized());
    // The other dialog's first click maximises too: the toggle is its own.
    QTest::mouseClick(&other, Qt::LeftButton, {}, other.CaptionButtons()[1]->button.rect.center());
    EXPECT_TRUE(other.isMaximized());
    // Maximising changed the width and with it the place of the buttons. Without a new layout
    // ButtonCentre would return the old spot and the second click would miss.
    m_dlg.LayoutCaptionButtons();
    QTest::mouseClick(&m_dlg, Qt::LeftButton, {}, ButtonCentre(1));
    EXPECT_FALSE(m_dlg.isMaximized());
    QTest::mouseClick(&m_dlg, Qt::LeftButton, {}, ButtonCentre(2));
    EXPECT_TRUE(m_dlg.isMinimized());
}

TEST_F(QevDialogTest, MenuButtonCallsTheHook)
{
    m_dlg.AddCaptionButton(CAPTION_MENU);
    // No paint is needed first: adding a button has to give it a usable rectangle at once, unlike
    // removal, where the others move at the next layout.
    QTest::mouseClick(&m_dlg, Qt::LeftButton, {}, ButtonCentre(3));
    EXPECT_EQ(m_dlg.m_nMenuCalls, 1);
    // The fourth slot from the right: 299 - 4 * 25 = 199.
    EXPECT_EQ(m_dlg.CaptionButtons()[3]->button.rect.left(), 199);
}

TEST_F(QevDialogTest, HoverSwitchesTheDrawnPicture)
{
    const QRect close = m_dlg.CaptionButtons()[0]->button.rect;
    // Cuts the picture down to the button, so a change elsewhere in the dialog cannot affect the
    // comparison.
    const QImage rest = m_dlg.grab().toImage().copy(close);
    QTest::mouseMove(&m_dlg, close.center());
    ASSERT_TRUE(kctest::WaitFor([&] { return m_dlg.CaptionButtons()[0]->button.state == CAPTIONBUTTON::STATE_HOVER; }));
    EXPECT_EQ(m_dlg.CaptionButtons()[0]->button.CurrentImage(), kctest::SkinPath(11, "Cancle_Crso.png"));
    // Only the button under the mouse may change; its neighbour has to stay in the normal state.
    EXPECT_EQ(m_dlg.CaptionButtons()[1]->button.state, CAPTIONBUTTON::STATE_NORMAL);
    const QImage hover = m_dlg.grab().toImage().copy(close);
    EXPECT_NE(rest, hover);
    // A point in the middle of the client area, away from every button, so the hover state has to
    // be dropped again.
    QTest::mouseMove(&m_dlg, QPoint(150, 100));
    ASSERT_TRUE(
        kctest::WaitFor([&] { return m_dlg.CaptionButtons()[0]->button.state == CAPTIONBUTTON::STATE_NORMAL; }));
    EXPECT_EQ(m_dlg.grab().toImage().copy(close), rest);
}

TEST_F(QevDialogTest, TitleRectangleAndEllipsis)
{
    // x 10, y 5, (left of the last button = 224) - 5 wide, 15 high.
    EXPECT_EQ(m_dlg.TitleRect(), QRect(10, 5, 219, 15));
    m_dlg.setWindowTitle("Short");
    EXPECT_EQ(m_dlg.TitleText(), "Short");
    // 200 characters cannot fit into the 219 pixels of the title rectangle, so the text has to be
    // cut and closed with the single ellipsis character U+2026.
    m_dlg.setWindowTitle(QString("A very long caption ").repeated(10));
    const QString shown = m_dlg.TitleText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_LT(shown.size(), m_dlg.windowTitle().size());
    // Takes away the front button until the list is empty. The title's width is measured from the
    // last button, and with none left both rectangle and text must come back empty.
    while (!m_dlg.CaptionButtons().empty())
        m_dlg.RemoveCaptionButton(m_dlg.CaptionButtons().front()->kind);
    EXPECT_TRUE(m_dlg.TitleRect().isEmpty());
    EXPECT_TRUE(m_dlg.TitleText().isEmpty());
}

TEST_F(QevDialogTest, OuterLineShowsActivation)
{
    const struct
    {
        UINT state;
        QRgb line;
    } rows[] = {{WA_ACTIVE, kBlack}, {WA_INACTIVE, kInactiveGrey}, {WA_CLICKACTIVE, kBlack}};
    for (const auto &row : rows) {
        // Calls the hook directly, so all three states can be tested without waiting for the
        // window system, a click activation among them. The colour must follow the state passed
        // in, not whether the window really is active.
        m_dlg.OnActivate(row.state, nullptr, FALSE);
        const QImage shot = m_dlg.grab().toImage();
        EXPECT_EQ(kctest::PixelAt(shot, 0, 100), row.line) << row.state;           // left
        EXPECT_EQ(kctest::PixelAt(shot, kWidth - 1, 100), row.line) << row.state;  // right
        EXPECT_EQ(kctest::PixelAt(shot, 150, kHeight - 1), row.line) << row.state; // bottom
        EXPECT_EQ(kctest::PixelAt(shot, 150, 0), row.line) << row.state;           // caption top
        EXPECT_EQ(kctest::PixelAt(shot, 0, 10), row.line) << row.state;            // caption side
    }
}

TEST_F(QevDialogTest, WithoutButtonsTheCaptionHasNoLinesButTheSidesDo)
{
    while (!m_dlg.CaptionButtons().empty())
        m_dlg.RemoveCaptionButton(m_dlg.CaptionButtons().front()->kind);
    // Buttons and caption lines go together: without buttons the top line and the caption's side
    // lines are missing, while the sides below the caption and the bottom line stay.
    const QImage shot = m_dlg.grab().toImage();
    EXPECT_NE(kctest::PixelAt(shot, 150, 0), kBlack);
    EXPECT_NE(kctest::PixelAt(shot, 0, 10), kBlack);
    EXPECT_EQ(kctest::PixelAt(shot, 0, 100), kBlack);
    EXPECT_EQ(kctest::PixelAt(shot, 150, kHeight - 1), kBlack);
    // The strip under the caption is the skin's, not the frame colour.
    EXPECT_NE(kctest::PixelAt(shot, 150, 10), 0xFF646464u);
}

TEST_F(QevDialogTest, ActivationHookRunsOncePerChange)
{
    m_dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dlg, kctest::kHangMs));
    CTestDialog other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, kctest::kHangMs));
    ASSERT_TRUE(kctest::WaitFor([&] { return m_dlg.m_activations.size() >= 2; }));
    // The wait above ends as soon as two reports are in. These 20 ms give a surplus one time to
    // arrive, so the exact comparison can catch it.
    QTest::qWait(20);
    EXPECT_EQ(m_dlg.m_activations, (std::vector<UINT>{WA_ACTIVE, WA_INACTIVE}));
    EXPECT_EQ(m_dlg.m_nActive, 0);
    EXPECT_EQ(kctest::PixelAt(m_dlg.grab().toImage(), 0, 100), kInactiveGrey);
}

// A press on a control of an inactive dialog activates it as a click; being
// activated otherwise stays WA_ACTIVE.
TEST_F(QevDialogTest, PressOnAnInactiveDialogActivatesItAsAClick)
{
    // Sits in the client area, which owns and deletes it. The press below goes to this button and
    // not to the dialog, which must notice it all the same.
    auto *button = new QPushButton(QStringLiteral("OK"), m_dlg.ClientArea());
    button->setGeometry(20, 20, 80, 24);
    button->show();
    CTestDialog other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, kctest::kHangMs));
    // Drops the reports caused by showing the dialog and by losing activation to the other one, so
    // that only the effect of the press is left.
    m_dlg.m_activations.clear();
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dlg, kctest::kHangMs));
    ASSERT_TRUE(kctest::WaitFor([&] { return !m_dlg.m_activations.empty(); }));
    EXPECT_EQ(m_dlg.m_activations, (std::vector<UINT>{WA_CLICKACTIVE}));
    EXPECT_EQ(m_dlg.m_nActive, 1);

    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, kctest::kHangMs));
    // The dialog must not link this activation to the earlier press. Without the pause the two
    // could lie close enough to count as a click.
    QTest::qWait(kClickGapMs); // long after any press
    m_dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dlg, kctest::kHangMs));
    ASSERT_TRUE(kctest::WaitFor([&] { return m_dlg.m_activations.size() >= 3; }));
    EXPECT_EQ(m_dlg.m_activations, (std::vector<UINT>{WA_CLICKACTIVE, WA_INACTIVE, WA_ACTIVE}));
}

// Under a click-to-focus window manager the activation comes first and the
// press right after: still one activation, reported once.
TEST_F(QevDialogTest, ActivationBeforeThePressIsReportedOnce)
{
    auto *button = new QPushButton(QStringLiteral("OK"), m_dlg.ClientArea());
    button->setGeometry(20, 20, 80, 24);
    button->show();
    CTestDialog other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, kctest::kHangMs));
    m_dlg.m_activations.clear();
    m_dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dlg, kctest::kHangMs));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    // Leaves time for a second report caused by the press. The list must still hold only
    // WA_ACTIVE, as the dialog was already active when the press came.
    QTest::qWait(20);
    EXPECT_EQ(m_dlg.m_activations, (std::vector<UINT>{WA_ACTIVE}));
    EXPECT_EQ(m_dlg.m_nActive, 1);
}

TEST_F(QevDialogTest, ClientAreaSitsInsideCaptionAndBorders)
{
    // 298 is 300 less a border pixel on each side; 174 is 200 less the 25 pixel caption and the
    // bottom border. WindowToClient takes off the same offset of (1, 25).
    EXPECT_EQ(m_dlg.ClientRect(), QRect(0, 0, 298, 174));
    EXPECT_EQ(m_dlg.ClientArea()->geometry(), QRect(1, 25, 298, 174));
    EXPECT_EQ(m_dlg.WindowToClient(QPoint(1, 25)), QPoint(0, 0));
}

TEST_F(QevDialogTest, CaptionDragMovesAndEdgesResize)
{
    // Without a window manager the dialog follows the mouse itself.
    const QPoint start = m_dlg.pos();
    // The point lies in the caption, well to the left of the last button at 224. The move from
    // (100, 12) to (130, 32) must shift the window by exactly (30, 20).
    QTest::mousePress(&m_dlg, Qt::LeftButton, {}, QPoint(100, 12));
    QTest::mouseMove(&m_dlg, QPoint(130, 32));
    QTest::mouseRelease(&m_dlg, Qt::LeftButton, {}, QPoint(130, 32));
    EXPECT_EQ(m_dlg.pos(), start + QPoint(30, 20));

    const struct
    {
        QPoint press;
        QPoint move;
        QRect expected;
    } rows[] = {
        {{299, 199}, {40, 30}, QRect(0, 0, 340, 230)},  // bottom-right corner
        {{150, 197}, {25, 10}, QRect(0, 0, 300, 210)},  // bottom: height only
        {{298, 100}, {-50, 10}, QRect(0, 0, 250, 200)}, // right: width only
        {{2, 100}, {-20, 5}, QRect(-20, 0, 320, 200)},  // left: moves the left edge
        {{150, 100}, {30, 30}, QRect(0, 0, 300, 200)},  // the middle does nothing
    };
    // Each row starts from the same place and size, so no resize carries over into the next. The
    // expected rectangles are relative to the window's old corner: for the left edge, -20 means x
    // goes from 200 to 180 while the width grows to 320.
    for (const auto &row : rows) {
        m_dlg.setGeometry(QRect(QPoint(200, 150), QSize(kWidth, kHeight)));
        QTest::mousePress(&m_dlg, Qt::LeftButton, {}, row.press);
        QTest::mouseMove(&m_dlg, row.press + row.move);
        QTest::mouseRelease(&m_dlg, Qt::LeftButton, {}, row.press + row.move);
        EXPECT_EQ(m_dlg.geometry(), row.expected.translated(200, 150)) << row.press.x() << "," << row.press.y();
    }
}

TEST_F(QevDialogTest, PressOnAChildNearTheEdgeResizes)
{
    // A push button takes its presses itself; they do not reach the dialog.
    QPushButton child("x", m_dlg.ClientArea());
    // The button is a local, so it is destroyed before the dialog in the fixture and leaves its Qt
    // parent by itself.
    child.setGeometry(280, 150, 18, 24); // reaches the client's right edge (298)
    child.show();
    m_dlg.setGeometry(QRect(QPoint(200, 150), QSize(kWidth, kHeight)));
    // x 16 in the button is 296 in the client area and 297 in the window, 2 pixels from the right
    // edge at 299. The height is far from the bottom edge, so only the width may change, by 41 -
    // 16 = 25.
    QTest::mousePress(&child, Qt::LeftButton, {}, QPoint(16, 10));
    QTest::mouseMove(&child, QPoint(41, 10));
    QTest::mouseRelease(&child, Qt::LeftButton, {}, QPoint(41, 10));
    EXPECT_EQ(m_dlg.width(), kWidth + 25);
    EXPECT_EQ(m_dlg.height(), kHeight);
    // The dialog must take the press before the button sees it, or the button would stay drawn as
    // pressed during the resize.
    EXPECT_FALSE(child.isDown());
    // Away from the edges the child keeps its press.
    QTest::mousePress(&child, Qt::LeftButton, {}, QPoint(4, 10));
    // x 4 is 285 in the window, whose right edge now lies at 324, so this press is outside the
    // resize zone and has to reach the button.
    EXPECT_TRUE(child.isDown());
    QTest::mouseRelease(&child, Qt::LeftButton, {}, QPoint(4, 10));
    EXPECT_EQ(m_dlg.width(), kWidth + 25);
}

TEST_F(QevDialogTest, EnterAcceptsAndEscapeCancels)
{
    QTest::keyClick(&m_dlg, Qt::Key_Return);
    // Read straight after the key: Enter and Escape close the dialog at once, while the close
    // button only posts its request.
    EXPECT_FALSE(m_dlg.isVisible());
    EXPECT_EQ(m_dlg.result(), IDOK);
    // The same dialog is shown again, so the second result must replace the IDOK left from the
    // first round.
    m_dlg.show();
    QTest::keyClick(&m_dlg, Qt::Key_Escape);
    EXPECT_FALSE(m_dlg.isVisible());
    EXPECT_EQ(m_dlg.result(), IDCANCEL);
}
