// A second sign-in against the real peer: the organisation list comes from
// the cache (no USERLIST request), the talk list's rooms are back before the
// room list is asked for since its stamp, and the members' photos arrive.
#include "contacts/DlgMain.h"
#include "contacts/ListTalkBox.h"
#include "core/MainData.h"
#include "platform/KnownFolders.h"
#include "shell/ShellTestUtil.h"
#include "tests/TestDirs.h"
#include "tests/common/StallDetector.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace {

class CachedSignInTest : public kcshell::CShellFixture
{
protected:
    void SignIn()
    {
        TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
        ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    }
    QStringList Received(const QString &needle)
    {
        return m_peer.Documents(QStringLiteral("received"), QStringLiteral("u101")).filter(needle);
    }
    static QString Messenger() { return platform::GetDocumentsFolder() + QStringLiteral("/Messenger"); }
};

TEST_F(CachedSignInTest, TheSecondSignInUsesBothCaches)
{
    QFile::remove(Messenger() + QStringLiteral("/QRlist.dat"));
    QFile::remove(Messenger() + QStringLiteral("/QRlistTree.dat"));
    QDir(Messenger() + QStringLiteral("/one")).removeRecursively();
    ASSERT_TRUE(StartPeer());
    MakeOwner();
    // The longest turn of the event loop in each stretch, for the record. A
    // sign-in builds the main panel on the user-interface thread; showing the
    // talk list with its photos only waits for the photo worker and must never
    // hold up the loop.
    kctest::StallDetector stalls;
    QStringList stallLines;
    const auto noteStall = [&stalls, &stallLines](const char *stretch, bool bounded) {
        const qint64 longest = stalls.LongestMs();
        stallLines.append(QStringLiteral("%1: %2 ms").arg(QLatin1String(stretch)).arg(longest));
        if (bounded) {
            EXPECT_LT(longest, kctest::kHangTurnMs) << stretch << ": " << stalls.LongestTurn().toStdString();
        }
        stalls.Reset();
    };
    SignIn();
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->GetRoomListFlag() == 1; }, kcshell::kSignInLimitMs));
    const int rooms = m_pOwner->GetTalkList()->GetRecordCount();
    ASSERT_GT(rooms, 0);
    EXPECT_EQ(Received(QStringLiteral("<USERLIST")).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(Messenger() + QStringLiteral("/QRlistTree.dat")));
    noteStall("first sign-in", false);

    m_pOwner->Logout(1);
    ASSERT_TRUE(QFileInfo::exists(Messenger() + QStringLiteral("/QRlist.dat")));
    stalls.Reset();
    SignIn();
    // The peer keeps the documents of the newest session of the user.
    ASSERT_TRUE(kctest::WaitFor([&] { return Received(QStringLiteral("ROOMLIST")).size() == 1; }));
    ASSERT_EQ(Received(QStringLiteral("<LOGIN")).size(), 1);
    EXPECT_TRUE(Received(QStringLiteral("<USERLIST")).isEmpty()); // the trees came from the cache
    EXPECT_NE(g_MainData.FindUserItem(QStringLiteral("u201")), nullptr);
    static const QRegularExpression stamp(QStringLiteral("STATUSTIME=\"[0-9]+\""));
    EXPECT_TRUE(stamp.match(Received(QStringLiteral("ROOMLIST")).last()).hasMatch());
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->GetRoomListFlag() == 1; }, kcshell::kSignInLimitMs));
    EXPECT_EQ(m_pOwner->GetTalkList()->GetRecordCount(), rooms); // each room once
    noteStall("cached sign-in", false);

    // Carol's photo reaches her rooms in the talk list.
    const QString carol = g_MainData.GetUserPhotoCachePath(QStringLiteral("u201"));
    ASSERT_TRUE(kctest::WaitFor([&] { return QFileInfo::exists(carol); }, kcshell::kSignInLimitMs));
    COM_CONTROL::CTabWindows *tabs = m_pOwner->GetMainPanel()->GetTabWindows();
    for (int i = 0; i < tabs->GetTabCount(); ++i) {
        if (tabs->GetTab(i)->page == m_pOwner->GetMainPanel()->GetTalkList())
            tabs->SelectTab(i);
    }
    QTest::qWait(100);
    noteStall("talk list with photos", true);
    RecordProperty("longest_stalls", stallLines.join(QStringLiteral("; ")).toStdString());
    std::printf("longest stall per stretch: %s\n", qPrintable(stallLines.join(QStringLiteral("; "))));
    const QString folder = kctest::BinaryPath("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(m_pOwner->grab().save(folder + QStringLiteral("/signed-in-talklist.png")));
    m_pOwner->Logout(1);
}

} // namespace
