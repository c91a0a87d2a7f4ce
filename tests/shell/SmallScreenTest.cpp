// The owner window on a small screen at a large scale: its least height is
// taller than the screen's available area, and it is fitted into that area.
#include "shell/ShellTestUtil.h"

#include "common/ScaledScreen.h"
#include "controls/BmpButton.h"
#include "shell/DlgConfig.h"
#include "shell/OwnerMenus.h"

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

// Every skinned window is fitted at its first show, as the owner is: the
// settings window is 540 pixels tall, 1,080 on the screen at scale two.
TEST_F(SmallScreenTest, TheSettingsWindowFitsTheAvailableAreaAtScaleTwo)
{
    if (!kctest::InScaledScreenChild()) {
        kctest::RunInScaledScreen();
        return;
    }
    MakeOwner();
    g_MainData.m_MyInfo.m_nStatus = 1; // every page, the general one with "Keep windows on top" first
    ASSERT_TRUE(m_pOwner->OnCommand(ID_MENU_CONFIG));
    DLG_UI::CDlgConfig *settings = m_pOwner->GetConfigDlg();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->isVisible());
    const QRect area = settings->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(settings->frameGeometry())) << settings->frameGeometry().height();
    // The OK button stays within the window, and so on the screen.
    const QRect ok(settings->GetOkButton()->mapTo(settings, QPoint(0, 0)), settings->GetOkButton()->size());
    EXPECT_TRUE(settings->rect().contains(ok));
    g_MainData.m_MyInfo.m_nStatus = 0;
}
