// New chat and memo windows opened one after the other, by the program's own
// openers with alice signed in at the peer: each stands a step off the last
// one of its kind, never over it, and whole on the screen.
#include "shell/ShellTestUtil.h"

#include "chat/ChatDlg.h"
#include "chat/ChatDlgFactory.h"
#include "core/ChatWindowHost.h"
#include "core/MemoWindowHost.h"
#include "media/DlgWisperRead.h"
#include "media/DlgWisperWrite.h"
#include "peer/WireClient.h"

#include <QScreen>

namespace {

constexpr int kStepMs = kctest::kHangMs;
constexpr int kWindowsOfAKind = 3;

// Frames of windows opened in that order: none over another, each whole on
// its screen.
void ExpectCascaded(const QList<QWidget *> &windows, const char *kind)
{
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const QRect frame = windows[i]->frameGeometry();
        SCOPED_TRACE(std::string(kind) + " " + std::to_string(i) + " at " + std::to_string(frame.x()) + ","
                     + std::to_string(frame.y()));
        EXPECT_TRUE(windows[i]->screen()->availableGeometry().contains(frame));
        for (qsizetype j = 0; j < i; ++j)
            EXPECT_NE(frame.topLeft(), windows[j]->frameGeometry().topLeft()) << "over window " << j;
    }
}

class NewWindowsCascadeTest : public kcshell::CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        kcshell::UseLanguage("en");
        g_MainData.m_bLocked = 0;
        InstallChatDlgFactory();
        DLG_UI::InstallMemoWriteFactory();
        ASSERT_TRUE(StartPeer());
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
        ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    }
    void TearDown() override
    {
        m_pOwner.reset();
        for (IMemoReadWindow *window : QList<IMemoReadWindow *>(g_MainData.m_arrMemoReadWnds))
            delete window;
        for (IMemoWriteWindow *window : QList<IMemoWriteWindow *>(g_MainData.m_arrMemoWriteWnds))
            delete window;
        g_MainData.DeleteAllChatDlgs();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_MainData.m_pChatDlgFactory = nullptr;
        g_MainData.m_pMemoWriteFactory = nullptr;
        CShellFixture::TearDown();
    }
};

} // namespace

// Chats arriving with the pop-up setting off open minimised; brought back,
// they must not lie one over the other. With the setting on they open shown.
TEST_F(NewWindowsCascadeTest, ChatWindowsOpenAStepOffTheLastOne)
{
    for (const int popup : {0, 1}) {
        SCOPED_TRACE(popup);
        g_MainData.m_Setting.m_bTalkPopup = popup;
        QList<QWidget *> windows;
        for (int i = 0; i < kWindowsOfAKind; ++i) {
            const QString room = QStringLiteral("cascade-%1-%2").arg(popup).arg(i);
            IChatWindow *window = g_MainData.GetChatDlg(room, kChatShowAsSetting, kChatCreateIfMissing,
                                                        kChatDefaultSkin, kChatPlaceDefault);
            ASSERT_NE(window, nullptr);
            windows.append(qobject_cast<QWidget *>(window->GetObject()));
        }
        for (QWidget *window : std::as_const(windows))
            window->showNormal();
        ExpectCascaded(windows, "chat");
        g_MainData.DeleteAllChatDlgs();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Memos that come one after the other open their read windows beside each
// other; compose windows the user opens do too.
TEST_F(NewWindowsCascadeTest, MemoWindowsOpenAStepOffTheLastOne)
{
    kcpeer::CWireClient minjun(1, false);
    ASSERT_TRUE(minjun.Connect(m_peer.Port("messenger")));
    minjun.Send(kcpeer::Login(QStringLiteral("minjun"), QStringLiteral("demo")));
    ASSERT_FALSE(minjun.WaitFor(QStringLiteral("<LOGIN ")).isEmpty());
    for (int i = 0; i < kWindowsOfAKind; ++i) {
        const qsizetype before = g_MainData.m_arrMemoReadWnds.size();
        minjun.Send(kcpeer::Request(QStringLiteral("ALARM"),
                                    QStringLiteral("<MEMOSENDDATA USERKEY=\"u101\" SENDUSERKEY=\"u102\" "
                                                   "CLIENTKEY=\"m%1\">Memo %1</MEMOSENDDATA>\r\n")
                                        .arg(i)));
        ASSERT_TRUE(kctest::WaitFor([&] { return g_MainData.m_arrMemoReadWnds.size() > before; }, kStepMs));
    }
    QList<QWidget *> reads;
    for (IMemoReadWindow *window : std::as_const(g_MainData.m_arrMemoReadWnds))
        reads.append(dynamic_cast<QWidget *>(window));
    ASSERT_TRUE(kctest::WaitFor(
        [&] { return std::all_of(reads.cbegin(), reads.cend(), [](QWidget *w) { return w->isVisible(); }); }, kStepMs));
    ExpectCascaded(reads, "memo");

    QList<QWidget *> writes;
    for (int i = 0; i < kWindowsOfAKind; ++i) {
        m_pOwner->GetMainPanel()->OnMemo();
        ASSERT_EQ(g_MainData.m_arrMemoWriteWnds.size(), i + 1);
        writes.append(dynamic_cast<QWidget *>(g_MainData.m_arrMemoWriteWnds.last()));
        ASSERT_TRUE(kctest::WaitFor([&] { return writes.last()->isVisible(); }, kStepMs));
    }
    ExpectCascaded(writes, "compose");
}
