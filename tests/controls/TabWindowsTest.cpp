/*
 * Checks a strip of caption tabs that also holds their pages: a 27-pixel header with 90-pixel
 * tabs, and the selected page in the area below. AddTab hides a page and makes it a child of the
 * strip, and SelectTab then shows one page, hides the others and tells the parent. That message is
 * posted, so the tests read it through Selected, which delivers pending messages first. The
 * painting tests compare regions of a grab with skin pictures composed on the erase colour, and
 * count pixels near the caption colours.
 */
#include "MessageRecorder.h"
#include "common/TestUtil.h"
#include "controls/ControlTestUtil.h"

#include "controls/StripToolTip.h"
#include "controls/TabWindows.h"

#include <QTest>
#include <gtest/gtest.h>

using COM_CONTROL::CTabWindows;
using COM_CONTROL::UWM_TAB_SELECTED;
using kctest::CMessageRecorder;

namespace {

constexpr QRgb kErase = 0xFFF5F5F5;
constexpr QRgb kSelectedCaption = 0xFF1F7ABF;
constexpr QRgb kOtherCaption = 0xFF414242;

// A picture that fails to load is reported by name here, instead of showing up later as a puzzling
// pixel difference.
QImage Picture(const char *name)
{
    const QImage image(kctest::SkinPath(5, QLatin1String(name)));
    EXPECT_FALSE(image.isNull()) << name;
    return image;
}

// No language source is installed, unlike for the icon strips: the tips here are the tab captions.
class TabWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_parent.resize(500, 400);
        m_strip = new CTabWindows(&m_parent);
        m_strip->setGeometry(0, 0, 400, 300);
        m_parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_parent, kctest::kHangMs));
    }
    // The page starts as a visible child of m_parent, so a test can see that AddTab hides and
    // adopts it. From then on the strip owns it as its Qt parent.
    QWidget *AddPage(const QString &caption, int selected = 0)
    {
        auto *page = new QWidget(&m_parent);
        page->show();
        m_strip->AddTab(page, caption, selected);
        return page;
    }
    // Without the delivery step the posted message would still be in the queue and the list would
    // come back empty.
    std::vector<CMessageRecorder::CRecord> Selected()
    {
        kctest::DeliverPosted();
        return m_parent.Of(UWM_TAB_SELECTED);
    }

    CMessageRecorder m_parent;
    CTabWindows *m_strip = nullptr;
};

} // namespace

TEST_F(TabWindowsTest, AddTabHidesAndAdoptsThePageUntilItIsSelected)
{
    // The selected flag is stored and painted but does not show the page; that takes a call to
    // SelectTab.
    QWidget *page = AddPage(QStringLiteral("Talks"), 1);
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(page->parentWidget(), m_strip);
    const CTabWindows::TabItem *tab = m_strip->GetTab(0);
    EXPECT_EQ(tab->selected, 1);
    EXPECT_EQ(tab->hasNew, 0);
    EXPECT_TRUE(tab->searchText.isEmpty());
    // Painted as selected all the same.
    const QImage shot = m_strip->grab().toImage();
    // Rows 20 to 26 lie below the caption, so the picture can be compared without text over it.
    // Tabs are drawn from x = 1, not 0.
    EXPECT_EQ(kctest::Region(shot, QRect(1, 20, 90, 7)),
              kctest::Composed(kErase, Picture("talk.png"), QSize(90, 27)).copy(0, 20, 90, 7));
}

TEST_F(TabWindowsTest, SelectTabShowsOnePageBelowTheHeaderAndPostsTheTab)
{
    QWidget *pages[] = {AddPage(QStringLiteral("A")), AddPage(QStringLiteral("B")), AddPage(QStringLiteral("C"))};
    struct Case
    {
        int index;
        bool posts;
    } const cases[] = {{1, true}, {-1, false}, {3, false}, {4, false}, {2, true}, {0, true}};
    // Carried from case to case: -1, 3 and 4 are outside the three tabs, so after them tab 1 must
    // still be the one selected and shown.
    int shown = -1;
    for (const Case &c : cases) {
        m_parent.m_records.clear();
        m_strip->SelectTab(c.index);
        const auto sent = Selected();
        if (!c.posts) {
            EXPECT_TRUE(sent.empty()) << c.index;
        } else {
            shown = c.index;
            ASSERT_EQ(sent.size(), 1u) << c.index;
            // wParam is the address of the stored tab itself, the same pointer that GetTab
            // returns, and lParam is its index.
            EXPECT_EQ(sent[0].wParam, reinterpret_cast<WPARAM>(m_strip->GetTab(c.index)));
            EXPECT_EQ(sent[0].lParam, LPARAM(c.index));
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(m_strip->GetTab(i)->selected, i == shown ? 1 : 0) << c.index;
            EXPECT_EQ(pages[i]->isVisible(), i == shown) << c.index;
            // Hidden pages are laid out too, each with the full width and the height less the
            // header: 300 - 27 = 273.
            EXPECT_EQ(pages[i]->geometry(), QRect(0, 27, 400, 273)) << c.index;
        }
    }
    // A resize alone lays the pages out again, with no new selection: 250 - 27 = 223.
    m_strip->resize(350, 250);
    EXPECT_EQ(pages[0]->geometry(), QRect(0, 27, 350, 223));
    EXPECT_EQ(UWM_TAB_SELECTED, 0x52Cu);
}

TEST_F(TabWindowsTest, PressSelectsTheTabUnderItInTheHeaderOnly)
{
    // With two tabs, x / 90 gives 1 for 95 and 2 for 185, and 2 is already past the last tab. Row
    // 27 still counts as header, while 28 does not.
    AddPage(QStringLiteral("A"));
    AddPage(QStringLiteral("B"));
    struct Case
    {
        QPoint at;
        int selects; // -1: nothing
    } const cases[] = {{{95, 27}, 1}, {{10, 5}, 0}, {{95, 28}, -1}, {{185, 10}, -1}, {{300, 10}, -1}};
    for (const Case &c : cases) {
        m_parent.m_records.clear();
        // The click is sent to the strip itself, so a page that covers the point cannot take it
        // instead.
        QTest::mouseClick(m_strip, Qt::LeftButton, Qt::NoModifier, c.at);
        const auto sent = Selected();
        if (c.selects < 0) {
            EXPECT_TRUE(sent.empty()) << c.at.x() << "," << c.at.y();
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].lParam, LPARAM(c.selects));
    }
}

TEST_F(TabWindowsTest, SetTabTextAndFindTabTakeTheFirstTabOfThePage)
{
    QWidget *shared = AddPage(QStringLiteral("one"));
    // The same page gets a second tab, so rename and lookup have two candidates and must settle on
    // the first.
    m_strip->AddTab(shared, QStringLiteral("two"), 0);
    m_strip->SetTabText(shared, QStringLiteral("renamed"));
    EXPECT_EQ(m_strip->GetTab(0)->caption, QStringLiteral("renamed"));
    EXPECT_EQ(m_strip->GetTab(1)->caption, QStringLiteral("two"));
    EXPECT_EQ(m_strip->FindTab(shared), m_strip->GetTab(0));
    // Never added to the strip: the lookup gives nullptr and the rename leaves everything as it
    // is.
    QWidget stranger;
    EXPECT_EQ(m_strip->FindTab(&stranger), nullptr);
    m_strip->SetTabText(&stranger, QStringLiteral("x")); // no tab: nothing
}

TEST_F(TabWindowsTest, PaintsTabsMarkCaptionsAndTheRestOfTheHeader)
{
    AddPage(QStringLiteral("Org"));
    AddPage(QStringLiteral("Favourites"));
    m_strip->SelectTab(1);
    // GetTab hands out the live item, and grab paints anew, so the changed flag shows without an
    // update call.
    m_strip->GetTab(0)->hasNew = 1;
    const QImage shot = m_strip->grab().toImage();
    const QImage other = kctest::Composed(kErase, Picture("join in.png"), QSize(90, 27));
    const QImage selected = kctest::Composed(kErase, Picture("talk.png"), QSize(90, 27));
    // Below the caption band each tab is its picture, one pixel right of 90 i.
    EXPECT_EQ(kctest::Region(shot, QRect(1, 21, 60, 6)), other.copy(0, 21, 60, 6));
    // The second tab starts at 90 + 1 = 91.
    EXPECT_EQ(kctest::Region(shot, QRect(91, 21, 90, 6)), selected.copy(0, 21, 90, 6));
    // The mark at (90 - 18, 5, 16, 16) on the first tab, over its tab picture.
    QImage marked = other.copy(71, 5, 16, 16).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Builds the expected mark by blending it over the matching piece of the tab picture. Strip
    // column 72 is picture column 71, as the picture starts at x = 1.
    QPainter dc(&marked);
    dc.drawImage(QRect(0, 0, 16, 16), Picture("New.png"));
    dc.end();
    EXPECT_EQ(kctest::Region(shot, QRect(72, 5, 16, 16)), marked.convertToFormat(QImage::Format_RGB32));
    EXPECT_NE(kctest::Region(shot, QRect(162, 5, 16, 16)), marked.convertToFormat(QImage::Format_RGB32));
    // The rest of the header, from 181 to the right edge, is the other-tab picture stretched.
    EXPECT_EQ(kctest::Region(shot, QRect(181, 26, 219, 1)),
              kctest::Composed(kErase, Picture("join in.png"), QSize(219, 27)).copy(0, 26, 219, 1));
    // Captions in (90 i + 5, 7, 88, 12): blue for the selected tab, grey for the other.
    EXPECT_GT(kctest::CountNear(shot, QRect(95, 7, 88, 12), kSelectedCaption, 30), 5);
    // The second caption box starts at 90 + 5 = 95. The tighter tolerance keeps edge pixels of the
    // blue text from counting as grey.
    EXPECT_EQ(kctest::CountNear(shot, QRect(95, 7, 88, 12), kOtherCaption, 12), 0);
    // The box is only 66 wide and ends at x = 70, clear of the mark that starts at 72.
    EXPECT_GT(kctest::CountNear(shot, QRect(5, 7, 66, 12), kOtherCaption, 30), 5);
    // Below the header, with no page there, the erase colour.
    EXPECT_EQ(kctest::PixelAt(m_strip->grab().toImage(), 200, 200), kErase);
}

TEST_F(TabWindowsTest, LongCaptionsEndWithAnEllipsisInsideTheirTab)
{
    AddPage(QStringLiteral("A very long caption that cannot fit into one tab"));
    const QImage shot = m_strip->grab().toImage();
    // Nothing of the caption passes the tab's caption box (5 to 92).
    EXPECT_EQ(kctest::CountNear(shot, QRect(93, 7, 100, 12), kOtherCaption, 60), 0);
    // Shows that the caption was drawn at all; on a blank header the check above would pass as
    // well.
    EXPECT_GT(kctest::CountNear(shot, QRect(5, 7, 88, 12), kOtherCaption, 60), 5);
}

TEST_F(TabWindowsTest, HandAndTipOverTheTabsAtAnyHeight)
{
    AddPage(QStringLiteral("First"));
    AddPage(QStringLiteral("Second"));
    // Sends the move directly to the strip, independent of the real pointer and of a page lying
    // over the point.
    const auto move = [&](const QPoint &at) {
        QMouseEvent event(QEvent::MouseMove, at, m_strip->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m_strip, &event);
    };
    move({100, 10});
    EXPECT_EQ(m_strip->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(m_strip->GetToolTip()->GetTipText(), QStringLiteral("Second"));
    EXPECT_TRUE(m_strip->GetToolTip()->isVisible());
    move({20, 200}); // below the header: x alone decides
    EXPECT_EQ(m_strip->GetToolTip()->GetTipText(), QStringLiteral("First"));
    // 200 / 90 = 2, past the two tabs, so the cursor goes back to the arrow.
    move({200, 10});
    EXPECT_EQ(m_strip->cursor().shape(), Qt::ArrowCursor);
}
