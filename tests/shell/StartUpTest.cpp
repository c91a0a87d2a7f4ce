// Start-up: chat-request texts from a link, the single-instance lock, the
// hand-over to a running instance and the "-host:" switch.
#include "shell/ShellTestUtil.h"

#include "core/MainSetting.h"
#include "shell/ChatRequest.h"
#include "shell/CommandLine.h"
#include "shell/DumpUpload.h"
#include "shell/InstanceChannel.h"
#include "shell/QuillonApp.h"
#include "tests/TestDirs.h"

#include "core/AppVersion.h"
#include "platform/FileVersionInfo.h"
#include "platform/KnownFolders.h"
#include "platform/LoopbackUtil.h"
#include "platform/SelfDump.h"
#include "platform/SharedMemory.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTcpServer>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using kcshell::CShellFixture;

namespace {

// Takes start-up from reading texts to a signed-in window. Table tests feed the link, switch and
// chat-request readers directly; the fixture's tests run Prepare on application objects within
// this process and judge its result, the global data and the signals of the instance channel.
// Prepare works from the stored settings, so a test has to save what it sets in memory before it
// calls Prepare. The globals outlive each test, which is why the fixture and the loops put them
// back. Tests that sign in need the peer started first.
constexpr int kGoOn = -1;                        // Prepare: go on to the owner window
constexpr char kRefusedServer[] = "127.0.0.1:1"; // nothing listens: the description fetch fails at once

// A raw text and the request expected from it; an empty result means that no request was found.
struct ExtractCase
{
    const char *commandLine;
    const char *expected;
};

TEST(ChatRequestText, IsWhatFollowsTheSchemeAndBounded)
{
    // Only the front is stripped for the quoted link: its opening quote and scheme go, while the
    // closing slash and quote stay for ParseChatRequest to clean. Blanks at the end do go, as the
    // fourth case shows.
    const ExtractCase cases[] = {
        {"\"kestrunchat://S|U|chat|A,B/\"", "S|U|chat|A,B/\""},
        {"kestrunchat://S|U|chat|A", "S|U|chat|A"}, // unquoted link keeps the first server character
        {"KestrunChat://S|U|chat|A", "S|U|chat|A"}, // the scheme in any case
        {"kestrunchat:S|U|chat|A  ", "S|U|chat|A"}, // without "//"
        {"-x kestrunchat://srv|u|chat|a", ""},      // a link is a whole argument
        {"http://S|U|chat|A", ""},
        {"kestrunchat", ""},
        {"", ""},
    };
    for (const ExtractCase &c : cases)
        EXPECT_EQ(ExtractChatRequestText(QString::fromUtf8(c.commandLine)), QString::fromUtf8(c.expected))
            << c.commandLine;
    // After the scheme come the nine characters "S|U|chat|" and then as many letters as the limit
    // allows, so the request is nine too long. It is refused whole, not cut.
    const QString tooLong = QStringLiteral("kestrunchat://S|U|chat|") + QString(kMaxChatRequestLength, u'A');
    EXPECT_TRUE(ExtractChatRequestText(tooLong).isEmpty());
}

struct ArgumentsCase
{
    QStringList arguments;
    const char *link;
    const char *host; // nullptr: no "-host:"
    bool guest;
};

// Each argument is one that the desktop or a user handed over whole.
TEST(CommandLineArguments, SwitchesAreReadOnlyFromWholeSwitchArguments)
{
    // Each of these arguments starts with the scheme, in the last one behind a quote, so the whole
    // argument is the link. The link is kept exactly as given, scheme and quotes included, and
    // what looks like a switch inside it sets neither host nor guest.
    const QString evilLinks[] = {
        QStringLiteral("kestrunchat://chat-host:127.0.0.1:9"),
        QStringLiteral("kestrunchat://S|U|chat|A -guest -host:evil"),
        QStringLiteral("kestrunchat:-host:evil"),
        QStringLiteral("KESTRUNCHAT://-host:evil"),
        QStringLiteral("kestrunchat:-guest -host:evil"),
        QStringLiteral("\"kestrunchat://S|U|chat|A\" -host:evil"),
    };
    for (const QString &link : evilLinks) {
        const CCommandLine read = ReadCommandLine({link});
        EXPECT_EQ(read.m_strLink, link) << link.toStdString();
        EXPECT_FALSE(read.HasHost()) << link.toStdString();
        EXPECT_FALSE(read.IsGuest()) << link.toStdString();
    }
    // The order of the switches matters. With "-host:srv" first, a following "-guest" still turns
    // guest mode on but also becomes part of the host, "srv -guest"; the other way round the host
    // is "srv". A link after the host does not run into it, and of two links the first is taken. A
    // leading blank is enough to make an argument no switch.
    const ArgumentsCase cases[] = {
        {{QStringLiteral("-host:srv"), QStringLiteral("kestrunchat://S|U|chat|-host:evil")},
         "kestrunchat://S|U|chat|-host:evil",
         "srv",
         false},
        {{QStringLiteral("-guest"), QStringLiteral("-host:srv")}, "", "srv", true},
        {{QStringLiteral("-host:srv"), QStringLiteral("-guest")}, "", "srv -guest", true},
        {{QStringLiteral("\"kestrunchat://a/\""), QStringLiteral("kestrunchat://b")},
         "\"kestrunchat://a/\"",
         nullptr,
         false},
        // Text that holds a switch without being one is no switch.
        {{QStringLiteral("x -host:evil -guest")}, "", nullptr, false},
        {{QStringLiteral("http://s/-host:evil")}, "", nullptr, false},
        {{QStringLiteral(" -host:evil")}, "", nullptr, false},
        {{}, "", nullptr, false},
    };
    for (const ArgumentsCase &c : cases) {
        const CCommandLine read = ReadCommandLine(c.arguments);
        const std::string name = c.arguments.join(u',').toStdString();
        EXPECT_EQ(read.m_strLink, QString::fromUtf8(c.link)) << name;
        EXPECT_EQ(read.HasHost(), c.host != nullptr) << name;
        // Without a switch Host() is empty, so only HasHost() tells a missing host from an empty
        // one.
        EXPECT_EQ(read.Host(), QString::fromUtf8(c.host ? c.host : "")) << name;
        EXPECT_EQ(read.IsGuest(), c.guest) << name;
    }
}

// A request text with the fields expected from it; idList holds the cleaned ids joined by "|", and
// count is their number.
struct ParseCase
{
    const char *text;
    bool ok;
    const char *server, *user, *kind, *idList;
    int count;
};

TEST(ChatRequestText, FieldsAndIdsAreCleanedAndEndAtTheFirstEmptyId)
{
    // In the first case the slash and quote at the end of "A,B/\"" are dropped, leaving A and B.
    // "A,,B" stops at the empty second id, so B is lost and the count is 1. Missing fields are no
    // error: "S|U" parses with an empty kind and no ids, and only the empty text fails. The kind
    // keeps its case, which matters to the owner window later.
    const ParseCase cases[] = {
        {"S|U|chat|A,B/\"", true, "S", "U", "chat", "A|B", 2},
        {"S|U|chat|A,,B", true, "S", "U", "chat", "A", 1},
        {"S|U|chat|\"/A/\"", true, "S", "U", "chat", "A", 1},
        {"S|U|Chat|A", true, "S", "U", "Chat", "A", 1},
        {"S|U", true, "S", "U", "", "", 0},
        {"", false, "", "", "", "", 0},
    };
    for (const ParseCase &c : cases) {
        CChatRequest r;
        EXPECT_EQ(ParseChatRequest(QString::fromUtf8(c.text), r), c.ok) << c.text;
        EXPECT_EQ(r.m_strServer, QString::fromUtf8(c.server)) << c.text;
        EXPECT_EQ(r.m_strUserId, QString::fromUtf8(c.user)) << c.text;
        EXPECT_EQ(r.m_strKind, QString::fromUtf8(c.kind)) << c.text;
        EXPECT_EQ(r.m_strIdList, QString::fromUtf8(c.idList)) << c.text;
        EXPECT_EQ(r.m_ids.size(), c.count) << c.text;
    }
    CChatRequest r;
    // One character over the limit is refused, whatever the text holds.
    EXPECT_FALSE(ParseChatRequest(QString(kMaxChatRequestLength + 1, u'A'), r));

    // A list as long as a link may be: every id is kept, in order.
    const QString head = QStringLiteral("S|U|chat|");
    // Each id is one letter and takes a comma, so half of the room left is the count. With 11
    // characters left that is 5 ids, which join to 9 characters, so the text stays within the
    // limit. The letters start again after 26, so the list also shows that repeated ids are kept.
    const int longCount = int(kMaxChatRequestLength - head.size()) / 2;
    QStringList longIds;
    for (int n = 0; n < longCount; ++n)
        longIds.append(QString(QChar(u'a' + n % 26)));
    ASSERT_TRUE(ParseChatRequest(head + longIds.join(u','), r));
    EXPECT_EQ(r.m_ids, longIds);
    EXPECT_EQ(r.m_strIdList, longIds.join(u'|'));
}

} // namespace

class StartUpTest : public CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        // Has to come before the save below, which would otherwise go to the server.
        g_ServerInfo.m_bServerSetting = 0; // settings in the local file, not on an earlier test's peer
        // With several instances allowed, a second Prepare would go on instead of ending.
        g_MainData.m_Setting.m_bMultiMessenger = 0;
        g_MainData.m_Setting.m_strDomain.clear();
        g_MainData.m_bGuestMode = 0;
        g_MainData.m_Setting.Save();
    }
    void TearDown() override
    {
        // Guest mode is global and would otherwise carry over into the tests that follow.
        g_MainData.m_bGuestMode = 0;
        CShellFixture::TearDown();
    }
};

TEST_F(StartUpTest, ChatLinkIsHandedToTheRunningInstanceAndTheSecondEnds)
{
    // A listening channel alone plays the running instance; no first application object is needed
    // for a link to be handed over.
    CInstanceChannel first;
    ASSERT_TRUE(first.Listen());
    QSignalSpy spy(&first, &CInstanceChannel::ChatRequest);
    CQuillonApp second;
    EXPECT_EQ(second.Prepare(QStringLiteral("\"kestrunchat://S|U|chat|A,B/\"")), TRUE);
    ASSERT_TRUE(kctest::WaitFor([&] { return spy.count() == 1; }));
    // The text travels without its scheme but otherwise uncleaned; the receiving side parses it.
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("S|U|chat|A,B/\""));
    // A request that was handed over is not kept by the sender as well, or it would be opened
    // twice.
    EXPECT_TRUE(second.GetPendingChatRequest().isEmpty());
}

TEST_F(StartUpTest, ChatLinkWithNobodyRunningIsKeptForAfterSignIn)
{
    CQuillonApp app;
    EXPECT_EQ(app.Prepare(QStringLiteral("kestrunchat://S|U|chat|A,B/")), kGoOn);
    // What is kept is the parsed id list, not the link's text.
    EXPECT_EQ(app.TakePendingChatRequest(), QStringLiteral("A|B"));
    EXPECT_TRUE(app.TakePendingChatRequest().isEmpty()); // taken once only
}

TEST_F(StartUpTest, SecondInstanceAsksTheFirstToShowItselfAndEnds)
{
    CQuillonApp first;
    ASSERT_EQ(first.Prepare(QString()), kGoOn);
    QSignalSpy spy(first.GetChannel(), &CInstanceChannel::ShowRequest);
    {
        // The second one lives only in this block, while the first stays alive to the end of the
        // test. The third therefore starts beside a running instance, and only the changed setting
        // lets it go on.
        CQuillonApp second;
        EXPECT_EQ(second.Prepare(QString()), FALSE);
    }
    EXPECT_TRUE(kctest::WaitFor([&] { return spy.count() == 1; }));
    // Several instances are allowed when the settings say so.
    g_MainData.m_Setting.m_bMultiMessenger = 1;
    // Prepare reads the stored settings, so the change in memory has to be saved to count.
    g_MainData.m_Setting.Save();
    CQuillonApp third;
    EXPECT_EQ(third.Prepare(QString()), kGoOn);
}

TEST_F(StartUpTest, MalformedHandOverIsDroppedAndTheChannelStillServes)
{
    CInstanceChannel first;
    ASSERT_TRUE(first.Listen());
    QSignalSpy spy(&first, &CInstanceChannel::ChatRequest);
    // A length far beyond any request, then a proper message from another sender.
    QLocalSocket bad;
    const QString folder = platform::GetRuntimeFolder();
    // The test looks up the socket file itself because it has to write raw bytes, which Send would
    // not let it do. Qt lists sockets only under QDir::System.
    const QStringList names = QDir(folder).entryList({QStringLiteral("KestrunChat_App.*")}, QDir::System | QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    bad.connectToServer(QDir(folder).filePath(names.last()));
    ASSERT_TRUE(bad.waitForConnected(kctest::kHangMs));
    // Four length bytes and eleven more make the 15. The literal is split in two because a "C"
    // right after \xff would be read as another hex digit of that escape.
    bad.write(QByteArray("\x7f\xff\xff\xff"
                         "CS|U|chat|A",
                         15));
    bad.waitForBytesWritten(kctest::kHangMs);
    // The channel closes the connection at once instead of waiting for the announced bytes.
    EXPECT_TRUE(kctest::WaitFor([&] { return bad.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_GE(CInstanceChannel::Send(CInstanceChannel::KindChat, QStringLiteral("S|U|chat|A")), 1);
    // The count of one covers both senders: the malformed message raised no signal.
    ASSERT_TRUE(kctest::WaitFor([&] { return spy.count() == 1; }));
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("S|U|chat|A"));
}

// The arguments of one start and what it leaves behind: Prepare's result, the server and guest
// flag in memory, and whether the server was also written to the stored settings.
struct HostCase
{
    QStringList arguments;
    int result;
    const char *domain;
    int guest;
    int saved;
};

TEST_F(StartUpTest, HostSwitchSetsTheServerAndKeepsTheStoredSettings)
{
    const QString server = QString::fromLatin1(kRefusedServer);
    // Blanks around the host are trimmed. A start with "-guest" returns TRUE and leaves the stored
    // server empty, while the plain one stores it. The second case shows the host running on into
    // the "-guest" after it, as ReadCommandLine reads it.
    const HostCase cases[] = {
        {{QStringLiteral("-host:  127.0.0.1:1  ")}, kGoOn, "127.0.0.1:1", 0, 1},
        {{QStringLiteral("-host:127.0.0.1:1"), QStringLiteral("-guest")}, TRUE, "127.0.0.1:1 -guest", 1, 0},
        {{QStringLiteral("-guest"), QStringLiteral("-host:127.0.0.1:1")}, TRUE, "127.0.0.1:1", 1, 0},
    };
    for (const HostCase &c : cases) {
        const std::string name = c.arguments.join(u',').toStdString();
        g_MainData.m_Setting.m_strDomain.clear();
        g_MainData.m_Setting.m_strId = QStringLiteral("keepme");
        g_MainData.m_Setting.Save();
        // The id is now in the stored settings but no longer in memory. If Prepare saved the
        // server without loading the settings first, the empty id would replace "keepme" and the
        // last check would fail.
        g_MainData.m_Setting.m_strId.clear();
        g_MainData.m_bGuestMode = 0;
        g_ServerInfo.m_bServerSetting = 0;
        {
            // The application ends with this block, so the next case does not meet it as a running
            // instance.
            CQuillonApp app;
            EXPECT_EQ(app.Prepare(c.arguments), c.result) << name;
        }
        EXPECT_EQ(g_MainData.m_strDomain, QString::fromLatin1(c.domain)) << name;
        EXPECT_EQ(g_MainData.m_bGuestMode, c.guest) << name;
        // Memory is filled from the store again, so the checks below see what was written and not
        // what Prepare left in memory.
        g_MainData.m_Setting.Load();
        EXPECT_EQ(g_MainData.m_Setting.m_strDomain, c.saved ? server : QString()) << name;
        EXPECT_EQ(g_MainData.m_Setting.m_strId, QStringLiteral("keepme")) << name;
    }
}

// The version comes from the record the program carries (this test program
// carries it as the client does) and names the same version as the lock.
TEST_F(StartUpTest, RecordsTheProgramVersionWhichTheLockNameCarries)
{
    // Emptied so that the version found below can only have come from Prepare.
    g_ServerInfo.m_strClientVersion.clear();
    CQuillonApp app;
    ASSERT_EQ(app.Prepare(QString()), kGoOn);
    // With an empty version the comparisons below could agree without showing anything.
    EXPECT_FALSE(QByteArray(kAppVersion).isEmpty());
    COM_CONTROL::CFileVersionInfo own;
    ASSERT_TRUE(own.CreateForModule());
    EXPECT_EQ(g_ServerInfo.m_strClientVersion, own.GetFileVersion());
    EXPECT_EQ(g_ServerInfo.m_strClientVersion, QLatin1String(kAppVersion));
    EXPECT_EQ(CQuillonApp::InstanceLockName(), QStringLiteral("KestrunChat v") + QLatin1String(kAppVersion));
}

// The built client program carries the record with the project's version.
TEST_F(StartUpTest, TheBuiltProgramCarriesItsVersionRecord)
{
    COM_CONTROL::CFileVersionInfo program;
    // Reads the record out of the client's file on disk; the test above reads that of the running
    // test program.
    ASSERT_TRUE(program.Create(kctest::BinaryPath("/bin/kestrunchat")));
    EXPECT_EQ(program.GetFileVersion(), QLatin1String(kAppVersion));
    EXPECT_EQ(program.GetValue(QStringLiteral("OriginalFileName")), QStringLiteral("kestrunchat"));
    EXPECT_EQ(program.GetFixedFileInfo().dwSignature, COM_CONTROL::VS_FFI_SIGNATURE);
}

TEST_F(StartUpTest, InstallsTheCrashWriterOverTheDumpFolder)
{
    // Removed first, so that the folder's existence afterwards shows that Prepare created it.
    QDir(GetDumpFolder()).removeRecursively();
    CQuillonApp app;
    ASSERT_EQ(app.Prepare(QString()), kGoOn);
    EXPECT_TRUE(QFileInfo(GetDumpFolder()).isDir());
    // QDir::path() drops a slash at the end, so the comparison holds whether or not
    // GetDumpFolder() ends in one.
    EXPECT_EQ(platform::CSelfDump::GetFolder() + u'/', QDir(GetDumpFolder()).path() + u'/');
    EXPECT_EQ(platform::CSelfDump::GetPrefix(), QLatin1String(kAppVersion));
    EXPECT_EQ(platform::CSelfDump::GetSizeLimit(), 5242880u);
}

TEST_F(StartUpTest, ServerDescriptionIsFetchedBehindTheShownLoginWindow)
{
    // A refused connection would fail at once and leave nothing to watch. This one keeps the fetch
    // waiting until its own time limits end it.
    kctest::CLoopbackListener silent; // accepts, never answers
    g_MainData.m_Setting.m_strDomain = QStringLiteral("127.0.0.1:%1").arg(silent.Port());
    g_MainData.m_Setting.Save();
    // Short limits, so that the fetch gives up well within the wait below.
    g_ServerInfo.SetDownloadOptions(CServerPageOptions{1000, 1000, 1500, 3000});
    CQuillonApp app;
    ASSERT_EQ(app.Prepare(QString()), kGoOn);
    EXPECT_TRUE(m_boxes.isEmpty()); // nothing was waited for yet
    CQuillonDlg owner;
    app.StartOwner(owner);
    DLG_UI::CDlgLogin *login = owner.GetLoginDlg();
    EXPECT_TRUE(owner.isVisible());
    ASSERT_TRUE(login->IsFetching());
    // The user-interface thread runs on meanwhile: the animation moves.
    QSet<int> frames;
    const bool ended = kctest::WaitFor(
        [&] {
            // Runs at every look of the wait and gathers the distinct frames shown. Had the fetch
            // blocked this thread, the set could not grow to three.
            frames.insert(login->GetFrameIndex());
            return !login->IsFetching();
        },
        kcshell::kSignInLimitMs);
    // Put back before the assertion, which leaves the test when it fails and would leave the short
    // limits to later tests.
    g_ServerInfo.SetDownloadOptions(CServerPageOptions{});
    ASSERT_TRUE(ended);
    EXPECT_GE(frames.size(), 3);
    EXPECT_EQ(login->GetFrameIndex(), DLG_UI::CDlgLogin::kFrameStopped);
    // Exactly one box, noted as its title, a "|" and its text.
    EXPECT_EQ(m_boxes,
              QStringList{QStringLiteral("Connect|") + g_MainData.GetLangText(QStringLiteral("IDS_FAULT_CONNECT"))});
}

TEST_F(StartUpTest, SignedInOwnerOpensTheHandedOverChatOnlyForItsServerAndUser)
{
    ASSERT_TRUE(StartPeer());
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    CInstanceChannel channel;
    ASSERT_TRUE(channel.Listen());
    // There is no application object here to join the channel to the window, so the test connects
    // them itself.
    QObject::connect(&channel, &CInstanceChannel::ChatRequest, m_pOwner.get(),
                     [this](const QString &text) { m_pOwner->OnCopyData(text); });
    const QString server = PeerServer();
    // Each text differs from an acceptable one in a single field: the server, the user, the kind
    // and the id list. "Chat" is refused although ParseChatRequest accepts it, since the owner
    // compares the kind with its case.
    const QString ignored[] = {
        QStringLiteral("X%1|alice|chat|bob").arg(server),
        server + QStringLiteral("|mallory|chat|bob"),
        server + QStringLiteral("|alice|Chat|bob"),
        server + QStringLiteral("|alice|chat|"),
    };
    for (const QString &text : ignored)
        CInstanceChannel::Send(CInstanceChannel::KindChat, text);
    CInstanceChannel::Send(CInstanceChannel::KindChat, server + QStringLiteral("|alice|chat|bob,carol/\""));
    // Five texts were sent and the count comes to one, so the four above were not counted as
    // hand-overs.
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->GetHandOverCount() == 1; }));
    EXPECT_TRUE(
        kctest::WaitFor([&] { return CountReceived(QStringLiteral("u101"), QStringLiteral("ROOMCREATE")) == 1; }));
    const QStringList docs = m_peer.Documents(QStringLiteral("received"), QStringLiteral("u101"));
    const auto it = std::find_if(docs.begin(), docs.end(),
                                 [](const QString &d) { return d.contains(QLatin1String("ROOMCREATE")); });
    ASSERT_NE(it, docs.end());
    // Both ids arrive in the order of the link, and the slash and quote after "carol" are gone.
    EXPECT_TRUE(it->contains(QLatin1String("<ROOM WHO=\"bob\"/><ROOM WHO=\"carol\"/>"))) << it->toStdString();
}

// The channel's socket is gone after a SIGTERM or SIGINT ends the program, and
// one left by a process that died harder is removed when the next one listens.
// The half that listens in a process of its own until a signal ends it.
constexpr char kListenerFilter[] = "--gtest_filter=StartUpListener.DISABLED_ListensUntilASignal";
// Starts the line by which the child tells that its socket exists; the folder and a line end
// follow. The parent looks for the same text.
constexpr char kListening[] = "listening in ";

// The DISABLED_ prefix keeps this out of a normal run, where it would wait for a signal for ever.
// The parent names it in its filter and asks for disabled tests as well.
TEST(StartUpListener, DISABLED_ListensUntilASignal)
{
    // Set up before the channel listens, so that by the time the parent reads the line and sends
    // its signal the clean-up is in place.
    platform::CSharedMemory::RemoveCreatedBlocksOnSignals();
    CInstanceChannel channel;
    if (!channel.Listen())
        return;
    // Written straight to the descriptor: buffered output could stay in the process while it
    // pauses, and the parent would wait in vain.
    const QByteArray line = kListening + platform::GetRuntimeFolder().toUtf8() + '\n';
    (void)!::write(STDOUT_FILENO, line.constData(), size_t(line.size()));
    ::pause();
}

TEST_F(StartUpTest, SocketsDoNotOutliveTheirProcess)
{
    const QDir folder(platform::GetRuntimeFolder());
    const auto sockets = [&] {
        return folder.entryList({QStringLiteral("KestrunChat_App.*")}, QDir::System | QDir::Files);
    };
    // Sockets may already lie in the folder, so the checks compare with this list and not with an
    // empty one.
    const QStringList before = sockets();
    // Each listener is a program started afresh, not a fork of this one: a
    // fork of a process whose other threads may hold a lock can stop at its
    // first allocation or its first Qt call.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QProcess listener;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KC_TEST_KEEP_HOME"), QStringLiteral("1")); // this process's runtime folder
        listener.setProcessEnvironment(env);
        listener.start(QCoreApplication::applicationFilePath(),
                       {QLatin1String(kListenerFilter), QStringLiteral("--gtest_also_run_disabled_tests")});
        QByteArray said;
        ASSERT_TRUE(kctest::WaitFor(
            [&] {
                // The output arrives in pieces and holds the test framework's own lines too, so it
                // is gathered. Waiting for a line end as well keeps the folder's name from being
                // read half.
                said += listener.readAllStandardOutput();
                return said.contains(kListening) && said.endsWith('\n');
            },
            kctest::kHangMs))
            << said.constData();
        // Both processes must use the same folder, or the count below would look in the wrong
        // place.
        EXPECT_TRUE(said.contains(kListening + folder.path().toUtf8())) << said.constData();
        EXPECT_EQ(sockets().size(), before.size() + 1);
        ::kill(pid_t(listener.processId()), signal);
        ASSERT_TRUE(listener.waitForFinished(kctest::kHangMs));
        // Qt reports CrashExit for a process ended by a signal. The clean-up must therefore remove
        // the socket and still let the signal end the program, not turn it into a normal exit.
        EXPECT_EQ(listener.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(sockets(), before);
    }

    // A socket file of a process that is gone (a child's pid after it ended).
    const pid_t gone = ::fork();
    // The child of this fork makes no Qt call and allocates nothing; it only supplies a process
    // id. Once it has been waited for, that id belongs to no process.
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    // The number after the first dot is the owner's process id. Both files are plain ones with
    // nobody behind them and differ in whether that process runs, so it is the id that decides
    // which one Listen removes.
    const QString stale = folder.filePath(QStringLiteral("KestrunChat_App.%1.1").arg(gone));
    const QString live = folder.filePath(QStringLiteral("KestrunChat_App.%1.9").arg(::getpid()));
    for (const QString &path : {stale, live}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    CInstanceChannel channel;
    ASSERT_TRUE(channel.Listen());
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(live));
    // The channel leaves this file alone, so the test has to remove it.
    QFile::remove(live);
}

// Links naming another server B, each handed over as the desktop hands a link
// (one argument), with nobody running: the program keeps and signs in to the
// server of its settings (the peer), never reaches B and stores nothing.
TEST_F(StartUpTest, LinkNamingAServerNeitherChangesNorReachesIt)
{
    ASSERT_TRUE(StartPeer());
    // A real listener, so that an attempt to reach the other server is counted and does not just
    // fail unseen.
    QTcpServer named;
    ASSERT_TRUE(named.listen(QHostAddress::LocalHost));
    int reached = 0;
    QObject::connect(&named, &QTcpServer::newConnection, [&] { ++reached; });
    const QString configured = PeerServer();
    const QString other = QStringLiteral("127.0.0.1:%1").arg(named.serverPort());
    const QString links[] = {
        QStringLiteral("kestrunchat://chat-host:") + other,     QStringLiteral("kestrunchat:-host:") + other,
        QStringLiteral("KESTRUNCHAT://-host:") + other,         QStringLiteral("kestrunchat:-guest -host:") + other,
        QStringLiteral("\"kestrunchat://S|U\" -host:") + other, QStringLiteral("x -host:") + other,
    };
    for (const QString &link : links) {
        SCOPED_TRACE(link.toStdString());
        // The sign-in of the pass before may have switched the settings to the server. This is
        // undone before the save, so that the configured server goes to the local file that
        // Prepare reads.
        g_ServerInfo.m_bServerSetting = 0;
        g_MainData.m_bGuestMode = 0;
        g_MainData.m_Setting.m_strDomain = configured;
        g_MainData.m_Setting.Save();
        CQuillonApp app;
        const int prepared = app.Prepare(QStringList{link});
        EXPECT_EQ(g_MainData.m_bGuestMode, 0);
        // Loaded again to see what is stored, as Prepare might have changed the store and not the
        // memory.
        g_MainData.m_Setting.Load();
        EXPECT_EQ(g_MainData.m_Setting.m_strDomain, configured);
        // Starting the owner now would fetch from the wrong server, so the failure is noted and
        // the next link is tried.
        if (prepared != kGoOn || g_MainData.m_strDomain != configured) {
            ADD_FAILURE() << "started with server " << g_MainData.m_strDomain.toStdString() << ", result " << prepared;
            continue;
        }
        m_pOwner = std::make_unique<CQuillonDlg>();
        app.StartOwner(*m_pOwner);
        DLG_UI::CDlgLogin *login = m_pOwner->GetLoginDlg();
        // The login window first fetches the server description; the fields are filled in once
        // that has ended.
        ASSERT_TRUE(kctest::WaitFor([login] { return !login->IsFetching(); }, kcshell::kSignInLimitMs));
        EXPECT_EQ(login->ServerEdit()->text(), configured);
        login->IdEdit()->setText(QStringLiteral("alice"));
        login->PasswordEdit()->setText(QStringLiteral("demo"));
        login->OnLogin();
        ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
        EXPECT_EQ(CountReceived(QStringLiteral("u101"), QStringLiteral("<LOGIN ")), 1);
        // Connections to the other server are counted through the event loop, so one that is still
        // waiting there is let in before the count is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(reached, 0);
        // The next start begins without a session of its own on the peer.
        m_pOwner->Logout(1);
        m_pOwner.reset();
        // The peer ends the session in its own time after the logout, so this waits until the user
        // is gone from its list.
        ASSERT_TRUE(kctest::WaitFor([&] {
            return !m_peer.Control(QStringLiteral("sessions")).join(u' ').contains(QStringLiteral("user=u101"));
        }));
    }
    // Checked again after the last pass, for a connection that came in during its logout.
    EXPECT_EQ(reached, 0);
}
