// Locking and unlocking against the real peer: the signed-in user locks the
// messenger from the menu, the owner and an open chat window go out of sight,
// a wrong password in the unlock window is refused by the server, and the
// right one brings every hidden window back.
#include "shell/ShellTestUtil.h"

#include "controls/VEdit.h"
#include "core/ChatWindowHost.h"
#include "shell/LockMessDlg.h"
#include "shell/OwnerMenus.h"
#include "shell/ProgramWiring.h"

#include <QTest>
#include <QTimer>

namespace {

constexpr char kLockUnlockRoomKey[] = "r1"; // alice's one-to-one room with minjun

class LockUnlockTest : public kcshell::CShellFixture
{
protected:
    static constexpr int kEnglish = 2; // the language setting of the English texts
    int m_nLanguage = 0;

    void SetUp() override
    {
        CShellFixture::SetUp();
        WireProgram(); // the program's own factories and connection
        m_nLanguage = g_MainData.m_Setting.m_nLanguage;
        g_MainData.m_Setting.m_nLanguage = kEnglish;
        g_MainData.LoadLanguage();
    }
    void TearDown() override
    {
        g_MainData.DeleteAllChatDlgs();
        g_MainData.m_pChatDlgFactory = nullptr;
        g_MainData.m_Setting.m_nLanguage = m_nLanguage;
        g_MainData.m_bLocked = 0;
        CShellFixture::TearDown();
    }

    static void Type(DLG_UI::CLockMessDlg *dlg, const QString &password)
    {
        dlg->PasswordEdit()->clear();
        QTest::keyClicks(dlg->PasswordEdit(), password);
        QTest::keyClick(dlg->PasswordEdit(), Qt::Key_Return);
    }
};

TEST_F(LockUnlockTest, WrongPasswordIsRefusedAndTheRightOneBringsEveryWindowBack)
{
    ASSERT_TRUE(StartPeer());
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    IChatWindow *chat = g_MainData.GetChatDlg(QLatin1String(kLockUnlockRoomKey), kChatShowInFront, kChatCreateIfMissing,
                                              kChatDefaultSkin, kChatPlaceDefault);
    ASSERT_NE(chat, nullptr);
    QWidget *chatWindow = dynamic_cast<QWidget *>(chat);
    ASSERT_NE(chatWindow, nullptr);
    ASSERT_TRUE(kctest::WaitFor([&] { return chatWindow->isVisible(); }));

    m_pOwner->OnCommand(ID_MENU_LOCK);
    EXPECT_EQ(g_MainData.m_bLocked, 1);
    EXPECT_FALSE(m_pOwner->isVisible() && !m_pOwner->isMinimized());
    EXPECT_FALSE(chatWindow->isVisible());

    const QString wrong = g_MainData.GetLangText(QStringLiteral("LOCKFREE")) + u'|'
                          + g_MainData.GetLangText(QStringLiteral("INPUTPASSWORDWRONG"));
    bool sawWindow = false;
    bool stayedOpen = false;
    QTimer::singleShot(0, m_pOwner.get(), [&] {
        DLG_UI::CLockMessDlg *dlg = m_pOwner->GetLockDlg();
        if (!dlg)
            return;
        sawWindow = dlg->isVisible();
        Type(dlg, QStringLiteral("not-the-password"));
        // The server's refusal, not an offline guess, shows the box.
        const bool refused = kctest::WaitFor([&] { return m_boxes.contains(wrong); });
        stayedOpen = refused && m_pOwner->GetLockDlg() == dlg && dlg->isVisible();
        Type(dlg, QStringLiteral("demo"));
        if (!kctest::WaitFor([&] { return m_pOwner->GetLockDlg() != dlg || !dlg->isVisible(); }))
            dlg->close(); // keeps the test from hanging; the lock stays
    });
    m_pOwner->OnCommand(ID_MENU_LOCKFREE);

    EXPECT_TRUE(sawWindow);
    EXPECT_TRUE(stayedOpen) << m_boxes.join(u'\n').toStdString();
    EXPECT_EQ(m_boxes, QStringList{wrong});
    EXPECT_EQ(CountReceived(QStringLiteral("u101"), QStringLiteral("<PASSWORD ")), 2);
    EXPECT_EQ(g_MainData.m_bLocked, 0);
    EXPECT_EQ(m_pOwner->GetLockDlg(), nullptr);
    EXPECT_TRUE(m_pOwner->isVisible() && !m_pOwner->isMinimized());
    EXPECT_TRUE(chatWindow->isVisible());
    EXPECT_TRUE(m_peer.Rejects().isEmpty()) << m_peer.Rejects().join(u'\n').toStdString();
    m_pOwner->Logout(1);
}

} // namespace
