// The main panel's commands: talk, memo, mail, SMS and remote control on the
// selected people, rename, all read and leave on the selected room, the
// search box and tabs, the groupware bar and main-menu strip, the view
// commands, and Enter and Escape inside the owner dialog.
#include "contacts/DlgFolderCreate.h"
#include "controls/ControlNotify.h"
#include "controls/OutsideText.h"
#include "controls/SearchEdit.h"
#include "controls/StripToolTip.h"
#include "controls/TabMainMenu.h"
#include "controls/TabMenu.h"
#include "core/MainSetting.h"
#include "core/MemoWindowHost.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/ShellOpen.h"
#include "protocol/XmlWork.h"
#include "tests/common/HostileTexts.h"
#include "tests/common/StallDetector.h"
#include "tests/contacts/PanelFixture.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <algorithm>

namespace {

using DLG_UI::CDlgMain;

constexpr int kStripSlotWidth = 40; // each icon of the main-menu strip

// Keeps the targets the panel wants opened and reports success, so no browser or other program
// starts during the tests.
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

class CRecordingStarter : public platform::CProcessStarter
{
public:
    BOOL StartDetached(const QString &program, const QStringList &arguments, const QString &) override
    {
        // Program and arguments are joined as "program|arg arg", so one string comparison covers
        // both. The entry is made before the result is returned, so a failed start is listed too.
        m_arrStarted.append(program + QLatin1Char('|') + arguments.join(QLatin1Char(' ')));
        return m_bStarts;
    }
    QStringList m_arrStarted;
    BOOL m_bStarts = TRUE; // FALSE: as when the program is not there
};

// The web disk's set-up folder in the registry, with a web drive in it while
// the object lives; the folder is forgotten afterwards.
class CInstalledWebDrive
{
public:
    CInstalledWebDrive()
    {
        QFile program(m_dir.filePath(QStringLiteral("webdrive.exe")));
        // The steps are chained: the file must open, take its text and become executable, and the
        // key must be created, or m_bReady stays false and nothing is written to the registry.
        // Tests assert IsReady before they rely on the drive.
        m_bReady = program.open(QIODevice::WriteOnly) && program.write("#!/bin/sh\n") > 0
                   && program.setPermissions(program.permissions() | QFileDevice::ExeOwner)
                   && m_key.Create(platform::RegRoot::CurrentUser, QStringLiteral("Software\\Kestrun\\webdisk"));
        if (m_bReady)
            m_key.SetString(QStringLiteral("SetupFolder"), m_dir.path());
    }
    // The registry value goes first. The temporary folder is removed afterwards with its member,
    // so the registry does not name a folder that is already gone.
    ~CInstalledWebDrive()
    {
        if (m_bReady)
            m_key.DeleteValue(QStringLiteral("SetupFolder"));
    }
    bool IsReady() const { return m_bReady; }

private:
    QTemporaryDir m_dir;
    platform::CRegKey m_key;
    bool m_bReady = false;
};

class CFakeMemoWindow : public IMemoWriteWindow
{
public:
    QString GetClientKey() const override { return QStringLiteral("1"); }
    // Does nothing, because the factory owns the window and the tests still read its records after
    // the command has ended.
    void DestroyWindow() override {}
    void AddRecipient(const QString &name, TreeCtrlItem *user) override
    {
        // Repeats are kept, written as "Alice/U1", so a test can count how often the panel passed
        // the same person.
        m_arrRecipients.append(name + QLatin1Char('/') + user->m_UserInfo.m_strKey);
    }
    void ShowWindow(int nCmdShow) override { m_arrShow.append(nCmdShow); }
    QStringList m_arrRecipients;
    QList<int> m_arrShow;
};

class CFakeMemoFactory : public IMemoWriteFactory
{
public:
    // Hands out a plain pointer while m_arrMade keeps ownership. The window therefore lives as
    // long as the fixture, whatever the panel does with the pointer.
    IMemoWriteWindow *CreateMemoWrite() override
    {
        m_arrMade.push_back(std::make_unique<CFakeMemoWindow>());
        return m_arrMade.back().get();
    }
    std::vector<std::unique_ptr<CFakeMemoWindow>> m_arrMade;
};

// Puts both sides of a comparison in the same order where the order of the people is not part of
// the rule. Duplicates survive, so their number is still compared.
QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

// Gives the tests two departments, Sales with Alice, Bob and the own user, and Dev with Carol,
// plus a copy of Sales in the favourites. The own user sits in Sales on purpose: talk leaves that
// key out, while memo, mail and SMS keep it.
class DlgMainCommandsTest : public kctest::CPanelTest
{
protected:
    void SetUp() override
    {
        CPanelTest::SetUp();
        g_ServerInfo.m_bFavTab = 1;
        m_pSales = Group(QStringLiteral("D1"), QStringLiteral("0"), QStringLiteral("Sales"));
        m_pDev = Group(QStringLiteral("D2"), QStringLiteral("0"), QStringLiteral("Dev"));
        m_pFavRoot = Group(QStringLiteral("-1"), QStringLiteral("00000000"), QStringLiteral("Favourites"), 7, 0);
        m_pAlice = User(QStringLiteral("U1"), QStringLiteral("D1"), QStringLiteral("Alice"));
        m_pBob = User(QStringLiteral("U2"), QStringLiteral("D1"), QStringLiteral("Bob"));
        m_pMe = User(QStringLiteral("ME"), QStringLiteral("D1"), QStringLiteral("Me"));
        m_pCarol = User(QStringLiteral("U3"), QStringLiteral("D2"), QStringLiteral("Carol"));
        MakePanel();
        // The department stands in the favourites too, with its own copies.
        m_pPanel->CopyToFavourites(m_pSales, m_pFavRoot);
        // From here on memo windows, opened addresses and started programs end up in the fixture's
        // recorders. These are global pointers to members, so TearDown has to clear them.
        g_MainData.m_pMemoWriteFactory = &m_memo;
        platform::SetShellOpener(&m_opener);
        platform::SetProcessStarter(&m_starter);
    }
    void TearDown() override
    {
        g_MainData.m_pMemoWriteFactory = nullptr;
        // One test points this global at the panel. Clearing it here keeps it from outliving the
        // panel.
        g_MainData.m_pMainDlg = nullptr;
        platform::SetShellOpener(nullptr);
        platform::SetProcessStarter(nullptr);
        CPanelTest::TearDown();
    }
    // Replaces the whole selection with the given nodes. TRUE adds a node to those already
    // selected, and an empty list leaves nothing selected.
    void Select(std::initializer_list<TreeCtrlItem *> nodes)
    {
        COM_CONTROL::CSimpleTreeCtrl *tree = m_pPanel->GetOrgTree();
        tree->ClearSelection();
        for (TreeCtrlItem *node : nodes)
            tree->SelectNode(node, TRUE);
    }
    void Command(int id)
    {
        // Emptied first, so that m_sent afterwards holds only what this one command sent. Tests
        // that call platform::SendMessage themselves have to clear it by hand.
        m_sink.m_sent.clear();
        platform::SendMessage(m_pPanel.get(), COM_CONTROL::WM_COMMAND, WPARAM(id), 0);
    }
    // Finds a tab by the page it holds, so the tests do not depend on the order of the tabs. Gives
    // -1 when no tab holds the page.
    int TabOf(QWidget *page) const
    {
        COM_CONTROL::CTabWindows *tabs = m_pPanel->GetTabWindows();
        for (int i = 0; i < tabs->GetTabCount(); ++i) {
            if (tabs->GetTab(i)->page == page)
                return i;
        }
        return -1;
    }
    void SelectTab(QWidget *page)
    {
        m_pPanel->GetTabWindows()->SelectTab(TabOf(page));
        // Lets pending events run, so that the switch is finished before the test reads the search
        // box.
        QCoreApplication::processEvents();
    }

    TreeCtrlItem *m_pSales = nullptr;
    TreeCtrlItem *m_pDev = nullptr;
    TreeCtrlItem *m_pFavRoot = nullptr;
    TreeCtrlItem *m_pAlice = nullptr;
    TreeCtrlItem *m_pBob = nullptr;
    TreeCtrlItem *m_pMe = nullptr;
    TreeCtrlItem *m_pCarol = nullptr;
    CFakeMemoFactory m_memo;
    CRecordingOpener m_opener;
    CRecordingStarter m_starter;
};

TEST_F(DlgMainCommandsTest, TalkOpensTheRoomOfTheSelectedPeopleOrAsksForOne)
{
    COM_CONTROL::CListTalkBox *list = AddTalkList();
    // R-BOB holds only Bob and R-AC holds Alice and Carol. No room holds Alice alone, so picking
    // her has to create one.
    Room(list, QStringLiteral("R-BOB"), {"U2"});
    Room(list, QStringLiteral("R-AC"), {"U1", "U3"});
    g_ServerInfo.m_nChatRoomOneLimit = 3;
    QStringList boxes;
    // Takes the place of the message box, which would otherwise wait for a click. Caption and text
    // are kept as one "caption|text" string.
    m_pPanel->SetMessageBoxRunner(
        [&boxes](const QString &text, const QString &caption) { boxes.append(caption + QLatin1Char('|') + text); });
    const QString limitText = QStringLiteral("3") + g_MainData.GetLangText(QStringLiteral("CHATROOM_ONELIMIT"));
    CXmlWork xml;
    struct Case
    {
        const char *what;
        QList<TreeCtrlItem *> selection;
        QStringList sent; // any one of these
        QString opened;   // the chat window made, if any
        bool limitBox;
    };
    // An empty sent list means that the command must send nothing. Carol is picked before Alice
    // although the room lists U1 first, which shows that a room is found by its members and not by
    // their order.
    const Case cases[] = {
        {"one user without a room", {m_pAlice}, {xml.BuildChatRoomCreate("U1", 1, "")}, {}, false},
        {"own user alone", {m_pMe}, {}, {}, false},
        {"one user with a room", {m_pBob}, {xml.BuildChatRoomOne("R-BOB")}, "R-BOB", false},
        {"members with a room", {m_pCarol, m_pAlice}, {xml.BuildChatRoomOne("R-AC")}, "R-AC", false},
        // The department gives Alice and Bob (not the own user), Alice comes
        // once more: three keys, the limit itself.
        {"department and member at the limit",
         {m_pSales, m_pAlice},
         {xml.BuildChatRoomCreate("U1|U2|U1", 3, ""), xml.BuildChatRoomCreate("U1|U1|U2", 3, "")},
         {},
         false},
        {"over the limit", {m_pSales, m_pAlice, m_pCarol}, {}, {}, true},
    };
    for (const Case &c : cases) {
        // Select takes an initializer list and cannot take a QList, so the selection is cleared
        // here and the nodes are added one by one.
        Select({});
        for (TreeCtrlItem *node : c.selection)
            m_pPanel->GetOrgTree()->SelectNode(node, TRUE);
        // The factory keeps the windows of earlier cases, so a new one shows only as a growth from
        // this count.
        const int made = int(m_factory.m_arrMade.size());
        boxes.clear();
        Command(CDlgMain::ID_TALK);
        if (c.sent.isEmpty()) {
            EXPECT_TRUE(m_sink.m_sent.isEmpty()) << c.what;
        } else {
            ASSERT_EQ(m_sink.m_sent.size(), 1) << c.what;
            // The order in which the selected people are gathered is not fixed, so one of several
            // spellings of the same request is enough.
            EXPECT_TRUE(c.sent.contains(m_sink.m_sent[0])) << c.what << " " << m_sink.m_sent[0].toStdString();
        }
        EXPECT_EQ(boxes, c.limitBox ? QStringList{QStringLiteral("Talk|") + limitText} : QStringList()) << c.what;
        if (c.opened.isEmpty()) {
            EXPECT_EQ(m_factory.m_arrMade.size(), made) << c.what;
        } else {
            ASSERT_EQ(m_factory.m_arrMade.size(), made + 1) << c.what;
            EXPECT_EQ(m_factory.m_arrMade.last()->GetRoomKey(), c.opened);
            EXPECT_TRUE(m_factory.m_arrMade.last()->IsWindowVisible());
            // Where the window system puts it, not beside the main panel.
            EXPECT_EQ(m_factory.m_arrMade.last()->m_nPlacement, kChatPlaceDefault) << c.what;
        }
    }
    // A negative limit from the server means no limit, as the chat window reads it.
    g_ServerInfo.m_nChatRoomOneLimit = -1;
    // The same selection was refused under the limit of 3. It gives U1, U2, U1 again and U3, four
    // keys, and must now pass.
    Select({m_pSales, m_pAlice, m_pCarol});
    boxes.clear();
    Command(CDlgMain::ID_TALK);
    EXPECT_TRUE(boxes.isEmpty());
    ASSERT_EQ(m_sink.m_sent.size(), 1);
    // Only the tag is checked, since the order of the four keys may differ.
    EXPECT_TRUE(m_sink.m_sent[0].contains(QStringLiteral("<ROOMCREATE "))) << m_sink.m_sent[0].toStdString();
    g_ServerInfo.m_nChatRoomOneLimit = 3;
    // The group talk command does the same.
    Select({m_pAlice});
    Command(CDlgMain::ID_GROUP_TALK);
    EXPECT_EQ(m_sink.m_sent, QStringList{xml.BuildChatRoomCreate("U1", 1, "")});
}

TEST_F(DlgMainCommandsTest, MemoOpensAComposeWindowForEverySelectedUser)
{
    // Every copy of the department counts, the own user too; the window
    // itself passes over repeats.
    Select({m_pSales, m_pCarol});
    Command(CDlgMain::ID_GROUP_MEMO);
    ASSERT_EQ(m_memo.m_arrMade.size(), 1u);
    // Sales stands in two places with three people each, which makes six, and Carol is the
    // seventh.
    EXPECT_EQ(Sorted(m_memo.m_arrMade[0]->m_arrRecipients),
              Sorted({"Alice/U1", "Bob/U2", "Me/ME", "Alice/U1", "Bob/U2", "Me/ME", "Carol/U3"}));
    EXPECT_EQ(m_memo.m_arrMade[0]->m_arrShow, QList<int>{SW_SHOW});
    // Opening a compose window is a local matter, so the server hears nothing yet.
    EXPECT_TRUE(m_sink.m_sent.isEmpty());

    // With nobody selected the window still opens, without recipients. Mail and SMS differ here:
    // without a key they do nothing.
    Select({});
    Command(CDlgMain::ID_MEMO);
    ASSERT_EQ(m_memo.m_arrMade.size(), 2u);
    EXPECT_TRUE(m_memo.m_arrMade[1]->m_arrRecipients.isEmpty());
    EXPECT_EQ(m_memo.m_arrMade[1]->m_arrShow, QList<int>{SW_SHOW});

    // Without the memo windows the command only leaves a trace.
    g_MainData.m_pMemoWriteFactory = nullptr;
    kctest::TraceCapture trace;
    // Debug output of this category has to be switched on, or the capture might have no line to
    // find.
    QLoggingCategory::setFilterRules(QStringLiteral("kestrun.trace.debug=true"));
    Select({m_pAlice});
    Command(CDlgMain::ID_MEMO);
    EXPECT_EQ(m_memo.m_arrMade.size(), 2u);
    EXPECT_TRUE(kctest::TraceCapture::Lines().join('\n').contains(QStringLiteral("OnMemo")));
}

TEST_F(DlgMainCommandsTest, MailAndSmsLeaveTheKeysForThePageAndAskForIt)
{
    struct Case
    {
        int command;
        int kind;
    };
    for (const Case &c : {Case{CDlgMain::ID_MAIL, 7}, Case{CDlgMain::ID_GROUP_MAIL, 7}, Case{CDlgMain::ID_SMS, 13}}) {
        // Cleared for each round, so that keys left by the previous command cannot pass for this
        // one's.
        m_owner.m_strWebLogin.clear();
        Select({m_pSales});
        Command(c.command);
        // The request names only the kind of page. The selected keys are not in it but wait in the
        // owner's m_strWebLogin until the page is opened.
        EXPECT_EQ(m_sink.m_sent, QStringList{CXmlWork().BuildUserWebAutoLogin(c.kind, QString(), QString())});
        ASSERT_TRUE(m_owner.m_strWebLogin.startsWith(QStringLiteral("&pkey="))) << c.command;
        // Both copies of the department, the own user included.
        EXPECT_EQ(Sorted(m_owner.m_strWebLogin.mid(6).split(QLatin1Char(','))),
                  Sorted({"U1", "U2", "ME", "U1", "U2", "ME"}))
            << c.command;
    }
    // No key: nothing sent, the parameter kept.
    m_owner.m_strWebLogin = QStringLiteral("&pkey=U9");
    // Without a selection the command must not overwrite a parameter that is still waiting to be
    // used.
    Select({});
    Command(CDlgMain::ID_MAIL);
    EXPECT_TRUE(m_sink.m_sent.isEmpty());
    EXPECT_EQ(m_owner.m_strWebLogin, QStringLiteral("&pkey=U9"));
}

TEST_F(DlgMainCommandsTest, RemoteControlAsksTheCaretUser)
{
    COM_CONTROL::CSimpleTreeCtrl *org = m_pPanel->GetOrgTree();
    // Carol's row lies inside Dev, so the group is opened and laid out before her row can be
    // clicked.
    org->ExpandNode(m_pDev);
    QCoreApplication::processEvents();
    Command(CDlgMain::ID_REMOTE);
    EXPECT_TRUE(m_sink.m_sent.isEmpty()); // no selection, no caret
    // A mouse click moves the caret as well as the selection, and the command takes its user from
    // the caret.
    QTest::mouseClick(org->viewport(), Qt::LeftButton, Qt::NoModifier, org->NodeRect(m_pCarol).center());
    ASSERT_TRUE(org->IsSelectedNode(m_pCarol));
    Command(CDlgMain::ID_REMOTE);
    EXPECT_EQ(m_sink.m_sent, QStringList{CXmlWork().BuildChatRemote("ME", "U3")});
}

TEST_F(DlgMainCommandsTest, RoomRenameSendsTheNameOnlyWhenConfirmed)
{
    COM_CONTROL::CListTalkBox *list = AddTalkList();
    Room(list, QStringLiteral("R1"), {"U1", "U2"});
    struct Case
    {
        bool confirm;
        QStringList sent;
    };
    // The dialog is given "  New name " with blanks around it. The confirmed case must send it
    // trimmed, and the cancelled case must send nothing.
    const Case cases[] = {{true, {CXmlWork().BuildChatRoomName("New name", "R1")}}, {false, {}}};
    for (const Case &c : cases) {
        // Both are new in each case and filled only by the runner, so an empty heading proves that
        // no dialog was opened.
        QString heading;
        QString preset;
        const bool confirm = c.confirm;
        // Runs in place of the modal loop: it shows the dialog, reads what it was opened with,
        // types a name, ends it one way or the other and hands back its result.
        m_pPanel->SetFolderDialogRunner([&](DLG_UI::CDlgFolderCreate &dialog) {
            dialog.show();
            heading = dialog.GetHeading()->text();
            preset = dialog.GetNameEdit()->text();
            dialog.GetNameEdit()->setText(QStringLiteral("  New name "));
            if (confirm)
                dialog.OnCreate();
            else
                dialog.reject();
            return dialog.result();
        });
        list->SetCurSel(-1);
        Command(CDlgMain::ID_ROOM_NAME);
        EXPECT_TRUE(heading.isEmpty()); // no line selected: no dialog
        list->SetCurSel(0);
        Command(CDlgMain::ID_ROOM_NAME);
        EXPECT_EQ(heading, g_MainData.GetLangText(QStringLiteral("MAINMENU_NAMECHANGE")));
        // The field starts with the room's present alias, not with its key.
        EXPECT_EQ(preset, QStringLiteral("R1 alias"));
        EXPECT_EQ(m_sink.m_sent, c.sent) << c.confirm;
        EXPECT_EQ(list->GetRecord(0)->m_strAlias, QStringLiteral("R1 alias")); // nothing local
    }
}

// A room's name as the server sent it opens the rename dialog with no more
// of it than a one-line field keeps, in no long turn.
TEST_F(DlgMainCommandsTest, RoomRenameOpensWithTheStartOfAnyNameTheServerSent)
{
    COM_CONTROL::CListTalkBox *list = AddTalkList();
    CListTalkBoxItem *room = Room(list, QStringLiteral("R1"), {"U1", "U2"});
    kctest::StallDetector stall;
    for (const kctest::CHostileText &hostile : kctest::HostileTexts()) {
        SCOPED_TRACE(hostile.what);
        // Written straight into the record, so the text reaches the dialog just as it would lie in
        // the list.
        room->m_strAlias = hostile.text;
        QString preset;
        // Stays at -1 if the runner is not called, so the check below can tell a missing dialog
        // from a fast one.
        qint64 longest = -1;
        m_pPanel->SetFolderDialogRunner([&](DLG_UI::CDlgFolderCreate &dialog) {
            // Measuring starts right before the dialog is shown, so that only showing and painting
            // it count.
            stall.Reset();
            dialog.show();
            // Renders the dialog at once. Without this the cost of drawing a long name could fall
            // outside the measured time.
            dialog.grab();
            longest = stall.LongestMs();
            preset = dialog.GetNameEdit()->text();
            dialog.reject();
            return dialog.result();
        });
        list->SetCurSel(0);
        Command(CDlgMain::ID_ROOM_NAME);
        ASSERT_GE(longest, 0) << "no dialog";
        EXPECT_LT(longest, kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
        // The field has an upper limit in text units, however long the server's name is.
        EXPECT_LE(preset.size(), COM_CONTROL::kMaxOutsideFieldUnits);
        // The start of the field must be the start of the name. For a preset shorter than the
        // limit, left() returns all of it, so short names are compared whole.
        EXPECT_TRUE(hostile.text.startsWith(preset.left(COM_CONTROL::kMaxOutsideMarks)));
        EXPECT_TRUE(m_sink.m_sent.isEmpty());
    }
}

TEST_F(DlgMainCommandsTest, AllReadMarksTheRoomReadAndMovesItAmongTheReadOnes)
{
    for (const int firstSort : {0, 1}) {
        g_MainData.m_Setting.m_bFirstTalkListSort = BYTE(firstSort);
        COM_CONTROL::CListTalkBox *list = AddTalkList();
        // R0 and R1 start unread, R2 and R3 read. The last numbers are the times the lines are
        // sorted by, later first within each state.
        Room(list, QStringLiteral("R0"), {"U1"}, 0, 5000);
        Room(list, QStringLiteral("R1"), {"U2"}, 0, 1500);
        Room(list, QStringLiteral("R2"), {"U3"}, 1, 2000);
        Room(list, QStringLiteral("R3"), {"U1", "U2"}, 1, 1000);
        list->Rebuild(0);
        list->SetCurSel(1);
        Command(CDlgMain::ID_ROOM_ALLREAD);
        EXPECT_EQ(m_sink.m_sent, QStringList{CXmlWork().BuildChatAllRead("R1", "ME")});
        QStringList order;
        for (int i = 0; i < list->GetRecordCount(); ++i)
            order.append(list->GetRecord(i)->m_strRoomKey);
        // With setting 0, R1 at 1500 drops between R2 at 2000 and R3 at 1000. With setting 1 it
        // stays ahead of both read rooms.
        EXPECT_EQ(order, firstSort == 1 ? QStringList({"R0", "R1", "R2", "R3"}) : QStringList({"R0", "R2", "R1", "R3"}))
            << firstSort;
        EXPECT_EQ(list->GetItem(QStringLiteral("R1"))->m_bRead, 1);
        EXPECT_EQ(m_pPanel->GetTalkTab()->hasNew, 1); // R0 is still unread
        // R0 is on top in both orders. Once it is read too, no unread room is left and the tab
        // loses its mark.
        list->SetCurSel(0);
        Command(CDlgMain::ID_ROOM_ALLREAD);
        EXPECT_EQ(m_pPanel->GetTalkTab()->hasNew, 0);
    }
}

TEST_F(DlgMainCommandsTest, LeaveSendsRoomOutForTheSelectedRoom)
{
    COM_CONTROL::CListTalkBox *list = AddTalkList();
    Room(list, QStringLiteral("R1"), {"U1", "U2"});
    // Without a selected line there is no room to leave, so nothing may be sent.
    list->SetCurSel(-1);
    Command(CDlgMain::ID_ROOM_OUT);
    EXPECT_TRUE(m_sink.m_sent.isEmpty());
    list->SetCurSel(0);
    Command(CDlgMain::ID_ROOM_OUT);
    EXPECT_EQ(m_sink.m_sent, QStringList{CXmlWork().BuildChatRoomOut("R1", "ME")});
    EXPECT_EQ(list->GetRecordCount(), 1); // the server's answer takes it out
}

TEST_F(DlgMainCommandsTest, SearchTextsBelongToTheirTabsAndTheTreesShareOne)
{
    COM_CONTROL::CListTalkBox *list = AddTalkList();
    Room(list, QStringLiteral("R1"), {"U1"});
    COM_CONTROL::CSearchEdit *search = m_pPanel->GetSearchEdit();
    COM_CONTROL::CSimpleTreeCtrl *org = m_pPanel->GetOrgTree();
    SelectTab(org);
    // The blanks around the text are cut off before it is stored, so both tree tabs keep "ali".
    search->SetSearchText(QStringLiteral("  ali "));
    platform::SendMessage(m_pPanel.get(), COM_CONTROL::UWM_SEARCHEDIT_ENTER, 0, 0);
    COM_CONTROL::CTabWindows *tabs = m_pPanel->GetTabWindows();
    EXPECT_EQ(tabs->GetTab(TabOf(org))->searchText, QStringLiteral("ali"));
    EXPECT_EQ(tabs->GetTab(TabOf(m_pPanel->GetFavTree()))->searchText, QStringLiteral("ali"));
    // A node without a row in the tree has a null m_hItem. "Alice" contains "ali" whatever the
    // case, "Bob" does not, so only Alice keeps a row.
    EXPECT_TRUE(m_pAlice->m_hItem);
    EXPECT_FALSE(m_pBob->m_hItem);

    SelectTab(list);
    // The talk list has a text of its own, still empty, so changing the tab empties the box.
    EXPECT_EQ(search->GetSearchText(), QString());
    search->SetSearchText(QStringLiteral("zz"));
    platform::SendMessage(m_pPanel.get(), COM_CONTROL::UWM_SEARCHEDIT_ENTER, 0, 0);
    EXPECT_EQ(list->GetFilter(), QStringLiteral("zz"));
    // No room matches "zz", so the list shows no line.
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_FALSE(m_pBob->m_hItem); // the trees keep their search

    SelectTab(m_pPanel->GetFavTree());
    // Going back to a tree puts its own text into the box again. It was entered on the other tree,
    // which shows that the two share it.
    EXPECT_EQ(search->GetSearchText(), QStringLiteral("ali"));
    // Blanks only: every user again.
    search->SetSearchText(QStringLiteral("   "));
    platform::SendMessage(m_pPanel.get(), COM_CONTROL::UWM_SEARCHEDIT_ENTER, 0, 0);
    EXPECT_TRUE(m_pBob->m_hItem);
    // The search was cleared from the favourites tab, yet the organisation tab's text is gone as
    // well.
    EXPECT_EQ(tabs->GetTab(TabOf(org))->searchText, QString());
}

TEST_F(DlgMainCommandsTest, GroupwareBarAndMainMenuStripItems)
{
    // With no mail address set, bar item 0 asks for the web login of kind 4. With an address it
    // would open that address instead and send nothing.
    g_ServerInfo.m_strMailUrl.clear();
    // Lives to the end of the test, because the web disk icon sends its request only while a drive
    // is set up and shows a notice otherwise.
    const CInstalledWebDrive webDrive;
    ASSERT_TRUE(webDrive.IsReady());
    struct Case
    {
        UINT msg;
        WPARAM item;
        int kind; // WEBAUTOLOGIN kind sent, 0 none
        LRESULT result;
    };
    const UINT bar = COM_CONTROL::UWM_TABMENU_CLICK;
    const UINT strip = COM_CONTROL::UWM_TABMAINMENU_CLICK;
    // Bar item 7 and strip item 1286 send nothing but still count as handled, so their answer is 1
    // as well.
    const Case cases[] = {
        {bar, 0, 4, 1},       {bar, 1, 5, 1},       {bar, 2, 6, 1},       {bar, 3, 8, 1},       {bar, 4, 9, 1},
        {bar, 5, 10, 1},      {bar, 6, 11, 1},      {bar, 7, 0, 1},       {strip, 1280, 2, 1},  {strip, 1281, 3, 1},
        {strip, 1287, 13, 1}, {strip, 1289, 12, 1}, {strip, 1290, 16, 1}, {strip, 1291, 15, 1}, {strip, 1286, 0, 1},
    };
    for (const Case &c : cases) {
        m_sink.m_sent.clear();
        EXPECT_EQ(platform::SendMessage(m_pPanel.get(), c.msg, c.item, 0), c.result) << c.item;
        const QStringList expected =
            c.kind ? QStringList{CXmlWork().BuildUserWebAutoLogin(c.kind, QString(), QString())} : QStringList{};
        EXPECT_EQ(m_sink.m_sent, expected) << c.item;
    }
    m_sink.m_sent.clear();
    // The guest icon sends a different request from the others, and its answer is 0 instead of 1.
    EXPECT_EQ(platform::SendMessage(m_pPanel.get(), strip, 1285, 0), 0);
    EXPECT_EQ(m_sink.m_sent, QStringList{CXmlWork().BuildGuestGuestList()});
    EXPECT_EQ(platform::SendMessage(m_pPanel.get(), strip, 1288, 0), 1);
    EXPECT_EQ(m_owner.m_arrHistory, QStringList{QStringLiteral("|")});
    m_sink.m_sent.clear();
    EXPECT_EQ(platform::SendMessage(m_pPanel.get(), strip, 1282, 0), 1);
    ASSERT_EQ(m_starter.m_arrStarted.size(), 1);
    // Only the end is compared, because the folder in front depends on where the tests' program
    // lies. The argument /new follows the bar that the recorder puts in.
    EXPECT_TRUE(m_starter.m_arrStarted[0].endsWith(QStringLiteral("/QevPostit.exe|/new")));
    EXPECT_TRUE(m_sink.m_sent.isEmpty());
}

TEST_F(DlgMainCommandsTest, StripIconsOfMissingProgramsSaySoInTheirTipsAndWhenClicked)
{
    QStringList boxes;
    m_pPanel->SetMessageBoxRunner([&](const QString &text, const QString &) { boxes.append(text); });
    const QString missing = g_MainData.GetLangText(QStringLiteral("MENU_NOTINSTALLED"));
    const QString webDisk = g_MainData.GetLangText(QStringLiteral("TOOLTIP_WEBDISK"));
    const QString postit = g_MainData.GetLangText(QStringLiteral("TOOLTIP_POSTIT"));
    // If this text were empty, a tip with the notice would equal the plain one and the comparisons
    // below would prove nothing.
    ASSERT_FALSE(missing.isEmpty());
    const UINT strip = COM_CONTROL::UWM_TABMAINMENU_CLICK;

    // No web drive set up: its page would hand over to nothing.
    m_sink.m_sent.clear();
    EXPECT_EQ(m_pPanel->MainMenuTipText(CDlgMain::ID_STRIP_WEBDISK), webDisk + missing);
    EXPECT_EQ(platform::SendMessage(m_pPanel.get(), strip, CDlgMain::ID_STRIP_WEBDISK, 0), 1);
    EXPECT_EQ(boxes, QStringList{webDisk + missing});
    EXPECT_TRUE(m_sink.m_sent.isEmpty());
    {
        // The drive exists only inside this block. The tip loses its notice as soon as the drive
        // is there, so the text is worked out on each call and not kept.
        const CInstalledWebDrive webDrive;
        ASSERT_TRUE(webDrive.IsReady());
        EXPECT_EQ(m_pPanel->MainMenuTipText(CDlgMain::ID_STRIP_WEBDISK), webDisk);
    }

    // The post-it program is not beside the tests' program; a start that fails says so.
    boxes.clear();
    // The recorder now reports failure. The panel still tries once, which leaves one entry, and
    // the failed start brings up the notice.
    m_starter.m_bStarts = FALSE;
    EXPECT_EQ(m_pPanel->MainMenuTipText(CDlgMain::ID_STRIP_POSTIT), postit + missing);
    EXPECT_EQ(platform::SendMessage(m_pPanel.get(), strip, CDlgMain::ID_STRIP_POSTIT, 0), 1);
    EXPECT_EQ(m_starter.m_arrStarted.size(), 1);
    EXPECT_EQ(boxes, QStringList{postit + missing});

    // The strip's own tip over the post-it icon says it too.
    COM_CONTROL::CTabMainMenu *icons = m_pPanel->GetTabMainMenu();
    // The slot is looked up by its command, so the test holds wherever the icon stands in the
    // strip. It stays at -1 if there is no such icon.
    int slot = -1;
    for (int i = 0; i < icons->GetItemCount(); ++i) {
        if (icons->GetItem(i).command == CDlgMain::ID_STRIP_POSTIT)
            slot = i;
    }
    ASSERT_GE(slot, 0);
    // The middle of the icon: slot 3, for example, gives x = 3 * 40 + 20 = 140 and y = 20.
    const QPoint over(slot * kStripSlotWidth + kStripSlotWidth / 2, kStripSlotWidth / 2);
    // A move with no button pressed is a hover. It is sent straight to the strip, so the real
    // pointer plays no part.
    QMouseEvent move(QEvent::MouseMove, over, icons->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(icons, &move);
    ASSERT_NE(icons->GetToolTip(), nullptr);
    EXPECT_EQ(icons->GetToolTip()->GetTipText(), postit + missing);

    // Icons with no program behind them keep their plain tips.
    EXPECT_EQ(m_pPanel->MainMenuTipText(CDlgMain::ID_STRIP_SMS), g_MainData.GetLangText(QStringLiteral("TOOLTIP_SMS")));
    EXPECT_EQ(m_pPanel->MainMenuTipText(CDlgMain::ID_STRIP_GUEST),
              g_MainData.GetLangText(QStringLiteral("TOOLTIP_GUEST")));
}

TEST_F(DlgMainCommandsTest, MailAddressGetsTheUserIdButNeverThePassword)
{
    // The blank in the id shows whether it is encoded for an address: "kim lee" has to come out as
    // kim%20lee.
    g_MainData.m_strUserId = QStringLiteral("kim lee");
    g_MainData.m_strPassword = QStringLiteral("secret");
    struct Case
    {
        QString pattern;
        QString opened; // empty: nothing opened
    };
    // Both places for the id are filled in, while the place for the password is replaced by
    // nothing, leaving "pw=&". The file and javascript patterns and the one without a scheme are
    // not opened.
    const Case cases[] = {
        {"https://mail.example.com/in?id=%messengerid%&pw=%messengerpass%&again=%messengerid%",
         "https://mail.example.com/in?id=kim%20lee&pw=&again=kim%20lee"},
        {"http://mail.example.com/%messengerid%", "http://mail.example.com/kim%20lee"},
        {"file:///etc/passwd", {}},
        {"javascript:alert(%messengerpass%)", {}},
        {"mail.example.com/?id=%messengerid%", {}},
    };
    for (const Case &c : cases) {
        g_ServerInfo.m_strMailUrl = c.pattern;
        m_opener.m_arrOpened.clear();
        m_sink.m_sent.clear();
        // Bar item 0 is the mail button. It counts as handled and answers 1 even when the address
        // is refused.
        EXPECT_EQ(platform::SendMessage(m_pPanel.get(), COM_CONTROL::UWM_TABMENU_CLICK, 0, 0), 1);
        EXPECT_EQ(m_opener.m_arrOpened, c.opened.isEmpty() ? QStringList() : QStringList{c.opened})
            << c.pattern.toStdString();
        EXPECT_TRUE(m_sink.m_sent.isEmpty());
        for (const QString &opened : m_opener.m_arrOpened)
            EXPECT_FALSE(opened.contains(QStringLiteral("secret")));
    }
    // The password is global data and must not stay behind for other tests.
    g_MainData.m_strPassword.clear();
}

TEST_F(DlgMainCommandsTest, DisplayModesRenameTheRowsAndSaveOnlyOnChange)
{
    // Alice gets a nickname, a position and a phone number, so that the display modes have
    // different things to show.
    m_pAlice->m_UserInfo.m_strNickname = QStringLiteral("Ally");
    m_pAlice->m_UserInfo.m_strPosition = QStringLiteral("Lead");
    m_pAlice->m_UserInfo.m_strLocalPhone = QStringLiteral("301");
    COM_CONTROL::CSimpleTreeCtrl *org = m_pPanel->GetOrgTree();
    const QString settings = CMainSetting::GetFilePath();
    struct Case
    {
        int command;
        int mode;
    };
    // Starts in mode 6, so the first command, for mode 1, is a real change. Each later row differs
    // from the one before it too.
    g_MainData.m_Setting.m_nTreeItemView = 6;
    // There is no row for 41133, so commands and modes do not run in step: 41132 gives mode 3 and
    // 41134 gives mode 4.
    const Case cases[] = {{41130, 1}, {41131, 2}, {41132, 3}, {41134, 4},
                          {41135, 5}, {41136, 6}, {41137, 7}, {41138, 8}};
    for (const Case &c : cases) {
        // The settings file is deleted before the command, so finding it afterwards proves that
        // this command saved it.
        QFile::remove(settings);
        Command(c.command);
        EXPECT_EQ(g_MainData.m_Setting.m_nTreeItemView, c.mode);
        EXPECT_TRUE(QFile::exists(settings)) << c.command;
        EXPECT_EQ(org->GetItemText(m_pAlice->m_hItem), m_pAlice->GetDisplayText()) << c.command;
        // The same mode again: nothing saved.
        QFile::remove(settings);
        Command(c.command);
        EXPECT_FALSE(QFile::exists(settings)) << c.command;
    }
    // The loop ends in mode 8, so 41136 is a change again and has to write the row's text anew.
    // Mode 6 shows the name alone.
    org->SetItemText(m_pAlice->m_hItem, QStringLiteral("stale"));
    Command(41136);
    EXPECT_EQ(org->GetItemText(m_pAlice->m_hItem), QStringLiteral("Alice"));
}

TEST_F(DlgMainCommandsTest, SortAsksForTheListAgainAndSignedInOnlyToggles)
{
    g_MainData.m_pMainDlg = m_pPanel.get();
    g_MainData.m_Setting.m_nTreeItemSort = 1;
    // Built beforehand, so that it can be compared with what the sort commands send.
    const QString request = m_sink.BuildUserUserList(QString());
    // Sort 1 is already in force, so choosing it again must not ask the server for the list.
    Command(CDlgMain::ID_SORT_POSITION);
    EXPECT_TRUE(m_sink.m_sent.isEmpty());
    Command(CDlgMain::ID_SORT_NAME);
    EXPECT_EQ(g_MainData.m_Setting.m_nTreeItemSort, 2);
    EXPECT_EQ(m_sink.m_sent, QStringList{request});
    Command(CDlgMain::ID_SORT_POSITION);
    EXPECT_EQ(g_MainData.m_Setting.m_nTreeItemSort, 1);
    EXPECT_EQ(m_sink.m_sent, QStringList{request});

    struct Step
    {
        int before;
        int after;
    };
    // Only 1 turns the view off. Any other value counts as off, so the odd value 5 becomes 1 just
    // as 0 does.
    for (const Step &step : {Step{0, 1}, Step{1, 0}, Step{5, 1}}) {
        g_MainData.m_Setting.m_nOnlineView = step.before;
        Command(CDlgMain::ID_LOGIN_STAFF);
        EXPECT_EQ(g_MainData.m_Setting.m_nOnlineView, step.after);
        EXPECT_TRUE(m_pBob->m_hItem); // no rebuild until the next one
    }
}

TEST_F(DlgMainCommandsTest, EnterAndEscapeDoNotEndTheOwnerDialog)
{
    // The panel from SetUp has no dialog around it, so it is replaced by one that is a child of
    // the dialog under test.
    m_pPanel.reset();
    QDialog owner;
    m_pPanel = std::make_unique<CDlgMain>(&m_owner, &owner);
    owner.resize(300, 600);
    m_pPanel->resize(300, 600);
    owner.show();
    QCoreApplication::processEvents();
    // The keys go to the line edit inside the search box, where a user would be typing.
    auto *edit = m_pPanel->GetSearchEdit()->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        // By default a QDialog closes on Escape and presses its default button on Enter, so a key
        // that the panel let through could end the owner.
        QTest::keyClick(edit, key);
        EXPECT_TRUE(owner.isVisible()) << key;
        // Accepting would make the result 1. Rejecting also leaves 0, so for Escape the visibility
        // check is the one that tells.
        EXPECT_EQ(owner.result(), 0) << key;
    }
    // The dialog would delete its child when it goes out of scope, and m_pPanel would then delete
    // the panel a second time.
    m_pPanel.reset(); // before its parent goes
}

} // namespace
