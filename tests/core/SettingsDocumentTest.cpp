// The settings document: element order and layout when written, every field
// through a round trip, and the reading rules as a table of snippets.
#include "core/MainSetting.h"
#include "core/Markup.h"
#include "core/SettingsTestUtil.h"

#include <gtest/gtest.h>

#include <functional>

using COM_TXT::CMarkup;

namespace {

// Tag names of the root's children, in document order.
QStringList ChildTags(const QString &xml)
{
    CMarkup doc(xml);
    QStringList tags;
    // The first FindElement goes to the root, IntoElement steps inside, and each further call
    // moves on to the next child. Text without a root gives an empty list.
    if (doc.FindElement() && doc.IntoElement()) {
        while (doc.FindElement())
            tags << doc.GetTagName();
    }
    return tags;
}

// Gives the text of the first child of that name. An absent element answers with a marker, so that
// a test expecting an empty text also proves that the element was written.
QString ElementText(const QString &xml, const char *name)
{
    CMarkup doc(xml);
    if (doc.FindElement() && doc.IntoElement() && doc.FindElement(name))
        return doc.GetElementData();
    return QStringLiteral("<missing>");
}

// Compared name by name with the written document, spelling included, so a new or moved element
// must be entered here at the same place. TABMENU stands three times because the document has one
// element for each tab, and the test below sets three tabs.
const char *const kOrder[] = {
    "WINDOWSTART",
    "TOPWINDOWS",
    "NICKVIEW",
    "DOCSAVE",
    "CHATDOCSAVE",
    "SENDFILEPATH",
    "FILEUSER",
    "LANGUAGE",
    "POPUPSTART",
    "MUTIMESSENGER",
    "NICKNAME",
    "SEATCHECK",
    "SEATCHECKMIN",
    "FULLSCREENCHECK",
    "MESSAGEROCKCHECK",
    "MESSAGERLOGOFF",
    "MESSAGEROCKCHECKMIN",
    "TALKPOPUP",
    "TALKUSERCOPY",
    "TALKLIVEPOPUP",
    "FIRSTTALKLISTSORT",
    "TABMENU",
    "TABMENU",
    "TABMENU",
    "LOGINONALARM",
    "LOGOFFALARM",
    "DOCALARM",
    "MAILALARM",
    "REALARM",
    "CONTINUECHATARARM",
    "SOUND",
    "ARARMSOUND1",
    "ARARMSOUND2",
    "DOMAIN",
    "AUTOLOGIN",
    "ID",
    "PASS",
    "SAVEID",
    "PROXY",
    "PROXYKIND",
    "PROXYSERVER",
    "PROXYSERVERPORT",
    "PROXYUSER",
    "PROXYUSERPASS",
    "AUTOFUNCH",
    "GROUPWAREVIEW",
    "VIDEONAME",
    "AUDIOINPUT",
    "AUDIOOUTPUT",
    "TREEITEMVIEW",
    "TREEITEMSORT",
    "ONLINEVIEW",
    "CHATIMAGE",
    "CHATTRAN",
    "MAINRECT",
    "CHATRECT",
    "CHATRECTINPUT",
    "CHATCF",
    "CHATFONT",
    "AUTOTEXT",
};

class SettingsDocument : public kctest::CSettingsFixture
{};

} // namespace

TEST_F(SettingsDocument, ElementsInTheirFixedOrder)
{
    CMainSetting s;
    // The count and the list must agree, or no TABMENU element is written and the comparison comes
    // out three names short.
    s.m_nTabCount = 3;
    s.m_arrTabMenu = QStringList{QStringLiteral("ORG"), QStringLiteral("FAV"), QStringLiteral("TLIST")};
    QStringList expected;
    for (const char *name : kOrder)
        expected << QLatin1String(name);
    EXPECT_EQ(ChildTags(s.BuildDocument(true)), expected);
}

TEST_F(SettingsDocument, TextLayoutOfSwitchesFontAndQuickTexts)
{
    CMainSetting s;
    s.m_strChatFont = QStringLiteral("Gulim");
    s.m_strChatFontSize = QStringLiteral("10");
    s.m_strAutoText[0] = QStringLiteral("one");
    s.m_strAutoText[9] = QStringLiteral("zero");
    const QString xml = s.BuildDocument(true);
    // Every element ends with CR LF, and these values are those of a new object: the nickname view
    // is on while the first two switches are off.
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<XML>\r\n<WINDOWSTART>0</WINDOWSTART>\r\n<TOPWINDOWS>0</TOPWINDOWS>\r\n"
                                              "<NICKVIEW>1</NICKVIEW>\r\n")))
        << xml.left(120).toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<LANGUAGE>-1</LANGUAGE>\r\n")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<SENDFILEPATH/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<CHATFONT SIZE=\"10\" ITALIC=\"0\" BOLD=\"0\" STRIKEOUT=\"0\" "
                                            "UNDERLINE=\"0\" COLOR=\"RGB(0,0,0)\">Gulim</CHATFONT>\r\n")))
        << xml.toStdString();
    // The attributes follow the array, with the number one ahead of the index: index 0 is written
    // as S1, and index 9, the last, as S0.
    EXPECT_TRUE(xml.contains(QStringLiteral("<AUTOTEXT S1=\"one\" S2=\"\" S3=\"\" S4=\"\" S5=\"\" S6=\"\" S7=\"\" "
                                            "S8=\"\" S9=\"\" S0=\"zero\"/>")))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<SAVEID MSAVEID=\"0\"/>")));
    EXPECT_TRUE(xml.endsWith(QStringLiteral("</XML>")));
}

TEST_F(SettingsDocument, TabMenuWrittenOnlyWhenItHoldsTheTabCount)
{
    CMainSetting s;
    s.m_arrTabMenu = QStringList{QStringLiteral("ORG"), QStringLiteral("FAV"), QStringLiteral("TLIST")};
    // Three names against a count of four: the list does not fit, so it is left out as a whole and
    // not written in part.
    s.m_nTabCount = 4;
    const QString xml = s.BuildDocument(true);
    EXPECT_FALSE(ChildTags(xml).contains(QStringLiteral("TABMENU")));
    // The next load refills the defaults.
    CMainSetting loaded;
    loaded.Parse(xml);
    EXPECT_EQ(loaded.m_arrTabMenu,
              (QStringList{QStringLiteral("ORG"), QStringLiteral("FAV"), QStringLiteral("TLIST")}));
}

TEST_F(SettingsDocument, EveryStoredFieldSurvivesARoundTrip)
{
    CMainSetting source;
    kctest::FillEveryField(source);
    // Set after the helper has filled the object, so that the 0 after loading comes from the
    // reading rule and not from a source that held 0 anyway. The comparison runs while the two
    // objects differ in this field, so the helper must not compare it.
    source.m_bMessengerLogoff = 1;
    CMainSetting loaded;
    loaded.Parse(source.BuildDocument(true));
    kctest::ExpectSameStoredFields(source, loaded);
    EXPECT_EQ(loaded.m_bMessengerLogoff, 0);
}

TEST_F(SettingsDocument, WithoutSecretsThePasswordElementsAreEmpty)
{
    CMainSetting s;
    kctest::FillEveryField(s);
    const QString xml = s.BuildDocument(false);
    // An empty text, not the marker for a missing element: both password elements stay in the
    // document without content, which keeps the element order the same in both forms.
    EXPECT_EQ(ElementText(xml, "PASS"), QString());
    EXPECT_EQ(ElementText(xml, "PROXYUSERPASS"), QString());
    // Searches the whole document, so the proxy password may not turn up under another element or
    // attribute either.
    EXPECT_FALSE(xml.contains(QStringLiteral("proxy-secret")));
    EXPECT_EQ(ElementText(xml, "ID"), s.m_strId);
}

TEST_F(SettingsDocument, ReadingRules)
{
    struct CCase
    {
        const char *name;
        QString children;  // inside the root
        int groupwareLink; // the server description's groupware view switch
        // A std::function, because some checks capture the expected lists or the sound path, and a
        // capturing lambda does not convert to a plain function pointer.
        std::function<void(const CMainSetting &)> check;
    };
    const QString sound = CMainSetting::GetDefaultSoundPath();
    const QStringList three{QStringLiteral("ORG"), QStringLiteral("FAV"), QStringLiteral("TLIST")};
    // With the groupware tab the defaults have four names and GROUPWARE comes first.
    const QStringList four{QStringLiteral("GROUPWARE"), QStringLiteral("ORG"), QStringLiteral("FAV"),
                           QStringLiteral("TLIST")};
    const CCase cases[] = {
        {"switch: any number but 0 is on",
         QStringLiteral("<SOUND>5</SOUND><PROXY>-1</PROXY><TOPWINDOWS>0</TOPWINDOWS>"), 0,
         [](const CMainSetting &s) {
             // The value is brought down to 0 or 1, so 5 and -1 are both stored as 1, and a later
             // comparison with 1 holds.
             EXPECT_EQ(s.m_bSound, 1);
             EXPECT_EQ(s.m_bProxy, 1);
             EXPECT_EQ(s.m_bTopWindows, 0);
         }},
        {"switch: not a number is off", QStringLiteral("<NICKVIEW>yes</NICKVIEW><AUTOLOGIN></AUTOLOGIN>"), 0,
         [](const CMainSetting &s) {
             // A new object has this switch on, so the 0 shows that an element with unusable text
             // is still applied. Only a missing element leaves the value alone.
             EXPECT_EQ(s.m_bNickView, 0);
             EXPECT_EQ(s.m_bAutoLogin, 0);
         }},
        {"MESSAGERLOGOFF always loads 0", QStringLiteral("<MESSAGERLOGOFF>1</MESSAGERLOGOFF>"), 0,
         [](const CMainSetting &s) { EXPECT_EQ(s.m_bMessengerLogoff, 0); }},
        {"numbers as decimal",
         QStringLiteral("<LANGUAGE>11</LANGUAGE><SEATCHECKMIN>-3</SEATCHECKMIN><CHATTRAN>x</CHATTRAN>"), 0,
         [](const CMainSetting &s) {
             // Numbers keep their sign and are not limited here: -3 minutes is taken as it is.
             // Text that is no number gives 0.
             EXPECT_EQ(s.m_nLanguage, 11);
             EXPECT_EQ(s.m_nSeatCheckMin, -3);
             EXPECT_EQ(s.m_nChatTran, 0);
         }},
        {"POPUPSTART empty is 1", QStringLiteral("<POPUPSTART></POPUPSTART>"), 0,
         [](const CMainSetting &s) { EXPECT_EQ(s.m_nPopupStart, 1); }},
        {"POPUPSTART 0 is 0", QStringLiteral("<POPUPSTART>0</POPUPSTART>"), 0,
         [](const CMainSetting &s) { EXPECT_EQ(s.m_nPopupStart, 0); }},
        {"SENDFILEPATH gets a final separator", QStringLiteral("<SENDFILEPATH>/data/in</SENDFILEPATH>"), 0,
         [](const CMainSetting &s) { EXPECT_EQ(s.m_strSendFilePath, QStringLiteral("/data/in/")); }},
        {"SENDFILEPATH with one keeps it", QStringLiteral("<SENDFILEPATH>/data/in/</SENDFILEPATH>"), 0,
         [](const CMainSetting &s) { EXPECT_EQ(s.m_strSendFilePath, QStringLiteral("/data/in/")); }},
        {"SENDFILEPATH empty stays empty: the default folder", QStringLiteral("<SENDFILEPATH/>"), 0,
         [](const CMainSetting &s) { EXPECT_EQ(s.m_strSendFilePath, QString()); }},
        {"TABMENU duplicates dropped, three tabs kept",
         QStringLiteral("<TABMENU>ORG</TABMENU><TABMENU>ORG</TABMENU><TABMENU>FAV</TABMENU><TABMENU>TLIST</TABMENU>"),
         0,
         [three](const CMainSetting &s) {
             // ORG, ORG, FAV, TLIST shrink to three names once the repeat is dropped. That matches
             // the tab count of three, so the list is accepted.
             EXPECT_EQ(s.m_nTabCount, 3);
             EXPECT_EQ(s.m_arrTabMenu, three);
         }},
        {"TABMENU of three with the groupware view on gets the four defaults",
         QStringLiteral("<GROUPWAREVIEW>1</GROUPWAREVIEW><TABMENU>ORG</TABMENU><TABMENU>ORG</TABMENU>"
                        "<TABMENU>FAV</TABMENU><TABMENU>TLIST</TABMENU>"),
         0,
         [four](const CMainSetting &s) {
             // The same four elements as in the row before, but the groupware setting raises the
             // count to four. After the repeat is dropped three names are left, three is not four,
             // and the defaults for four tabs take their place.
             EXPECT_EQ(s.m_nTabCount, 4);
             EXPECT_EQ(s.m_arrTabMenu, four);
         }},
        {"TABMENU order kept", QStringLiteral("<TABMENU>TLIST</TABMENU><TABMENU>FAV</TABMENU><TABMENU>ORG</TABMENU>"),
         0,
         [](const CMainSetting &s) {
             // This order differs from the defaults, so the row proves that a list of the right
             // length is really read and not just refilled.
             EXPECT_EQ(s.m_arrTabMenu,
                       (QStringList{QStringLiteral("TLIST"), QStringLiteral("FAV"), QStringLiteral("ORG")}));
         }},
        {"GROUPWAREVIEW must be exactly 1", QStringLiteral("<GROUPWAREVIEW>01</GROUPWAREVIEW>"), 0,
         [three](const CMainSetting &s) {
             // Read as a number, 01 would be 1 and give four tabs. The count of three shows that
             // the text itself is compared.
             EXPECT_EQ(s.m_nTabCount, 3);
             EXPECT_EQ(s.m_arrTabMenu, three);
         }},
        {"server's groupware view makes four tabs", QStringLiteral("<GROUPWAREVIEW>1</GROUPWAREVIEW>"), 1,
         [four](const CMainSetting &s) {
             EXPECT_EQ(s.m_nTabCount, 4);
             EXPECT_EQ(s.m_arrTabMenu, four);
         }},
        {"server's groupware view without the setting: four tabs, three defaults", QString(), 1,
         [three](const CMainSetting &s) {
             // Here the count and the list disagree: the server's switch alone raises the count to
             // four, while the names filled in are the three without GROUPWARE. Code using both
             // must not take the count for the length of the list. A document built from this
             // state has no TABMENU elements, since they are written only when the two agree.
             EXPECT_EQ(s.m_nTabCount, 4);
             EXPECT_EQ(s.m_arrTabMenu, three);
         }},
        {"sounds trimmed",
         QStringLiteral("<ARARMSOUND1>  /snd/a.wav </ARARMSOUND1><ARARMSOUND2>\t/snd/b.wav</ARARMSOUND2>"), 0,
         [](const CMainSetting &s) {
             // Blanks and tabs go from both ends, unlike the ID further down, which keeps its
             // blanks.
             EXPECT_EQ(s.m_strAlarmSound1, QStringLiteral("/snd/a.wav"));
             EXPECT_EQ(s.m_strAlarmSound2, QStringLiteral("/snd/b.wav"));
         }},
        {"empty sounds become the shipped one", QStringLiteral("<ARARMSOUND1>   </ARARMSOUND1><ARARMSOUND2/>"), 0,
         [sound](const CMainSetting &s) {
             // The trimming has to come before the test for empty: three blanks count as no sound
             // at all and get the default path, just as the empty element does.
             EXPECT_EQ(s.m_strAlarmSound1, sound);
             EXPECT_EQ(s.m_strAlarmSound2, sound);
         }},
        {"texts as they stand", QStringLiteral("<ID> kim </ID><PROXYKIND>SOCKS5</PROXYKIND><AUTOFUNCH>0</AUTOFUNCH>"),
         0,
         [](const CMainSetting &s) {
             // AUTOFUNCH is kept as text, so its 0 stays the string "0" and does not become a
             // switch.
             EXPECT_EQ(s.m_strId, QStringLiteral(" kim "));
             EXPECT_EQ(s.m_strProxyKind, QStringLiteral("SOCKS5"));
             EXPECT_EQ(s.m_strAutoPunch, QStringLiteral("0"));
         }},
        {"SAVEID and its number", QStringLiteral("<SAVEID MSAVEID=\"7\">kim</SAVEID>"), 0,
         [](const CMainSetting &s) {
             // One element carries two fields: its text is the saved ID and its attribute the
             // number.
             EXPECT_EQ(s.m_strSaveId, QStringLiteral("kim"));
             EXPECT_EQ(s.m_nMSaveId, 7);
         }},
        {"rectangles and their sizes", QStringLiteral("<CHATRECT SIZE=\"2\">1 2 3 4</CHATRECT><CHATCF>cf</CHATCF>"), 0,
         [](const CMainSetting &s) {
             EXPECT_EQ(s.m_strChatRect, QStringLiteral("1 2 3 4"));
             EXPECT_EQ(s.m_strChatRectSize, QStringLiteral("2"));
             EXPECT_EQ(s.m_strChatCf, QStringLiteral("cf"));
             // An element without the SIZE attribute gives an empty size; the size read for the
             // rectangle before it does not carry over.
             EXPECT_EQ(s.m_strChatCfSize, QString());
         }},
        {"chat font attributes as they stand, missing ones empty",
         QStringLiteral("<CHATFONT SIZE=\"9\" BOLD=\"1\" COLOR=\"RGB(1,2,3)\">Dotum</CHATFONT>"), 0,
         [](const CMainSetting &s) {
             EXPECT_EQ(s.m_strChatFont, QStringLiteral("Dotum"));
             EXPECT_EQ(s.m_strChatFontSize, QStringLiteral("9"));
             EXPECT_EQ(s.m_strChatFontBold, QStringLiteral("1"));
             EXPECT_EQ(s.m_strChatFontColor, QStringLiteral("RGB(1,2,3)"));
             // The missing attribute gives an empty string and not the "0" that a new object
             // writes, so code reading these strings has to treat empty as a possible value.
             EXPECT_EQ(s.m_strChatFontItalic, QString());
         }},
        {"quick texts S1..S9 then S0", QStringLiteral("<AUTOTEXT S0=\"ten\" S1=\"one\" S9=\"nine\"/>"), 0,
         [](const CMainSetting &s) {
             // The attributes are found by name, not by place: S0 comes first in the text and
             // still lands at index 9, while S1 goes to index 0 and S9 to index 8.
             EXPECT_EQ(s.m_strAutoText[0], QStringLiteral("one"));
             EXPECT_EQ(s.m_strAutoText[8], QStringLiteral("nine"));
             EXPECT_EQ(s.m_strAutoText[9], QStringLiteral("ten"));
             EXPECT_EQ(s.m_strAutoText[1], QString());
         }},
        {"unknown and lower-case elements skipped", QStringLiteral("<BOGUS>1</BOGUS><sound>1</sound><SOUND>0</SOUND>"),
         0, [](const CMainSetting &s) { EXPECT_EQ(s.m_bSound, 0); }},
    };
    for (const CCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be set before Parse, which works out the tab count from it. Setting it for every
        // row also keeps a 1 from reaching the rows that follow.
        g_ServerInfo.m_bGroupwareView = c.groupwareLink;
        // A new object for each row, since elements missing from a snippet would otherwise keep
        // the values of the row before.
        CMainSetting s;
        s.Parse(QStringLiteral("<XML>%1</XML>").arg(c.children));
        c.check(s);
    }
}

TEST_F(SettingsDocument, MissingElementsKeepTheirValuesAndAnyRootNameServes)
{
    CMainSetting s;
    s.m_strId = QStringLiteral("kept");
    s.m_nTreeItemView = 6;
    s.m_bSound = 1;
    // The root has another name and holds a single element. That one field changes; the three set
    // above must come through with their values.
    s.Parse(QStringLiteral("<settings><TREEITEMSORT>2</TREEITEMSORT></settings>"));
    EXPECT_EQ(s.m_nTreeItemSort, 2);
    EXPECT_EQ(s.m_strId, QStringLiteral("kept"));
    EXPECT_EQ(s.m_nTreeItemView, 6);
    EXPECT_EQ(s.m_bSound, 1);
}

TEST_F(SettingsDocument, BrokenTextChangesNothingButTheLoadRules)
{
    CMainSetting s;
    s.m_strId = QStringLiteral("kept");
    // No text, text without markup, a document that breaks off inside an end tag, and stray
    // brackets. One object goes through all four in turn.
    for (const QString &text : {QString(), QStringLiteral("not xml at all"), QStringLiteral("<XML><ID>x</I"),
                                QStringLiteral("\xFF\xFE<<<>>>")}) {
        s.Parse(text);
        // Asks just for some ID, not for "kept": the document that breaks off holds a readable ID
        // of x, and this check accepts either value.
        EXPECT_EQ(s.m_strId.size() > 0, true);
        // The rules applied after reading run even when nothing could be read, so the tabs and the
        // alarm sound are filled in all the same.
        EXPECT_EQ(s.m_arrTabMenu.size(), 3);
        EXPECT_EQ(s.m_strAlarmSound1, CMainSetting::GetDefaultSoundPath());
    }
}
