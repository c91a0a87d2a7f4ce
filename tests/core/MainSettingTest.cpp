// The settings record on its own: defaults, the tab list and the ID rule.
#include "core/MainSetting.h"
#include "core/SettingsTestUtil.h"

#include <gtest/gtest.h>

TEST(MainSetting, DefaultsOfANewRecord)
{
    const CMainSetting s;
    EXPECT_EQ(s.m_nLanguage, -1);
    EXPECT_EQ(s.m_bNickView, 1);
    EXPECT_EQ(s.m_nChatImage, 1);
    EXPECT_EQ(s.m_nTreeItemView, 3);
    EXPECT_EQ(s.m_nTreeItemSort, 1);
    EXPECT_EQ(s.m_nPopupStart, 1);
    EXPECT_EQ(s.m_bPushAlways, 1);
    EXPECT_EQ(s.m_nReAlarmMin, 10);
    EXPECT_EQ(s.m_strChatFontColor, QStringLiteral("RGB(0,0,0)"));
    // These four are kept as the text "0", not as numbers, so they are compared as strings.
    for (const QString *attribute :
         {&s.m_strChatFontBold, &s.m_strChatFontItalic, &s.m_strChatFontStrikeout, &s.m_strChatFontUnderline})
        EXPECT_EQ(*attribute, QStringLiteral("0"));
    // Every other switch is off.
    for (const auto &field : kctest::kStoredSwitches) {
        // The loop reads each switch through its member pointer, so an entry added to the table is
        // checked here as well. NICKVIEW is left out because its default is 1, as checked above.
        if (QLatin1String(field.name) != QLatin1String("NICKVIEW")) {
            EXPECT_EQ(s.*field.p, 0) << field.name;
        }
    }
    EXPECT_EQ(s.m_bMessengerLogoff, 0);
    EXPECT_EQ(s.m_nTabCount, 0);
    EXPECT_TRUE(s.m_arrTabMenu.isEmpty());
    EXPECT_TRUE(s.m_strPass.isEmpty() && s.m_strId.isEmpty() && s.m_strAlarmSound1.isEmpty());
    EXPECT_TRUE(s.m_mapPhotoInfo.isEmpty() && s.m_mapImages.isEmpty());
}

TEST(MainSetting, AddTabMenuAppendsOnlyNewNames)
{
    CMainSetting s;
    s.AddTabMenu(QStringLiteral("ORG"));
    s.AddTabMenu(QStringLiteral("FAV"));
    // A name that is already listed changes nothing, neither the length of the list nor the place
    // of the name.
    s.AddTabMenu(QStringLiteral("ORG"));
    EXPECT_EQ(s.m_arrTabMenu, (QStringList{QStringLiteral("ORG"), QStringLiteral("FAV")}));
    // The comparison is exact: another case is another name.
    s.AddTabMenu(QStringLiteral("org"));
    EXPECT_EQ(s.m_arrTabMenu.size(), 3);
    EXPECT_EQ(s.m_arrTabMenu.last(), QStringLiteral("org"));
    // Positions count from zero, so 1 is the second name added.
    EXPECT_EQ(s.GetTabMenu(1), QStringLiteral("FAV"));
}

#ifdef QT_NO_DEBUG
// Built only where QT_NO_DEBUG is defined, so a debug build does not run these two calls.
TEST(MainSetting, TabMenuOutsideTheListIsEmpty)
{
    CMainSetting s;
    s.AddTabMenu(QStringLiteral("ORG"));
    // With one name in the list, 1 is just past the end and -1 just before the start. Both give an
    // empty text.
    EXPECT_TRUE(s.GetTabMenu(1).isEmpty());
    EXPECT_TRUE(s.GetTabMenu(-1).isEmpty());
}
#endif

TEST(MainSetting, IdThatMayNameAServerFile)
{
    struct CCase
    {
        QString id;
        bool valid;
    };
    // Letters outside ASCII, blanks, "+", "@" and single dots are accepted. Refused are an empty
    // ID, two dots in a row, either slash and control characters, including 0x7F and zero. The
    // lone line feed at the end has its own row because a pattern closed with "$" would let it
    // through.
    const CCase cases[] = {
        {QStringLiteral("kim"), true},
        {QStringLiteral("kim.lee@corp"), true},
        {QStringLiteral("김 철수+1"), true},
        {QString(), false},
        {QStringLiteral("../admin"), false},
        {QStringLiteral("a..b"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral("kim\r\nX-Injected: 1"), false},
        {QStringLiteral("kim\n"), false},
        {QStringLiteral("kim\t"), false},
        {QString(QStringLiteral("kim")) + QChar(0x7F), false},
        {QString(QStringLiteral("kim")) + QChar(0), false},
    };
    for (const CCase &c : cases)
        EXPECT_EQ(CMainSetting::IsValidId(c.id), c.valid) << c.id.toStdString();
}
