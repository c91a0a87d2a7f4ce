// The settings window beside a real sign-in: the always-mobile alert asked of
// the server, a language switch that renames the main panel's tabs, and the
// proxy the connection page sets reaching the next connection and request.
#include "shell/ShellTestUtil.h"

#include "common/FakeKeyring.h"
#include "contacts/DlgMain.h"
#include "contacts/SimpleTreeCtrl.h"
#include "controls/CheckBoxEx.h"
#include "controls/SearchEdit.h"
#include "core/Aes.h"
#include "core/CipherKeys.h"
#include "core/Keyring.h"
#include "platform/HttpClient.h"
#include "platform/NetProxy.h"
#include "shell/DlgConfig.h"
#include "shell/DlgConfigAlarm.h"
#include "shell/DlgConfigBasic.h"
#include "shell/OwnerMenus.h"
#include "shell/Socks5Relay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>

using namespace DLG_UI;

namespace {

constexpr char kSettingsSignedInPassword[] = "demo";
constexpr char kProxiedHost[] = "peer.kestrun.test"; // a name only the proxy resolves (to loopback)

class SettingsSignedInTest : public kcshell::CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        m_saved = g_MainData.m_Setting;
        CKeyring::SetInstance(std::make_unique<kctest::CFakeKeyring>());
        QFile::remove(CMainSetting::GetFilePath());
        g_ServerInfo.m_bServerSetting = 0;
        g_MainData.m_Setting = CMainSetting();
        g_MainData.m_Setting.Load();
        kcshell::UseLanguage("en");
        ASSERT_TRUE(StartPeer());
    }
    void TearDown() override
    {
        CShellFixture::TearDown();
        QDir(CMainSetting::GetFilePath()).removeRecursively(); // a folder a test put in the file's place
        g_MainData.m_Setting = m_saved;
        platform::SetProxySettings({});
        g_MainData.m_Setting.m_nLanguage = 2;
        kcshell::UseLanguage("en");
    }

    void SignIn()
    {
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QString::fromLatin1(kSettingsSignedInPassword));
        ASSERT_TRUE(WaitSignedIn());
    }
    CDlgConfig *OpenSettings()
    {
        m_pOwner->OnCommand(ID_MENU_CONFIG);
        return m_pOwner->GetConfigDlg();
    }
    // OK, and the save's end: with the settings kept on the server the window
    // ends once the upload's answer is back.
    static void PressOk(CDlgConfig *dlg)
    {
        QPointer<CDlgConfig> watch(dlg);
        dlg->OnOK();
        ASSERT_TRUE(kctest::WaitFor([&watch] { return !watch || watch->IsDestroyed(); }, kcshell::kSignInLimitMs));
    }
    // The connection page's proxy, stored by OK.
    static void SetProxy(CDlgConfig *dlg, bool on, quint16 port)
    {
        CDlgConfigPage *page = dlg->GetConnect();
        if (page->GetCheck(33168) != (on ? 1 : 0))
            page->Check(33168)->click();
        page->Combo(33224)->setCurrentIndex(1);
        page->Edit(33223)->setText(QStringLiteral("127.0.0.1"));
        page->Edit(33106)->setText(QString::number(port));
        PressOk(dlg);
    }

    CMainSetting m_saved;
};

} // namespace

TEST_F(SettingsSignedInTest, AlwaysMobileAlertIsAskedOnlyOnAChangeAndFollowsTheAnswer)
{
    SignIn();
    g_MainData.m_Setting.m_bPushAlways = 0;
    CDlgConfig *dlg = OpenSettings();
    EXPECT_EQ(dlg->GetAlarm()->GetCheck(33236), 0);
    PressOk(dlg); // unchanged: nothing asked
    dlg = OpenSettings();
    dlg->GetAlarm()->Check(33236)->click();
    QPointer<CDlgConfig> watch(dlg);
    dlg->OnOK();
    EXPECT_EQ(g_MainData.m_Setting.m_bPushAlways, 0); // until the server answers
    ASSERT_TRUE(kctest::WaitFor([&watch] { return !watch || watch->IsDestroyed(); }, kcshell::kSignInLimitMs));
    ASSERT_TRUE(kctest::WaitFor([this] { return g_MainData.m_Setting.m_bPushAlways == 1; }, kcshell::kSignInLimitMs));
    EXPECT_EQ(CountReceived(QStringLiteral("*"), QStringLiteral("<PUSHALWAYS ENABLE=\"1\"/>")), 1);
    EXPECT_EQ(CountReceived(QStringLiteral("*"), QStringLiteral("<PUSHALWAYS ")), 1);
    dlg = OpenSettings();
    EXPECT_EQ(dlg->GetAlarm()->GetCheck(33236), 1);
    dlg->GetAlarm()->Check(33236)->click();
    PressOk(dlg);
    ASSERT_TRUE(kctest::WaitFor([this] { return g_MainData.m_Setting.m_bPushAlways == 0; }, kcshell::kSignInLimitMs));
    EXPECT_EQ(CountReceived(QStringLiteral("*"), QStringLiteral("<PUSHALWAYS ENABLE=\"0\"/>")), 1);
}

// The settings host fails and no copy can be kept on this machine: the
// settings are kept nowhere, yet the always-mobile alarm, which the server
// keeps apart from them, is asked for on OK, once; closing the window then
// leaves it as the server's answer set it.
TEST_F(SettingsSignedInTest, AlwaysMobileAlertIsAskedThoughTheSettingsAreKeptNowhere)
{
    SignIn();
    ASSERT_EQ(g_ServerInfo.m_bServerSetting, 1);
    const QString local = CMainSetting::GetFilePath();
    QFile::remove(local);
    ASSERT_TRUE(QDir().mkpath(local + QStringLiteral("/kept")));
    ASSERT_EQ(m_peer.Control(QStringLiteral("settingsmode uploadfail")).last(), "OK");
    g_MainData.m_Setting.m_bPushAlways = 0;
    m_boxes.clear();

    CDlgConfig *dlg = OpenSettings();
    ASSERT_EQ(dlg->GetAlarm()->GetCheck(33236), 0);
    dlg->GetAlarm()->Check(33236)->click();
    dlg->OnOK();
    ASSERT_TRUE(kctest::WaitFor([this] { return !m_boxes.isEmpty(); }, kcshell::kSignInLimitMs));
    EXPECT_TRUE(m_boxes.last().endsWith(g_MainData.GetLangText(QStringLiteral("CONFIG_SAVE_NOT_SAVED"))))
        << m_boxes.join(u'\n').toStdString();
    ASSERT_TRUE(kctest::WaitFor([] { return g_MainData.m_Setting.m_bPushAlways == 1; }, kcshell::kSignInLimitMs));
    EXPECT_EQ(CountReceived(QStringLiteral("*"), QStringLiteral("<PUSHALWAYS ENABLE=\"1\"/>")), 1);

    dlg->close();
    EXPECT_TRUE(dlg->IsDestroyed());
    EXPECT_EQ(g_MainData.m_Setting.m_bPushAlways, 1);
    EXPECT_EQ(CountReceived(QStringLiteral("*"), QStringLiteral("<PUSHALWAYS ")), 1);
}

TEST_F(SettingsSignedInTest, LanguageSwitchRenamesTheMainPanelsTabs)
{
    g_MainData.m_Setting.m_nLanguage = 2;
    SignIn();
    CDlgMain *panel = m_pOwner->GetMainPanel();
    COM_CONTROL::CTabWindows *tabs = panel->GetTabWindows();
    ASSERT_NE(tabs->FindTab(panel->GetTalkList()), nullptr);
    EXPECT_EQ(tabs->FindTab(panel->GetTalkList())->caption, QStringLiteral("Chats"));
    const QString cueBefore = panel->GetSearchEdit()->GetCueText();
    CDlgConfig *dlg = OpenSettings();
    dlg->GetBasic()->Combo(33127)->setCurrentIndex(0);
    PressOk(dlg);
    EXPECT_EQ(g_MainData.m_strLanguage, QStringLiteral("ko"));
    EXPECT_EQ(tabs->FindTab(panel->GetTalkList())->caption,
              g_MainData.GetLangText(QStringLiteral("MAIN_TAB_TALKLIST")));
    EXPECT_NE(tabs->FindTab(panel->GetTalkList())->caption, QStringLiteral("Chats"));
    EXPECT_EQ(tabs->FindTab(panel->GetOrgTree())->caption, g_MainData.GetLangText(QStringLiteral("MAIN_TAB_ORI")));
    EXPECT_NE(panel->GetSearchEdit()->GetCueText(), cueBefore);
}

TEST_F(SettingsSignedInTest, ProxySetHereCarriesTheNextSignIn)
{
    kcshell::CSocks5Relay relay;
    MakeOwner();
    CDlgConfig *dlg = OpenSettings(); // signed out: the connection page alone
    SetProxy(dlg, true, relay.Port());
    TypeAndLogin(QStringLiteral("alice"), QString::fromLatin1(kSettingsSignedInPassword));
    ASSERT_TRUE(WaitSignedIn());
    const QString messenger = QStringLiteral("127.0.0.1:%1").arg(m_peer.Port("messenger"));
    EXPECT_TRUE(relay.Targets().contains(messenger)) << relay.Targets().join(u' ').toStdString();
}

TEST_F(SettingsSignedInTest, ProxySetHereCarriesTheNextWebRequestAndGoesWhenUnticked)
{
    kcshell::CSocks5Relay relay;
    MakeOwner();
    const QString url = QStringLiteral("http://%1:%2/eapproval/photo_mobiletalk.php?userkey=u101")
                            .arg(QLatin1String(kProxiedHost))
                            .arg(m_peer.Port("http"));
    SetProxy(OpenSettings(), true, relay.Port());
    platform::CHttpResponse response = platform::CHttpClient::Get(url);
    EXPECT_NE(response.m_nStatus, 0) << response.m_strError.toStdString();
    EXPECT_EQ(relay.Targets(),
              QStringList{QStringLiteral("%1:%2").arg(QLatin1String(kProxiedHost)).arg(m_peer.Port("http"))});
    SetProxy(OpenSettings(), false, relay.Port());
    response = platform::CHttpClient::Get(url);
    EXPECT_EQ(response.m_nStatus, 0);
    EXPECT_EQ(relay.Targets().size(), 1);
}

namespace {

// A machine with a sound card: the softphone names its default devices.
class CDefaultDevices : public IDeviceLister
{
public:
    void GetDeviceNameInfo(QString &speakers, QString &microphones) override
    {
        speakers = QStringLiteral("Speakers");
        microphones = QStringLiteral("Microphone");
    }
    void GetVideoDeviceNameInfo(QString &cameras) override { cameras.clear(); }
    void GetDefaultDeviceInfo(QString &speaker, QString &microphone) override
    {
        speaker = QStringLiteral("Speakers");
        microphone = QStringLiteral("Microphone");
    }
};

} // namespace

TEST_F(SettingsSignedInTest, TheFirstSignInChoosesTheDefaultCallDevicesSoACallIsNotRefused)
{
    // The server offers calls (a SIP server is named; nothing is called here).
    m_peer.Stop();
    ASSERT_TRUE(StartPeer({QStringLiteral("--sip-port"), QStringLiteral("5060")}));
    CDefaultDevices devices;
    SetDeviceLister(&devices);
    ASSERT_TRUE(g_MainData.m_Setting.m_strAudioInput.isEmpty());
    ASSERT_TRUE(g_MainData.m_Setting.m_strAudioOutput.isEmpty());
    SignIn();
    EXPECT_TRUE(kctest::WaitFor([] { return !g_MainData.m_Setting.m_strAudioInput.isEmpty(); }));
    EXPECT_EQ(g_MainData.m_Setting.m_strAudioInput, QStringLiteral("Microphone"));
    EXPECT_EQ(g_MainData.m_Setting.m_strAudioOutput, QStringLiteral("Speakers"));
    // The call command no longer stops at the device check.
    QStringList shown;
    CDlgMain *panel = m_pOwner->GetMainPanel();
    panel->SetMessageBoxRunner([&shown](const QString &text, const QString &) { shown << text; });
    panel->OnCallCommand(CDlgMain::ID_VOICE_TALK);
    EXPECT_FALSE(shown.contains(QStringLiteral("Check AudioDevice Setting")));
    SetDeviceLister(nullptr);
}

// Signed in with the settings kept on the server: OK uploads the document and
// the window ends once the server holds it. A local copy that cannot be kept
// (a folder stands in its place, which holds for any user) does not stand in
// the way: the server copy is the one used.
TEST_F(SettingsSignedInTest, ALocalCopyThatCannotBeKeptDoesNotBlockTheUpload)
{
    SignIn();
    ASSERT_EQ(g_ServerInfo.m_bServerSetting, 1);
    const QString local = CMainSetting::GetFilePath();
    QFile::remove(local);
    ASSERT_TRUE(QDir().mkpath(local + QStringLiteral("/kept")));
    const int stored = m_peer.Control(QStringLiteral("settingsuploads")).last().mid(3).toInt();
    m_boxes.clear();

    CDlgConfig *dlg = OpenSettings();
    ASSERT_EQ(dlg->GetBasic()->GetCheck(33107), 0);
    dlg->GetBasic()->Check(33107)->click(); // Keep windows on top
    PressOk(dlg);
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join(u'\n').toStdString();
    EXPECT_EQ(m_peer.Control(QStringLiteral("settingsuploads")).last().mid(3).toInt(), stored + 1);
    QFile copy(QDir(m_peer.DataDir()).filePath(QStringLiteral("settingfiles/alice.xml")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    COM_ENCRYPTION::CAes aes;
    QByteArray utf8;
    ASSERT_TRUE(aes.SetKey(CCipherKeys::GetSettingsTextKey()) && aes.Decrypt(copy.readAll(), utf8));
    EXPECT_TRUE(QString::fromUtf8(utf8).contains(QStringLiteral("<TOPWINDOWS>1</TOPWINDOWS>")));
    EXPECT_TRUE(QFileInfo(local).isDir());
    g_MainData.m_Setting.m_bTopWindows = 0;
}
