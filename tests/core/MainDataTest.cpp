// The application data as this layer makes it: made after the application
// object, its first values, and the file log entries handed on with the
// current server name.
#include "core/MainData.h"
#include "core/FileLog.h"
#include "core/ServerInfo.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

TEST(MainData, MadeOnceWithItsFirstValues)
{
    // Create is used throughout these tests without asking whether the object exists: when it
    // does, the same object comes back unchanged.
    CMainData &data = CMainData::Create();
    EXPECT_TRUE(CMainData::Exists());
    EXPECT_EQ(&data, &g_MainData);
    EXPECT_EQ(&CMainData::Create(), &data);
    // Destroying and making it again gets rid of whatever earlier tests in this process left in
    // the object, so the checks below see its true first values.
    CMainData::Destroy();
    EXPECT_FALSE(CMainData::Exists());
    CMainData::Create();
    EXPECT_EQ(g_MainData.m_strLanguage, QStringLiteral("ko"));
    EXPECT_EQ(g_MainData.m_strFontFace, QStringLiteral("Tahoma"));
    EXPECT_EQ(g_MainData.m_Setting.m_nLanguage, -1);
    EXPECT_EQ(g_MainData.m_LangTable.m_strSection, QStringLiteral("messenger"));
    EXPECT_TRUE(g_MainData.m_strDomain.isEmpty());
    // The new object names the language "ko" but no language file has been loaded yet, so the
    // lookup finds nothing.
    EXPECT_EQ(g_MainData.GetLangText(QStringLiteral("TXT_CHECK")), QString());
}

TEST(MainData, WriteLogGoesToTheFileOfTheCurrentServer)
{
    CMainData::Create();
    // Used here only to learn the file paths. The entries themselves go through
    // g_MainData.WriteLog.
    const CFileLog log;
    // Start-up makes the data folders; the log makes only its own last level.
    ASSERT_TRUE(QDir().mkpath(CFileLog::DefaultFolder()));
    const QString one = QStringLiteral("one.example");
    const QString two = QStringLiteral("two.example");
    // Files left by an earlier run could already end with the expected lines and let the test pass
    // without anything being written.
    QFile::remove(log.FilePath(one));
    QFile::remove(log.FilePath(two));
    g_ServerInfo.m_bSaveLog = 1;
    g_MainData.m_strDomain = one;
    g_MainData.WriteLog(QStringLiteral("first"));
    // The server name is read at each WriteLog call, so changing it between two calls is enough to
    // send the second entry to another file.
    g_MainData.m_strDomain = two;
    g_MainData.WriteLog(QStringLiteral("second"));
    // The switch goes off while the second server is still current. An entry that slipped through
    // would therefore land in the second file, where it is looked for.
    g_ServerInfo.m_bSaveLog = 0;
    g_MainData.WriteLog(QStringLiteral("dropped"));
    g_MainData.m_strDomain.clear();
    // Must come before the files are opened, so that the entries are in them when they are read.
    CFileLog::Flush();

    QFile first(log.FilePath(one));
    QFile second(log.FilePath(two));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
    const QByteArray a = first.readAll();
    const QByteArray b = second.readAll();
    // Only the end of the line is compared, with the three blanks before the text. What the log
    // writes in front of them is left open.
    EXPECT_TRUE(a.endsWith("   first\n")) << a.toStdString();
    EXPECT_TRUE(b.endsWith("   second\n")) << b.toStdString();
    EXPECT_FALSE(b.contains("dropped"));
}

TEST(MainData, ServesTheServerDescriptionAsItsHost)
{
    CMainData::Create();
    g_MainData.m_strDomain = QStringLiteral("HTTP://Messenger.Example.com");
    // The groupware view is set only here, as the page below speaks of punch and realarm alone.
    // The automatic punch is set to "1" so that the page's 0 has something to replace.
    g_MainData.m_Setting.m_strGroupwareView = QStringLiteral("1");
    g_MainData.m_Setting.m_strAutoPunch = QStringLiteral("1");
    CServerPage page;
    page.m_bAnswered = TRUE;
    page.m_nStatus = 200;
    // The marker stands inside the server element, before the values.
    page.m_body = QByteArray("<?xml version=\"1.0\"?>\n<server>") + kServerPageMarker
                  + "<punch>0</punch><realarm min=\"25\">1</realarm></server>";
    EXPECT_TRUE(g_ServerInfo.ReadServerPage(page));
    EXPECT_EQ(g_ServerInfo.m_bGroupwareView, 1);
    EXPECT_EQ(g_MainData.m_Setting.m_strAutoPunch, QStringLiteral("0"));
    EXPECT_EQ(g_MainData.m_Setting.m_bReAlarm, 1);
    // The minutes come from the min attribute and the switch above from the element's text. 25
    // differs from the default of 10, so an unread attribute would show.
    EXPECT_EQ(g_MainData.m_Setting.m_nReAlarmMin, 25);
    // Both global objects outlive this test, so the page, the server name and the settings are put
    // back for the tests that follow.
    g_ServerInfo.ReadServerPage(CServerPage());
    g_MainData.m_strDomain.clear();
    g_MainData.m_Setting = CMainSetting();
}

#include "AppDataFixture.h"

namespace {

using kctest::AppDataTest;

TEST_F(AppDataTest, FreshObjectHoldsNoOrganisationAndNoWindows)
{
    EXPECT_EQ(g_MainData.m_fontDefault.family(), QStringLiteral("Tahoma"));
    // Point size times ten is 80, so the default font has 8 points. The dialog font checked at the
    // end has 9.
    EXPECT_EQ(g_MainData.m_fontDefault.pointSize() * 10, 80);
    EXPECT_EQ(g_MainData.m_bLocked, 0);
    EXPECT_EQ(g_MainData.m_bGuestMode, 0);
    EXPECT_EQ(g_MainData.m_nServerTimeOffset, 0);
    EXPECT_TRUE(g_MainData.m_arrUsers.IsEmpty());
    EXPECT_TRUE(g_MainData.m_arrGroups.IsEmpty());
    EXPECT_TRUE(g_MainData.m_mapUsers.IsEmpty());
    EXPECT_TRUE(g_MainData.m_mapGroups.IsEmpty());
    EXPECT_EQ(g_MainData.m_pMainDlg, nullptr);
    EXPECT_EQ(g_MainData.m_pTalkList, nullptr);
    EXPECT_TRUE(g_MainData.m_arrChatDlgs.isEmpty());
    // The format name is pinned as a whole, since a clipboard format is found by its exact name.
    EXPECT_EQ(QString::fromLatin1(kPrivateClipboardFormat),
              QStringLiteral("Kestrun_09CFE9D1_6D61_4cb6_9D0B_3BB3F643CA82"));
    EXPECT_EQ(g_MainData.GetDialogFont().pointSize(), 9);
}

TEST_F(AppDataTest, TwoUsersWithOneKeyBothStayTheMapGivesTheLast)
{
    TreeCtrlItem *first = AddUser(QStringLiteral("u1"), QStringLiteral("d1"));
    TreeCtrlItem *second = AddUser(QStringLiteral("u1"), QStringLiteral("d2"));
    // The map holds one item for a key and a later user replaces the earlier one there. The array
    // keeps both, which is why FindUserItems, not FindUserItem, is the call that reaches every
    // entry, in the order they were added.
    EXPECT_EQ(g_MainData.FindUserItem(QStringLiteral("u1")), second);
    ASSERT_EQ(g_MainData.m_arrUsers.GetCount(), 2);
    EXPECT_EQ(g_MainData.m_arrUsers.GetAt(0), first);
    QList<TreeCtrlItem *> all;
    g_MainData.FindUserItems(QStringLiteral("u1"), all);
    EXPECT_EQ(all, (QList<TreeCtrlItem *>{first, second}));
}

TEST_F(AppDataTest, RemoveUserDataForgetsEveryKeyAndEmptiesTheTree)
{
    WirePanel();
    AddGroup(QStringLiteral("d1"));
    AddUser(QStringLiteral("u1"), QStringLiteral("d1"));
    // The same key is added twice so that removal is also tried on a user the map no longer points
    // to.
    AddUser(QStringLiteral("u1"), QStringLiteral("d1"));
    g_MainData.RemoveUserData();
    EXPECT_EQ(g_MainData.FindGroupItem(QStringLiteral("d1")), nullptr);
    EXPECT_EQ(g_MainData.FindUserItem(QStringLiteral("u1")), nullptr);
    EXPECT_TRUE(g_MainData.m_arrUsers.IsEmpty());
    EXPECT_TRUE(g_MainData.m_arrGroups.IsEmpty());
    // The counters show that the selection is cleared and the tree emptied once per call, not once
    // per user.
    EXPECT_EQ(m_tree.m_nClearSelection, 1);
    EXPECT_EQ(m_tree.m_nDeleteAll, 1);
}

TEST_F(AppDataTest, RemoveUserDataSwallowsAFailureAndTracesIt)
{
    WirePanel();
    // Makes the tree fail during the removal. The exception must not leave RemoveUserData; an
    // escaping one would fail the test.
    m_tree.m_bThrow = true;
    AddUser(QStringLiteral("u1"));
    kctest::TraceCapture trace;
    g_MainData.RemoveUserData();
    EXPECT_TRUE(kctest::TraceCapture::Lines().contains(QStringLiteral("[MESS][TRY]CMainData::RemoveUserData()")))
        << kctest::TraceCapture::Lines().join(QLatin1Char('\n')).toStdString();
    m_tree.m_bThrow = false;
    // With the tree working again, a second call must finish the job: the failed one may not leave
    // the object in a state that blocks it.
    g_MainData.RemoveUserData();
    EXPECT_EQ(g_MainData.FindUserItem(QStringLiteral("u1")), nullptr);
}

TEST_F(AppDataTest, DestructionLeavesListedChatWindowsToTheOwner)
{
    // The guarded pointer turns null as soon as the window is deleted, so the test can ask about
    // it without touching freed memory.
    QPointer<QObject> window = g_MainData.GetChatDlg(QStringLiteral("room"), 2, TRUE, 0, 0)->GetObject();
    AddUser(QStringLiteral("u1"));
    CMainData::Destroy();
    // A deletion that Destroy had only scheduled would happen here, so the check that follows
    // covers delayed deletion as well as direct.
    kctest::RunDeferredDeletes();
    ASSERT_FALSE(window.isNull());
    delete window.data(); // its own destruction finds no application data and does nothing
    // Other code expects g_MainData to exist, so the object is made again. The new one does not
    // know the window of the old.
    CMainData::Create();
    EXPECT_TRUE(g_MainData.m_arrChatDlgs.isEmpty());
}

} // namespace
