// A chat window left open and empty across reconnections while its room was
// left on another device: the talk list gives the room's record up, the
// window still holds it, and whatever the window later does with it (a
// mark-read), the record keeps one owner. Under the address sanitizer a second
// owner fails at the next sign-in, when both free it.
#include "shell/ShellTestUtil.h"

#include "chat/ChatDlg.h"
#include "chat/ChatDlgFactory.h"
#include "contacts/ListTalkBox.h"
#include "contacts/SimpleTreeCtrl.h"
#include "core/ChatWindowHost.h"
#include "core/RoomRegistry.h"

#include <QApplication>
#include <QTest>

namespace {

constexpr char kRoomRecordOwnKey[] = "u101";
constexpr char kRoomRecordPartnerKey[] = "u103"; // shares no room with alice in the demo data
constexpr char kRoomRecordPassword[] = "demo";
constexpr int kRoomRecordReconnectMs = kctest::kHangMs; // the connection retries every second (a hang bound)

class RoomRecordReconnectTest : public kcshell::CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        InstallChatDlgFactory();
        ASSERT_TRUE(StartPeer());
        MakeOwner();
    }

    void TearDown() override
    {
        m_pOwner.reset();
        g_MainData.DeleteAllChatDlgs();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_MainData.m_pChatDlgFactory = nullptr;
        CShellFixture::TearDown();
    }

    void SignIn()
    {
        TypeAndLogin(QStringLiteral("alice"), QLatin1String(kRoomRecordPassword));
        ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
        ASSERT_TRUE(kctest::WaitFor([this] { return m_pOwner->GetTalkList()->FindItem(QStringLiteral("r1")); },
                                    kcshell::kSignInLimitMs));
    }

    bool Control(const QString &command) { return m_peer.Control(command).last().startsWith(QStringLiteral("OK")); }

    // Opens the room from the talk list, as a double click on its line does.
    DLG_UI::CChatDlg *OpenFromTalkList(const QString &roomKey)
    {
        COM_CONTROL::CListTalkBox *list = m_pOwner->GetTalkList();
        for (int line = 0; line < list->GetCount(); ++line) {
            if (list->GetItemDataPtr(line)->m_strRoomKey == roomKey)
                list->SetCurSel(line);
        }
        list->OpenSelectedRoom();
        DLG_UI::CChatDlg *chat = nullptr;
        kctest::WaitFor([&] {
            for (IChatWindow *window : std::as_const(g_MainData.m_arrChatDlgs))
                chat = window->GetRoomKey() == roomKey ? dynamic_cast<DLG_UI::CChatDlg *>(window) : chat;
            return chat && chat->isVisible() && chat->GetReady() == 1;
        });
        return chat;
    }

    // The peer's latest session of the own user, "#N"; empty for none.
    QString OwnSession()
    {
        QString session;
        for (const QString &line : m_peer.Control(QStringLiteral("sessions"))) {
            if (line.contains(QStringLiteral(" user=") + QLatin1String(kRoomRecordOwnKey) + u' '))
                session = line.section(u' ', 1, 1);
        }
        return session;
    }

    // Drops the session; the client signs in again by itself with RELOGIN.
    bool DropAndWaitForRelogin(const std::function<bool()> &whileAway = {})
    {
        const QString before = OwnSession();
        // The new sessions are held off until the peer has done what happens
        // while the client is away.
        if (before.isEmpty() || !Control(QStringLiteral("droplogin * on"))
            || !Control(QStringLiteral("drop ") + before))
            return false;
        const bool away = !whileAway || whileAway();
        if (!Control(QStringLiteral("droplogin * off")) || !away)
            return false;
        return kctest::WaitFor(
            [&] {
                const QString now = OwnSession();
                return !now.isEmpty() && now != before && CountReceived(now, QStringLiteral("<RELOGIN")) > 0;
            },
            kRoomRecordReconnectMs);
    }
};

} // namespace

TEST_F(RoomRecordReconnectTest, ARecordGivenUpWhileItsWindowIsOpenKeepsOneOwner)
{
    // A room whose history the server no longer holds: its window stays empty,
    // so a reconnection asks no catch-up for it and leaves it open.
    const QStringList made = m_peer.Control(
        QStringLiteral("emptyroom %1 %2").arg(QLatin1String(kRoomRecordOwnKey), QLatin1String(kRoomRecordPartnerKey)));
    ASSERT_TRUE(made.last().startsWith(QStringLiteral("OK ")));
    const QString room = made.last().mid(3);
    SignIn();
    COM_CONTROL::CListTalkBox *list = m_pOwner->GetTalkList();
    ASSERT_TRUE(kctest::WaitFor([&] { return list->FindItem(room) != nullptr; }));
    DLG_UI::CChatDlg *chat = OpenFromTalkList(room);
    ASSERT_NE(chat, nullptr);
    ASSERT_EQ(chat->GetLastMessageTime(), QString());
    // The window looks on while it is not the active one: nothing marks it read.
    m_pOwner->activateWindow();
    ASSERT_TRUE(kctest::WaitFor([&] { return !chat->isActiveWindow(); }));
    // A message while the connection is away: its room list brings the room
    // back unread, a new record bound to the still empty window.
    ASSERT_TRUE(DropAndWaitForRelogin(
        [&] { return Control(QStringLiteral("say %1 %2 hello").arg(QLatin1String(kRoomRecordPartnerKey), room)); }));
    ASSERT_TRUE(kctest::WaitFor([&] {
        const CListTalkBoxItem *item = list->FindItem(room);
        return item && item->m_bRead == 0 && chat->GetRoomItem() == item;
    }));

    // The room is left on another device, then the connection drops: the next
    // room list names it left, and the list gives the record up while the
    // window still holds it.
    ASSERT_TRUE(Control(QStringLiteral("leave %1 %2").arg(QLatin1String(kRoomRecordOwnKey), room)));
    ASSERT_TRUE(DropAndWaitForRelogin());
    ASSERT_TRUE(kctest::WaitFor([&] { return list->FindItem(room) == nullptr; }));
    CListTalkBoxItem *givenUp = chat->GetRoomItem();
    ASSERT_NE(givenUp, nullptr);
    EXPECT_EQ(givenUp->m_bRead, 0);

    // The user reads the window: the record is read, and the room stays out
    // of the list it left.
    chat->activateWindow();
    ASSERT_TRUE(kctest::WaitFor([&] { return chat->GetRoomItem() == givenUp && givenUp->m_bRead == 1; }));
    EXPECT_EQ(list->FindItem(room), nullptr);

    // Log-out and sign-in free each record once.
    m_pOwner->Logout(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SignIn();
    // The server's room list (not only the cached one) has been read: the
    // given-up record, no window holding it any more, is freed there.
    EXPECT_TRUE(
        kctest::WaitFor([&] { return CRoomRegistry::Instance().Find(room) == nullptr; }, kcshell::kSignInLimitMs));
    EXPECT_EQ(m_pOwner->GetTalkList()->FindItem(room), nullptr);
}
