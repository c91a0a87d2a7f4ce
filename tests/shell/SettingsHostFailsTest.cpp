// The settings window signed in against the peer while its settings host
// fails and the messenger works: OK waits for the upload's answer without
// holding the window, says in the user's language what became of the change,
// keeps the window when the change is kept nowhere, and a close then leaves
// the settings as they were. A change kept on this machine reaches the server
// at the next sign-in, after a restart.
#include "shell/ShellTestUtil.h"

#include "controls/BmpButton.h"
#include "controls/CheckBoxEx.h"
#include "core/Aes.h"
#include "core/CipherKeys.h"
#include "core/StringUtil.h"
#include "platform/KnownFolders.h"
#include "shell/DlgConfig.h"
#include "shell/DlgConfigBasic.h"
#include "shell/OwnerMenus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

using namespace DLG_UI;

namespace {

constexpr char kHostFailsPassword[] = "demo";
constexpr int kHostFailsTopWindowsBox = 33107; // "Keep windows on top" on the basic page

class SettingsHostFailsTest : public kcshell::CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        m_saved = g_MainData.m_Setting;
        // A machine that has never kept settings.
        CMainSetting::ForgetServerFields();
        QFile::remove(CMainSetting::GetFilePath());
        StartAfresh();
        g_ServerInfo.m_strTitle = QStringLiteral("Kestrun Messenger");
        ASSERT_TRUE(StartPeer());
    }
    void TearDown() override
    {
        CShellFixture::TearDown();
        QDir(CMainSetting::GetFilePath()).removeRecursively(); // a folder a test put in the file's place
        QFile::remove(CMainSetting::GetFilePath());
        CMainSetting::ForgetServerFields();
        g_MainData.m_Setting = m_saved;
        g_ServerInfo.m_bServerSetting = 0;
        g_ServerInfo.m_strTitle.clear();
        kcshell::UseLanguage("en");
    }

    // What a start knows before the server description is fetched: the
    // settings as this machine has them.
    static void StartAfresh()
    {
        g_ServerInfo.m_bServerSetting = 0;
        g_MainData.m_Setting = CMainSetting();
        g_MainData.m_strDomain.clear();
        g_MainData.m_strUserId.clear();
        g_MainData.m_Setting.Load();
    }

    void SignIn()
    {
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QLatin1String(kHostFailsPassword));
        ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
        ASSERT_EQ(g_ServerInfo.m_bServerSetting, 1);
        // An upload of an earlier step may still be on its way: none is when the test goes on.
        CMainSetting::WaitForUploads(kcshell::kSignInLimitMs);
    }

    CDlgConfig *OpenSettings()
    {
        m_pOwner->OnCommand(ID_MENU_CONFIG);
        return m_pOwner->GetConfigDlg();
    }

    QString Control(const QString &command) { return m_peer.Control(command).last(); }

    // The peer's copy of alice's settings, deciphered.
    QString ServerCopy() const
    {
        QFile file(QDir(m_peer.DataDir()).filePath(QStringLiteral("settingfiles/alice.xml")));
        COM_ENCRYPTION::CAes aes;
        QByteArray utf8;
        if (!file.open(QIODevice::ReadOnly) || !aes.SetKey(CCipherKeys::GetSettingsTextKey())
            || !aes.Decrypt(file.readAll(), utf8))
            return {};
        return Utf8ToString(utf8);
    }

    // The box as the test's message-box function notes it.
    QString Box(const char *key) const
    {
        return g_ServerInfo.m_strTitle + u'|' + g_MainData.GetLangText(QLatin1String(key));
    }

    // A box for the user: their language's text, nothing of this machine's folders or the developer's words.
    static void ExpectForTheUser(const QString &box)
    {
        EXPECT_FALSE(box.contains(platform::GetDocumentsFolder())) << box.toStdString();
        EXPECT_FALSE(box.contains(u'/')) << box.toStdString();
        EXPECT_FALSE(box.contains(QStringLiteral("upload"))) << box.toStdString();
        EXPECT_TRUE(std::any_of(box.cbegin(), box.cend(),
                                [](QChar c) { return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3; }))
            << "in Korean: " << box.toStdString();
    }

    CMainSetting m_saved;
};

} // namespace

// The host holds the upload: the window shows that it saves and ends only on
// the answer; the user-interface thread runs on meanwhile. The host breaks
// off: the change is kept on this machine, the window ends and says so, and
// the next sign-in, after a restart, sends it in place of reading the
// server's older copy.
TEST_F(SettingsHostFailsTest, AChangeTheHostDidNotTakeIsKeptToldOfAndSentAtTheNextSignIn)
{
    SignIn();
    kcshell::UseLanguage("ko");
    ASSERT_EQ(g_MainData.m_Setting.m_bTopWindows, 0);
    ASSERT_EQ(Control(QStringLiteral("blackhole settings on")), "OK 0");
    m_boxes.clear();

    CDlgConfig *dlg = OpenSettings();
    QPointer<CDlgConfig> watch(dlg);
    dlg->GetBasic()->Check(kHostFailsTopWindowsBox)->click();
    dlg->OnOK();
    ASSERT_TRUE(kctest::WaitFor([this] { return Control(QStringLiteral("blackhole settings on")) == "OK 1"; },
                                kcshell::kSignInLimitMs));
    EXPECT_TRUE(dlg->IsSaving());
    EXPECT_FALSE(dlg->GetOkButton()->isEnabled());
    EXPECT_EQ(dlg->GetOkButton()->GetCaption(), g_MainData.GetLangText(QStringLiteral("CONFIG_SAVING")));
    // Neither a close nor the menu ends a window whose save is on its way.
    dlg->close();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(OpenSettings(), dlg);
    EXPECT_FALSE(dlg->IsDestroyed());
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join(u'\n').toStdString();

    ASSERT_EQ(Control(QStringLiteral("blackhole settings drop")), "OK 1");
    ASSERT_TRUE(kctest::WaitFor([&watch] { return !watch || watch->IsDestroyed(); }, kcshell::kSignInLimitMs));
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_EQ(m_boxes[0], Box("CONFIG_SAVE_KEPT_LOCALLY"));
    ExpectForTheUser(m_boxes[0]);
    EXPECT_EQ(g_MainData.m_Setting.m_bTopWindows, 1) << "kept, so in use";
    EXPECT_TRUE(ServerCopy().isEmpty() || !ServerCopy().contains(QStringLiteral("<TOPWINDOWS>1<")));

    // Quit, and start again with the host taking uploads.
    m_pOwner.reset();
    const int downloads = Control(QStringLiteral("settingsdownloads")).mid(3).toInt();
    StartAfresh();
    SignIn();
    EXPECT_EQ(g_MainData.m_Setting.m_bTopWindows, 1);
    EXPECT_EQ(Control(QStringLiteral("settingsdownloads")).mid(3).toInt(), downloads)
        << "the server's older copy was not read over the change";
    EXPECT_TRUE(ServerCopy().contains(QStringLiteral("<TOPWINDOWS>1</TOPWINDOWS>"))) << ServerCopy().toStdString();
    EXPECT_FALSE(QFile::exists(CMainSetting::GetFilePath()));

    // Sent once: the sign-in after that reads the server's copy again.
    m_pOwner.reset();
    StartAfresh();
    SignIn();
    EXPECT_EQ(Control(QStringLiteral("settingsdownloads")).mid(3).toInt(), downloads + 1);
    EXPECT_EQ(g_MainData.m_Setting.m_bTopWindows, 1);
    g_MainData.m_Setting.m_bTopWindows = 0;
}

// The host fails and this machine cannot keep a copy either: the change is
// kept nowhere. The window stays and says so in the user's language; OK tries
// again; a close then leaves the settings as they were when it opened.
TEST_F(SettingsHostFailsTest, AChangeKeptNowhereKeepsTheWindowAndACloseLeavesTheSettingsAsTheyWere)
{
    SignIn();
    kcshell::UseLanguage("ko");
    const QString before = g_MainData.m_Setting.BuildDocument(true);
    const QString local = CMainSetting::GetFilePath();
    QFile::remove(local);
    ASSERT_TRUE(QDir().mkpath(local + QStringLiteral("/kept")));
    ASSERT_EQ(Control(QStringLiteral("settingsmode uploadfail")), "OK");
    m_boxes.clear();

    CDlgConfig *dlg = OpenSettings();
    dlg->GetBasic()->Check(kHostFailsTopWindowsBox)->click();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        dlg->OnOK();
        ASSERT_TRUE(kctest::WaitFor([&] { return m_boxes.size() == attempt; }, kcshell::kSignInLimitMs));
        EXPECT_EQ(m_boxes.last(), Box("CONFIG_SAVE_NOT_SAVED"));
        ExpectForTheUser(m_boxes.last());
        EXPECT_FALSE(dlg->IsSaving());
        EXPECT_FALSE(dlg->IsDestroyed());
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_TRUE(dlg->GetOkButton()->isEnabled());
    }
    EXPECT_FALSE(ServerCopy().contains(QStringLiteral("<TOPWINDOWS>1<")));

    dlg->close();
    EXPECT_TRUE(dlg->IsDestroyed());
    EXPECT_EQ(g_MainData.m_Setting.m_bTopWindows, 0);
    EXPECT_EQ(g_MainData.m_Setting.BuildDocument(true), before);
    CMainSetting::WaitForUploads(kcshell::kSignInLimitMs); // the close's own save
    EXPECT_FALSE(ServerCopy().contains(QStringLiteral("<TOPWINDOWS>1<")));
}

// The host could not give the user's copy at the sign-in: a change can
// neither replace that copy nor be kept to be sent over it later. OK says so
// and keeps the window; a close leaves the settings as they were.
TEST_F(SettingsHostFailsTest, ACopyTheSignInCouldNotReadMakesOkSaySoInsteadOfSavingNowhere)
{
    ASSERT_EQ(Control(QStringLiteral("blackhole settingsdownload on")), "OK 0");
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QLatin1String(kHostFailsPassword));
    ASSERT_TRUE(kctest::WaitFor([this] { return Control(QStringLiteral("blackhole settingsdownload on")) == "OK 1"; },
                                kcshell::kSignInLimitMs));
    ASSERT_EQ(Control(QStringLiteral("blackhole settingsdownload drop")), "OK 1");
    ASSERT_TRUE(WaitSignedIn());
    ASSERT_EQ(m_boxes.size(), 1) << "the sign-in told of the download";
    kcshell::UseLanguage("ko");
    const QString before = g_MainData.m_Setting.BuildDocument(true);
    const int uploads = Control(QStringLiteral("settingsuploads")).mid(3).toInt();
    m_boxes.clear();

    CDlgConfig *dlg = OpenSettings();
    dlg->GetBasic()->Check(kHostFailsTopWindowsBox)->click();
    dlg->OnOK();
    ASSERT_TRUE(kctest::WaitFor([&] { return !m_boxes.isEmpty(); }, kcshell::kSignInLimitMs));
    EXPECT_EQ(m_boxes, QStringList{Box("CONFIG_SAVE_NOT_SAVED")});
    ExpectForTheUser(m_boxes[0]);
    EXPECT_FALSE(dlg->IsDestroyed());
    EXPECT_TRUE(dlg->isVisible());

    dlg->close();
    EXPECT_TRUE(dlg->IsDestroyed());
    EXPECT_EQ(g_MainData.m_Setting.m_bTopWindows, 0);
    EXPECT_EQ(g_MainData.m_Setting.BuildDocument(true), before);
    CMainSetting::WaitForUploads(kcshell::kSignInLimitMs);
    EXPECT_EQ(Control(QStringLiteral("settingsuploads")).mid(3).toInt(), uploads);
}
