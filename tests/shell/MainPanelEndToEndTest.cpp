// The signed-in owner window against the peer: the main panel with the demo
// company's tree and presence, the talk tab with the demo rooms, a colleague
// going offline, TLS with the peer's own certificate in both framings, and
// where the password must never show up.
#include "core/UserInfo.h"
#include "shell/ShellTestUtil.h"

#include "contacts/DlgMain.h"
#include "contacts/ListTalkBox.h"
#include "contacts/SimpleTreeCtrl.h"
#include "core/FileLog.h"
#include "core/RoomRegistry.h"
#include "peer/WireClient.h"
#include "protocol/ReplyWindows.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <unistd.h>

using kcshell::CShellFixture;

namespace {

// This is the password of both demo users who sign in here, alice and minjun. The last test also
// searches for it in the log, the shared block and the command lines, so the sign-ins and those
// searches must keep using the same value.
constexpr char kMainPanelEndToEndPassword[] = "demo";
// A user that the demo data keeps online (haeun) and one kept in a meeting (jiwoo).
constexpr char kRestingOnline[] = "u302";
constexpr char kRestingMeeting[] = "u204";
// The heartbeat period of the peer's description, and the hang bound of its reply.
constexpr int kHeartbeatMs = 30000 + kctest::kHangMs;

// The status is read afresh from the global tree data on each call, so it can be polled inside
// WaitFor. A key with no node gives -1, which differs from offline (0): a user missing from the
// tree cannot pass for one who has gone offline.
int StatusOf(const char *userKey)
{
    const TreeCtrlItem *node = g_MainData.FindUserItem(QLatin1String(userKey));
    return node ? node->m_UserInfo.m_nStatus : -1;
}

// Every text file under the folder, read whole.
QStringList ReadFilesUnder(const QString &folder)
{
    // A file that cannot be opened is skipped without a word, so an empty list may mean no files
    // or no readable ones. The caller has to check for that before it concludes anything from text
    // it did not find.
    QStringList texts;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            texts.append(QString::fromUtf8(file.readAll()));
    }
    return texts;
}

} // namespace

class MainPanelEndToEndTest : public CShellFixture
{
protected:
    // The peer must already be running, so tests call StartPeer first. ASSERT_TRUE requires a
    // function that returns void, and when it fails it leaves this helper, not the test that
    // called it. The boxes shown so far are printed as the likely reason for a failed sign-in.
    void SignIn()
    {
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QLatin1String(kMainPanelEndToEndPassword));
        ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    }
};

TEST_F(MainPanelEndToEndTest, PanelShowsTheCompanyTreeWithPresenceAndIsWiredIntoTheApplicationData)
{
    ASSERT_TRUE(StartPeer());
    SignIn();
    DLG_UI::CDlgMain *panel = m_pOwner->GetMainPanel();
    ASSERT_NE(panel, nullptr);
    // The globals hold interface pointers. Casting the window to the same interface makes both
    // sides the address of the same base subobject, which under multiple inheritance may differ
    // from the address of the whole object.
    EXPECT_EQ(g_MainData.m_pMainDlg, static_cast<IMainPanel *>(panel));
    EXPECT_EQ(g_MainData.m_pTalkList, static_cast<ITalkList *>(m_pOwner->GetTalkList()));
    EXPECT_EQ(GetReplyHost(), static_cast<IReplyHost *>(m_pOwner.get()));
    EXPECT_EQ(panel->geometry(), m_pOwner->ClientRect());
    EXPECT_EQ(panel->parentWidget(), m_pOwner->ClientArea());

    COM_CONTROL::CSimpleTreeCtrl *tree = panel->GetOrgTree();
    ASSERT_NE(tree, nullptr);
    for (const char *key : {"g100", "g200", "g300"}) {
        const TreeCtrlItem *group = g_MainData.FindGroupItem(QLatin1String(key));
        ASSERT_NE(group, nullptr) << key;
        EXPECT_EQ(group->m_pTree, static_cast<ITreeView *>(tree)) << key;
        EXPECT_NE(group->m_hItem, nullptr) << key;
    }
    // Presence arrives with the heartbeat answer that the sign-in sends.
    EXPECT_TRUE(kctest::WaitFor([] { return StatusOf(kRestingOnline) == kStatusOnline; }, kcshell::kSignInLimitMs));
    EXPECT_TRUE(kctest::WaitFor([] { return StatusOf(kRestingMeeting) == kStatusMeeting; }, kcshell::kSignInLimitMs));
    // Alice's own entry is read without a wait, since the two waits above have already seen
    // presence arrive.
    EXPECT_EQ(StatusOf("u101"), kStatusOnline);
    // This cannot be null: the loop above has asserted that g100 exists, so the lambda below may
    // dereference it.
    const TreeCtrlItem *sales = g_MainData.FindGroupItem(QStringLiteral("g100"));
    EXPECT_TRUE(kctest::WaitFor([&] { return tree->GetItemText(sales->m_hItem).endsWith(QStringLiteral(" (1/4)")); },
                                kcshell::kSignInLimitMs))
        << tree->GetItemText(sales->m_hItem).toStdString();
    if (qEnvironmentVariableIsSet("KC_SHOT_DIR")) // a picture for review
        m_pOwner->grab().save(qEnvironmentVariable("KC_SHOT_DIR") + QStringLiteral("/owner-signed-in.png"));
}

TEST_F(MainPanelEndToEndTest, TalkTabListsTheDemoRooms)
{
    ASSERT_TRUE(StartPeer());
    SignIn();
    COM_CONTROL::CListTalkBox *list = m_pOwner->GetTalkList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(m_pOwner->GetMainPanel()->GetTalkList(), list);
    // Both rooms must be there before the count is taken. Counting as soon as r1 appears could
    // give 1 while r2 is still on its way.
    ASSERT_TRUE(
        kctest::WaitFor([&] { return list->FindItem(QStringLiteral("r1")) && list->FindItem(QStringLiteral("r2")); },
                        kcshell::kSignInLimitMs));
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->FindItem(QStringLiteral("r2"))->m_RoomInfo.m_strType, QStringLiteral("G"));
    // Looking up by colleague and by room key must lead to the same list item, not merely to two
    // items with equal contents.
    EXPECT_EQ(list->FindOneToOneRoom(QStringLiteral("u102")), list->FindItem(QStringLiteral("r1")));
    EXPECT_EQ(m_pOwner->GetRoomListFlag(), 1);
    // The room-list stamp follows the rooms the server listed.
    EXPECT_FALSE(m_pOwner->GetRoomListStamp().isEmpty());
}

TEST_F(MainPanelEndToEndTest, ColleagueGoingOfflineShowsOfflineWithinOneHeartbeat)
{
    ASSERT_TRUE(StartPeer());
    SignIn();
    kcpeer::CWireClient minjun(1, false);
    ASSERT_TRUE(minjun.Connect(m_peer.Port("messenger")));
    minjun.Send(kcpeer::Login(QStringLiteral("minjun"), QLatin1String(kMainPanelEndToEndPassword)));
    // The login reply is awaited first, so a failure here points at minjun's sign-in and not at
    // the presence update that is polled next.
    ASSERT_FALSE(minjun.WaitFor(QStringLiteral("<LOGIN")).isEmpty());
    EXPECT_TRUE(kctest::WaitFor([] { return StatusOf("u102") == kStatusOnline; }, kHeartbeatMs));

    // OK says that the peer accepted the command. The owner learns of the change later, hence the
    // wait of a full heartbeat period below.
    ASSERT_TRUE(m_peer.Control(QStringLiteral("drop u102")).last().startsWith(QStringLiteral("OK")));
    EXPECT_TRUE(kctest::WaitFor([] { return StatusOf("u102") == 0; }, kHeartbeatMs));
    QList<TreeCtrlItem *> nodes;
    // One user can have several nodes in the tree, and StatusOf looks at just one of them, so the
    // others are checked here.
    g_MainData.FindUserItems(QStringLiteral("u102"), nodes);
    for (const TreeCtrlItem *node : std::as_const(nodes))
        EXPECT_EQ(node->m_UserInfo.m_nStatus, 0);
    // Dropping the colleague must not touch the owner's own session: 1 is the signed-in state, and
    // the refused-certificate test expects 0 after its logout.
    EXPECT_EQ(CQuillonDlg::GetStatus(), 1);
}

TEST_F(MainPanelEndToEndTest, LogoutRemovesThePanelAndLeavesNoPointerBehind)
{
    ASSERT_TRUE(StartPeer());
    SignIn();
    // A QPointer turns null when its object is destroyed. No event loop runs between Logout and
    // the checks, so they require the panel and the list to be deleted within the call itself; a
    // deleteLater would still leave them set.
    QPointer<DLG_UI::CDlgMain> panel = m_pOwner->GetMainPanel();
    QPointer<COM_CONTROL::CListTalkBox> list = m_pOwner->GetTalkList();
    m_pOwner->Logout(1);
    EXPECT_TRUE(panel.isNull());
    EXPECT_TRUE(list.isNull());
    EXPECT_EQ(m_pOwner->GetMainPanel(), nullptr);
    EXPECT_EQ(m_pOwner->GetTalkList(), nullptr);
    EXPECT_EQ(g_MainData.m_pMainDlg, nullptr);
    EXPECT_EQ(g_MainData.m_pTalkList, nullptr);
    EXPECT_TRUE(m_pOwner->GetLoginDlg()->isVisible());
    // Replies that still come in find no panel and change nothing.
    m_pOwner->InsertTreeItem(g_MainData.FindUserItem(QStringLiteral("u102")), nullptr);
    m_pOwner->AppendTalkItem(CRoomRegistry::Instance().Create());
    m_pOwner->KillLiveTimer();

    // Signing in again builds a new panel.
    TypeAndLogin(QStringLiteral("alice"), QLatin1String(kMainPanelEndToEndPassword));
    ASSERT_TRUE(WaitSignedIn());
    EXPECT_EQ(g_MainData.m_pMainDlg, static_cast<IMainPanel *>(m_pOwner->GetMainPanel()));
    EXPECT_TRUE(kctest::WaitFor([&] { return m_pOwner->GetTalkList()->FindItem(QStringLiteral("r1")) != nullptr; },
                                kcshell::kSignInLimitMs));
}

// Sign-in over each framing, plain and over TLS with the peer's own certificate.
struct CWireCase
{
    int framing;
    bool tls;
};

class MainPanelWireTest : public CShellFixture, public ::testing::WithParamInterface<CWireCase>
{};

// The case {1, true} starts the peer with "--framing 1 --tls", and the session line must then
// contain "framing=1 tls=1". That proves the connection really used the requested wire form and
// did not fall back to another.
TEST_P(MainPanelWireTest, SignsInAndAsksOnceForAnUnknownCertificate)
{
    const CWireCase c = GetParam();
    QStringList arguments{QStringLiteral("--framing"), QString::number(c.framing)};
    if (c.tls)
        arguments << QStringLiteral("--tls");
    ASSERT_TRUE(StartPeer(arguments));
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QLatin1String(kMainPanelEndToEndPassword));
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    const QStringList sessions = m_peer.Control(QStringLiteral("sessions"));
    EXPECT_TRUE(sessions.join(u' ').contains(QStringLiteral("framing=%1 tls=%2").arg(c.framing).arg(int(c.tls))))
        << sessions.join(u'\n').toStdString();
    // This has to be an ASSERT, because the TLS branch below reads the first box and needs it to
    // exist.
    ASSERT_EQ(m_boxes.size(), c.tls ? 1 : 0) << m_boxes.join(u'\n').toStdString();
    if (c.tls) {
        // The question names the server and the certificate's SHA-1 fingerprint.
        EXPECT_TRUE(m_boxes.first().startsWith(g_MainData.GetLangText(QStringLiteral("SSL_CERT_CAPTION")) + u'|'));
        // A SHA-1 digest has 20 bytes: 19 hex pairs followed by a colon, then one last pair
        // without it.
        EXPECT_TRUE(
            m_boxes.first().contains(QRegularExpression(QStringLiteral("SHA-1 ([0-9A-F]{2}:){19}[0-9A-F]{2}"))));
    }
    EXPECT_TRUE(kctest::WaitFor([&] { return m_pOwner->GetTalkList()->FindItem(QStringLiteral("r2")) != nullptr; },
                                kcshell::kSignInLimitMs));

    // A remembered certificate is not asked about again.
    m_pOwner->Logout(1);
    TypeAndLogin(QStringLiteral("alice"), QLatin1String(kMainPanelEndToEndPassword));
    ASSERT_TRUE(WaitSignedIn());
    // The list of boxes is not cleared between the two sign-ins. Over TLS the size stays 1 from
    // the first question, and a second question would make it 2.
    EXPECT_EQ(m_boxes.size(), c.tls ? 1 : 0);
    m_pOwner->Logout(1);
}

INSTANTIATE_TEST_SUITE_P(Framings, MainPanelWireTest,
                         ::testing::Values(CWireCase{0, false}, CWireCase{1, false}, CWireCase{0, true},
                                           CWireCase{1, true}),
                         [](const ::testing::TestParamInfo<CWireCase> &info) {
                             // Test names must be unique and made of letters, digits or
                             // underscores. The case {1, true} becomes Framing1Tls and {0, false}
                             // becomes Framing0Plain.
                             return QStringLiteral("Framing%1%2")
                                 .arg(info.param.framing)
                                 .arg(info.param.tls ? QStringLiteral("Tls") : QStringLiteral("Plain"))
                                 .toStdString();
                         });

TEST_F(MainPanelEndToEndTest, RefusedCertificateLogsOutAndDoesNotReconnect)
{
    ASSERT_TRUE(StartPeer({QStringLiteral("--tls")}));
    // The answer 0 refuses the certificate. It must be set before the login, since the question
    // comes up while the connection is being made.
    m_nBoxAnswer = 0;
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QLatin1String(kMainPanelEndToEndPassword));
    // One box is the certificate question, so waiting for the second lets the program get past the
    // refusal before its state is examined.
    ASSERT_TRUE(kctest::WaitFor([&] { return m_boxes.size() >= 2; }, kcshell::kSignInLimitMs))
        << m_boxes.join(u'\n').toStdString();
    EXPECT_EQ(CQuillonDlg::GetStatus(), 0);
    EXPECT_EQ(g_pMessengerSocket, nullptr);
    EXPECT_EQ(m_pOwner->GetMainPanel(), nullptr);
    EXPECT_TRUE(m_pOwner->GetLoginDlg()->isVisible());
    const int attempts = m_pOwner->GetConnectAttempts();
    // qWait keeps the event loop running, so a retry timer that was still armed would fire here
    // and raise the attempt count.
    QTest::qWait(1500); // longer than the retry period
    EXPECT_EQ(m_pOwner->GetConnectAttempts(), attempts);
    EXPECT_EQ(g_pMessengerSocket, nullptr);
}

TEST_F(MainPanelEndToEndTest, PasswordReachesNeitherTheLogNorTheSharedBlockNorACommandLine)
{
    ASSERT_TRUE(StartPeer());
    // The file log writes only into an existing folder.
    ASSERT_TRUE(QDir().mkpath(CFileLog::DefaultFolder()));
    SignIn(); // the peer's description switches the file log on
    // The quotes make this match the password as a quoted value. The bare word could also turn up
    // inside other logged text and fail the test for no reason.
    const QString quoted = u'"' + QLatin1String(kMainPanelEndToEndPassword) + u'"';
    // Lines still pending must reach the disk before the files are read, or the search could miss
    // the very text it looks for.
    CFileLog::Flush();
    const QStringList logs = ReadFilesUnder(CFileLog::DefaultFolder());
    ASSERT_FALSE(logs.isEmpty());
    const QString all = logs.join(u'\n');
    // This guards the next check: if the login request were not in the log at all, the absence of
    // the password would prove nothing.
    EXPECT_TRUE(all.contains(QStringLiteral("<LOGIN"))) << "the LOGIN request is logged";
    EXPECT_FALSE(all.contains(quoted));

    platform::CSharedMemory block;
    ASSERT_TRUE(block.Open(QLatin1String(CMessengerIdBlock::kName)));
    const QByteArray bytes = block.Read(0, CMessengerIdBlock::kSize);
    const QString password = QLatin1String(kMainPanelEndToEndPassword);
    // The block is searched for the raw UTF-16 bytes, two for each code unit, so the four letters
    // make 8 bytes. QByteArray copies them from the string's own buffer.
    const QByteArray utf16(reinterpret_cast<const char *>(password.utf16()), password.size() * 2);
    EXPECT_FALSE(bytes.contains(utf16));
    EXPECT_FALSE(bytes.contains(password.toUtf8()));
    // The whole field must be zero, which also catches a password stored in part or in some other
    // encoding that the two searches above would not recognise.
    EXPECT_EQ(bytes.mid(CMessengerIdBlock::kOffsetPassword, CMessengerIdBlock::kTextField),
              QByteArray(CMessengerIdBlock::kTextField, '\0'));

    // Both this process and the peer are checked. Linux separates the arguments in cmdline with
    // zero bytes, so after the split a match means a whole argument equal to the password, not a
    // path that happens to contain the word.
    for (const qint64 pid : {qint64(::getpid()), m_peer.Process().processId()}) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly)) << pid;
        const QList<QByteArray> words = cmdline.readAll().split('\0');
        EXPECT_FALSE(words.contains(password.toUtf8())) << pid;
    }
}
