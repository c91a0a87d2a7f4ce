// Sign-in against the peer with the settings kept on the server: the server
// copy read after the LOGIN answer, the user remembered across a restart, a
// connection lost before the user list, the shared block's user and a
// settings download that fails.
#include "shell/ShellTestUtil.h"

#include "core/Aes.h"
#include "core/CipherKeys.h"
#include "core/StringUtil.h"
#include "platform/KnownFolders.h"
#include "platform/SharedMemory.h"
#include "shell/QuillonApp.h"
#include "tests/common/StallDetector.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

using kcshell::CShellFixture;

namespace {

constexpr char kSignInSettingsPassword[] = "demo";
constexpr char kOrganisation[] = "kestrun.test"; // the DOMAIN of the peer's LOGIN answer
// The settings uploads end within this once the host answers.
constexpr int kSignInSettingsUploadLimitMs = kctest::kHangMs;

class SignInSettingsTest : public CShellFixture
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
    }
    void TearDown() override
    {
        CShellFixture::TearDown();
        CMainSetting::ForgetServerFields();
        g_MainData.m_Setting = m_saved;
        g_ServerInfo.m_bServerSetting = 0;
        g_ServerInfo.m_strSetDomain.clear();
    }

    // What a new start knows before the server description is fetched: the
    // settings as this machine has them.
    static void StartAfresh()
    {
        g_ServerInfo.m_bServerSetting = 0;
        g_MainData.m_Setting = CMainSetting();
        g_MainData.m_strDomain.clear();
        g_MainData.m_strUserId.clear();
        g_MainData.m_Setting.Load();
    }

    QString ServerCopyPath(const QString &id = QStringLiteral("alice")) const
    {
        return QDir(m_peer.DataDir()).filePath(QStringLiteral("settingfiles/%1.xml").arg(id));
    }

    // Puts a server copy of the setting's user's settings in the peer's store.
    bool WriteServerCopy(const CMainSetting &setting)
    {
        COM_ENCRYPTION::CAes aes;
        QByteArray hex;
        if (!aes.SetKey(CCipherKeys::GetSettingsTextKey())
            || !aes.Encrypt(StringToUtf8(setting.BuildDocument(false)), hex))
            return false;
        const QString path = ServerCopyPath(setting.m_strId.isEmpty() ? QStringLiteral("alice") : setting.m_strId);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(hex) == hex.size();
    }

    QString ReadServerCopy() const
    {
        QFile file(ServerCopyPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        COM_ENCRYPTION::CAes aes;
        QByteArray utf8;
        if (!aes.SetKey(CCipherKeys::GetSettingsTextKey()) || !aes.Decrypt(file.readAll(), utf8))
            return {};
        return Utf8ToString(utf8);
    }

    void SignIn()
    {
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QLatin1String(kSignInSettingsPassword));
        ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    }

    // Waits until the peer holds one request of the black-holed settings endpoint.
    bool WaitHeld()
    {
        return kctest::WaitFor(
            [this] { return m_peer.Control(QStringLiteral("blackhole settings on")).last() == "OK 1"; },
            kcshell::kSignInLimitMs);
    }

    // Waits until the peer holds that many settings downloads (uploads pass).
    bool WaitDownloadsHeld(int requests)
    {
        const QString answer = QStringLiteral("OK %1").arg(requests);
        return kctest::WaitFor(
            [&] { return m_peer.Control(QStringLiteral("blackhole settingsdownload on")).last() == answer; },
            kcshell::kSignInLimitMs);
    }

    int SettingsDownloads() { return m_peer.Control(QStringLiteral("settingsdownloads")).last().mid(3).toInt(); }

    // Logs out and signs in again as id while the settings endpoint holds
    // what it is asked; returns once the new LOGIN answer was handled.
    void SignInAgain(const QString &id)
    {
        m_pOwner->Logout(1);
        ASSERT_EQ(CQuillonDlg::GetStatus(), 0);
        TypeAndLogin(id, QLatin1String(kSignInSettingsPassword));
        ASSERT_TRUE(kctest::WaitFor([] { return CQuillonDlg::GetStatus() == 1; }, kcshell::kSignInLimitMs));
    }

    // Lets the settings downloads' answers that the peer sent reach the record.
    static void DeliverAnswers()
    {
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(kcshell::kSignInLimitMs));
        QCoreApplication::sendPostedEvents();
    }

    CMainSetting m_saved;
};

} // namespace

TEST_F(SignInSettingsTest, ServerCopyIsAppliedAfterTheLoginAnswerAndNotReplacedByTheLoginWindow)
{
    ASSERT_TRUE(StartPeer());
    CMainSetting onServer;
    onServer.m_strId = QStringLiteral("alice");
    onServer.m_nTreeItemView = 5;
    onServer.m_bLoginOnAlarm = 1;
    ASSERT_TRUE(WriteServerCopy(onServer));
    ASSERT_EQ(g_MainData.m_Setting.m_nTreeItemView, 3);

    SignIn();
    EXPECT_EQ(g_MainData.m_Setting.m_nTreeItemView, 5);
    EXPECT_EQ(g_MainData.m_Setting.m_bLoginOnAlarm, 1);
    // The login window's save came before the copy was read: it left the copy alone.
    EXPECT_TRUE(ReadServerCopy().contains(QStringLiteral("<TREEITEMVIEW>5</TREEITEMVIEW>")));

    // A later save, after the copy was read, writes the server copy.
    g_MainData.m_Setting.m_nTreeItemView = 6;
    ASSERT_TRUE(g_MainData.m_Setting.Save()) << g_MainData.m_Setting.GetLastError().toStdString();
    ASSERT_TRUE(CMainSetting::WaitForUploads(kSignInSettingsUploadLimitMs));
    EXPECT_TRUE(ReadServerCopy().contains(QStringLiteral("<TREEITEMVIEW>6</TREEITEMVIEW>")));

    // Signed out, the copy changes on another machine: the next sign-in's
    // login window does not write the copy this session read over it.
    m_pOwner->Logout(1);
    onServer.m_nTreeItemView = 8;
    ASSERT_TRUE(WriteServerCopy(onServer));
    TypeAndLogin(QStringLiteral("alice"), QLatin1String(kSignInSettingsPassword));
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    ASSERT_TRUE(CMainSetting::WaitForUploads(kSignInSettingsUploadLimitMs));
    EXPECT_EQ(g_MainData.m_Setting.m_nTreeItemView, 8);
    EXPECT_TRUE(ReadServerCopy().contains(QStringLiteral("<TREEITEMVIEW>8</TREEITEMVIEW>")));
}

TEST_F(SignInSettingsTest, RestartInServerModeNamesServerAndUserAndLogsInAutomatically)
{
    ASSERT_TRUE(StartPeer());
    MakeOwner();
    m_pOwner->GetLoginDlg()->AutoLoginCheck()->setChecked(true);
    TypeAndLogin(QStringLiteral("alice"), QLatin1String(kSignInSettingsPassword));
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    ASSERT_EQ(g_ServerInfo.m_bServerSetting, 1);
    // Any later change of a setting moves the settings to the server.
    ASSERT_TRUE(g_MainData.m_Setting.Save()) << g_MainData.m_Setting.GetLastError().toStdString();
    ASSERT_TRUE(CMainSetting::WaitForUploads(kSignInSettingsUploadLimitMs));
    EXPECT_FALSE(QFile::exists(CMainSetting::GetFilePath()));
    EXPECT_TRUE(ReadServerCopy().contains(QStringLiteral("<ID>alice</ID>")));
    // What is kept on this machine to find the copy again holds no password.
    QFile store(platform::GetConfigFolder() + QStringLiteral("/registry.ini"));
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    const QByteArray stored = store.readAll();
    EXPECT_TRUE(stored.contains("alice"));
    EXPECT_FALSE(stored.contains(kSignInSettingsPassword)) << stored.constData();

    // Quit, and start again.
    m_pOwner.reset();
    StartAfresh();
    {
        CQuillonApp app;
        EXPECT_LT(app.Prepare(QString()), 0);
    }
    EXPECT_EQ(g_MainData.m_strDomain, PeerServer());
    MakeOwner();
    DLG_UI::CDlgLogin *login = m_pOwner->GetLoginDlg();
    EXPECT_EQ(login->ServerEdit()->text(), PeerServer());
    EXPECT_EQ(login->IdEdit()->text(), QStringLiteral("alice"));
    EXPECT_TRUE(login->AutoLoginCheck()->isChecked());
    EXPECT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    EXPECT_EQ(CQuillonDlg::GetStatus(), 1);
    EXPECT_EQ(g_ServerInfo.m_bServerSetting, 1) << "the description was fetched from the remembered server";
}

TEST_F(SignInSettingsTest, ConnectionLostBeforeTheUserListStillShowsThePanel)
{
    ASSERT_TRUE(StartPeer());
    ASSERT_TRUE(m_peer.Control(QStringLiteral("droplogin * on")).last().startsWith(QStringLiteral("OK")));
    SignIn();
    EXPECT_GE(CountReceived(QStringLiteral("u101"), QStringLiteral("<RELOGIN")), 1) << "the connection was dropped";
    EXPECT_EQ(CQuillonDlg::GetStatus(), 1);
    EXPECT_NE(g_MainData.FindUserItem(QStringLiteral("u302")), nullptr);
}

TEST_F(SignInSettingsTest, SharedBlockNamesTheUserWithTheServersDomain)
{
    ASSERT_TRUE(StartPeer());
    SignIn();
    platform::CSharedMemory block;
    ASSERT_TRUE(block.Open(QLatin1String(CMessengerIdBlock::kName)));
    const QByteArray field = block.Read(CMessengerIdBlock::kOffsetUser, CMessengerIdBlock::kTextField);
    const QString user = QString::fromUtf16(reinterpret_cast<const char16_t *>(field.constData()));
    EXPECT_EQ(user, QStringLiteral("alice@") + QLatin1String(kOrganisation));
    const QByteArray server = block.Read(CMessengerIdBlock::kOffsetServer, CMessengerIdBlock::kTextField);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(server.constData())), PeerServer());
}

TEST_F(SignInSettingsTest, SettingsDownloadThatFailsIsShownInTheOwnersMessageBox)
{
    MakeOwner();
    g_ServerInfo.m_bServerSetting = 1;
    g_ServerInfo.m_strSetDomain = QStringLiteral("127.0.0.1:1"); // nobody listens there
    g_MainData.m_Setting.m_strId = QStringLiteral("alice");
    EXPECT_FALSE(g_MainData.m_Setting.Load());
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(m_boxes.first().startsWith(g_ServerInfo.m_strTitle + u'|'));
    EXPECT_GT(m_boxes.first().size(), g_ServerInfo.m_strTitle.size() + 1) << "the box names the error";
    // No box once the owner is gone.
    m_pOwner.reset();
    g_MainData.m_Setting.Load();
    EXPECT_EQ(m_boxes.size(), 1);
}

TEST_F(SignInSettingsTest, ASettingsHostThatNeverAnswersFreezesNeitherSignInNorSaves)
{
    ASSERT_TRUE(StartPeer());
    ASSERT_EQ(m_peer.Control(QStringLiteral("blackhole settings on")).last(), "OK 0");
    MakeOwner();
    kctest::StallDetector stalls;
    TypeAndLogin(QStringLiteral("alice"), QLatin1String(kSignInSettingsPassword));
    // The LOGIN answer came and the download is held: the sign-in waits for it.
    ASSERT_TRUE(WaitHeld());
    EXPECT_FALSE(m_pOwner->GetMainPanel() && m_pOwner->GetMainPanel()->isVisible());
    EXPECT_LT(stalls.LongestMs(), kctest::kHangTurnMs) << stalls.LongestTurn().toStdString();

    // The host breaks off: the box names the failure, and the sign-in goes on.
    ASSERT_EQ(m_peer.Control(QStringLiteral("blackhole settings drop")).last(), "OK 1");
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(m_boxes.first().startsWith(g_ServerInfo.m_strTitle + u'|'));

    // The server copy is read once the host answers again (it has none yet),
    // so that saves may replace it.
    g_MainData.m_Setting.Load();
    // Saves while the host holds the upload: none waits; the newest document wins.
    ASSERT_EQ(m_peer.Control(QStringLiteral("blackhole settings on")).last(), "OK 0");
    stalls.Reset();
    for (int view : {6, 7, 8}) {
        g_MainData.m_Setting.m_nTreeItemView = view;
        EXPECT_TRUE(g_MainData.m_Setting.Save()) << g_MainData.m_Setting.GetLastError().toStdString();
    }
    ASSERT_TRUE(WaitHeld());
    EXPECT_LT(stalls.LongestMs(), kctest::kHangTurnMs) << stalls.LongestTurn().toStdString();
    ASSERT_EQ(m_peer.Control(QStringLiteral("blackhole settings off")).last(), "OK 1");
    ASSERT_TRUE(CMainSetting::WaitForUploads(kSignInSettingsUploadLimitMs));
    EXPECT_TRUE(ReadServerCopy().contains(QStringLiteral("<TREEITEMVIEW>8</TREEITEMVIEW>")));

    // A failed last upload is told to whoever waits for it.
    ASSERT_EQ(m_peer.Control(QStringLiteral("blackhole settings on")).last(), "OK 0");
    EXPECT_TRUE(g_MainData.m_Setting.Save());
    ASSERT_TRUE(WaitHeld());
    m_peer.Control(QStringLiteral("blackhole settings drop"));
    QString error;
    EXPECT_FALSE(CMainSetting::WaitForUploads(kSignInSettingsUploadLimitMs, &error));
    EXPECT_FALSE(error.isEmpty());
}

// The peer's description fixes the idle time (15 minutes) and turns the lock
// check off. They stand over the user's own values after every sign-in, a
// silent one too, yet a save keeps the user's own in the user's copy.
TEST_F(SignInSettingsTest, ServerTimesApplyAtEverySignInAndNeverReachTheUsersCopy)
{
    ASSERT_TRUE(StartPeer());
    CMainSetting onServer;
    onServer.m_strId = QStringLiteral("alice");
    onServer.m_bSeatCheck = 0;
    onServer.m_nSeatCheckMin = 5;
    onServer.m_bMessengerLockCheck = 1;
    onServer.m_nMessengerLockMin = 20;
    ASSERT_TRUE(WriteServerCopy(onServer));
    const auto expectServerTimes = [] {
        EXPECT_EQ(g_MainData.m_Setting.m_bSeatCheck, 1);
        EXPECT_EQ(g_MainData.m_Setting.m_nSeatCheckMin, 15);
        EXPECT_EQ(g_MainData.m_Setting.m_bMessengerLockCheck, 0);
        EXPECT_EQ(g_MainData.m_Setting.m_nMessengerLockMin, 20);
    };

    SignIn();
    expectServerTimes();
    g_MainData.m_Setting.m_nTreeItemView = 6; // the user's own change goes out with the save
    ASSERT_TRUE(g_MainData.m_Setting.Save()) << g_MainData.m_Setting.GetLastError().toStdString();
    ASSERT_TRUE(CMainSetting::WaitForUploads(kSignInSettingsUploadLimitMs));
    const QString copy = ReadServerCopy();
    for (const char *element :
         {"<SEATCHECK>0</SEATCHECK>", "<SEATCHECKMIN>5</SEATCHECKMIN>", "<MESSAGEROCKCHECK>1</MESSAGEROCKCHECK>",
          "<MESSAGEROCKCHECKMIN>20</MESSAGEROCKCHECKMIN>", "<TREEITEMVIEW>6</TREEITEMVIEW>"})
        EXPECT_TRUE(copy.contains(QLatin1String(element))) << element << '\n' << copy.toStdString();
    expectServerTimes(); // the save changed nothing in memory

    // A failed re-login signs in silently; the settings are read again and
    // the server's times go over them again.
    const auto lives = [this] { return CountReceived(QStringLiteral("u101"), QStringLiteral("<LIVE ")); };
    const int before = lives();
    m_pOwner->HandleReceivedText(QStringLiteral("<XML><VER>20150915</VER><USER><RELOGIN RESULT=\"0\"/></USER></XML>"));
    ASSERT_TRUE(kctest::WaitFor([&] { return lives() > before; }, kcshell::kSignInLimitMs));
    expectServerTimes();
    EXPECT_EQ(g_MainData.m_Setting.m_nTreeItemView, 6);
}

TEST_F(SignInSettingsTest, ASignInWhileTheLastOnesSettingsDownloadRunsTakesItOverOrOutdatesIt)
{
    ASSERT_TRUE(StartPeer());
    CMainSetting alice;
    alice.m_strId = QStringLiteral("alice");
    alice.m_nTreeItemView = 5;
    ASSERT_TRUE(WriteServerCopy(alice));
    CMainSetting carol;
    carol.m_strId = QStringLiteral("carol");
    carol.m_nTreeItemView = 7;
    ASSERT_TRUE(WriteServerCopy(carol));
    ASSERT_EQ(m_peer.Control(QStringLiteral("blackhole settingsdownload on")).last(), "OK 0");
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QLatin1String(kSignInSettingsPassword));
    ASSERT_TRUE(WaitDownloadsHeld(1));

    // Another user while alice's download is held: carol's copy, which comes
    // first, holds; alice's late answer is dropped unread.
    SignInAgain(QStringLiteral("carol"));
    ASSERT_TRUE(WaitDownloadsHeld(2));
    ASSERT_EQ(m_peer.Control(QStringLiteral("blackhole settingsdownload pass")).last(), "OK 2");
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    EXPECT_EQ(g_MainData.m_Setting.m_nTreeItemView, 7);
    ASSERT_EQ(m_peer.Control(QStringLiteral("blackhole settingsdownload off")).last(), "OK 1");
    DeliverAnswers();
    EXPECT_EQ(SettingsDownloads(), 2);
    EXPECT_EQ(g_MainData.m_Setting.m_nTreeItemView, 7);
    EXPECT_EQ(g_MainData.m_Setting.m_strId, QStringLiteral("carol"));

    // The same user again while the last sign-in's download is held: no
    // second download; the copy on its way serves the newest sign-in.
    m_pOwner->Logout(1);
    ASSERT_EQ(m_peer.Control(QStringLiteral("blackhole settingsdownload on")).last(), "OK 0");
    TypeAndLogin(QStringLiteral("carol"), QLatin1String(kSignInSettingsPassword));
    ASSERT_TRUE(WaitDownloadsHeld(1));
    SignInAgain(QStringLiteral("carol"));
    EXPECT_EQ(SettingsDownloads(), 3);
    ASSERT_TRUE(CMainSetting::WaitForUploads(kSignInSettingsUploadLimitMs)); // none goes over the unread copy
    carol.m_nTreeItemView = 8;
    ASSERT_TRUE(WriteServerCopy(carol));
    ASSERT_EQ(m_peer.Control(QStringLiteral("blackhole settingsdownload off")).last(), "OK 1");
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    DeliverAnswers();
    EXPECT_EQ(SettingsDownloads(), 3);
    EXPECT_EQ(g_MainData.m_Setting.m_nTreeItemView, 8);
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join(u'\n').toStdString();
}
