// The owner's menu commands: log in and out, the web pages, lock, exit, the
// about box, the status entries, and the sibling programs started with
// argument lists (never the web key).
#include "platform/KnownFolders.h"
#include "shell/ShellTestUtil.h"
#include <QFileInfo>

#include "chat/DlgChatHistory.h"
#include "contacts/DlgMain.h"
#include "contacts/DlgUserInfo.h"
#include "contacts/SimpleTreeCtrl.h"
#include "contacts/StatusButton.h"
#include "controls/ControlNotify.h"
#include "core/ResourcePath.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/ShellOpen.h"
#include "shell/AboutDlg.h"
#include "shell/OwnerMenus.h"
#include "shell/QuillonApp.h"
#include "shell/TrayIcon.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>

using kcshell::CShellFixture;

namespace {

// Takes the place of the real process starter, so a command that starts a program leaves a line in
// m_arrStarted and no process. A line is the program, a bar and the arguments joined by blanks; a
// bar with nothing after it means an empty argument list.
class COwnerCommandsRecordingStarter : public platform::CProcessStarter
{
public:
    BOOL StartDetached(const QString &program, const QStringList &arguments, const QString &) override
    {
        m_arrStarted.append(program + u'|' + arguments.join(u' '));
        return FALSE; // as on a machine without the program
    }
    QStringList m_arrStarted;
};

// Keeps the targets handed to the shell and reports success, so the caller goes on as if the
// folder or page had opened.
class CRecordingOpener : public platform::CShellOpener
{
public:
    BOOL Open(const QString &target) override
    {
        m_arrOpened.append(target);
        return TRUE;
    }
    QStringList m_arrOpened;
};

// Puts both recorders in the place of the platform's starter and opener for the length of a test.
// The tests send menu command numbers to the owner and then read the recorders, the owner's state
// or what the peer received.
class OwnerCommandsTest : public CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        g_ServerInfo.m_bServerSetting = 0;
        platform::SetProcessStarter(&m_starter);
        platform::SetShellOpener(&m_opener);
        // The setting must be in place before LoadLanguage reads the texts. The tests compare with
        // English entries such as "Lock" and "Log out".
        g_MainData.m_Setting.m_nLanguage = 2;
        g_MainData.LoadLanguage();
    }
    void TearDown() override
    {
        // The base fixture goes down while the recorders are still installed, so nothing started
        // or opened on the way out reaches the real platform.
        CShellFixture::TearDown();
        // The recorders are members of the fixture and die with it, so the platform must not keep
        // their addresses.
        platform::SetProcessStarter(nullptr);
        platform::SetShellOpener(nullptr);
        SetWebDiskFolder(QString());
    }

    // An empty folder removes the value instead of storing an empty text, which puts the registry
    // back to "no web disk". The value outlives a test, so TearDown calls this too.
    static void SetWebDiskFolder(const QString &folder)
    {
        platform::CRegKey key;
        if (!key.Create(platform::RegRoot::CurrentUser, QStringLiteral("Software\\Kestrun\\webdisk")))
            return;
        if (folder.isEmpty())
            key.DeleteValue(QStringLiteral("SetupFolder"));
        else
            key.SetString(QStringLiteral("SetupFolder"), folder);
    }

    // The peer has to run before the login is typed. Alice is the user the peer knows as u101, the
    // key the tests count requests under. A failed ASSERT leaves this helper but not the test that
    // called it.
    void SignIn()
    {
        ASSERT_TRUE(StartPeer());
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
        ASSERT_TRUE(WaitSignedIn());
    }

    COwnerCommandsRecordingStarter m_starter;
    CRecordingOpener m_opener;
};

TEST_F(OwnerCommandsTest, WebPagesAskForOneTimeKeysOfTheirKinds)
{
    SignIn();
    struct Case
    {
        UINT command;
        const char *kind;
    };
    // Each command has its own kind, so the counts do not mix: 32848 has to send KIND="2" exactly
    // once, with both parameters empty.
    const Case cases[] = {{32841, "15"}, {32848, "2"}, {32849, "3"}};
    for (const Case &c : cases) {
        EXPECT_EQ(m_pOwner->OnCommand(c.command), TRUE);
        const QString sent =
            QStringLiteral("<WEBAUTOLOGIN KIND=\"%1\" PARAMETER=\"\" PARAMETER2=\"\"/>").arg(QLatin1String(c.kind));
        EXPECT_TRUE(kctest::WaitFor([&] { return CountReceived(QStringLiteral("u101"), sent) == 1; })) << c.command;
    }
}

TEST_F(OwnerCommandsTest, LogOutThenLogInFromTheMenu)
{
    SignIn();
    EXPECT_EQ(m_pOwner->OnCommand(32840), TRUE);
    EXPECT_EQ(CQuillonDlg::GetStatus(), 0);
    EXPECT_EQ(m_pOwner->IsLoginSent(), 0);
    EXPECT_EQ(g_pMessengerSocket, nullptr);
    EXPECT_TRUE(m_pOwner->GetLoginDlg()->isVisible());
    // The user name is not typed again: the second sign-in has to manage with the password alone.
    m_pOwner->GetLoginDlg()->PasswordEdit()->setText(QStringLiteral("demo"));
    EXPECT_EQ(m_pOwner->OnCommand(32839), TRUE);
    EXPECT_TRUE(WaitSignedIn());
    EXPECT_EQ(CQuillonDlg::GetStatus(), 1);
}

TEST_F(OwnerCommandsTest, StatusEntriesSetTheStatusButton)
{
    SignIn();
    // The status button may not exist yet on the panel, and the loop below reads it through the
    // owner.
    if (!m_pOwner->GetStatusButton())
        COM_CONTROL::CBmpMenuButton::CreateForPanel(m_pOwner->GetMainPanel());
    // The statuses do not run in step with the commands, as 2 is left out: 32880 sets 1, but 32881
    // sets 3 and 32885 sets 7.
    const int expected[] = {1, 3, 4, 5, 6, 7};
    for (UINT i = 0; i < 6; ++i) {
        EXPECT_EQ(m_pOwner->OnCommand(32880 + i), TRUE);
        EXPECT_EQ(CQuillonDlg::GetStatus(), expected[i]) << i;
        EXPECT_EQ(m_pOwner->GetStatusButton()->GetStatus(), expected[i]);
    }
    // The earlier statuses are checked on the client; the last one is also awaited at the server,
    // where it must have arrived once.
    EXPECT_TRUE(
        kctest::WaitFor([&] { return CountReceived(QStringLiteral("u101"), QStringLiteral("STATE=\"7\"")) == 1; }));
}

TEST_F(OwnerCommandsTest, TimeCardTickSendsOnlyWhileConnected)
{
    SignIn();
    // Signing in sends a time card by itself, so the tick below has to bring the count from 1 to
    // 2.
    ASSERT_TRUE(
        kctest::WaitFor([&] { return CountReceived(QStringLiteral("u101"), QStringLiteral("<TIMECARD")) == 1; }));
    m_pOwner->OnTimer(CQuillonDlg::kTimerTimeCard);
    EXPECT_TRUE(
        kctest::WaitFor([&] { return CountReceived(QStringLiteral("u101"), QStringLiteral("<TIMECARD")) == 2; }));
    m_pOwner->Logout(1);
    // After the logout there is no socket. The tick must cope with that and must not make a new
    // connection.
    m_pOwner->OnTimer(CQuillonDlg::kTimerTimeCard);
    EXPECT_EQ(g_pMessengerSocket, nullptr);
}

TEST_F(OwnerCommandsTest, SiblingProgramsStartWithArgumentListsAndNoWebKey)
{
    MakeOwner();
    // A recognisable key, so that the last check can find it anywhere in a recorded program path
    // or argument.
    g_MainData.m_strWebLoginKey = QStringLiteral("WEBKEY123");
    SetWebDiskFolder(QString());
    m_pOwner->OnCommand(32851); // no web-disk folder: nothing starts
    m_pOwner->RunWebDrive();
    EXPECT_TRUE(m_starter.m_arrStarted.isEmpty());

    SetWebDiskFolder(QStringLiteral("/opt/webdisk"));
    m_pOwner->OnCommand(32850);
    // The same program as the command before, but -1 asks for a plain start: the recorded line has
    // no "/new" after its bar.
    m_pOwner->RunPostit(-1);
    m_pOwner->OnCommand(32851);
    m_pOwner->RunWebDrive();
    m_pOwner->OnCommand(32853);
    m_pOwner->OnCommand(32854);
    const QString app = COM_CONTROL::CGetResourcePath().GetAppFolder();
    // The order is that of the calls above, one entry for each. The two web disk programs come
    // from the folder in the registry, the other four from the application's own folder.
    EXPECT_EQ(m_starter.m_arrStarted,
              (QStringList{app + QStringLiteral("QevPostit.exe|/new"), app + QStringLiteral("QevPostit.exe|"),
                           QStringLiteral("/opt/webdisk/filevault.exe|"), QStringLiteral("/opt/webdisk/webdrive.exe|"),
                           app + QStringLiteral("OfficeViewer.exe|"), app + QStringLiteral("OfficeProxy.exe|")}));
    EXPECT_FALSE(m_starter.m_arrStarted.join(u' ').contains(QStringLiteral("WEBKEY123")));
}

namespace {

constexpr char kMessengerKey[] = "Software\\Kestrun\\messenger";

// Sets (value >= 0) or removes (value < 0) the post-it switch under one root;
// with removeKey the whole key goes, as on a machine that never had it.
void SetPostitSwitch(platform::RegRoot root, int value, bool removeKey = false)
{
    // This has to come before Create, which would make the missing key again.
    if (removeKey) {
        platform::CRegKey::DeleteKey(root, QLatin1String(kMessengerKey));
        return;
    }
    platform::CRegKey key;
    ASSERT_TRUE(key.Create(root, QLatin1String(kMessengerKey)));
    // Removing the value leaves the key itself in place, a state that the test below tells apart
    // from a missing key.
    if (value < 0)
        key.DeleteValue(QStringLiteral("postit"));
    else
        key.SetDword(QStringLiteral("postit"), DWORD(value));
}

} // namespace

TEST_F(OwnerCommandsTest, PostitSwitchIsTheUsersBeforeTheMachines)
{
    using platform::RegRoot;
    // The user's key may hold other values of the program: only its switch is changed.
    struct Case
    {
        int user;    // -1: no value; -2: no key at all
        int machine; // -1: no value; -2: no key at all
        int expected;
    };
    // The machine's switch counts only when the user has no key at all: {-2, 1} gives 1, while
    // {-1, 1} gives 0, because a user's key without the value already means off. {2, 0} gives 2,
    // so the number is passed on as stored and not reduced to 0 or 1.
    const Case cases[] = {
        {-2, -2, 0}, {-2, 1, 1}, {-2, -1, 0}, {1, -2, 1}, {0, 1, 0}, {-1, 1, 0}, {2, 0, 2},
    };
    for (const Case &c : cases) {
        SetPostitSwitch(RegRoot::CurrentUser, c.user, c.user == -2);
        SetPostitSwitch(RegRoot::LocalMachine, c.machine, c.machine == -2);
        EXPECT_EQ(IsPostitEnabled(), c.expected) << c.user << ' ' << c.machine;
    }
    // Both roots outlast the test, and a switch left on would make a later sign-in start the
    // post-it program.
    SetPostitSwitch(RegRoot::CurrentUser, -1);
    SetPostitSwitch(RegRoot::LocalMachine, 0, true);
}

TEST_F(OwnerCommandsTest, SignInStartsThePostitProgramWhenItsSwitchIsOn)
{
    // The switch has to be set before the sign-in, since that is when it takes effect.
    SetPostitSwitch(platform::RegRoot::CurrentUser, 1);
    SignIn();
    const QString postit = COM_CONTROL::CGetResourcePath().GetAppFolder() + QStringLiteral("QevPostit.exe|");
    EXPECT_EQ(m_starter.m_arrStarted, QStringList{postit});

    // A later list (a new sort reloads it) starts no second one.
    const int lists = CountReceived(QStringLiteral("u101"), QStringLiteral("USERLIST"));
    g_MainData.LoadUserList(FALSE);
    ASSERT_TRUE(
        kctest::WaitFor([&] { return CountReceived(QStringLiteral("u101"), QStringLiteral("USERLIST")) > lists; }));
    // That nothing starts cannot be awaited as a condition, so a fixed time is given in which a
    // second start would show up.
    QTest::qWait(300); // the answer is read and the trees rebuilt
    EXPECT_EQ(m_starter.m_arrStarted, QStringList{postit});

    // Off: the next sign-in starts nothing.
    SetPostitSwitch(platform::RegRoot::CurrentUser, 0);
    EXPECT_EQ(m_pOwner->OnCommand(32840), TRUE); // log out
    // Emptied between logout and login, so that what is found afterwards can only come from the
    // second sign-in.
    m_starter.m_arrStarted.clear();
    m_pOwner->GetLoginDlg()->PasswordEdit()->setText(QStringLiteral("demo"));
    EXPECT_EQ(m_pOwner->OnCommand(32839), TRUE); // log in
    ASSERT_TRUE(WaitSignedIn());
    EXPECT_TRUE(m_starter.m_arrStarted.isEmpty()) << m_starter.m_arrStarted.join(u',').toStdString();
    SetPostitSwitch(platform::RegRoot::CurrentUser, -1);
}

TEST_F(OwnerCommandsTest, ReceivedFilesFolderOpensWithTheShell)
{
    MakeOwner();
    g_MainData.m_Setting.m_strSendFilePath = QStringLiteral("/tmp/received/");
    EXPECT_EQ(m_pOwner->OnCommand(32844), TRUE);
    EXPECT_EQ(m_opener.m_arrOpened, QStringList{QStringLiteral("/tmp/received/")});
    // None chosen yet: the default folder, never the root.
    const QString fallback = platform::GetDocumentsFolder() + QStringLiteral("/Messenger/Received File/");
    QDir().mkpath(platform::GetDocumentsFolder() + QStringLiteral("/Messenger")); // as start-up makes it
    // Both an empty path and a bare slash count as no folder chosen, and both must lead to the
    // default one.
    for (const char *stored : {"", "/"}) {
        m_opener.m_arrOpened.clear();
        g_MainData.m_Setting.m_strSendFilePath = QLatin1String(stored);
        EXPECT_EQ(m_pOwner->OnCommand(32844), TRUE);
        EXPECT_EQ(m_opener.m_arrOpened, QStringList{fallback}) << stored;
        // The test makes just the parent folder, so the command has to see to the last one,
        // "Received File", before it opens it.
        EXPECT_TRUE(QFileInfo(fallback).isDir());
    }
}

TEST_F(OwnerCommandsTest, AboutBoxShowsCaptionAndVersion)
{
    MakeOwner();
    const QString saved = g_ServerInfo.m_strClientVersion;
    g_ServerInfo.m_strClientVersion = QStringLiteral("1.2.3.4");
    m_pOwner->move(100, 0);
    QString caption;
    QString line;
    bool skinned = false;
    QPoint centre;
    // The box is modal, so OnCommand below does not return until it closes. The timer is set
    // beforehand and fires inside the box's own event loop, where it reads the box and then ends
    // it. If no box is found, the captured texts stay empty and the checks after the command fail.
    QTimer::singleShot(0, [&] {
        auto *about = qobject_cast<DLG_UI::CAboutDlg *>(QApplication::activeModalWidget());
        if (!about)
            return;
        caption = about->windowTitle();
        line = about->VersionLine()->text();
        skinned = about->CaptionButtons().size() == 1 && about->TitleText() == caption;
        centre = about->frameGeometry().center();
        if (qEnvironmentVariableIsSet("KC_SHOT_DIR"))
            about->grab().save(qEnvironmentVariable("KC_SHOT_DIR") + QStringLiteral("/about.png"));
        // The skinned OK button ends the box.
        QTest::mouseClick(&about->OkButton(), Qt::LeftButton);
    });
    EXPECT_EQ(m_pOwner->OnCommand(32894), TRUE);
    g_ServerInfo.m_strClientVersion = saved;
    EXPECT_EQ(caption, QStringLiteral("KestrunChat Information"));
    EXPECT_EQ(line, QStringLiteral("Davarazor Erorazeve 1.2.3.4"));
    EXPECT_TRUE(skinned);
    // Centres are whole pixels, so a box of odd width in an owner of even width is one off. One
    // pixel for each axis makes the 2 allowed here.
    EXPECT_LE((centre - m_pOwner->frameGeometry().center()).manhattanLength(), 2);
}

TEST_F(OwnerCommandsTest, QuietAndUnknownCommands)
{
    MakeOwner();
    // These are known commands given while nobody is signed in. They must count as handled, yet
    // neither end the program nor lock it, as the checks below show.
    for (UINT command :
         {32847u, 32852u, 32890u, 32891u, 32893u, 32857u, 41147u, 41148u, 41149u, 32842u, 32856u, 32896u})
        EXPECT_EQ(m_pOwner->OnCommand(command), TRUE) << command;
    // A number the owner does not know is reported as not handled, so FALSE sets it apart from a
    // command that had nothing to do.
    EXPECT_EQ(m_pOwner->OnCommand(12345), FALSE);
    EXPECT_EQ(m_pOwner->GetEndResult(), -1);
    EXPECT_EQ(g_MainData.m_bLocked, 0);
}

TEST_F(OwnerCommandsTest, CommandsArriveAsMessagesAndCloseEndsTheOwner)
{
    SignIn();
    platform::SendMessage(m_pOwner.get(), 0x0111, 32845, 0); // WM_COMMAND: lock
    EXPECT_EQ(g_MainData.m_bLocked, 1);
    // The lock is a global flag and would otherwise stay on for the exit below and for later
    // tests.
    g_MainData.m_bLocked = 0;
    EXPECT_EQ(m_pOwner->OnCommand(32846), TRUE);
    // The end result goes from -1, still running, to 1. By then the connection is closed, the
    // login window gone and the owner hidden.
    EXPECT_EQ(m_pOwner->GetEndResult(), 1);
    EXPECT_EQ(g_pMessengerSocket, nullptr);
    EXPECT_EQ(m_pOwner->GetLoginDlg(), nullptr);
    EXPECT_FALSE(m_pOwner->isVisible());
}

TEST_F(OwnerCommandsTest, TrayMessagesShowTheOwnerOrOpenTheMenu)
{
    SignIn();
    COM_CONTROL::CTrayIcon *tray = m_pOwner->GetTrayIcon();
    ASSERT_NE(tray, nullptr);
    // The owner's icon has the number 139. A message for another number is refused with 0 even
    // when its mouse event is one the icon handles.
    EXPECT_EQ(tray->OnIconMessage(140, COM_CONTROL::WM_RBUTTONUP), 0);
    EXPECT_EQ(tray->OnIconMessage(139, 0x0200), 1); // a move: nothing to do
    m_pOwner->hide();
    EXPECT_EQ(m_pOwner->OnTrayNotify(139, COM_CONTROL::WM_LBUTTONDBLCLK), 1);
    EXPECT_TRUE(m_pOwner->isVisible());

    // The right button opens the tray menu; its choice reaches the owner as a command.
    QStringList entries;
    // The tray menu holds up OnTrayNotify while it is open, so the choice is made from a timer set
    // before the click. Closing the menu at the end lets the call return.
    QTimer::singleShot(0, [&] {
        QMenu *menu = tray->GetOpenMenu();
        if (!menu)
            return;
        for (QAction *action : menu->actions()) {
            entries << action->text();
            if (action->text() == u"Lock")
                action->trigger();
        }
        menu->close();
    });
    EXPECT_EQ(m_pOwner->OnTrayNotify(139, COM_CONTROL::WM_RBUTTONUP), 1);
    EXPECT_TRUE(entries.contains(QStringLiteral("Log out"))) << entries.join(u',').toStdString();
    // The choice may reach the owner after the menu has closed, so the lock is awaited.
    EXPECT_TRUE(kctest::WaitFor([] { return g_MainData.m_bLocked == 1; }));
    g_MainData.m_bLocked = 0;
}

TEST_F(OwnerCommandsTest, CaptionMenuButtonOpensTheMenuWhoseChoiceReachesTheOwner)
{
    MakeOwner();
    const QStringList saved = g_ServerInfo.m_arrFileMenu;
    const QStringList savedActions = g_ServerInfo.m_arrActionsMenu;
    // The server describes the menus. With these two entries the exit is the last one under File,
    // which is where the timer looks for it.
    g_ServerInfo.m_arrFileMenu = {QStringLiteral("lock"), QStringLiteral("messengerend")};
    g_ServerInfo.m_arrActionsMenu.clear();
    QStringList top;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions())
            top << action->text();
        QMenu *file = menu->actions().first()->menu();
        if (file)
            file->actions().last()->trigger(); // "Exit" (lock is greyed while logged out)
        menu->close();
    });
    m_pOwner->OnMenuButton();
    g_ServerInfo.m_arrFileMenu = saved;
    g_ServerInfo.m_arrActionsMenu = savedActions;
    // The Actions menu was emptied above and has no heading of its own among the top entries.
    EXPECT_EQ(top, (QStringList{QStringLiteral("File"), QStringLiteral("Tools"), QStringLiteral("Help")}));
    EXPECT_TRUE(kctest::WaitFor([&] { return m_pOwner->GetEndResult() == 1; }));
}

TEST_F(OwnerCommandsTest, WithoutTrayHostTheCloseButtonMinimises)
{
    MakeOwner();
    ASSERT_NE(m_pOwner->GetTrayIcon(), nullptr);
    // With a tray host the close button need not minimise, so the test means something only where
    // no icon could be created.
    if (m_pOwner->GetTrayIcon()->IsCreated())
        GTEST_SKIP() << "a tray host runs here";
    m_pOwner->close();
    EXPECT_TRUE(m_pOwner->isVisible());
    EXPECT_TRUE(m_pOwner->isMinimized());
}

TEST_F(OwnerCommandsTest, UserInfoShowsTheSelectedUsersCardWhichFollowsTheOwner)
{
    SignIn();
    DLG_UI::CDlgMain *panel = m_pOwner->GetMainPanel();
    ASSERT_NE(panel, nullptr);
    // Nothing selected: no card.
    EXPECT_EQ(m_pOwner->OnCommand(32896), TRUE);
    EXPECT_EQ(panel->GetUserCard(), nullptr);

    COM_CONTROL::CSimpleTreeCtrl *org = panel->GetOrgTree();
    TreeCtrlItem *user = nullptr;
    ASSERT_TRUE(kctest::WaitFor([&] {
        // The list can hold nodes of other trees or nodes without a row yet. Only one that has a
        // row in the organisation tree can be selected there.
        for (TreeCtrlItem *node : g_MainData.m_arrUsers)
            if (node->m_pTree == org && node->m_hItem)
                user = node;
        return user != nullptr;
    }));
    org->SelectNode(user, TRUE);
    EXPECT_EQ(m_pOwner->OnCommand(32896), TRUE);
    DLG_UI::CDlgUserInfo *card = panel->GetUserCard();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->GetUser(), user);
    EXPECT_EQ(card->GetItemText(DLG_UI::CDlgUserInfo::IDC_NAME), user->m_UserInfo.m_strName);

    // Moved where the screen has room on its left, the card follows it there.
    m_pOwner->move(QPoint(card->frameGeometry().width() + 40, 25));
    const QRect owner = m_pOwner->frameGeometry();
    // The card sits at the owner's left edge, 100 pixels below its top. For a card 300 wide
    // without a frame, an owner at (340, 25) puts it at (40, 125). The move is followed through
    // events, hence the wait.
    EXPECT_TRUE(kctest::WaitFor([&] { return card->pos() == QPoint(owner.left() - card->width(), owner.top() + 100); }))
        << card->pos().x() << "," << card->pos().y();
}

} // namespace

TEST_F(OwnerCommandsTest, TheArchiveBrowserOpensFromTheMenuAndForChosenContacts)
{
    SignIn();
    const QString title = g_MainData.GetLangText(QStringLiteral("HISTORY_TITLE_T"));
    ASSERT_FALSE(title.isEmpty());
    EXPECT_EQ(m_pOwner->OnCommand(32842), TRUE);
    DLG_UI::CDlgChatHistory *menu = m_pOwner->GetChatHistory();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->windowTitle(), title); // no names: no blank before the title
    EXPECT_TRUE(menu->m_strUserKeys.isEmpty());

    // The main panel's conversation log for a chosen user replaces it.
    DLG_UI::CDlgMain *panel = m_pOwner->GetMainPanel();
    ASSERT_NE(panel, nullptr);
    TreeCtrlItem *bob = g_MainData.FindUserItem(QStringLiteral("u102"));
    ASSERT_NE(bob, nullptr);
    // Anything still selected would add its key to the list, and the check below expects bob
    // alone.
    panel->GetOrgTree()->ClearSelection();
    panel->GetOrgTree()->SelectNode(bob, TRUE);
    platform::SendMessage(panel, COM_CONTROL::WM_COMMAND, DLG_UI::CDlgMain::ID_TALK_LOG, 0);
    // The window is fetched anew because the first one has been replaced; the old pointer must not
    // be used from here on.
    DLG_UI::CDlgChatHistory *contacts = m_pOwner->GetChatHistory();
    ASSERT_NE(contacts, nullptr);
    // Each key is followed by a comma, the last one too, so one contact gives "u102," and not
    // "u102".
    EXPECT_EQ(contacts->m_strUserKeys, QStringLiteral("u102,"));
    EXPECT_EQ(contacts->windowTitle(), bob->m_UserInfo.m_strName + u' ' + title);
    EXPECT_TRUE(contacts->isVisible());
}
