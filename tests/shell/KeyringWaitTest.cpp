// The keyring's answers never hold up the login window: a secret service that
// never answers (a private session bus whose wallet takes calls and keeps
// silent) and a keyring that answers late, with an automatic login waiting
// for the saved password it holds.
#include "shell/ShellTestUtil.h"

#include "common/FakeKeyring.h"
#include "common/PrivateSessionBus.h"
#include "core/Keyring.h"
#include "tests/common/StallDetector.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>

#include <future>

using kcshell::CShellFixture;

namespace {

constexpr char kKeyringWaitPassword[] = "demo";
// A late keyring is released by the test; past this it answers anyway (a hang bound).
constexpr auto kGateLimit = std::chrono::milliseconds(kctest::kHangMs);
// The wallet daemon's name and object that the desktop keyring calls on a
// desktop without a Secret Service library.
constexpr char kWalletService[] = "org.kde.kwalletd5";
constexpr char kWalletPath[] = "/modules/kwalletd5";
constexpr char kSilentBusName[] = "kc-silent-wallet";

// Takes every call and never answers it.
class CSilentWallet : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override { return true; }
};

// A keyring in memory that answers only once the test opens its gate.
class CLateKeyring : public kctest::CFakeKeyring
{
public:
    bool AnswersAtOnce() const override { return false; }
    bool IsAvailable() override
    {
        m_gate.wait_for(kGateLimit);
        return CFakeKeyring::IsAvailable();
    }
    std::shared_future<void> m_gate;
};

class KeyringWaitTest : public CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        m_saved = g_MainData.m_Setting;
        g_ServerInfo.m_bServerSetting = 0;
        QFile::remove(CMainSetting::GetFilePath());
        QFile::remove(CMainSetting::GetSecretFilePath());
        ASSERT_TRUE(StartPeer());
    }
    void TearDown() override
    {
        CShellFixture::TearDown();
        g_MainData.m_Setting = m_saved;
        CKeyring::SetInstance(std::make_unique<kctest::CFakeKeyring>(false));
        QFile::remove(CMainSetting::GetFilePath());
        QFile::remove(CMainSetting::GetSecretFilePath());
        g_ServerInfo.m_bServerSetting = 0;
        m_bus.Stop();
    }

    // A session bus of this test's own, which this process then uses.
    bool StartPrivateBus()
    {
        if (!m_bus.Start())
            return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.Address().toUtf8());
        // A KDE desktop: the keyring talks to its wallet daemon.
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        qputenv("KDE_SESSION_VERSION", "5");
        return true;
    }

    void SignInTyped(bool keepPassword)
    {
        DLG_UI::CDlgLogin *login = m_pOwner->GetLoginDlg();
        login->ServerEdit()->setText(PeerServer());
        login->IdEdit()->setText(QStringLiteral("alice"));
        login->PasswordEdit()->setText(QLatin1String(kKeyringWaitPassword));
        login->AutoLoginCheck()->setChecked(keepPassword);
        login->OnLogin();
    }

    CMainSetting m_saved;
    kctest::CPrivateBusDaemon m_bus;
};

} // namespace

// The desktop keyring asks a wallet that never answers: the window comes up,
// the user signs in and the password is saved while the keyring's calls are
// still unanswered; the password stays in the local document meanwhile.
TEST_F(KeyringWaitTest, ASecretServiceThatNeverAnswersHoldsNothingUp)
{
    ASSERT_TRUE(StartPrivateBus()) << "dbus-daemon could not be started";
    QDBusConnection wallet = QDBusConnection::connectToBus(m_bus.Address(), QLatin1String(kSilentBusName));
    ASSERT_TRUE(wallet.isConnected());
    CSilentWallet silent;
    ASSERT_TRUE(wallet.registerVirtualObject(QLatin1String(kWalletPath), &silent));
    ASSERT_TRUE(wallet.registerService(QLatin1String(kWalletService)));
    CKeyring::SetInstance(nullptr); // the desktop keyring

    g_MainData.m_Setting = CMainSetting();
    g_MainData.m_Setting.Load();
    MakeOwner();
    kctest::StallDetector stalls;
    SignInTyped(true);
    // The login's steps up to the connection, the password's save among them
    // (building the main panel afterwards is window work of its own).
    DLG_UI::CDlgLogin *login = m_pOwner->GetLoginDlg();
    ASSERT_TRUE(kctest::WaitFor([login] { return !login->IsFetching(); }, kcshell::kSignInLimitMs));
    EXPECT_LT(stalls.LongestMs(), kctest::kHangTurnMs) << stalls.LongestTurn().toStdString();
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    // Still waiting for the wallet: it has not been given up on.
    EXPECT_FALSE(CKeyring::Instance().AnswersAtOnce());

    // The saved password is where it is kept without a keyring (the peer
    // keeps the settings on the server: the secret file).
    ASSERT_EQ(g_ServerInfo.m_bServerSetting, 1);
    CKeyring::SetInstance(std::make_unique<kctest::CFakeKeyring>(false));
    CMainSetting reread;
    reread.Load();
    EXPECT_EQ(reread.m_strPass, QLatin1String(kKeyringWaitPassword));

    wallet.unregisterService(QLatin1String(kWalletService));
    QDBusConnection::disconnectFromBus(QLatin1String(kSilentBusName));
}

// The automatic login waits for the saved password, which the keyring gives
// late; the window stays responsive meanwhile, and the login then signs in
// with it.
TEST_F(KeyringWaitTest, AutomaticLoginStartsWhenTheKeyringHasGivenThePassword)
{
    auto kept = std::make_unique<kctest::CFakeKeyring>(true);
    kctest::CFakeKeyring *keptKeyring = kept.get();
    CKeyring::SetInstance(std::move(kept));
    g_MainData.m_Setting = CMainSetting();
    CMainSetting &setting = g_MainData.m_Setting;
    setting.m_strId = QStringLiteral("alice");
    setting.m_strDomain = PeerServer();
    setting.m_bAutoLogin = 1;
    setting.m_strPass = QLatin1String(kKeyringWaitPassword);
    ASSERT_TRUE(setting.Save());
    ASSERT_EQ(keptKeyring->m_mapEntries.value(QStringLiteral("PASS")), QLatin1String(kKeyringWaitPassword));

    auto late = std::make_unique<CLateKeyring>();
    late->m_mapEntries = keptKeyring->m_mapEntries;
    std::promise<void> open;
    late->m_gate = open.get_future().share();
    CKeyring::SetInstance(std::move(late));

    g_MainData.m_Setting = CMainSetting();
    g_MainData.m_Setting.Load();
    EXPECT_TRUE(g_MainData.m_Setting.m_strPass.isEmpty()); // on its way
    MakeOwner();
    kctest::StallDetector stalls;
    DLG_UI::CDlgLogin *login = m_pOwner->GetLoginDlg();
    EXPECT_FALSE(login->IsFetching());
    EXPECT_EQ(CQuillonDlg::GetStatus(), 0);
    EXPECT_TRUE(login->PasswordEdit()->text().isEmpty());

    open.set_value();
    ASSERT_TRUE(kctest::WaitFor([login] { return !login->PasswordEdit()->text().isEmpty(); }));
    EXPECT_LT(stalls.LongestMs(), kctest::kHangTurnMs) << stalls.LongestTurn().toStdString();
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    EXPECT_EQ(g_MainData.m_strPassword, QLatin1String(kKeyringWaitPassword));
}
