// With the windows kept on top, the owner window stands on top from its first
// show: its start never hides it and shows it again (which lost its
// activation and left its caption unpainted), and a later change of the
// setting gives it back shown, whole and active.
#include "shell/ShellTestUtil.h"

#include "common/TestUtil.h"

#include <QWindow>

namespace kcontopcaption {

// Counts the times a window is hidden.
class CHideCounter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            ++m_nHides;
        return QObject::eventFilter(watched, event);
    }
    int m_nHides = 0;
};

class OwnerOnTopCaptionTest : public kcshell::CShellFixture
{
protected:
    void TearDown() override
    {
        g_MainData.m_Setting.m_bTopWindows = 0;
        CShellFixture::TearDown();
    }
    bool ActiveOnTop(bool onTop) const
    {
        return m_pOwner->isVisible() && m_pOwner->isActiveWindow()
               && m_pOwner->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop;
    }
    CHideCounter m_hides;
};

TEST_F(OwnerOnTopCaptionTest, StartsOnTopAndActiveWithoutBeingHiddenAgain)
{
    g_MainData.m_Setting.m_bTopWindows = 1;
    m_pOwner = std::make_unique<CQuillonDlg>();
    m_pOwner->installEventFilter(&m_hides);
    m_pOwner->resize(400, 700);
    m_pOwner->OnInitDialog();
    EXPECT_TRUE(m_pOwner->windowFlags().testFlag(Qt::WindowStaysOnTopHint)); // before its first show
    m_pOwner->show();
    m_pOwner->activateWindow();
    EXPECT_TRUE(kctest::WaitFor([&] { return ActiveOnTop(true); })) << m_pOwner->isActiveWindow();
    EXPECT_EQ(m_hides.m_nHides, 0);
}

TEST_F(OwnerOnTopCaptionTest, ALaterChangeOfTheSettingLeavesTheWindowShownAndActive)
{
    MakeOwner();
    m_pOwner->activateWindow();
    ASSERT_TRUE(kctest::WaitFor([&] { return ActiveOnTop(false); }));
    m_pOwner->installEventFilter(&m_hides);
    for (const BYTE onTop : {BYTE(1), BYTE(0)}) {
        g_MainData.m_Setting.m_bTopWindows = onTop;
        m_pOwner->OnActivate(DLG_UI::WA_ACTIVE, nullptr, FALSE);
        EXPECT_TRUE(kctest::WaitFor([&] { return ActiveOnTop(onTop == 1); })) << int(onTop);
        EXPECT_EQ(m_hides.m_nHides, 0) << int(onTop);
        EXPECT_EQ(m_pOwner->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), onTop == 1) << int(onTop);
    }
}

} // namespace kcontopcaption
