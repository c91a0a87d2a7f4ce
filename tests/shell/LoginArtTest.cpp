// The login window with its skin art: the logo and the login button picture
// are where the window draws them.
#include "shell/ShellTestUtil.h"

#include "controls/BmpButton.h"

#include <QImage>

using kcshell::CShellFixture;

class LoginArtTest : public CShellFixture
{};

TEST_F(LoginArtTest, LogoAndButtonPicturesShowInTheWindow)
{
    g_MainData.m_Setting.m_strDomain.clear();
    MakeOwner();
    DLG_UI::CDlgLogin *login = m_pOwner->GetLoginDlg();
    ASSERT_TRUE(kctest::WaitFor([login] { return !login->IsFetching(); }));
    const QImage shot = login->grab().toImage();
    if (qEnvironmentVariableIsSet("KC_SHOT_DIR"))
        shot.save(qEnvironmentVariable("KC_SHOT_DIR") + QStringLiteral("/login.png"));
    const QColor background(192, 216, 234);
    // The logo's bubble mark (accent blue) sits left in the logo's rectangle.
    const int w = login->width();
    EXPECT_NE(shot.pixelColor(w / 2 - 117 + 30, 120 + 28), background);
    // The button shows its picture, without a caption of its own.
    EXPECT_TRUE(login->LoginButton()->GetCaption().isEmpty());
    EXPECT_EQ(login->LoginButton()->GetShownImage(), int(COM_CONTROL::CBmpButton::BMP_NORMAL));
    EXPECT_FALSE(login->LoginButton()->GetImage(COM_CONTROL::CBmpButton::BMP_NORMAL).isNull());
}
