// What the program does with the ALARM section's organisation changes: the
// registries and the (fake) trees change in document order.
#include "protocol/ReplyFakes.h"

#include "protocol/Arrivals.h"
#include "shell/AlarmArrivals.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

class AlarmArrivalsTest : public kctest::ReplyFixture
{
protected:
    void SetUp() override
    {
        ReplyFixture::SetUp();
        for (const char *key : {"k1", "k2", "k3"}) {
            TreeCtrlItem *node = AddUser(QString::fromLatin1(key));
            m_tree.Insert(node, nullptr);
        }
        m_previous = std::exchange(Arrivals().pAlarm, &AlarmArrivals());
    }
    void TearDown() override
    {
        Arrivals().pAlarm = m_previous;
        ReplyFixture::TearDown();
    }

private:
    IAlarmArrivals *m_previous = nullptr;
};

TEST_F(AlarmArrivalsTest, OrganisationChangesApplyInDocumentOrder)
{
    TreeCtrlItem *p1 = AddGroup("g1");
    TreeCtrlItem *p2 = AddGroup("g1");
    EXPECT_EQ(
        Parse(
            "ALARM",
            R"(<COMPANYUSER MODE="ADD" KEY="n1" PKEY="g2" NAME="Nina" MOBILEPHONE="010" LOGINTYPE="4" STATUS="1" SEX="2"/>)"
            R"(<COMPANYGROUP MODE="ADD" KEY="g2" PKEY="g1" NAME="Sales" HEADER="h"/>)"
            R"(<COMPANYUSER MODE="MOD" KEY="k1" NAME="Kay" MOBILE="011" MOBILEPHONE="999" EMAIL="e"/>)"
            R"(<COMPANYUSER MODE="MOD" KEY="nobody" NAME="X"/>)"
            R"(<COMPANYGROUP MODE="MOD" KEY="g1" NAME="Top" HEADER="h2" PKEY="zz"/>)"
            R"(<COMPANYUSER MODE="DEL" KEY="k2"/>)"),
        1);
    const TreeCtrlItem *nina = g_MainData.FindUserItem("n1");
    ASSERT_NE(nina, nullptr);
    EXPECT_EQ(nina->m_UserInfo.m_strMobilePhone, "010");
    EXPECT_EQ(nina->m_UserInfo.m_strMobileDevice, "4");
    EXPECT_EQ(nina->m_UserInfo.m_nKind, 1);
    EXPECT_EQ(nina->m_UserInfo.m_nSex, 2);
    // The user came before its department: no parent yet, so in no tree.
    EXPECT_FALSE(m_host.m_arrInserted.contains(QStringLiteral("n1>%1").arg(quintptr(p1))));
    EXPECT_EQ(m_host.m_arrInserted,
              (QStringList{QStringLiteral("g2>%1").arg(quintptr(p1)), QStringLiteral("g2>%1").arg(quintptr(p2))}));
    EXPECT_EQ(g_MainData.FindGroupItem("g2")->m_UserInfo.m_strHeader, "h");
    const USERINFO &kay = g_MainData.FindUserItem("k1")->m_UserInfo;
    EXPECT_EQ(kay.m_strName, "Kay");
    EXPECT_EQ(kay.m_strMobilePhone, "011");
    EXPECT_EQ(kay.m_strEmail, "e");
    EXPECT_EQ(g_MainData.FindUserItem("nobody"), nullptr);
    EXPECT_EQ(p1->m_UserInfo.m_strName, "Top");
    EXPECT_EQ(p2->m_UserInfo.m_strHeader, "h2");
    EXPECT_EQ(p1->m_UserInfo.m_strParentKey, "");
    EXPECT_EQ(m_host.m_nTreeInvalidated, 1);
    ASSERT_EQ(m_host.m_arrDeleted.size(), 1);
    EXPECT_EQ(m_host.m_arrDeleted.first()->m_UserInfo.m_strKey, "k2");
    EXPECT_NE(g_MainData.FindUserItem("k2"), nullptr);
}

} // namespace
