// The owner window on a small screen at a large scale: its least height is
// taller than the screen's available area, and it is fitted into that area.
#include "shell/ShellTestUtil.h"

#include "common/ScaledScreen.h"

#include <QScreen>

using kcshell::CShellFixture;

class SmallScreenTest : public CShellFixture
{};

TEST_F(SmallScreenTest, TheOwnerWindowFitsTheAvailableAreaAtScaleTwo)
{
    if (!kctest::InScaledScreenChild()) {
        kctest::RunInScaledScreen();
        return;
    }
    MakeOwner(); // sized 400 x 700 before it shows, as a saved place may size it
    const QRect area = m_pOwner->screen()->availableGeometry();
    ASSERT_EQ(m_pOwner->devicePixelRatio(), kctest::kScaledScreenScale);
    ASSERT_EQ(area.size(), QSize(kctest::kScaledScreenWidth, kctest::kScaledScreenHeight) / kctest::kScaledScreenScale);
    EXPECT_TRUE(area.contains(m_pOwner->frameGeometry())) << m_pOwner->frameGeometry().height();
    EXPECT_EQ(m_pOwner->frameGeometry().height(), area.height());
    // The user can still make it no taller than the screen, and no wider than before.
    EXPECT_LE(m_pOwner->minimumHeight(), area.height());
    EXPECT_EQ(m_pOwner->minimumWidth(), 360);
    EXPECT_EQ(m_pOwner->GetLoginDlg()->geometry(), m_pOwner->ClientRect());
}
