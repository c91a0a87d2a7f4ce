// Secrets masked by element and attribute in whole documents and cut pieces.
#include "core/SecretMask.h"
#include "core/Markup.h"

#include <gtest/gtest.h>

#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

#include <random>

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
        {"text around it in other scripts", "이름 <LOGIN ID=\"김\" PASS=\"비밀\"/> 끝",
         "이름 <LOGIN ID=\"김\" PASS=\"****\"/> 끝"},
        {"many short secrets", R"(<LOGIN PASS=a AUTOLOGINKEY=b MYSIPPASS=c PASS=d PASS=e PASS=f>)",
         R"(<LOGIN PASS=**** AUTOLOGINKEY=**** MYSIPPASS=**** PASS=**** PASS=**** PASS=****>)"},
        {"stray brackets", "a < b > c <<LOGIN", "a < b > c <<LOGIN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CSecretMask::Mask(QString::fromUtf8(c.in)).toStdString(), std::string(c.out));
        // The file log's form: the same text appended as UTF-8 behind what
        // the buffer holds.
        QByteArray appended("head ");
        CSecretMask::AppendMaskedUtf8(appended, QString::fromUtf8(c.in));
        EXPECT_EQ(appended.toStdString(), "head " + std::string(c.out));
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

// The file log's one-walk form gives the bytes of the masked copy, for texts
// made of the pieces of secret tags in any order and length.
TEST(SecretMask, AppendedUtf8IsTheMaskedTextForAnyMixOfTagPieces)
{
    const QStringList pieces = {QStringLiteral("<"),          QStringLiteral("LOGIN"),
                                QStringLiteral(" "),          QStringLiteral("PASS"),
                                QStringLiteral("="),          QStringLiteral("\""),
                                QStringLiteral("'"),          QStringLiteral("value"),
                                QStringLiteral("가나"),       QStringLiteral("/>"),
                                QStringLiteral(">"),          QStringLiteral("ordinary text "),
                                QStringLiteral("\U0001F600"), QStringLiteral("WEBAUTOLOGIN KEY")};
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        QString text;
        const int count = int(random() % 24);
        for (int i = 0; i < count; ++i)
            text += pieces[int(random() % pieces.size())];
        QByteArray appended;
        CSecretMask::AppendMaskedUtf8(appended, text);
        ASSERT_EQ(appended, CSecretMask::Mask(text).toUtf8()) << text.toStdString();
    }
}

// The same for texts with long plain runs (walked several characters at a
// step), "<" inside values, characters of every UTF-8 length and surrogates
// without their partner, against the masked copy put through the converter.
TEST(SecretMask, AppendedUtf8MatchesTheConverterForLongRunsAndBrokenSurrogates)
{
    const QStringList pieces = {QStringLiteral("<"),
                                QStringLiteral("LOGIN"),
                                QStringLiteral("PASSWORD"),
                                QStringLiteral(" PASS="),
                                QStringLiteral(" VALUE='"),
                                QStringLiteral("\""),
                                QStringLiteral("'"),
                                QStringLiteral("a<b"),
                                QStringLiteral("/>"),
                                QStringLiteral(">"),
                                QStringLiteral("a plain run longer than one step of the walk "),
                                QStringLiteral("0123456789abcdef"),
                                QStringLiteral("\u00e9t\u00e9"),
                                QStringLiteral("\uae40\uc774\ub984"),
                                QStringLiteral("\U0001F600"),
                                QString(QChar(0xd83d)), // a high surrogate alone
                                QString(QChar(0xde00)), // a low surrogate alone
                                QStringLiteral("\r\n\t")};
    std::mt19937 random(11);
    for (int round = 0; round < 4000; ++round) {
        QString text;
        const int count = int(random() % 40);
        for (int i = 0; i < count; ++i)
            text += pieces[int(random() % pieces.size())];
        QByteArray appended("kept ");
        CSecretMask::AppendMaskedUtf8(appended, text);
        QStringEncoder encoder(QStringEncoder::Utf8);
        const QByteArray expected = "kept " + QByteArray(encoder.encode(CSecretMask::Mask(text)));
        ASSERT_EQ(appended, expected) << text.toStdString();
    }
}

// Documents far longer than one stretch the walk makes room for at a time:
// secret tags, values of many stretches and characters of every UTF-8 length
// fall on the stretches' edges, and the bytes before and after go around the
// text, behind what out already held.
TEST(SecretMask, AppendedUtf8OfLargeDocumentsIsTheMaskedText)
{
    const QStringList pieces = {QStringLiteral("<LOGIN ID=\"kim\" PASS=\"secret\" MODE=\"\"/>"),
                                QStringLiteral("<PASSWORD VALUE='") + QString(40000, u'x') + QStringLiteral("'/>"),
                                QStringLiteral("<LOGIN PASS=\"") + QString(20000, QChar(0xae40))
                                    + QStringLiteral("\"/>"),
                                QStringLiteral("<LIVE STATUS=\"u1:1:1|u2:2:1,4|\"/>"),
                                QStringLiteral("plain text of some length in between "),
                                QStringLiteral("\u00e9"),
                                QStringLiteral("\uae40"),
                                QStringLiteral("\U0001F600"),
                                QStringLiteral("<"),
                                QString(16381, u'a')};
    std::mt19937 random(5);
    for (int round = 0; round < 40; ++round) {
        QString text;
        while (text.size() < 200000)
            text += pieces[int(random() % pieces.size())];
        QByteArray appended("kept before ");
        CSecretMask::AppendMaskedUtf8(appended, text);
        appended += " after";
        const QByteArray expected = "kept before " + CSecretMask::Mask(text).toUtf8() + " after";
        ASSERT_EQ(appended, expected) << round;
    }
}

// Received bytes are masked as they stand where reading them gives them back
// unchanged, with the bytes their text gives; any others are refused, the
// buffer untouched, for the text's way.
TEST(SecretMask, ReceivedBytesAreMaskedAsTheirTextOrRefused)
{
    struct Case
    {
        const char *what;
        QByteArray in;
        bool taken;
    };
    const Case cases[] = {
        {"plain ASCII, long", QByteArray(100, 'a') + "<LOGIN PASS=\"pw\"/>" + QByteArray(20, 'b'), true},
        {"plain ASCII, short", "<LOGIN PASS=pw>", true},
        {"secret tag on a step's last byte", QByteArray(15, 'a') + "<LOGIN PASS=\"pw\"/>", true},
        {"multibyte text", "\xea\xb9\x80<LOGIN PASS=\"\xeb\xb9\x84\"/>" + QByteArray(30, 'c'), true},
        {"byte order mark inside", "<MSG TEXT=\"\xef\xbb\xbf\"/>", true},
        {"byte order mark in front", "\xef\xbb\xbf<LOGIN PASS=\"pw\"/>", false},
        {"invalid byte", QByteArray(40, 'a') + "\xff<LOGIN PASS=\"pw\"/>", false},
        {"character cut short", "<LOGIN PASS=\"pw\"/>\xea\xb9", false},
        {"encoded surrogate", "<MSG TEXT=\"\xed\xa0\x80\"/>", false},
        {"empty", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray fromBytes("[00:00:00]   ");
        EXPECT_EQ(CSecretMask::AppendMaskedBytes(fromBytes, c.in), c.taken);
        if (!c.taken) {
            EXPECT_EQ(fromBytes, "[00:00:00]   ");
            continue;
        }
        QByteArray fromText("[00:00:00]   ");
        CSecretMask::AppendMaskedUtf8(fromText, QString::fromUtf8(c.in));
        EXPECT_EQ(fromBytes, fromText);
        EXPECT_FALSE(fromBytes.contains("\"pw\"") || fromBytes.contains("=pw"));
    }
}

// A large text goes into a buffer that already has room for its bytes (and
// some more, as the walk makes room for a stretch of text at a time) without
// the buffer growing into new memory by the most the text could take.
TEST(SecretMask, AppendedUtf8StaysInTheRoomTheBufferHas)
{
    const QString text = QStringLiteral("<XML><LIVE STATUS=\"") + QString(300000, u'7') + QStringLiteral("\"/></XML>");
    QByteArray out;
    out.reserve(text.size() + 64 * 1024);
    const qsizetype room = out.capacity();
    out += "[00:00:00]   ";
    CSecretMask::AppendMaskedUtf8(out, text);
    out += "\n";
    EXPECT_EQ(out.capacity(), room);
    EXPECT_EQ(out, "[00:00:00]   " + text.toUtf8() + "\n");
}

// The walk takes many characters at a step and looks at the one behind each:
// a secret tag, a character that is not ASCII or a "<" of a plain tag at
// every place of a plain run, with the text ending anywhere behind it (and a
// secret tag opened on the last character of a stretch of room), gives the
// bytes of the masked copy.
TEST(SecretMask, AppendedUtf8FindsWhatStopsTheWalkWhereverItFalls)
{
    const QStringList stops = {QStringLiteral("<login pass='x'/>"),
                               QStringLiteral("<WEBAUTOLOGIN KEY=k>"),
                               QStringLiteral("\u00e9"),
                               QStringLiteral("\uae40"),
                               QStringLiteral("<XML>"),
                               QStringLiteral("<"),
                               QStringLiteral("<L")};
    for (const QString &stop : stops) {
        for (int at = 0; at < 80; ++at) {
            for (int behind = 0; behind < 40; ++behind) {
                const QString text = QString(at, u'a') + stop + QString(behind, u'b');
                QByteArray appended("kept ");
                CSecretMask::AppendMaskedUtf8(appended, text);
                ASSERT_EQ(appended, "kept " + CSecretMask::Mask(text).toUtf8()) << text.toStdString();
            }
        }
    }
    constexpr int kStretch = 16 * 1024; // the room the walk makes at a time, in characters
    for (int at = kStretch - 40; at < kStretch + 2; ++at) {
        const QString text = QString(at, u'a') + QStringLiteral("<LOGIN PASS=\"secret\"/>") + QString(50, u'b');
        QByteArray appended;
        CSecretMask::AppendMaskedUtf8(appended, text);
        ASSERT_FALSE(appended.contains("secret")) << at;
        ASSERT_EQ(appended, CSecretMask::Mask(text).toUtf8()) << at;
    }
}

// Plain bytes are copied as they stand; bytes that may hold a secret, or are
// past ASCII, are refused, at any length around the steps of the walk.
TEST(SecretMask, PlainBytesAreCopiedAndAnyOthersRefused)
{
    const std::pair<QByteArray, bool> stops[] = {
        {"", true},        {"<XML>", true},      {"<", true},         {"<L", false},
        {"<login", false}, {"<Password", false}, {"\xc3\xa9", false},
    };
    for (const auto &[stop, plain] : stops) {
        for (int at = 0; at < 40; ++at) {
            const QByteArray bytes = QByteArray(at, 'a') + stop + QByteArray(at % 7, 'b');
            QByteArray out(bytes.size(), '\0');
            ASSERT_EQ(CSecretMask::PutPlainBytes(out.data(), bytes), plain) << bytes.toStdString();
            if (plain) {
                ASSERT_EQ(out, bytes);
            }
        }
    }
}

// The same for the bytes a document was read from: a "<" and the letter
// behind it, or a byte past ASCII, anywhere around the steps of the walk.
TEST(SecretMask, ReceivedBytesFindWhatStopsTheWalkWhereverItFalls)
{
    const QByteArray stops[] = {"<login pass='x'/>",
                                "<WEBAUTOLOGIN KEY=k>",
                                "\xc3\xa9",
                                "\xea\xb9\x80<LOGIN PASS=p>",
                                "<XML>",
                                "<",
                                "<L",
                                "<p",
                                "L"};
    for (const QByteArray &stop : stops) {
        for (int at = 0; at < 80; ++at) {
            for (int behind = 0; behind < 40; ++behind) {
                const QByteArray bytes = QByteArray(at, 'a') + stop + QByteArray(behind, 'b');
                QByteArray fromBytes("kept ");
                ASSERT_TRUE(CSecretMask::AppendMaskedBytes(fromBytes, bytes));
                QByteArray fromText("kept ");
                CSecretMask::AppendMaskedUtf8(fromText, QString::fromUtf8(bytes));
                ASSERT_EQ(fromBytes, fromText) << bytes.toStdString();
            }
        }
    }
}

namespace {

// What the file log has always written for a text: the masked copy put
// through the converter.
QByteArray MaskedThroughTheConverter(const QString &text)
{
    QStringEncoder encoder(QStringEncoder::Utf8);
    return encoder.encode(CSecretMask::Mask(text));
}

// The text a connection reads from a frame's bytes.
QString DecodedAsReceived(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

void ExpectTheBytesOfTheMaskedText(const QByteArray &bytes)
{
    const QString text = DecodedAsReceived(bytes);
    QByteArray appended("kept ");
    CSecretMask::AppendMaskedUtf8(appended, text);
    ASSERT_EQ(appended, "kept " + MaskedThroughTheConverter(text)) << bytes.toHex().toStdString();
}

} // namespace

// The text a connection decodes from any bytes: every lead byte followed by
// bytes on and around the edges of the continuation range (overlong forms,
// surrogates, code points past the last, sequences cut short, a byte order
// mark at the start or inside) gives the masked text's bytes, inside a secret
// value or out of one.
TEST(SecretMask, DecodedTextsGiveTheMaskedTextsBytesForEverySequenceShape)
{
    const unsigned char edges[] = {0x00, 0x3c, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xef, 0xff};
    for (int lead = 0; lead < 256; ++lead) {
        for (const unsigned char second : edges) {
            for (const unsigned char third : edges) {
                for (const unsigned char fourth : {0x80, 0xbf, 0x41}) {
                    const char sequence[] = {char(lead), char(second), char(third), char(fourth)};
                    const QByteArray piece(sequence, sizeof sequence);
                    ExpectTheBytesOfTheMaskedText("a" + piece + "z");
                    ExpectTheBytesOfTheMaskedText("<LOGIN PASS=\"" + piece + "\" ID=\"" + piece + "\"/>");
                    ExpectTheBytesOfTheMaskedText(piece);
                }
            }
        }
    }
    for (const char *text : {"\xEF\xBB\xBF<LOGIN PASS=\"x\"/>", "<a>\xEF\xBB\xBF</a>", "\xEF\xBB", "\xF0\x9F\x98",
                             "<LOGIN PASS=\"\xE2\x82\"/>", "plain \xC3"})
        ExpectTheBytesOfTheMaskedText(QByteArray(text));
}

// Names are matched without case as the text's characters fold, and some
// characters outside ASCII fold to a listed name's letters: walked over the
// encoded bytes, such a name is masked as it is in the text.
TEST(SecretMask, EncodedNamesFoldAsTheTextsDo)
{
    for (const char *bytes : {"<LOGIN PA\xC5\xBFS=\"secret\"/>",
                              "<LOGIN AUTOLOGIN\xE2\x84\xAA"
                              "EY=\"secret\"/>",
                              "<PA\xC5\xBFSWORD VALUE=\"secret\"/>",
                              "<WEBAUTOLOGIN \xE2\x84\xAA"
                              "EY='secret'>",
                              "<LOGIN P\xC3\x85SS=\"kept\"/>", "<LOGIN x=y\t\xEF\xBB\xBFPASS=\"kept\"/>"}) {
        const QString text = DecodedAsReceived(bytes);
        QByteArray appended;
        CSecretMask::AppendMaskedUtf8(appended, text);
        EXPECT_EQ(appended, MaskedThroughTheConverter(text)) << bytes;
    }
    EXPECT_TRUE(CSecretMask::Mask(QString::fromUtf8("<LOGIN PA\xC5\xBFS=\"secret\"/>")).contains(u"****"));
}
