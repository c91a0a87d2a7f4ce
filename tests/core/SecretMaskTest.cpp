// Secrets masked by element and attribute in whole documents and cut pieces.
#include "core/SecretMask.h"
#include "core/Markup.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// A LOGIN request as the request builder writes it.
QString LoginRequest(const QString &password, const QString &autoLoginKey)
{
    COM_TXT::CMarkup xml;
    xml.AddElement("XML");
    xml.IntoElement();
    xml.AddElement("VER", "20150915");
    xml.AddElement("USER");
    xml.IntoElement();
    xml.AddElement("LOGIN");
    xml.SetAttribute("ID", "kim");
    xml.SetAttribute("PASS", password);
    xml.SetAttribute("DOMAIN", "example.com");
    xml.SetAttribute("AUTOLOGINKEY", autoLoginKey);
    xml.SetAttribute("MODE", "");
    xml.SetAttribute("PUNCH", "0");
    xml.SetAttribute("DEVICE", "WINDOWS");
    return xml.GetDocument();
}

TEST(SecretMask, LoginRequestKeepsNoPasswordNorKey)
{
    const QString masked = CSecretMask::Mask(LoginRequest(QStringLiteral("pa ss\"<w>rd"), QStringLiteral("K3Y")));
    EXPECT_FALSE(masked.contains(QLatin1String("pa ss"))) << masked.toStdString();
    EXPECT_FALSE(masked.contains(QLatin1String("K3Y")));
    EXPECT_TRUE(masked.contains(QLatin1String("PASS=\"****\""))) << masked.toStdString();
    EXPECT_TRUE(masked.contains(QLatin1String("AUTOLOGINKEY=\"****\"")));
    EXPECT_TRUE(masked.contains(QLatin1String("ID=\"kim\"")));
    EXPECT_TRUE(masked.contains(QLatin1String("DOMAIN=\"example.com\"")));
    EXPECT_TRUE(masked.contains(QLatin1String("<VER>20150915</VER>")));
}

TEST(SecretMask, MasksExactlyTheListedValues)
{
    struct Case
    {
        const char *what;
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"login reply", R"(<LOGIN RESULT="1" USERKEY="u1" AUTOLOGINKEY="webkey" MYSIP="100" MYSIPPASS="sip"/>)",
         R"(<LOGIN RESULT="1" USERKEY="u1" AUTOLOGINKEY="****" MYSIP="100" MYSIPPASS="****"/>)"},
        {"card answer", R"(<LOGINRES><LOGINAUTH USB="u" MAC="m" CARD="42"/></LOGINRES>)",
         R"(<LOGINRES><LOGINAUTH USB="u" MAC="m" CARD="****"/></LOGINRES>)"},
        {"unlock check", R"(<PASSWORD ID="kim" VALUE="hunter2"/>)", R"(<PASSWORD ID="kim" VALUE="****"/>)"},
        {"one-time web key", R"(<WEBAUTOLOGIN KIND="2" KEY="abc" PARAMETER=""/>)",
         R"(<WEBAUTOLOGIN KIND="2" KEY="****" PARAMETER=""/>)"},
        {"user and department keys stay", R"(<DIR KEY="d1" PKEY="0"/><ITEM KEY="u7" NAME="Lee"/>)",
         R"(<DIR KEY="d1" PKEY="0"/><ITEM KEY="u7" NAME="Lee"/>)"},
        {"PASS on another element stays", R"(<ITEM PASS="x"/>)", R"(<ITEM PASS="x"/>)"},
        {"empty value stays empty", R"(<LOGIN PASS="" ID="a"/>)", R"(<LOGIN PASS="" ID="a"/>)"},
        {"single quotes and blanks", "<LOGIN ID = 'a' PASS = 'b c' >", "<LOGIN ID = 'a' PASS = '****' >"},
        {"unquoted value", "<LOGIN PASS=secret ID=a>", "<LOGIN PASS=**** ID=a>"},
        {"names in other case", R"(<login pass="pw"/>)", R"(<login pass="****"/>)"},
        {"cut inside the value", R"(<XML><USER><LOGIN ID="kim" PASS="secr)",
         R"(<XML><USER><LOGIN ID="kim" PASS="****)"},
        {"cut after the name", R"(<LOGIN ID="kim" PA)", R"(<LOGIN ID="kim" PA)"},
        {"element text is not an attribute", "<PASSWORD>VALUE=\"x\"</PASSWORD>", "<PASSWORD>VALUE=\"x\"</PASSWORD>"},
        {"two documents in one line", R"([SEND] <LOGIN PASS="a"/> [REV] <LOGIN MYSIPPASS="b"/>)",
         R"([SEND] <LOGIN PASS="****"/> [REV] <LOGIN MYSIPPASS="****"/>)"},
        {"no markup", "PASS=\"x\" plain text", "PASS=\"x\" plain text"},
        {"stray brackets", "a < b > c <<LOGIN", "a < b > c <<LOGIN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CSecretMask::Mask(QString::fromUtf8(c.in)).toStdString(), std::string(c.out));
    }
}

TEST(SecretMask, ListNamesEverySecretOnce)
{
    QStringList seen;
    for (const CSecretField &field : CSecretMask::Fields())
        seen << QStringLiteral("%1@%2").arg(QLatin1String(field.m_pszElement), QLatin1String(field.m_pszAttribute));
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"LOGIN@AUTOLOGINKEY", "LOGIN@MYSIPPASS", "LOGIN@PASS", "LOGINAUTH@CARD",
                                 "PASSWORD@VALUE", "WEBAUTOLOGIN@KEY"}));
}

} // namespace
