// The presence-status button: status icons, the six menu commands and the
// USER STATUS each sends, painting and hover, the owner-drawn menu entries.
#include "contacts/StatusButton.h"

#include "contacts/DlgMain.h"
#include "core/MainData.h"
#include "tests/core/FakeWindows.h"

#include <QAction>
#include <QEnterEvent>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <memory>

namespace {

using COM_CONTROL::CBmpMenuButton;

// Every test gets a fresh button and a fresh fake sink, but they share the one process-wide
// g_MainData. SetUp therefore points that object at the fake, and TearDown must undo it before the
// fixture's members are destroyed.
class StatusButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // CMainData is created once and left standing, so later tests in the same process find it
        // already there.
        if (!CMainData::Exists())
            CMainData::Create();
        m_pSavedSink = g_MainData.m_pRequestSink;
        g_MainData.m_pRequestSink = &m_sink;
        // The same fake is installed in two places: as g_MainData's request sink and as the
        // messenger connection. Both must be detached again, since m_sink dies with the fixture.
        SetMessengerConnection(&m_sink);
        g_MainData.m_MyInfo.m_strKey = QStringLiteral("u101");
        g_MainData.m_MyInfo.m_nStatus = 1;
        // The language has to be set before LoadLanguage; the menu test compares the English texts
        // this loads.
        g_MainData.m_Setting.m_nLanguage = 2;
        g_MainData.LoadLanguage();
        m_pButton = std::make_unique<CBmpMenuButton>();
        m_pButton->resize(54, 52);
    }
    void TearDown() override
    {
        // The button goes first, while the sink and user data it works with are still in place.
        m_pButton.reset();
        g_MainData.m_pRequestSink = m_pSavedSink;
        SetMessengerConnection(nullptr);
        g_MainData.m_MyInfo = USERINFO{};
    }

    // A picture file of one colour in the test's folder.
    QString Picture(const char *name, QRgb colour)
    {
        // Same size as the button in SetUp. The .png suffix makes save() write a lossless file, so
        // tests can compare exact pixel values.
        QImage image(54, 52, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = m_dir.filePath(QLatin1String(name));
        image.save(path);
        return path;
    }

    kctest::FakeRequestSink m_sink;
    IRequestSink *m_pSavedSink = nullptr;
    std::unique_ptr<CBmpMenuButton> m_pButton;
    QTemporaryDir m_dir;
};

TEST_F(StatusButtonTest, StatusIconsByCode)
{
    const char *expected[] = {"",
                              "ONLINE_L.png",
                              "IDLE_L.png",
                              "BUSY_L.png",
                              "MEETING_L.png",
                              "MEAL_L.png",
                              "PHONE_L.png",
                              "OUT_L.png",
                              "PCOFF_L.png",
                              "",
                              ""};
    // The table has eleven entries, for codes 0 to 10; a wider loop would read past its end. Codes
    // 0, 9 and 10 have no icon.
    for (int status = 0; status <= 10; ++status)
        EXPECT_EQ(CBmpMenuButton::StatusIconName(status), QLatin1String(expected[status])) << status;
    EXPECT_TRUE(CBmpMenuButton::StatusIconName(-1).isEmpty());
}

TEST_F(StatusButtonTest, EachCommandSetsButtonPresenceAndSendsStatus)
{
    struct Case
    {
        UINT command;
        int status;
    };
    // Status 2 (idle) is skipped because no command leads to it: 32797 gives 1, but 32798 already
    // gives 3.
    const Case cases[] = {{32797, 1}, {32798, 3}, {32799, 4}, {32800, 5}, {32801, 6}, {32802, 7}};
    for (const Case &c : cases) {
        m_sink.m_sent.clear();
        // Each round starts again from 1, so a status left by the round before cannot satisfy the
        // checks.
        g_MainData.m_MyInfo.m_nStatus = 1;
        EXPECT_EQ(m_pButton->OnCommand(c.command), TRUE) << c.command;
        EXPECT_EQ(m_pButton->GetStatus(), c.status);
        EXPECT_EQ(g_MainData.m_MyInfo.m_nStatus, c.status);
        // An assertion, because the next line indexes the first message.
        ASSERT_EQ(m_sink.m_sent.size(), 1);
        EXPECT_TRUE(m_sink.m_sent[0].contains(QStringLiteral("<STATUS STATE=\"%1\" USERKEY=\"u101\"/>").arg(c.status)))
            << m_sink.m_sent[0].toStdString();
    }
    // The commands just outside 32797 to 32802, on either side, are reported as not handled.
    EXPECT_EQ(m_pButton->OnCommand(32803), FALSE);
    EXPECT_EQ(m_pButton->OnCommand(32796), FALSE);
}

TEST_F(StatusButtonTest, IdleAndOnlineFromTheOwnerAndRepeatedChoiceSendsAgain)
{
    m_pButton->OnIdle();
    EXPECT_EQ(m_pButton->GetStatus(), 2);
    EXPECT_EQ(g_MainData.m_MyInfo.m_nStatus, 2);
    m_pButton->OnStatusOnline();
    m_pButton->OnStatusOnline();
    EXPECT_EQ(m_pButton->GetStatus(), 1);
    // One message for idle and one for each of the two online calls: choosing the current status
    // again is not suppressed.
    ASSERT_EQ(m_sink.m_sent.size(), 3);
    EXPECT_TRUE(m_sink.m_sent[0].contains(QStringLiteral("STATE=\"2\"")));
    EXPECT_EQ(m_sink.m_sent[1], m_sink.m_sent[2]);
}

TEST_F(StatusButtonTest, WithoutConnectionTheStatusStaysChangedHere)
{
    SetMessengerConnection(nullptr);
    m_pButton->OnCommand(CBmpMenuButton::ID_STATUS_BUSY);
    EXPECT_EQ(m_pButton->GetStatus(), 3);
    EXPECT_EQ(g_MainData.m_MyInfo.m_nStatus, 3);
}

TEST_F(StatusButtonTest, ShowStatusOnlyChangesWhatIsShown)
{
    m_pButton->ShowStatus(6);
    EXPECT_EQ(m_pButton->GetStatus(), 6);
    // Still the 1 from SetUp: the user's own status is untouched and nothing is sent.
    EXPECT_EQ(g_MainData.m_MyInfo.m_nStatus, 1);
    EXPECT_TRUE(m_sink.m_sent.isEmpty());
}

TEST_F(StatusButtonTest, MenuHasSixEntriesInOrderAndNoIdle)
{
    // The caller owns the menu, and as a local it is gone before TearDown deletes the button.
    std::unique_ptr<QMenu> menu(m_pButton->BuildStatusMenu());
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), 6);
    const char *texts[] = {"Online", "Busy", "In a meeting", "At lunch", "On the phone", "Out of office"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(actions[i]->data().toUInt(), 32797u + UINT(i));
        EXPECT_EQ(actions[i]->text(), QLatin1String(texts[i]));
        auto *item = qobject_cast<QWidgetAction *>(actions[i]);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->defaultWidget()->size(), QSize(100, 25));
    }
    // Triggering the action runs the command without opening a popup: entry 1 carries 32798, which
    // sets status 3.
    actions[1]->trigger();
    EXPECT_EQ(m_pButton->GetStatus(), 3);
    ASSERT_EQ(m_sink.m_sent.size(), 1);
    EXPECT_TRUE(m_sink.m_sent[0].contains(QStringLiteral("STATE=\"3\"")));
}

TEST_F(StatusButtonTest, MenuOpensTwentyRightAndOneBelow)
{
    // The expected y of 53 is the button's height of 52 plus one.
    m_pButton->move(8, 8);
    EXPECT_EQ(m_pButton->MenuPosition(), m_pButton->mapToGlobal(QPoint(20, 53)));
}

TEST_F(StatusButtonTest, PaintFillsGreenDrawsTheBackgroundAndHoverSwitchesOnlyIt)
{
    m_pButton->resize(60, 58); // larger than the picture: the fill shows at the edge
    m_pButton->SetImages(Picture("off.png", 0xFFFF0000), Picture("on.png", 0xFF0000FF));
    m_pButton->ShowStatus(0); // no icon over the background
    QImage shot = m_pButton->grab().toImage();
    // The picture covers 54 by 52 of the 60 by 58 button, so (57, 55) lies outside it and shows
    // the fill, while the next two points lie inside.
    EXPECT_EQ(shot.pixel(57, 55), 0xFF00FF64u);
    EXPECT_EQ(shot.pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(shot.pixel(30, 30), 0xFFFF0000u);

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // sendEvent delivers at once, so hover can be checked without a real pointer or an event loop.
    QCoreApplication::sendEvent(m_pButton.get(), &enter);
    EXPECT_EQ(m_pButton->GetHover(), 1);
    EXPECT_EQ(m_pButton->GetStatus(), 0);
    shot = m_pButton->grab().toImage();
    EXPECT_EQ(shot.pixel(1, 1), 0xFF0000FFu);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(m_pButton.get(), &leave);
    EXPECT_EQ(m_pButton->GetHover(), 0);
    EXPECT_EQ(m_pButton->CurrentBackground(), m_pButton->GetNormalImage());
}

TEST_F(StatusButtonTest, MenuItemsPaintSelectedAndNormalColours)
{
    for (bool selected : {false, true}) {
        QImage item(100, 25, QImage::Format_ARGB32);
        // Black matches neither expected background, so a pixel the painting missed would show up.
        item.fill(Qt::black);
        {
            // The inner scope ends the painter before the image's pixels are read.
            QPainter dc(&item);
            CBmpMenuButton::PaintMenuItem(dc, item.rect(), CBmpMenuButton::ID_STATUS_MEETING, selected);
        }
        // The bottom right corner, (99, 24) in a 100 by 25 item, shows that the background reaches
        // the edge; it also serves as the reference colour for the text search.
        EXPECT_EQ(item.pixel(99, 24), selected ? 0xFFA5A5A5u : 0xFFF1F8FDu) << selected;
        // Text in its colour somewhere right of the icon.
        bool text = false;
        for (int x = 20; x < 100 && !text; ++x)
            for (int y = 6; y < 25 && !text; ++y)
                text = item.pixel(x, y) != item.pixel(99, 24);
        EXPECT_TRUE(text);
    }
}

TEST_F(StatusButtonTest, MainPanelShowsServerStatusOnItsButton)
{
    // Declared before the panel so that it outlives it.
    kctest::FakeOwnerWindow owner;
    DLG_UI::CDlgMain panel(&owner);
    auto *button = panel.findChild<CBmpMenuButton *>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(static_cast<QWidget *>(button), panel.GetStatusButton());
    // Only the end of the path is compared, so the folder in front may differ.
    EXPECT_TRUE(button->GetNormalImage().endsWith(QStringLiteral("image/status/BACKGROUND_OFF.png")));
    EXPECT_TRUE(button->GetHoverImage().endsWith(QStringLiteral("image/status/BACKGROUND_ON.png")));
    panel.SetStatusButton(4);
    EXPECT_EQ(button->GetStatus(), 4);
}

} // namespace
