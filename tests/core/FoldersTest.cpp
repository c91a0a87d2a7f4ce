// Folders, hosts, tools and window position: the received-file folder on disk
// under KESTRUN_HOME, the organisation list at login, the resource tool's
// argument list, the web host and the main window's saved position.
#include "AppDataFixture.h"

#include "core/ServerInfo.h"
#include "core/WindowPosition.h"
#include "platform/KnownFolders.h"
#include "platform/Process.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFileInfo>

namespace {

using kctest::AppDataTest;

// Each test starts with the Messenger folder on disk but without its default sub-folder or a
// settings file, so whatever a test finds there later was made by its own calls.
class ReceiveFolderTest : public AppDataTest
{
protected:
    void SetUp() override
    {
        AppDataTest::SetUp();
        // Start-up makes the data folders; the receive folder makes only its last level.
        m_messenger = platform::GetDocumentsFolder() + QStringLiteral("/Messenger");
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without the
        // parent folder.
        ASSERT_TRUE(QDir().mkpath(m_messenger));
        QDir(m_messenger + QStringLiteral("/Received File")).removeRecursively();
        // The tests take the presence of this file as the sign that settings were saved, so one
        // left by an earlier test would mislead them.
        QFile::remove(CMainSetting::GetFilePath());
    }

    QString m_messenger;
};

// An empty text, one of only spaces and a backslash, and a path that is not on disk all count as
// no choice. Each leads to the same default, which is returned and stored with a closing slash.
TEST_F(ReceiveFolderTest, AnEmptyOrMissingSettingMakesTheDefaultFolderAndStoresIt)
{
    const QString expected = m_messenger + QStringLiteral("/Received File/");
    for (const QString &setting : {QStringLiteral(""), QStringLiteral("  \\ "), QStringLiteral("/no/such/folder")}) {
        // Removed in every round, so the isDir check below proves that this call made the folder,
        // not the one before it.
        QDir(expected).removeRecursively();
        g_MainData.m_Setting.m_strSendFilePath = setting;
        EXPECT_EQ(g_MainData.GetReceiveFolder(QStringLiteral("u")), expected) << setting.toStdString();
        EXPECT_TRUE(QFileInfo(expected).isDir());
        EXPECT_EQ(g_MainData.m_Setting.m_strSendFilePath, expected);
    }
    EXPECT_TRUE(QFileInfo::exists(CMainSetting::GetFilePath())); // the settings were saved
}

// A folder that exists is used as it stands: the outer spaces go, but no closing slash is added,
// unlike the default folder.
TEST_F(ReceiveFolderTest, TheUsersOwnFolderIsTrimmedAndKeptAsChosen)
{
    const QString own = m_messenger + QStringLiteral("/my files");
    ASSERT_TRUE(QDir().mkpath(own));
    g_MainData.m_Setting.m_strSendFilePath = QStringLiteral("  ") + own + QStringLiteral(" ");
    EXPECT_EQ(g_MainData.GetReceiveFolder(QStringLiteral("u")), own);
    EXPECT_EQ(g_MainData.m_Setting.m_strSendFilePath, own);
    EXPECT_FALSE(QFileInfo::exists(CMainSetting::GetFilePath())); // nothing to save
}

// Characters that cannot stand in a file name become one underscore each, so the seven in the
// second row give seven underscores. The names "." and ".." would point at the base or its parent
// and give no sub-folder, while "..." is an ordinary name. Length is cut at 255 bytes of UTF-8,
// not at 255 characters: 200 Hangul syllables take 600 bytes, and 85 of them fill exactly 255.
TEST_F(ReceiveFolderTest, SenderSubFolderIsOneSafeNameMadeOnDisk)
{
    const QString base = m_messenger + QStringLiteral("/by sender/");
    ASSERT_TRUE(QDir().mkpath(base));
    g_MainData.m_Setting.m_bFileUser = 1;
    const struct
    {
        QString name;
        QString folder; // empty: no sub-folder
    } cases[] = {
        {QStringLiteral("Kim/Lee:Park"), QStringLiteral("Kim_Lee_Park")},
        {QStringLiteral("\\*?\"<>|"), QStringLiteral("_______")},
        {QStringLiteral(".."), QString()},
        {QStringLiteral("."), QString()},
        {QStringLiteral("a\tb\x01"), QStringLiteral("a_b_")},
        {QStringLiteral("..."), QStringLiteral("...")},
        {QString(), QString()},
        {QString(300, QLatin1Char('x')), QString(255, QLatin1Char('x'))},
        {QString(200, QChar(0xAC00)), QString(85, QChar(0xAC00))}, // 3 bytes each in UTF-8
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString key = QStringLiteral("sender%1").arg(++n);
        g_MainData.AddUserItem(kctest::MakeNode(1, key, QString(), 0, c.name))->m_UserInfo.m_strName = c.name;
        // Set again in each round because GetReceiveFolder may write the setting back.
        g_MainData.m_Setting.m_strSendFilePath = base;
        const QString expected = c.folder.isEmpty() ? base : base + c.folder + QLatin1Char('/');
        const QString folder = g_MainData.GetReceiveFolder(key);
        EXPECT_EQ(folder, expected) << c.name.toStdString();
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
        // On disk it is the base folder or a direct child of it, never elsewhere.
        const QString made = QDir(folder).canonicalPath();
        // canonicalPath resolves dots and links and is empty for a path that does not exist, so
        // the comparison is between real places on disk, not spellings.
        const QString baseMade = QDir(base).canonicalPath();
        EXPECT_TRUE(made == baseMade || QFileInfo(made).absolutePath() == baseMade) << made.toStdString();
    }
    // An unknown sender gets the folder itself.
    EXPECT_EQ(g_MainData.GetReceiveFolder(QStringLiteral("nobody")), base);
    // Without FILEUSER the sub-folder is not used.
    g_MainData.m_Setting.m_bFileUser = 0;
    // The first row gave sender1 a sub-folder while the flag was on, so getting the base here is
    // down to the flag alone.
    EXPECT_EQ(g_MainData.GetReceiveFolder(QStringLiteral("sender1")), base);
}

// The sent list is never cleared, so its size tells the steps apart: one request without a panel,
// a second when the panel's cache is empty, still two when the cache answers, and a third when
// FALSE skips a cache that is still filled.
TEST_F(AppDataTest, UserListComesFromTheCacheOrIsAskedFor)
{
    g_MainData.m_strUserListStamp = QStringLiteral("20240101");
    g_MainData.LoadUserList(); // no main panel: always asked for
    EXPECT_EQ(m_sink.m_sent, QStringList{QStringLiteral("USERLIST|")});

    WirePanel();
    g_MainData.LoadUserList();
    EXPECT_EQ(m_panel.m_arrCacheStamps, QStringList{QStringLiteral("20240101")});
    EXPECT_EQ(m_sink.m_sent.size(), 2);

    m_panel.m_strCache = QStringLiteral("<XML><VER>20150915</VER><USER><USERLIST CUR=\"0\" TOTAL=\"0\">"
                                        "<ITEM KEY=\"u1\" NAME=\"A\"/></USERLIST></USER></XML>");
    g_MainData.LoadUserList();
    EXPECT_EQ(m_sink.m_sent.size(), 2);
    EXPECT_EQ(m_sink.m_arrParsed, QStringList{m_panel.m_strCache});
    EXPECT_EQ(m_owner.m_arrReady, QStringList{m_panel.m_strCache});

    g_MainData.LoadUserList(FALSE); // the favourites editor's reload passes the cache by
    EXPECT_EQ(m_sink.m_sent.size(), 3);
    EXPECT_EQ(m_sink.m_arrParsed.size(), 1);
}

// A list counts as whole when CUR and TOTAL are zero, however many digits they have, or are
// absent. Numbered parts such as 1 of 2 or 2 of 2 are refused, and so is a text with another
// element in place of USERLIST or another section beside USER.
TEST_F(AppDataTest, ACachedTextIsParsedOnlyAsOneWholeUserList)
{
    WirePanel();
    const QString head = QStringLiteral("<XML><VER>20150915</VER>");
    const struct
    {
        QString text;
        bool taken;
    } cases[] = {
        {head + QStringLiteral("<USER><USERLIST CUR=\"00000\" TOTAL=\"00000\"/></USER></XML>"), true},
        {head + QStringLiteral("<USER><USERLIST/></USER></XML>"), true},
        {head + QStringLiteral("<USER><USERLIST CUR=\"1\" TOTAL=\"2\"/></USER></XML>"), false},
        {head + QStringLiteral("<USER><USERLIST CUR=\"2\" TOTAL=\"2\"/></USER></XML>"), false},
        {head + QStringLiteral("<USER><PUREUSERLIST CUR=\"0\" TOTAL=\"0\"/></USER></XML>"), false},
        {head + QStringLiteral("<USER><LOGIN RESULT=\"1\"/></USER></XML>"), false},
        {head + QStringLiteral("<CHAT><MSG ROOMKEY=\"r\"/></CHAT><USER><USERLIST/></USER></XML>"), false},
        {head + QStringLiteral("</XML>"), false},
        {QStringLiteral("not xml"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        m_sink.m_sent.clear();
        m_sink.m_arrParsed.clear();
        m_panel.m_strCache = c.text;
        g_MainData.LoadUserList();
        EXPECT_EQ(m_sink.m_arrParsed.size(), c.taken ? 1 : 0);
        // A refused text must lead to exactly one request, so a bad cache costs a round trip but
        // never leaves the client without asking.
        EXPECT_EQ(m_sink.m_sent, c.taken ? QStringList() : QStringList{QStringLiteral("USERLIST|")});
    }
}

// Keeps the last program and arguments instead of starting anything.
class RecordingStarter : public platform::CProcessStarter
{
public:
    BOOL StartDetached(const QString &program, const QStringList &arguments, const QString &) override
    {
        m_strProgram = program;
        m_arrArguments = arguments;
        return FALSE; // "not installed": ignored by the caller
    }
    QString m_strProgram;
    QStringList m_arrArguments;
};

TEST_F(AppDataTest, ResourceToolGetsOneArgumentPerValue)
{
    RecordingStarter starter;
    platform::SetProcessStarter(&starter);
    // The space, the quote and the "/x" would split or end an argument if the values were joined
    // into one command line; here they must arrive unchanged inside a single list entry.
    g_MainData.m_Setting.m_strDomain = QStringLiteral("my domain \" /x");
    g_MainData.m_MyInfo.m_strId = QStringLiteral("kim lee");
    g_MainData.RunQevcol();
    // The starter is a local object, so the global pointer to it has to be reset before the test
    // ends.
    platform::SetProcessStarter(nullptr);
    EXPECT_EQ(starter.m_strProgram, platform::GetProgramFolder() + QStringLiteral("/qevcol.exe"));
    EXPECT_EQ(starter.m_arrArguments,
              (QStringList{QStringLiteral("/domain:my domain \" /x"), QStringLiteral("/user:kim lee")}));
}

// A set domain is used as it is, with its own port. Otherwise the port comes from sslWebPort when
// m_bHttps is 1 and from WebPort for 0 and 2, and a missing value leaves the host without a port;
// it does not fall back to the other value.
TEST_F(AppDataTest, WebHostFromSetdomainOrTheDomainWithItsPort)
{
    platform::CRegKey key;
    ASSERT_TRUE(key.Create(platform::RegRoot::CurrentUser, QStringLiteral("Software\\Kestrun")));
    g_MainData.m_strDomain = QStringLiteral("gw.example");
    const struct
    {
        const char *setDomain;
        int https;
        const char *sslWebPort; // null: value missing
        const char *webPort;
        const char *expected;
    } cases[] = {
        {"fixed.example:81", 1, "8443", "8080", "fixed.example:81"},
        {"", 1, "8443", "8080", "gw.example:8443"},
        {"", 1, nullptr, "8080", "gw.example"},
        {"", 0, "8443", "8080", "gw.example:8080"},
        {"", 0, "8443", nullptr, "gw.example"},
        {"", 2, "8443", "8080", "gw.example:8080"},
    };
    for (const auto &c : cases) {
        g_ServerInfo.m_strSetDomain = QString::fromLatin1(c.setDomain);
        g_ServerInfo.m_bHttps = c.https;
        // Both values are deleted first, so a null in the row really means missing and not the
        // value of the row before.
        key.DeleteValue(QStringLiteral("sslWebPort"));
        key.DeleteValue(QStringLiteral("WebPort"));
        if (c.sslWebPort)
            key.SetString(QStringLiteral("sslWebPort"), QString::fromLatin1(c.sslWebPort));
        if (c.webPort)
            key.SetString(QStringLiteral("WebPort"), QString::fromLatin1(c.webPort));
        EXPECT_EQ(g_MainData.GetWebHost(), QString::fromLatin1(c.expected)) << c.expected;
    }
    // g_ServerInfo is global and outlives the test, so the fields changed here are put back.
    g_ServerInfo.m_strSetDomain.clear();
    g_ServerInfo.m_bHttps = 0;
}

// The saved text holds left, top, right and bottom, while the expected QRect takes left, top,
// width and height: "100 20 250 620" becomes 150 by 600.
struct PositionCase
{
    // Shown only in failure messages; the tests are named by index, since GoogleTest names may not
    // contain spaces.
    const char *name;
    QList<QRect> monitors;
    const char *saved;
    bool bMoved;
    QRect moved;
};

class WindowPositionTest : public AppDataTest, public ::testing::WithParamInterface<PositionCase>
{};

TEST_P(WindowPositionTest, RestoredOnlyWhenItLiesOnTheMonitors)
{
    const PositionCase &c = GetParam();
    int index = 0;
    // Each call adds one monitor to g_MainData, and the position is judged against the union of
    // them all, so this must come before the restore.
    for (const QRect &monitor : c.monitors)
        EXPECT_TRUE(MonitorEnumProc(index++, monitor, g_MainData));
    ASSERT_TRUE(platform::WriteProfileString(QStringLiteral("KestrunChat"), QStringLiteral("MAINPOS"),
                                             QString::fromLatin1(c.saved)));
    kctest::FakePlacedWindow window;
    RestoreMainWindowPos(window);
    if (c.bMoved) {
        // Comparing the whole list also proves that the window was moved just once.
        EXPECT_EQ(window.m_arrMoves, QList<QRect>{c.moved}) << c.name;
        EXPECT_TRUE(window.m_bRepaint);
    } else {
        EXPECT_TRUE(window.m_arrMoves.isEmpty()) << c.name;
    }
}

const QRect kMonitor(0, 0, 1920, 1080);

// With one monitor, a left edge of 1800 is past 1920 - 200 = 1720 and a top of 900 is past 1080 -
// 300 = 780, so both are refused. A top of -50 is raised to 0 while the bottom stays at 400, which
// makes the height 400 and not 450. In the last row the edges are clamped to the int range, and
// the width, which would overflow, is clamped to INT_MAX.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowPositionTest,
    ::testing::Values(
        PositionCase{"right edge 150 right of the monitors", {kMonitor}, "-500 100 150 600", false, {}},
        PositionCase{"150 wide wholly on the monitor", {kMonitor}, "100 20 250 620", true, QRect(100, 20, 150, 600)},
        PositionCase{"left edge within 200 of the right", {kMonitor}, "1800 0 2400 500", false, {}},
        PositionCase{"top above the monitors moves to 0", {kMonitor}, "100 -50 500 400", true, QRect(100, 0, 400, 400)},
        PositionCase{"less than 300 below the top", {kMonitor}, "100 900 500 1300", false, {}},
        PositionCase{"on a monitor left of the first",
                     {kMonitor, QRect(-1280, 0, 1280, 1024)},
                     "-1000 100 -500 600",
                     true,
                     QRect(-1000, 100, 500, 500)},
        PositionCase{"no monitors: the union is the origin", {}, "10 10 300 400", false, {}},
        PositionCase{"empty text", {kMonitor}, "", false, {}},
        PositionCase{"not numbers", {kMonitor}, "left top", false, {}},
        PositionCase{"read as far as it goes", {kMonitor}, "100 50x 900 700", false, {}},
        PositionCase{"numbers beyond int stay in range",
                     {kMonitor},
                     "-99999999999 0 99999999999 99999999999",
                     true,
                     QRect(INT_MIN, 0, INT_MAX, INT_MAX)}),
    [](const ::testing::TestParamInfo<PositionCase> &info) { return std::to_string(info.index); });

// Right and bottom are saved as left plus width and top plus height, so 10 and 300 give 310.
// QRect::right() would give 309, and the window would shrink by one pixel with every save and
// restore.
TEST_F(AppDataTest, SavedPositionIsFourNumbersAndComesBack)
{
    kctest::FakePlacedWindow window;
    window.m_rect = QRect(10, 20, 300, 400);
    SaveMainWindowPos(window);
    EXPECT_EQ(platform::GetProfileString(QStringLiteral("KestrunChat"), QStringLiteral("MAINPOS")),
              QStringLiteral("10 20 310 420"));
    // Without a monitor the restore below would refuse any position.
    MonitorEnumProc(0, kMonitor, g_MainData);
    EXPECT_EQ(g_MainData.m_arrMonitors.first().m_nRight, 1920);
    kctest::FakePlacedWindow restored;
    // Starts with a different rectangle, so the final match can only come from the restore.
    restored.m_rect = QRect(0, 0, 1, 1);
    window.m_rect = QRect(300, 20, 300, 400);
    SaveMainWindowPos(window);
    RestoreMainWindowPos(restored);
    EXPECT_EQ(restored.m_rect, QRect(300, 20, 300, 400));
}

} // namespace
