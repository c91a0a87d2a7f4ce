// The tray and caption menus as data: entries by lock, login state and the
// server's lists and switches; sibling programs that are not installed.
#include "shell/OwnerMenus.h"

#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "platform/Registry.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

namespace {

class OwnerMenusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!CMainData::Exists())
            CMainData::Create();
        g_MainData.m_Setting.m_nLanguage = 2;
        g_MainData.LoadLanguage();
        m_tray = g_ServerInfo.m_arrTrayMenu;
        m_file = g_ServerInfo.m_arrFileMenu;
        m_actions = g_ServerInfo.m_arrActionsMenu;
        m_tools = g_ServerInfo.m_arrToolMenu;
        m_manual = g_ServerInfo.m_strManualUrl;
        m_switches = {g_ServerInfo.m_bWebDisk,       g_ServerInfo.m_bPostit,  g_ServerInfo.m_bVelmora,
                      g_ServerInfo.m_bGroupware,     g_ServerInfo.m_bChatLog, g_ServerInfo.m_bUserSearch,
                      g_ServerInfo.m_nUserSearchMenu};
        g_ServerInfo.m_arrTrayMenu.clear();
    }
    void TearDown() override
    {
        g_ServerInfo.m_arrTrayMenu = m_tray;
        g_ServerInfo.m_arrFileMenu = m_file;
        g_ServerInfo.m_arrActionsMenu = m_actions;
        g_ServerInfo.m_arrToolMenu = m_tools;
        g_ServerInfo.m_strManualUrl = m_manual;
        int *fields[] = {&g_ServerInfo.m_bWebDisk,       &g_ServerInfo.m_bPostit,  &g_ServerInfo.m_bVelmora,
                         &g_ServerInfo.m_bGroupware,     &g_ServerInfo.m_bChatLog, &g_ServerInfo.m_bUserSearch,
                         &g_ServerInfo.m_nUserSearchMenu};
        for (int i = 0; i < int(std::size(fields)); ++i)
            *fields[i] = m_switches[i];
    }

    // "text#command" per command entry, "-" per separator, "[text]" per submenu
    // followed by its entries and "]".
    static QStringList Shape(const COwnerMenu &menu)
    {
        QStringList out;
        for (const COwnerMenuItem &item : menu) {
            if (item.kind == COwnerMenuItem::Separator) {
                out << QStringLiteral("-");
            } else if (item.kind == COwnerMenuItem::Submenu) {
                out << u'[' + item.text << Shape(item.children) << QStringLiteral("]");
            } else {
                out << item.text + u'#' + QString::number(item.command);
            }
        }
        return out;
    }
    static QString NotInstalled() { return g_MainData.GetLangText(QStringLiteral("MENU_NOTINSTALLED")); }

    QStringList m_tray, m_file, m_actions, m_tools;
    QString m_manual;
    QList<int> m_switches;
};

TEST_F(OwnerMenusTest, LockedTrayOffersOnlyUnlockAndClose)
{
    g_ServerInfo.m_arrTrayMenu = {QStringLiteral("lock"), QStringLiteral("option")};
    for (int status : {0, 1, 3}) {
        EXPECT_EQ(Shape(BuildTrayMenu(1, status)),
                  (QStringList{QStringLiteral("Unlock#32879"), QStringLiteral("Exit#32846")}))
            << status;
    }
}

TEST_F(OwnerMenusTest, DefaultTrayBySwitches)
{
    struct Case
    {
        int webDisk, postit, velmora;
        QStringList head;
    };
    const QString postit = QStringLiteral("Sticky notes") + NotInstalled() + QStringLiteral("#32850");
    const QString disk = QStringLiteral("Web disk") + NotInstalled() + QStringLiteral("#32849");
    const Case cases[] = {
        {1, 1, 0, {disk, postit}},
        {1, 0, 1, {disk}},
        {0, 1, 0, {postit}},
        {0, 0, 0, {}},
    };
    const QStringList tail = {QStringLiteral("-"), QStringLiteral("Lock#32845"),    QStringLiteral("Settings#32856"),
                              QStringLiteral("-"), QStringLiteral("Log out#32840"), QStringLiteral("Exit#32846")};
    for (const Case &c : cases) {
        g_ServerInfo.m_bWebDisk = c.webDisk;
        g_ServerInfo.m_bPostit = c.postit;
        g_ServerInfo.m_bVelmora = c.velmora;
        EXPECT_EQ(Shape(BuildTrayMenu(0, 1)), c.head + tail) << c.webDisk << c.postit << c.velmora;
    }
}

TEST_F(OwnerMenusTest, WebDiskTextFollowsVelmora)
{
    g_ServerInfo.m_bWebDisk = 1;
    g_ServerInfo.m_bVelmora = 0;
    const QString disk = FindMenuItem(BuildTrayMenu(0, 1), ID_MENU_WEBDISK)->text;
    g_ServerInfo.m_bVelmora = 2;
    const QString hard = FindMenuItem(BuildTrayMenu(0, 1), ID_MENU_WEBDISK)->text;
    EXPECT_TRUE(disk.startsWith(g_MainData.GetLangText(QStringLiteral("MAINMENU_WEBDISK"))));
    EXPECT_TRUE(hard.startsWith(g_MainData.GetLangText(QStringLiteral("MAINMENU_WEBHARD"))));
}

TEST_F(OwnerMenusTest, ServerTrayListInOrderUnknownKeywordsSkipped)
{
    g_ServerInfo.m_arrTrayMenu = {QStringLiteral("history"),      QStringLiteral("nosuch"),
                                  QStringLiteral("sp"),           QStringLiteral("lock"),
                                  QStringLiteral("statusmode"),   QStringLiteral("logoff"),
                                  QStringLiteral("messengerend"), QStringLiteral("login")};
    const QStringList expected = {QStringLiteral("[History"),
                                  QStringLiteral("Chat archive#41147"),
                                  QStringLiteral("Memo history#41148"),
                                  QStringLiteral("To-do history#41149"),
                                  QStringLiteral("]"),
                                  QStringLiteral("-"),
                                  QStringLiteral("Lock#32845"),
                                  QStringLiteral("[Status"),
                                  QStringLiteral("Online#32880"),
                                  QStringLiteral("Busy#32881"),
                                  QStringLiteral("In a meeting#32882"),
                                  QStringLiteral("At lunch#32883"),
                                  QStringLiteral("On the phone#32884"),
                                  QStringLiteral("Out of office#32885"),
                                  QStringLiteral("]"),
                                  QStringLiteral("Log out#32840"),
                                  QStringLiteral("Exit#32846")};
    EXPECT_EQ(Shape(BuildTrayMenu(0, 1)), expected);
}

TEST_F(OwnerMenusTest, TrayLoginEntriesGreyWhileLoggedOut)
{
    g_ServerInfo.m_bWebDisk = 1;
    for (int status : {0, 1, 7}) {
        const COwnerMenu menu = BuildTrayMenu(0, status);
        for (UINT command : {ID_MENU_WEBDISK, ID_MENU_LOCK, ID_MENU_LOGOUT})
            EXPECT_EQ(FindMenuItem(menu, command)->enabled, status != 0) << command << " " << status;
        EXPECT_TRUE(FindMenuItem(menu, ID_MENU_CLOSE)->enabled);
        EXPECT_TRUE(FindMenuItem(menu, ID_MENU_CONFIG)->enabled);
    }
}

TEST_F(OwnerMenusTest, CaptionMenuSubmenusAndHelp)
{
    g_ServerInfo.m_arrFileMenu = {QStringLiteral("login"), QStringLiteral("logoff"), QStringLiteral("sp"),
                                  QStringLiteral("messengerend")};
    g_ServerInfo.m_arrActionsMenu.clear();
    g_ServerInfo.m_arrToolMenu = {QStringLiteral("option"), QStringLiteral("videowizard"), QStringLiteral("guest")};
    g_ServerInfo.m_strManualUrl.clear();
    EXPECT_EQ(
        Shape(BuildCaptionMenu(1)),
        (QStringList{QStringLiteral("[File"), QStringLiteral("Log in#32839"), QStringLiteral("Log out#32840"),
                     QStringLiteral("-"), QStringLiteral("Exit#32846"), QStringLiteral("]"), QStringLiteral("[Tools"),
                     QStringLiteral("Settings#32856"), QStringLiteral("Guest chat(&S)#32857"), QStringLiteral("]"),
                     QStringLiteral("[Help"), QStringLiteral("About#32894"), QStringLiteral("]")}));
    g_ServerInfo.m_strManualUrl = QStringLiteral("http://example.invalid/manual");
    g_ServerInfo.m_arrActionsMenu = {QStringLiteral("sp")};
    const COwnerMenu menu = BuildCaptionMenu(1);
    ASSERT_NE(FindSubmenu(menu, QStringLiteral("Go to")), nullptr);
    const COwnerMenuItem *help = FindSubmenu(menu, QStringLiteral("Help"));
    ASSERT_EQ(help->children.size(), 2);
    EXPECT_EQ(help->children[0].command, UINT(ID_MENU_HELP));
}

TEST_F(OwnerMenusTest, CaptionActionsAndToolsBySwitches)
{
    g_ServerInfo.m_arrActionsMenu = {QStringLiteral("groupware"), QStringLiteral("clouddisk"), QStringLiteral("postit"),
                                     QStringLiteral("usersearch")};
    g_ServerInfo.m_arrToolMenu = {QStringLiteral("groupwareviewer"), QStringLiteral("groupwareproxy")};
    struct Case
    {
        int groupware, webDisk, postit, search, searchMenu;
        QList<UINT> commands;
    };
    const Case cases[] = {
        {1, 1, 1, 1, 1, {32848, 32849, 32850, 32852, 32853, 32854}},
        {0, 1, 0, 1, 0, {32849}},
        {1, 0, 1, 0, 1, {32848, 32850, 32853, 32854}},
    };
    const QList<UINT> all = {32848, 32849, 32850, 32852, 32853, 32854};
    for (const Case &c : cases) {
        g_ServerInfo.m_bGroupware = c.groupware;
        g_ServerInfo.m_bWebDisk = c.webDisk;
        g_ServerInfo.m_bPostit = c.postit;
        g_ServerInfo.m_bUserSearch = c.search;
        g_ServerInfo.m_nUserSearchMenu = c.searchMenu;
        const COwnerMenu menu = BuildCaptionMenu(1);
        for (UINT command : all)
            EXPECT_EQ(FindMenuItem(menu, command) != nullptr, c.commands.contains(command)) << command;
    }
    g_ServerInfo.m_bGroupware = 1;
    EXPECT_TRUE(
        FindMenuItem(BuildCaptionMenu(1), ID_MENU_OFFICEPROXY)->text.startsWith(QStringLiteral("Office Proxy(&P)")));
}

TEST_F(OwnerMenusTest, CaptionEnablingByLoginState)
{
    g_ServerInfo.m_arrFileMenu = {QStringLiteral("login"),       QStringLiteral("logoff"),
                                  QStringLiteral("punchout"),    QStringLiteral("chatlog"),
                                  QStringLiteral("receivefile"), QStringLiteral("lock"),
                                  QStringLiteral("memolist"),    QStringLiteral("memohistory"),
                                  QStringLiteral("todolist"),    QStringLiteral("messengerend")};
    g_ServerInfo.m_arrToolMenu = {QStringLiteral("guest")};
    for (int chatlog : {0, 1}) {
        g_ServerInfo.m_bChatLog = chatlog;
        for (int status : {0, 1}) {
            const COwnerMenu menu = BuildCaptionMenu(status);
            const bool in = status != 0;
            EXPECT_EQ(FindMenuItem(menu, ID_MENU_LOGIN)->enabled, !in);
            for (UINT command : {ID_MENU_LOGOUT, ID_MENU_PUNCHOUT, ID_MENU_RECEIVEFILE, ID_MENU_LOCK})
                EXPECT_EQ(FindMenuItem(menu, command)->enabled, in) << command;
            EXPECT_EQ(FindMenuItem(menu, ID_MENU_CHATLOG)->enabled, chatlog == 1 ? in : true);
            for (UINT command : {ID_MENU_GUEST, ID_MENU_MEMOLIST, ID_MENU_MEMOHISTORY})
                EXPECT_FALSE(FindMenuItem(menu, command)->enabled) << command;
            EXPECT_TRUE(FindMenuItem(menu, ID_MENU_CLOSE)->enabled);
            EXPECT_TRUE(FindMenuItem(menu, ID_MENU_TODOLIST)->enabled);
        }
    }
}

TEST_F(OwnerMenusTest, CaptionStatusSubmenuCarriesIcons)
{
    g_ServerInfo.m_arrFileMenu = {QStringLiteral("statusmode")};
    const COwnerMenu menu = BuildCaptionMenu(1);
    const COwnerMenuItem *status = FindSubmenu(menu, QStringLiteral("Status"));
    ASSERT_NE(status, nullptr);
    ASSERT_EQ(status->children.size(), 6);
    for (const COwnerMenuItem &item : status->children)
        EXPECT_TRUE(item.statusIcon);
    std::unique_ptr<QMenu> popup(CreatePopupMenu(menu, nullptr, [](UINT) {}));
    QMenu *file = popup->actions().first()->menu();
    ASSERT_NE(file, nullptr);
    QMenu *modes = file->actions().first()->menu();
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes->actions().size(), 6);
    EXPECT_FALSE(modes->actions().first()->icon().isNull());
}

TEST_F(OwnerMenusTest, PopupMenuCarriesTextsStatesAndCommands)
{
    g_ServerInfo.m_arrTrayMenu = {QStringLiteral("lock"), QStringLiteral("sp"), QStringLiteral("messengerend")};
    QList<UINT> chosen;
    std::unique_ptr<QMenu> popup(CreatePopupMenu(BuildTrayMenu(0, 0), nullptr, [&](UINT c) { chosen << c; }));
    const QList<QAction *> actions = popup->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Lock"));
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[1]->isSeparator());
    actions[2]->trigger();
    EXPECT_EQ(chosen, QList<UINT>{ID_MENU_CLOSE});
}

TEST_F(OwnerMenusTest, SiblingProgramsAndTheWebDiskFolder)
{
    EXPECT_TRUE(SiblingProgram(ID_MENU_POSTIT).endsWith(QStringLiteral("/QevPostit.exe")));
    EXPECT_TRUE(SiblingProgram(ID_MENU_GROUPWAREDOCVIEW).endsWith(QStringLiteral("/OfficeViewer.exe")));
    EXPECT_TRUE(SiblingProgram(ID_MENU_OFFICEPROXY).endsWith(QStringLiteral("/OfficeProxy.exe")));
    platform::CRegKey key;
    if (key.Open(platform::RegRoot::CurrentUser, QStringLiteral("Software\\Kestrun\\webdisk")))
        key.DeleteValue(QStringLiteral("SetupFolder"));
    EXPECT_TRUE(SiblingProgram(ID_MENU_WEBDISK).isEmpty());
    EXPECT_TRUE(SiblingProgram(ID_MENU_FILEVAULT).isEmpty());
    ASSERT_TRUE(key.Create(platform::RegRoot::CurrentUser, QStringLiteral("Software\\Kestrun\\webdisk")));
    key.SetString(QStringLiteral("SetupFolder"), QStringLiteral("/opt/webdisk"));
    EXPECT_EQ(SiblingProgram(ID_MENU_WEBDISK), QStringLiteral("/opt/webdisk/webdrive.exe"));
    EXPECT_EQ(SiblingProgram(ID_MENU_FILEVAULT), QStringLiteral("/opt/webdisk/filevault.exe"));
    EXPECT_FALSE(IsSiblingInstalled(ID_MENU_WEBDISK));
    EXPECT_TRUE(IsSiblingInstalled(ID_MENU_LOCK));
    key.DeleteValue(QStringLiteral("SetupFolder"));
}

} // namespace
