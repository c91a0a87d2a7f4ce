// The application data as this layer makes it: made after the application
// object, its first values, and the file log entries handed on with the
// current server name.
#include "core/MainData.h"

#include <gtest/gtest.h>

#include <QStringList>

TEST(MainData, MadeOnceWithItsFirstValues)
{
    CMainData &data = CMainData::Create();
    EXPECT_TRUE(CMainData::Exists());
    EXPECT_EQ(&data, &g_MainData);
    EXPECT_EQ(&CMainData::Create(), &data);
    CMainData::Destroy();
    EXPECT_FALSE(CMainData::Exists());
    CMainData::Create();
    EXPECT_EQ(g_MainData.m_strLanguage, QStringLiteral("ko"));
    EXPECT_EQ(g_MainData.m_strFontFace, QStringLiteral("Tahoma"));
    EXPECT_EQ(g_MainData.m_Setting.m_nLanguage, -1);
    EXPECT_EQ(g_MainData.m_LangTable.m_strSection, QStringLiteral("messenger"));
    EXPECT_TRUE(g_MainData.m_strDomain.isEmpty());
    EXPECT_EQ(g_MainData.GetLangText(QStringLiteral("TXT_CHECK")), QString());
}

TEST(MainData, WriteLogGoesToTheFileOfTheCurrentServer)
{
    CMainData::Create();
    QStringList entries;
    CMainData::SetFileLogWriter(
        [&entries](const QString &domain, const QString &text) { entries << domain + QLatin1Char('|') + text; });
    g_MainData.m_strDomain = QStringLiteral("one.example");
    g_MainData.WriteLog(QStringLiteral("first"));
    g_MainData.m_strDomain = QStringLiteral("two.example");
    g_MainData.WriteLog(QStringLiteral("second"));
    CMainData::SetFileLogWriter({});
    g_MainData.WriteLog(QStringLiteral("dropped"));
    EXPECT_EQ(entries, (QStringList{QStringLiteral("one.example|first"), QStringLiteral("two.example|second")}));
    g_MainData.m_strDomain.clear();
}
