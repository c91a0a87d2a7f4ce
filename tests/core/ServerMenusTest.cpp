// The menu lists of the server description: defaults, filtered sections and
// the lists taken as they stand.
#include "ServerInfoTestUtil.h"

#include <gtest/gtest.h>

using kctest::AnsweredPage;
using kctest::ServerPageText;

namespace {

// Cuts a list written as one string into its names. SkipEmptyParts turns an empty string into an
// empty list, not a list holding one empty name, so the tables below can write "" for a menu that
// must have no entries.
QStringList Keys(const char *spaced)
{
    return QString::fromUtf8(spaced).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The lists are compared whole, so the order counts and so does each repeated sp: the file menu
// must hold it twice, after punchout and after receivefile.
const QStringList kDefaultFile = Keys("login logoff punchout sp chatlog alramlog receivefile sp lock messengerend");
const QStringList kDefaultActions = Keys("groupware clouddisk postit fileencryption sp skype usersearch");
const QStringList kDefaultTool = Keys("groupwareviewer groupwareproxy sp videowizard option");

// The host is declared before the description that keeps a pointer to it, so it is built first and
// destroyed last. Keep that order.
class ServerMenus : public ::testing::Test
{
protected:
    ServerMenus() { m_info.SetHost(&m_host); }
    void Read(const char *children)
    {
        // A failed ASSERT here leaves this helper but not the test that called it; the checks
        // after the call would then run on the lists of the page before.
        ASSERT_TRUE(m_info.ReadServerPage(AnsweredPage(ServerPageText(QString::fromUtf8(children)))));
    }

    kctest::CFakeServerInfoHost m_host;
    ServerInfo m_info;
};

TEST_F(ServerMenus, DefaultsOfTheMainMenu)
{
    m_info.SetDefaultMenus();
    EXPECT_EQ(m_info.m_arrFileMenu, kDefaultFile);
    EXPECT_EQ(m_info.m_arrActionsMenu, kDefaultActions);
    EXPECT_EQ(m_info.m_arrToolMenu, kDefaultTool);
}

TEST_F(ServerMenus, MainMenuSections)
{
    struct Case
    {
        const char *xml;
        const char *file;
        const char *actions;
        const char *tool;
    };
    // Each section has its own set of accepted names: foo is dropped from the file menu, guest is
    // taken in tool but not in file, and groupwareviewer is dropped from actions. Names are
    // matched with their case, so Login and FILE do not count. A second file section replaces the
    // first, which gives "lock" and not "login lock". A main menu that is there but empty gives
    // empty lists, not the defaults.
    const Case cases[] = {
        {"<mainmenu><file><login/><sp/><foo/><lock/></file></mainmenu>", "login sp lock", "", ""},
        {"<mainmenu><tool><guest/><option/></tool><file><guest/></file></mainmenu>", "", "", "guest option"},
        {"<mainmenu><file><Login/><login/></file></mainmenu>", "login", "", ""},
        {"<mainmenu><file><todolist/><memolist/><statusmode/><memohistory/><punchout/></file></mainmenu>",
         "todolist memolist statusmode memohistory punchout", "", ""},
        {"<mainmenu><actions><skype/><groupwareviewer/><usersearch/><sp/></actions></mainmenu>", "",
         "skype usersearch sp", ""},
        {"<mainmenu><file><login/></file><file><lock/></file></mainmenu>", "lock", "", ""},
        {"<mainmenu><other><file><login/></file></other></mainmenu>", "", "", ""},
        {"<mainmenu/>", "", "", ""},
        {"<mainmenu></mainmenu>", "", "", ""},
        {"<mainmenu><file><lock>text<sp/></lock><sp/></file></mainmenu>", "lock sp", "", ""},
        {"<mainmenu><FILE><login/></FILE></mainmenu>", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        // All rows read into the same object, so a row also proves that the lists of the row
        // before are gone: the first leaves "login sp lock" in the file menu, and the second
        // expects it empty.
        Read(c.xml);
        EXPECT_EQ(m_info.m_arrFileMenu, Keys(c.file));
        EXPECT_EQ(m_info.m_arrActionsMenu, Keys(c.actions));
        EXPECT_EQ(m_info.m_arrToolMenu, Keys(c.tool));
    }
}

TEST_F(ServerMenus, PageWithoutMainMenuBringsTheDefaultsBack)
{
    Read("<mainmenu><file><lock/></file></mainmenu>");
    // The first page leaves lock as the sole file entry; the second has no main menu at all, and
    // that alone must restore all three lists.
    Read("<zip>1</zip>");
    EXPECT_EQ(m_info.m_arrFileMenu, kDefaultFile);
    EXPECT_EQ(m_info.m_arrActionsMenu, kDefaultActions);
    EXPECT_EQ(m_info.m_arrToolMenu, kDefaultTool);
}

TEST_F(ServerMenus, WalkGoesOnBehindTheMainMenu)
{
    // One switch stands inside the main menu and one behind it. Reading the menu must neither end
    // the walk over the page nor leave it among the menu's children.
    Read("<mainmenu><file><login/></file><zip>1</zip></mainmenu><ssl>1</ssl>");
    EXPECT_EQ(m_info.m_arrFileMenu, Keys("login"));
    EXPECT_EQ(m_info.m_bSsl, 1);
    EXPECT_EQ(m_info.m_bZip, 0); // a grandchild is not an element of the page
}

TEST_F(ServerMenus, ListsTakenAsTheyStand)
{
    struct Case
    {
        const char *xml;
        // A pointer to member lets one loop check a different list in each row.
        QStringList ServerInfo::*list;
        const char *expected;
    };
    // Unknown names and repeats stay in these lists, as "a b a" shows, and attributes such as
    // kananame are ignored. The popuserinfo list is the exception: it drops fax and Name but still
    // keeps the second email. An empty traymenu empties the list that the first row filled, and of
    // two the last one counts.
    const Case cases[] = {
        {"<traymenu><lock/><whatever/><sp/></traymenu>", &ServerInfo::m_arrTrayMenu, "lock whatever sp"},
        {"<mainleftmenu><a/><b/><a/></mainleftmenu>", &ServerInfo::m_arrMainLeftMenu, "a b a"},
        {"<mainpopupmenu_group><talk/></mainpopupmenu_group>", &ServerInfo::m_arrMainPopupMenuGroup, "talk"},
        {"<mainpopupmenu><talk/><sp/><changesortform kananame=\"1\"/></mainpopupmenu>", &ServerInfo::m_arrMainPopupMenu,
         "talk sp changesortform"},
        {"<popuserinfo><email/><fax/><name/><email/></popuserinfo>", &ServerInfo::m_arrPopUserInfo, "email name email"},
        {"<popuserinfo><nickname/><phone/><localphone/><handphone/><Name/></popuserinfo>",
         &ServerInfo::m_arrPopUserInfo, "nickname phone localphone handphone"},
        {"<traymenu/>", &ServerInfo::m_arrTrayMenu, ""},
        {"<traymenu><lock/></traymenu><traymenu><postit/></traymenu>", &ServerInfo::m_arrTrayMenu, "postit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        Read(c.xml);
        EXPECT_EQ(m_info.*c.list, Keys(c.expected));
    }
}

TEST_F(ServerMenus, ListsStayWhenALaterPageLacksThem)
{
    Read("<traymenu><lock/></traymenu><popuserinfo><name/></popuserinfo><mainpopupmenu><talk/></mainpopupmenu>");
    // Unlike the main menu, these lists have no defaults to fall back on here: a page that does
    // not name them leaves the earlier entries in place.
    Read("<zip>1</zip>");
    EXPECT_EQ(m_info.m_arrTrayMenu, Keys("lock"));
    EXPECT_EQ(m_info.m_arrPopUserInfo, Keys("name"));
    EXPECT_EQ(m_info.m_arrMainPopupMenu, Keys("talk"));
}

TEST_F(ServerMenus, ParseMenuWorksOnACopy)
{
    COM_TXT::CMarkup xml;
    ASSERT_TRUE(xml.SetDocument(QStringLiteral("<r><mainmenu><tool><option/></tool></mainmenu><next/></r>")));
    ASSERT_TRUE(xml.FindElement());
    ASSERT_TRUE(xml.IntoElement());
    ASSERT_TRUE(xml.FindElement("mainmenu"));
    // The position stands on the main menu when it is handed over. Had the call moved it, the
    // search below would not arrive at the sibling next.
    m_info.ParseMenu(xml);
    EXPECT_EQ(m_info.m_arrToolMenu, Keys("option"));
    EXPECT_TRUE(m_info.m_arrFileMenu.isEmpty());
    ASSERT_TRUE(xml.FindElement());
    EXPECT_EQ(xml.GetTagName(), QStringLiteral("next"));
}

} // namespace
