// The walk of a received document to its section parser, the result record's
// reset, the received-document log entry and the server-time offset.
#include "ArrivalFakes.h"
#include "ProtocolTestUtil.h"

#include "core/Base64.h"
#include "core/FileLog.h"
#include "protocol/XmlWork.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

using kctest::ProtocolFixture;

// One document and the code ParseReceived must return for it. The name becomes part of the test's
// name, so it has to be unique in the table and made of letters and digits.
struct CDispatchCase
{
    const char *name;
    const char16_t *document;
    int expected;
};

// LOGINREQ answers 1111 without touching anything else: it shows which
// section reached its parser. An ALARM reply without a code of its own answers 1.
const CDispatchCase kDispatchCases[] = {
    {"Enveloped", u"<XML><VER>20150915</VER><USER><LOGINREQ/></USER></XML>", 1111},
    {"RootUserWithoutXml", u"<USER><LOGINREQ/></USER>", 1111},
    {"OtherVersion", u"<XML><VER>19990101</VER><USER><LOGINREQ/></USER></XML>", 1111},
    {"NoVersion", u"<XML><USER><LOGINREQ/></USER></XML>", 1111},
    {"VersionAfterSection", u"<XML><USER><LOGINREQ/></USER><VER>20150915</VER></XML>", 1111},
    {"UserFolderOnly", u"<XML><VER>20150915</VER><USERFOLDER><USERADD RESULT=\"1\"/></USERFOLDER></XML>", 0},
    {"UserFolderThenUser", u"<XML><USERFOLDER><USERADD/></USERFOLDER><USER><LOGINREQ/></USER></XML>", 1111},
    {"OnlyTheFirstSectionCounts", u"<XML><VER>20150915</VER><USER><NOSUCH/></USER><ALARM><LIVE/></ALARM></XML>", 0},
    {"AlarmFirst", u"<XML><ALARM><NOSUCH/></ALARM><USER><LOGINREQ/></USER></XML>", 1},
    {"LowerCaseRootSkipped", u"<xml><VER>20150915</VER><USER><LOGINREQ/></USER></xml>", 0},
    {"MixedCaseSectionSkipped", u"<XML><User><LOGINREQ/></User><USER><LOGINREQ/></USER></XML>", 1111},
    {"UnknownSectionsSkipped", u"<XML><NEWS/><X><USER><LOGINREQ/></USER></X><USER><LOGINREQ/></USER></XML>", 1111},
    {"ChatWithNothingToDo", u"<XML><CHAT><NOSUCH/></CHAT><USER><LOGINREQ/></USER></XML>", 0},
    {"EmptyText", u"", 0},
    {"NotWellFormed", u"<XML><USER><LOGINREQ></USER></XML>", 0},
    {"TextOnly", u"hello, server", 0},
    {"EmptySection", u"<XML><USER/></XML>", 0},
};

class XmlDispatch : public ProtocolFixture, public ::testing::WithParamInterface<CDispatchCase>
{};

// A new CXmlWork for each document, so no result can come from one parsed before. The table shows
// where the walk stops: a USERFOLDER is followed by the USER after it, giving 1111, but a USER
// with an unknown element ends the walk with 0 and the ALARM after it does not count.
TEST_P(XmlDispatch, ResultCode)
{
    CXmlWork xml;
    EXPECT_EQ(xml.ParseReceived(QString::fromUtf16(GetParam().document)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Documents, XmlDispatch, ::testing::ValuesIn(kDispatchCases),
                         [](const ::testing::TestParamInfo<CDispatchCase> &info) { return info.param.name; });

TEST_F(ProtocolFixture, FreshObjectIsEmpty)
{
    const CXmlWork xml;
    EXPECT_TRUE(xml.GetDocument().isEmpty());
}

// Presence records read one after another from the kept document object each
// hold exactly their own texts.
TEST_F(ProtocolFixture, PresenceRecordsReadOneAfterAnotherKeepTheirOwnTexts)
{
    kctest::ArrivalFakes arrivals;
    // The long key and the full records come before shorter and barer ones, so a text left over
    // from an earlier document would show: the second STATUS must give an empty login type, not
    // 1,4.
    const char *const documents[] = {
        R"(<XML><USER><STATUS USERKEY="user-with-a-long-key" STATE="3" LOGINTYPE="1,4"/></USER></XML>)",
        R"(<XML><USER><STATUS USERKEY="u&amp;2" STATE="3"/></USER></XML>)",
        R"(<XML><USER><LOGONOFF USERKEY="u3" LOGIN="1" LOGINTYPE="4"/></USER></XML>)",
        R"(<XML><USER><LOGONOFF USERKEY="u" LOGIN="0"/></USER></XML>)",
    };
    for (const char *document : documents) {
        CReceivedXml received;
        (*received).ParseReceived(QString::fromUtf8(document));
    }
    EXPECT_EQ(arrivals.user.m_statuses, (QList<CUserStatus>{{"user-with-a-long-key", 3, "1,4"}, {"u&2", 3, ""}}));
    EXPECT_EQ(arrivals.user.m_logOnOffs, (QList<CUserLogOnOff>{{"u3", 1, "4"}, {"u", 0, ""}}));
}

// The record's fields run the other way round from the attributes: CARDKEY, CARD, MAC, USB in the
// document, but 0, 1, A1, ck in the record. The four values differ, so two swapped fields would
// fail.
TEST_F(ProtocolFixture, ChallengeListInOrder)
{
    kctest::ArrivalFakes arrivals;
    CXmlWork xml;
    ASSERT_EQ(
        xml.ParseReceived(QStringLiteral(
            "<XML><VER>20150915</VER><USER><LOGINREQ CARDKEY=\"ck\" CARD=\"A1\" MAC=\"1\" USB=\"0\"/></USER></XML>")),
        1111);
    EXPECT_EQ(arrivals.user.m_loginReqs, (QList<CLoginReq>{{"0", "1", "A1", "ck"}}));
}

// Fixture for the log file of received documents. The file is found by the domain, so each test
// gets a domain set for it, starts without a file and has the logging switch turned on.
class ReceivedLog : public ProtocolFixture
{
protected:
    void SetUp() override
    {
        ProtocolFixture::SetUp();
        g_MainData.m_strDomain = QStringLiteral("received.example");
        ASSERT_TRUE(QDir().mkpath(CFileLog::DefaultFolder()));
        // Has to follow the setting of the domain, which names the file. A domain changed after
        // this line would leave the tests reading a file the parser does not write.
        m_strPath = CFileLog().FilePath(g_MainData.m_strDomain);
        CFileLog::Flush(); // the file of an earlier test is not kept open
        QFile::remove(m_strPath);
        g_ServerInfo.m_bSaveLog = 1;
    }

    void TearDown() override
    {
        g_MainData.m_strDomain.clear();
        ProtocolFixture::TearDown();
    }

    // Flushes first, so entries not yet written out are in the file when it is read. A file that
    // cannot be opened gives empty bytes, which fails the checks that look for an entry.
    QByteArray LogText() const
    {
        CFileLog::Flush();
        QFile file(m_strPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString m_strPath;
};

TEST_F(ReceivedLog, EmptyTextIsLoggedAsAnEmptyEntry)
{
    CXmlWork xml;
    EXPECT_EQ(xml.ParseReceived(QString()), 0);
    const QByteArray log = LogText();
    // "[HH:MM:SS]", three blanks, "[REV]\n", the (empty) text, "\n", then the entry separator.
    EXPECT_TRUE(log.endsWith("]   [REV]\n\n\n")) << log.toStdString();
    EXPECT_EQ(log.count("[REV]"), 1);
}

// NEWS is a section the walk skips, so the result is 0, yet the document is logged: the entry does
// not depend on a section being parsed. USERKEY stays readable while the values of MYSIPPASS and
// AUTOLOGINKEY must be gone.
TEST_F(ReceivedLog, DocumentIsLoggedWithItsSecretsMasked)
{
    CXmlWork xml;
    const QString document =
        QStringLiteral("<XML><VER>20150915</VER><NEWS><LOGIN USERKEY=\"u0\" MYSIPPASS=\"s1p-secret\" "
                       "AUTOLOGINKEY=\"web-secret\"/></NEWS></XML>");
    EXPECT_EQ(xml.ParseReceived(document), 0);
    const QByteArray log = LogText();
    EXPECT_TRUE(log.contains("[REV]\n<XML><VER>20150915</VER><NEWS><LOGIN USERKEY=\"u0\"")) << log.toStdString();
    EXPECT_FALSE(log.contains("s1p-secret"));
    EXPECT_FALSE(log.contains("web-secret"));
}

// A nested reply is logged as a document of its own, from its bytes up to the
// zero byte its text ends at, its secrets masked like any other's.
TEST_F(ReceivedLog, NestedDocumentIsLoggedUpToItsEndWithItsSecretsMasked)
{
    const QByteArray nested = QStringLiteral("<XML><USER><LOGIN USERKEY=\"u0\" MYSIPPASS=\"s1p-secret\"/>"
                                             "<NOTE>\uC548\uB155</NOTE></USER></XML>")
                                  .toUtf8();
    // The zero byte and the words after it are part of the encoded data, so they reach the parser.
    // What ends the logged text is the zero byte, not the length of the data.
    const QByteArray encoded = CBase64::Encode(nested + QByteArray(1, '\0') + "after-the-end");
    CXmlWork xml;
    EXPECT_EQ(xml.ParseReceived(QStringLiteral("<XML><USER><MNEWDATA TOTAL=\"1\">%1</MNEWDATA></USER></XML>")
                                    .arg(QString::fromLatin1(encoded))),
              0);
    const QByteArray log = LogText();
    EXPECT_EQ(log.count("[REV]"), 2) << log.toStdString();
    EXPECT_TRUE(log.contains("[REV]\n<XML><USER><LOGIN USERKEY=\"u0\"")) << log.toStdString();
    EXPECT_TRUE(log.contains("<NOTE>" + QStringLiteral("\uC548\uB155").toUtf8() + "</NOTE></USER></XML>\n"))
        << log.toStdString();
    EXPECT_FALSE(log.contains("s1p-secret"));
    EXPECT_FALSE(log.contains("after-the-end"));
    EXPECT_FALSE(log.contains('\0'));
}

TEST_F(ReceivedLog, NothingIsWrittenWhileTheSwitchIsOff)
{
    g_ServerInfo.m_bSaveLog = 0;
    CXmlWork xml;
    xml.ParseReceived(QStringLiteral("<XML><USER><LOGINREQ/></USER></XML>"));
    EXPECT_FALSE(QFile::exists(m_strPath));
}

// The offset taken from a reply's TIMESTAMP: low 32 bits of server minus client seconds.
struct COffsetCase
{
    const char *name;
    qint64 aheadSeconds; // TIMESTAMP = client clock + this
    int expected;
};

// WrapsToLow32Bits is 4294967296 + 5 seconds ahead, and the low 32 bits leave 5.
// HighBitGivesNegative is 2147483648 ahead, which read as a signed 32-bit number is -2147483648.
const COffsetCase kOffsetCases[] = {
    {"SameClock", 0, 0},
    {"HourAhead", 3600, 3600},
    {"Behind", -120, -120},
    {"WrapsToLow32Bits", (qint64(1) << 32) + 5, 5},
    {"HighBitGivesNegative", 0x80000000LL, int(0x80000000u)},
};

class ServerTimeOffset : public ProtocolFixture, public ::testing::WithParamInterface<COffsetCase>
{};

TEST_P(ServerTimeOffset, FromTimeStamp)
{
    CXmlWork xml;
    // The clock may tick between reading it here and in the parser: one second either way.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    xml.SetDocument(QStringLiteral("<LIVE TIMESTAMP=\"%1\"/>").arg(now + GetParam().aheadSeconds));
    ASSERT_TRUE(xml.FindElement());
    xml.UpdateServerTimeOffset(false);
    const int offset = g_MainData.m_nServerTimeOffset;
    // A tick makes the client clock one second later and the offset one smaller. The subtraction
    // is done in 64 bits and then cut to 32, because the lowest int minus 1 would overflow:
    // -2147483648 becomes 2147483647, which is also what the low 32 bits of the real difference
    // give.
    const int tickLater = qint32(quint32(qint64(GetParam().expected) - 1));
    EXPECT_TRUE(offset == GetParam().expected || offset == tickLater) << offset;
}

INSTANTIATE_TEST_SUITE_P(Replies, ServerTimeOffset, ::testing::ValuesIn(kOffsetCases),
                         [](const ::testing::TestParamInfo<COffsetCase> &info) { return info.param.name; });

TEST_F(ProtocolFixture, EmptyTimeStampKeepsTheOffset)
{
    g_MainData.m_nServerTimeOffset = 77;
    CXmlWork xml;
    xml.SetDocument(QStringLiteral("<LIVE TIMESTAMP=\"\"/>"));
    ASSERT_TRUE(xml.FindElement());
    xml.UpdateServerTimeOffset(true);
    EXPECT_EQ(g_MainData.m_nServerTimeOffset, 77);
}

TEST_F(ProtocolFixture, ServerTimeIsTheClockPlusTheOffset)
{
    for (const int offset : {0, 3600, -3600}) {
        g_MainData.m_nServerTimeOffset = offset;
        // The clock is read on both sides of the call, so a second that passes in between does no
        // harm: with the offset 3600 the result must lie from before + 3600 to after + 3600.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const qint64 serverTime = CXmlWork::GetServerTime().toLongLong();
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        EXPECT_GE(serverTime, before + offset);
        EXPECT_LE(serverTime, after + offset);
    }
}

} // namespace

namespace {

// The one-pass attribute walk gives, for the first occurrence of every name,
// exactly what GetAttribute gives for that name.
TEST(XmlAttributes, OnePassWalkAgreesWithGetAttribute)
{
    // Well-formed tags are mixed with loose text, bare names, a stray slash or question mark,
    // unquoted values and an unfinished entity. The test does not say which value is right for
    // these; the two ways of reading just have to agree.
    const char16_t *const tags[] = {
        uR"(<ITEM KEY="u1" NAME="a &amp; b" STATUS="3"/>)",
        uR"(<ITEM KEY="u1" KEY="u2" NAME='single' EMPTY=""/>)",
        uR"(<ITEM a=1 b="x" c = 'y' d= "z" e ="w"/>)",
        uR"(<ITEM "loose" A="1" B/>)",
        uR"(<ITEM A="1" / B="2"/>)",
        uR"(<ITEM A="x>y" B="2">text</ITEM>)",
        uR"(<ITEM A="&lt;&#65;&amp" AB="2" B="3"></ITEM>)",
        uR"(<ITEM A B C="3"/>)",
        uR"(<ITEM A="1" ? B="2"/>)",
        uR"(<ITEM/>)",
    };
    for (const char16_t *tag : tags) {
        CXmlWork xml;
        ASSERT_TRUE(xml.SetDocument(QString::fromUtf16(tag))) << QString::fromUtf16(tag).toStdString();
        ASSERT_TRUE(xml.FindElement());
        QStringList seen;
        // The walk hands values over still escaped, so they go through UnescapeText before they
        // are compared with GetAttribute, whose result is already unescaped.
        xml.ForEachAttribute([&](QStringView name, QStringView value) {
            // With KEY given as u1 and then as u2, the walk brings both, but GetAttribute answers
            // u1. Comparing the second one would fail, so repeats are passed over.
            if (seen.contains(name.toString()))
                return;
            seen.append(name.toString());
            EXPECT_EQ(COM_TXT::CMarkup::UnescapeText(value), xml.GetAttribute(name))
                << QString::fromUtf16(tag).toStdString() << " " << name.toString().toStdString();
        });
        // Every attribute GetAttribute finds is among the walked names.
        for (const char *name : {"KEY", "NAME", "STATUS", "EMPTY", "a", "b", "c", "d", "e", "A", "B", "C", "AB"}) {
            // Checks the other direction, so an attribute the walk misses is noticed. An empty
            // result can mean an empty value or no such name, so those names are left out.
            if (!xml.GetAttribute(name).isEmpty()) {
                EXPECT_TRUE(seen.contains(QLatin1String(name))) << QString::fromUtf16(tag).toStdString() << name;
            }
        }
    }
}

} // namespace
