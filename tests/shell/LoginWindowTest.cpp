// The login window: where its controls stand, its font and button pictures,
// the loading animation while a server description is fetched, and keys.
#include "shell/ShellTestUtil.h"

#include "controls/BmpButton.h"
#include "core/ResourcePath.h"
#include "platform/LoopbackUtil.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QTest>

using DLG_UI::CDlgLogin;
using kcshell::CShellFixture;

namespace {

// Short bounds for a server that accepts and never answers.
const CServerPageOptions kShortOptions{1000, 1000, 1500, 3000};
constexpr int kLoginViewCategory = 10; // skin folder "login_view"

// A picture that cannot be loaded comes back as a null QImage, so callers check it before trusting
// a comparison.
QImage SkinImage(int category, const char *name)
{
    return QImage(COM_CONTROL::CGetResourcePath().GetImagePath(category, QLatin1String(name)));
}

// Whether two pictures match, allowing for rounding in the blending.
bool SameLook(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    // Applies to each colour channel on its own: 100 against 102 still matches, 100 against 103
    // does not. Alpha is not compared.
    constexpr int kTolerance = 2;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            if (qAbs(p.red() - q.red()) > kTolerance || qAbs(p.green() - q.green()) > kTolerance
                || qAbs(p.blue() - q.blue()) > kTolerance)
                return false;
        }
    }
    return true;
}

} // namespace

// Starts each test with no server and no automatic login, so that a test decides itself when a
// fetch begins, and shortens the download bounds so that a silent server is given up on quickly.
class LoginWindowTest : public CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        // The settings are global and read when the owner is made, so they are cleared before any
        // test calls MakeOwner.
        g_MainData.m_Setting.m_strDomain.clear();
        g_MainData.m_Setting.m_bAutoLogin = 0;
        g_ServerInfo.SetDownloadOptions(kShortOptions);
    }
    void TearDown() override
    {
        // A test may end before it has made the owner window, so the pointer is checked.
        if (m_pOwner) {
            CDlgLogin *login = m_pOwner->GetLoginDlg();
            // A fetch still running is left to finish before the logout, while the silent
            // listener, a member of this fixture, still exists.
            kctest::WaitFor([login] { return !login->IsFetching(); });
            m_pOwner->Logout(0);
        }
        // g_ServerInfo is shared by all tests in the process; the short bounds must not reach the
        // next one.
        g_ServerInfo.SetDownloadOptions(CServerPageOptions{});
        g_MainData.m_Setting.m_bAutoLogin = 0;
        CShellFixture::TearDown();
    }
    QString SilentServer() const { return QStringLiteral("127.0.0.1:%1").arg(m_silent.Port()); }

    kctest::CLoopbackListener m_silent; // accepts connections, never answers
};

TEST_F(LoginWindowTest, ControlsStandWhereTheLayoutPutsThemAtEveryWidth)
{
    MakeOwner();
    CDlgLogin *login = m_pOwner->GetLoginDlg();
    // Both halves are integer divisions, which the odd width 401 brings out. At 300 the entries
    // start at 150 - 120 = 30, at 401 at 200 - 120 = 80.
    for (const int width : {300, 360, 401, 520}) {
        login->resize(width, 600);
        const int e = login->IdEdit()->width();
        const int x = width / 2 - e / 2;
        SCOPED_TRACE(width);
        // The expected positions are computed from this width, so it is pinned to a number itself;
        // otherwise a wrong size would shift both sides alike.
        EXPECT_EQ(e, 241);
        EXPECT_EQ(login->ServerEdit()->pos(), QPoint(x, 230));
        EXPECT_EQ(login->IdEdit()->pos(), QPoint(x, 265));
        EXPECT_EQ(login->PasswordEdit()->pos(), QPoint(x, 300));
        EXPECT_EQ(login->LoginButton()->pos(), QPoint(x, 339));
        // Placed from the entries' right edge: at width 300 the box stands at 30 + 241 - 10 = 261
        // and its label at 181.
        EXPECT_EQ(login->AutoLoginCheck()->pos(), QPoint(x + e - 10, 385));
        EXPECT_EQ(login->AutoLoginLabel()->pos(), QPoint(x + e - 90, 390));
    }
    for (COM_CONTROL::CVEdit *edit : {login->ServerEdit(), login->IdEdit(), login->PasswordEdit()}) {
        EXPECT_EQ(edit->font().pointSize(), 9) << edit->objectName().toStdString();
        EXPECT_EQ(edit->textMargins().left(), 10);
        EXPECT_EQ(edit->textMargins().right(), 2);
    }
}

TEST_F(LoginWindowTest, LoginButtonShowsItsHoverAndPressedPictures)
{
    MakeOwner();
    COM_CONTROL::CBmpButton *button = m_pOwner->GetLoginDlg()->LoginButton();
    // The window has to be on screen before the simulated mouse events and the hover state mean
    // anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pOwner.get(), kctest::kHangMs));
    const QPoint middle = button->rect().center();
    struct Case
    {
        int shown;
        const char *picture;
    };
    const Case cases[] = {
        {COM_CONTROL::CBmpButton::BMP_NORMAL, "login button.png"},
        {COM_CONTROL::CBmpButton::BMP_HOVER, "login button(in).png"},
        {COM_CONTROL::CBmpButton::BMP_PRESSED, "login button(put).png"},
    };
    QTest::mouseMove(button, middle);
    EXPECT_EQ(button->GetShownImage(), int(COM_CONTROL::CBmpButton::BMP_HOVER));
    QTest::mousePress(button, Qt::LeftButton, {}, middle);
    EXPECT_EQ(button->GetShownImage(), int(COM_CONTROL::CBmpButton::BMP_PRESSED));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.picture);
        // The state is set directly, so all three pictures can be compared while the mouse button
        // is still held down.
        button->ShowImage(c.shown);
        const QImage expected = SkinImage(kLoginViewCategory, c.picture);
        ASSERT_FALSE(expected.isNull());
        const QImage shot = button->grab().toImage();
        // A point of the plate beside the caption: each state has its own fill.
        EXPECT_EQ(shot.pixelColor(12, 20), expected.pixelColor(12, 20));
    }
    // Guards the loop above: if both pictures had the same colour at this point, a button stuck in
    // one state would pass.
    EXPECT_NE(SkinImage(kLoginViewCategory, "login button(in).png").pixelColor(12, 20),
              SkinImage(kLoginViewCategory, "login button.png").pixelColor(12, 20));
    // Releasing over the button completes a click; should that start a fetch, TearDown waits for
    // it.
    QTest::mouseRelease(button, Qt::LeftButton, {}, middle);
}

TEST_F(LoginWindowTest, AnimationFramesWrapAfterTheTenthAndStopDrawsNone)
{
    MakeOwner();
    CDlgLogin *login = m_pOwner->GetLoginDlg();
    const QRect frame(login->width() / 2 + 126, 344, 20, 20);
    // Taken before the animation starts, as the base on which the expected frame is painted and as
    // the look to return to after the stop.
    const QImage background = login->grab(frame).toImage();
    login->StartLoadingAnimation();
    EXPECT_EQ(login->GetFrameIndex(), 0);
    // Starts at 1 because frame 0 already shows: nine ticks lead to index 9, and the tenth, after
    // the loop, wraps to 0.
    for (int i = 1; i < CDlgLogin::kFrameCount; ++i)
        login->OnTimer(CDlgLogin::kTimerFrame);
    EXPECT_EQ(login->GetFrameIndex(), 9);
    login->OnTimer(CDlgLogin::kTimerFrame);
    EXPECT_EQ(login->GetFrameIndex(), 0);
    // Frame 0 is "load-1.png", drawn 20 by 20 at its place.
    const QImage first = SkinImage(kControlCategory, "load-1.png").scaled(20, 20);
    ASSERT_FALSE(first.isNull());
    // The frame is blended over the real background, because its transparent parts let the window
    // show through.
    QImage expected = background.convertToFormat(QImage::Format_ARGB32);
    {
        QPainter painter(&expected);
        painter.drawImage(0, 0, first);
    }
    EXPECT_TRUE(SameLook(login->grab(frame).toImage(), expected));
    // Without this a frame that left no visible mark would pass the comparison above.
    EXPECT_FALSE(SameLook(expected, background));
    login->OnTimer(CDlgLogin::kTimerStop);
    EXPECT_EQ(login->GetFrameIndex(), CDlgLogin::kFrameStopped);
    EXPECT_TRUE(SameLook(login->grab(frame).toImage(), background));
}

TEST_F(LoginWindowTest, EnterInAnyEntryLogsInAndEscapeDoesNothing)
{
    MakeOwner();
    CDlgLogin *login = m_pOwner->GetLoginDlg();
    // A server that never answers keeps the fetch running long enough to be seen, and the short
    // bounds then end it.
    login->ServerEdit()->setText(SilentServer());
    for (COM_CONTROL::CVEdit *edit : {login->ServerEdit(), login->IdEdit(), login->PasswordEdit()}) {
        SCOPED_TRACE(edit->objectName().toStdString());
        // A plain QDialog closes on Escape, so both the login window and its owner are checked to
        // be still visible.
        QTest::keyClick(edit, Qt::Key_Escape);
        EXPECT_FALSE(login->IsFetching());
        EXPECT_TRUE(login->isVisible());
        EXPECT_TRUE(m_pOwner->isVisible());
        // The repeats of a held Enter start nothing: each would open the
        // connection anew, several times a second.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        // sendEvent delivers at once, so a login started by the repeat would already show in the
        // next check.
        QApplication::sendEvent(edit, &repeat);
        EXPECT_FALSE(login->IsFetching());
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_TRUE(login->IsFetching());
        // The attempt has to end, and the logout follows, so that the next entry starts from an
        // idle window.
        ASSERT_TRUE(kctest::WaitFor([login] { return !login->IsFetching(); }, kcshell::kSignInLimitMs));
        m_pOwner->Logout(0);
    }
}

TEST_F(LoginWindowTest, AnimationRunsFromTheStartOfAnAutomaticLoginUntilTheAnswer)
{
    // The settings are filled in before MakeOwner because the automatic login starts while the
    // window is being set up.
    g_MainData.m_Setting.m_bAutoLogin = 1;
    g_MainData.m_Setting.m_strDomain = SilentServer();
    g_MainData.m_Setting.m_strId = QStringLiteral("alice");
    MakeOwner();
    CDlgLogin *login = m_pOwner->GetLoginDlg();
    // Set-up has ended: the fetch runs and its animation already shows.
    ASSERT_TRUE(login->IsFetching());
    // An index from 0 up to kFrameCount - 1 means that a frame is being drawn; the stopped value
    // lies outside that range.
    EXPECT_GE(login->GetFrameIndex(), 0);
    EXPECT_LT(login->GetFrameIndex(), CDlgLogin::kFrameCount);
    // Past the animation's own second, it goes on while the page is awaited.
    QTest::qWait(1300);
    ASSERT_TRUE(login->IsFetching());
    EXPECT_LT(login->GetFrameIndex(), CDlgLogin::kFrameCount);
    ASSERT_TRUE(kctest::WaitFor([login] { return !login->IsFetching(); }, kcshell::kSignInLimitMs));
    const QString unreachable = g_MainData.GetLangText(QStringLiteral("IDS_FAULT_CONNECT"));
    // Boxes are recorded as caption, bar, text. Only the presence of this one is required here.
    EXPECT_TRUE(m_boxes.contains(QStringLiteral("Connect|") + unreachable)) << m_boxes.join(u'\n').toStdString();
}

TEST_F(LoginWindowTest, ARefusedServerIsUnreachableNotAWrongAddress)
{
    int port = 0;
    {
        // Lets the system pick a port and gives it up at the end of the block, so that connecting
        // to it is refused at once instead of running into a time limit.
        kctest::CLoopbackListener closed; // its port is free again once it goes
        port = closed.Port();
    }
    kcshell::UseLanguage("en");
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"), QStringLiteral("127.0.0.1:%1").arg(port));
    const QString unreachable = g_MainData.GetLangText(QStringLiteral("IDS_FAULT_CONNECT"));
    // A missing text would come back empty and make the comparison of the boxes say little, so the
    // text is checked first, and against the wrong-address text too.
    EXPECT_FALSE(unreachable.isEmpty());
    EXPECT_NE(unreachable, g_MainData.GetLangText(QStringLiteral("IDS_FAULT_DOMAIN")));
    // The whole list is compared: one box and no second message.
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral("Connect|") + unreachable});
    m_pOwner->Logout(0);
}

// On a first start the empty server box has the focus, where its cue gives
// way: a hint in the cue's grey still tells what goes in it, and gives way to
// what the user types.
TEST_F(LoginWindowTest, TheFocusedEmptyServerBoxShowsAHint)
{
    kcshell::UseLanguage("en");
    MakeOwner();
    // Only an active window gives its child the keyboard focus, which the hint depends on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_pOwner.get()));
    CDlgLogin *login = m_pOwner->GetLoginDlg();
    COM_CONTROL::CVEdit *server = login->ServerEdit();
    ASSERT_TRUE(kctest::WaitFor([server] { return server->hasFocus(); }));
    // Grey text right of the caret and of a typed digit, inside the frame.
    auto greyInk = [server] {
        const QImage shot = server->grab().toImage();
        int ink = 0;
        // Two pixels on every side leave out the frame; starting at x = 22 leaves out the caret
        // and one typed digit.
        for (int y = 2; y < shot.height() - 2; ++y) {
            for (int x = 22; x < shot.width() - 2; ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Grey means nearly equal channels: (150, 150, 150) is counted, a blue tint such
                // as (192, 216, 234) is not. The limit of 200 below leaves out white and very
                // light greys.
                const bool grey = qAbs(c.red() - c.green()) < 8 && qAbs(c.green() - c.blue()) < 8;
                ink += grey && c.value() < 200 ? 1 : 0;
            }
        }
        return ink;
    };
    constexpr int kSomeText = 40; // pixels of a few letters
    EXPECT_GT(greyInk(), kSomeText);
    // One digit ends left of x = 22, so any ink still counted would be the hint that should have
    // gone.
    server->setText(QStringLiteral("1"));
    EXPECT_EQ(greyInk(), 0);
    server->clear();
    EXPECT_GT(greyInk(), kSomeText);
    // Unfocused, the box shows its cue.
    login->IdEdit()->setFocus();
    ASSERT_TRUE(kctest::WaitFor([server] { return !server->hasFocus(); }));
    EXPECT_GT(greyInk(), kSomeText);
    if (qEnvironmentVariableIsSet("KC_SHOTS")) {
        // The focus is put back so that the saved picture shows the hint and not the cue.
        server->setFocus();
        m_pOwner->grab().save(qEnvironmentVariable("KC_SHOTS") + "/login-server-hint.png");
    }
}
