// The owner window's frame: the skinned caption with the menu button, the
// client area its panels fill, its colour, and closing that only hides it.
#include "shell/ShellTestUtil.h"

#include <QKeyEvent>

using kcshell::CShellFixture;

class OwnerWindowTest : public CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        g_MainData.m_Setting.m_strDomain.clear(); // no login attempt reaches anything
    }
};

TEST_F(OwnerWindowTest, CaptionHasTheMenuButtonAndTheLoginWindowFillsTheClientArea)
{
    MakeOwner();
    std::vector<int> kinds;
    for (const auto &button : m_pOwner->CaptionButtons())
        kinds.push_back(button->kind);
    EXPECT_EQ(kinds, (std::vector<int>{DLG_UI::CAPTION_CLOSE, DLG_UI::CAPTION_MAXIMIZE, DLG_UI::CAPTION_MINIMIZE,
                                       DLG_UI::CAPTION_MENU}));
    m_pOwner->OnInitDialog(); // a second call changes nothing
    EXPECT_EQ(m_pOwner->CaptionButtons().size(), 4u);

    EXPECT_EQ(m_pOwner->minimumSize(), QSize(360, 650));
    for (const QSize size : {QSize(400, 700), QSize(520, 900)}) {
        m_pOwner->resize(size);
        EXPECT_EQ(m_pOwner->GetLoginDlg()->parentWidget(), m_pOwner->ClientArea());
        EXPECT_EQ(m_pOwner->GetLoginDlg()->geometry(), m_pOwner->ClientRect()) << size.width();
    }
    m_pOwner->GetLoginDlg()->hide();
    const QImage shot = m_pOwner->grab().toImage();
    const QPoint inside = m_pOwner->ClientArea()->geometry().center();
    EXPECT_EQ(shot.pixelColor(inside), QColor(255, 255, 242));
}

TEST_F(OwnerWindowTest, CloseEscapeAndTheCloseButtonNeverEndTheWindow)
{
    // The offscreen platform has no notification area: the window then stays
    // reachable from the taskbar, minimised, instead of hiding out of reach.
    MakeOwner();
    ASSERT_TRUE(m_pOwner->isVisible());
    ASSERT_FALSE(m_pOwner->IsTrayShown());
    EXPECT_FALSE(m_pOwner->close());
    EXPECT_TRUE(m_pOwner->isMinimized());
    m_pOwner->showNormal();
    m_pOwner->reject(); // Escape and the caption's close button end here
    EXPECT_TRUE(m_pOwner->isMinimized());
    m_pOwner->showNormal();
    EXPECT_TRUE(m_pOwner->isVisible());
    EXPECT_NE(m_pOwner->GetLoginDlg(), nullptr);
}

// Without a tray and without a window manager that minimises (the offscreen
// platform leaves a minimised window on screen, as tiling compositors do),
// closing hides the window and tells once how to bring it back.
TEST_F(OwnerWindowTest, WhereNothingMinimisesCloseHidesTheWindowAndSaysOnceHowToBringItBack)
{
    kcshell::UseLanguage("en");
    MakeOwner();
    ASSERT_FALSE(m_pOwner->IsTrayShown());
    const QString told = g_MainData.GetLangText(QStringLiteral("HIDDEN_NO_TRAY"));
    ASSERT_FALSE(told.isEmpty());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        m_pOwner->showNormal();
        if (round == 0)
            EXPECT_FALSE(m_pOwner->close());
        else
            m_pOwner->reject();
        EXPECT_TRUE(kctest::WaitFor([&] { return !m_pOwner->isVisible() && !m_boxes.isEmpty(); }));
        ASSERT_EQ(m_boxes.size(), 1);
        EXPECT_TRUE(m_boxes.first().endsWith(told)) << m_boxes.first().toStdString();
    }
    EXPECT_NE(m_pOwner->GetLoginDlg(), nullptr);
}

TEST_F(OwnerWindowTest, PlaceIsSavedAtShutdownAndRestoredOnTheMonitors)
{
    g_MainData.m_arrMonitors.clear();
    MonitorEnumProc(0, QRect(0, 0, 1920, 1080), g_MainData);
    const QRect place(120, 60, 420, 720);
    MakeOwner();
    m_pOwner->MoveWindow(place, TRUE);
    m_pOwner->OnClose_proc();
    EXPECT_FALSE(m_pOwner->isVisible());
    EXPECT_EQ(m_pOwner->GetLoginDlg(), nullptr);

    MakeOwner(); // a new run: the window comes back where it was
    EXPECT_EQ(m_pOwner->geometry(), place);

    // Off every monitor: the window keeps the place it was given.
    m_pOwner->MoveWindow(QRect(5000, 60, 420, 720), TRUE);
    m_pOwner->OnClose_proc();
    MakeOwner();
    EXPECT_NE(m_pOwner->geometry().left(), 5000);
    g_MainData.m_arrMonitors.clear();
}
