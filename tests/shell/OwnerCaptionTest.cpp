// The owner window's caption as the screen shows it: the server's title comes
// with the server description, after the window first painted, and the strip
// on screen shows it then, on the login window and on the main panel alike.
#include "shell/ShellTestUtil.h"

#include "common/TestUtil.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWindow>

namespace kcownercaption {

// Counts the paints of a window.
class CPaintCounter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_nPaints;
        return QObject::eventFilter(watched, event);
    }
    int m_nPaints = 0;
};

class OwnerCaptionTest : public kcshell::CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        m_savedTitle = g_ServerInfo.m_strTitle;
        g_ServerInfo.m_strTitle.clear(); // no description yet, as at a start
        ASSERT_TRUE(StartPeer());
    }
    void TearDown() override
    {
        CShellFixture::TearDown();
        g_ServerInfo.m_strTitle = m_savedTitle;
        g_MainData.m_strDomain.clear();
    }

    // The caption strip as the screen holds it, and as the window paints it now.
    QImage StripOnScreen() const
    {
        const QRect strip(0, 0, m_pOwner->width(), m_pOwner->m_nCaptionHeight);
        return m_pOwner->screen()->grabWindow(m_pOwner->winId(), 0, 0, strip.width(), strip.height()).toImage();
    }
    QImage StripAsPainted() const
    {
        return m_pOwner->grab(QRect(0, 0, m_pOwner->width(), m_pOwner->m_nCaptionHeight)).toImage();
    }
    bool ScreenShowsTheTitle() const
    {
        const QImage painted = StripAsPainted().convertToFormat(QImage::Format_RGB32);
        return !m_pOwner->TitleText().isEmpty() && StripOnScreen().convertToFormat(QImage::Format_RGB32) == painted;
    }

    QString m_savedTitle;
    CPaintCounter m_paints;
};

TEST_F(OwnerCaptionTest, TheServersTitleShowsOnTheLoginWindowAndThePanelOnceItComes)
{
    // Started as the program starts it: shown first, the description fetched after.
    m_pOwner = std::make_unique<CQuillonDlg>();
    m_pOwner->installEventFilter(&m_paints);
    m_pOwner->resize(400, 700);
    m_pOwner->OnInitDialog();
    m_pOwner->show();
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->windowHandle()->isExposed() && m_paints.m_nPaints > 0; }));
    ASSERT_TRUE(m_pOwner->TitleText().isEmpty()); // painted before the title was known
    DLG_UI::CDlgLogin *login = m_pOwner->GetLoginDlg();
    g_MainData.m_strDomain = PeerServer();
    login->FetchServerInfo();
    ASSERT_TRUE(kctest::WaitFor([login] { return !login->IsFetching(); }, kcshell::kSignInLimitMs));
    ASSERT_FALSE(g_ServerInfo.m_strTitle.isEmpty());
    EXPECT_EQ(m_pOwner->windowTitle(), g_ServerInfo.m_strTitle);
    EXPECT_TRUE(kctest::WaitFor([&] { return ScreenShowsTheTitle(); }))
        << "the login window's caption on screen is not the one the window paints";

    // Signed in, the main panel under the same caption.
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    EXPECT_EQ(m_pOwner->windowTitle(), g_ServerInfo.m_strTitle);
    EXPECT_TRUE(kctest::WaitFor([&] { return ScreenShowsTheTitle(); }))
        << "the main panel's caption on screen is not the one the window paints";
}

} // namespace kcownercaption
