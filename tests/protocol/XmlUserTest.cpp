// USER replies parsed from server documents: the records handed on, the own user,
// the login values, the server description's switches, the registries and
// what reaches the (fake) trees, talk list, chat windows and favourites.
#include "ArrivalFakes.h"
#include "ProtocolTestUtil.h"
#include "UserReplies.h"

#include "core/Base64.h"
#include "core/StringUtil.h"
#include "platform/Process.h"
#include "protocol/UserReplyHost.h"
#include "protocol/XmlWork.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>

namespace {

using kctest::FakeStarter;
using kctest::ProtocolFixture;
using kctest::UserDoc;

// Parses hand-written USER replies and checks three results: the code ParseReceived returns, the
// records collected in m_arrivals.user, and the user and group nodes found there. gtest builds a
// new fixture object for each test, while records pile up within one. A test therefore reads the
// first record of a kind through Only and later ones by index, value() or last(), or it clears the
// list between cases.
class UserReply : public ProtocolFixture
{
protected:
    void SetUp() override
    {
        ProtocolFixture::SetUp();
        // The starter is registered by the address of a member, so it may stay registered only as
        // long as this fixture object lives. TearDown takes it out again.
        platform::SetProcessStarter(&m_starter);
    }
    void TearDown() override
    {
        // Unregisters the fake while m_starter still exists, since members are destroyed only
        // after TearDown has returned. The order is the reverse of SetUp.
        platform::SetProcessStarter(nullptr);
        ProtocolFixture::TearDown();
    }

    // The returned code depends on the reply element, for example 101 for LOGIN and 103 for
    // USERLIST. It is 0 for MNEWDATA and for an unknown first element.
    int Parse(const QString &inner) { return m_xml.ParseReceived(UserDoc(inner)); }

    // A user node shown in the organisation tree, so presence reaches it.
    TreeCtrlItem *ShownUser(const QString &key, TreeCtrlItem *parent = nullptr)
    {
        TreeCtrlItem *node = AddUser(key, parent ? parent->m_UserInfo.m_strKey : QString());
        m_tree.Insert(node, parent);
        return node;
    }

    // The records handed on: the last one, and that it was the only one.
    template <class Record>
    static Record Only(const QList<Record> &records)
    {
        // EXPECT is used because gtest's ASSERT macros return without a value and so can't stand
        // in a function that returns a Record.
        EXPECT_EQ(records.size(), 1);
        // With an empty list the index is -1, and QList::value then gives a default-built Record.
        // A missing record thus shows up as failed expectations, not as an access out of range.
        return records.value(records.size() - 1);
    }

    // One parser serves all the documents of a test, so tests that call Parse several times also
    // check that the object can be used again.
    CXmlWork m_xml;
    FakeStarter m_starter;
    kctest::ArrivalFakes m_arrivals;
};

// --- LOGIN

TEST_F(UserReply, LoginRecordHoldsTheOwnUserTheLoginValuesMenuDomainsAndSupport)
{
    // The current time in seconds fills the place marker in the login text. MENU and SUPPORT are
    // appended as siblings after it and still end up in the same single login record.
    ASSERT_EQ(Parse(QString::fromUtf16(kctest::kLoginReply).arg(QDateTime::currentSecsSinceEpoch())
                    + QStringLiteral("<MENU MAIL=\"0\" SMS=\"1\" FAX=\"0\" FAX=\"1\"/>"
                                     "<SUPPORT>ROOMNAME,ALERTROOM</SUPPORT>")),
              101);
    const CLoginAnswer answer = Only(m_arrivals.user.m_logins);
    EXPECT_EQ(answer.result, 1);
    EXPECT_TRUE(answer.accepted);
    // The texts are compared as one list, so two swapped fields fail and the message shows all of
    // them together. The order here has to match the order of the expected list.
    const QStringList texts{answer.userKey,     answer.userName,    answer.nickname,      answer.localPhone,
                            answer.id,          answer.domain,      answer.mobilePhone,   answer.sip,
                            answer.sipPassword, answer.webLoginKey, answer.userListStamp, answer.mode};
    EXPECT_EQ(texts, (QStringList{"u0", "Alice", "Al", "201", "alice", "dom", "010", "7001", "sip-secret", "webkey",
                                  "20240101", "SILENT"}));
    EXPECT_EQ(answer.sex, 2);
    EXPECT_FALSE(answer.runResource);
    // The reply gives these ten fields the values 1 to 10 in this order, so each expected value is
    // its index plus one. A field filled from the wrong attribute breaks the sequence, and the
    // streamed index tells which one.
    const int counters[] = {answer.decide, answer.circulation, answer.mail,    answer.memo,        answer.report,
                            answer.todo,   answer.board,       answer.notFile, answer.setPassword, answer.autoLogin};
    for (int i = 0; i < int(std::size(counters)); ++i)
        EXPECT_EQ(counters[i], i + 1) << i;
    EXPECT_TRUE(answer.pushAlways);
    // Names whose value is 0 are listed: MAIL is 0 and FAX is 0 at its first occurrence, while SMS
    // is 1 and stays out.
    EXPECT_EQ(answer.menuOff, (QStringList{"MAIL", "FAX"})); // the first of two equal names counts
    EXPECT_FALSE(answer.hasDomains);
    EXPECT_TRUE(answer.hasSupport);
    EXPECT_EQ(answer.support, "ROOMNAME,ALERTROOM");
    // The parser itself changes neither the own user nor the server description.
    EXPECT_EQ(g_MainData.m_MyInfo.m_strKey, QStringLiteral("u0"));
    // The reply's user key is u0 as well, so the key alone would not reveal a copy. The name does:
    // it would read Alice if the parser had written the reply into the own user.
    EXPECT_NE(g_MainData.m_MyInfo.m_strName, QStringLiteral("Alice"));
    // Reading the login reply starts no process; the fake starter would have listed it.
    EXPECT_TRUE(m_starter.m_arrStarts.isEmpty());

    // Domain rows up to COUNT; the walk then stands inside DOMAIN, where SUPPORT is not looked for.
    ASSERT_EQ(Parse(QStringLiteral("<LOGIN RESULT=\"1\"/><DOMAIN COUNT=\"1\"><ITEM URL=\"d\" DOMAINKEY=\"k\">D</ITEM>"
                                   "<ITEM URL=\"e\">E</ITEM></DOMAIN><SUPPORT>ROOMNAME</SUPPORT>")),
              101);
    // Guards the index accesses below. Entry 0 is still the record of the first document.
    ASSERT_EQ(m_arrivals.user.m_logins.size(), 2);
    EXPECT_TRUE(m_arrivals.user.m_logins[1].hasDomains);
    // COUNT is 1, so the second ITEM is left out although it is present. The row holds the URL,
    // the element's text and the DOMAINKEY, in that order.
    EXPECT_EQ(m_arrivals.user.m_logins[1].domains, (QList<COM_STRUCT::DOMAININFO>{{"d", "D", "k"}}));
    EXPECT_FALSE(m_arrivals.user.m_logins[1].hasSupport);
}

TEST_F(UserReply, RefusedLoginRecordHoldsNoOwnUser)
{
    // The refused reply carries filled attributes on purpose. The empty fields below therefore
    // show that they were dropped because of RESULT 0, not that they were absent.
    ASSERT_EQ(Parse(QStringLiteral("<LOGIN RESULT=\"0\" USERKEY=\"other\" USERNAME=\"X\" MAIL=\"1\" "
                                   "TIMESTAMP=\"1\" MODE=\"SILENT\" AUTOLOGINKEY=\"new\"/>")),
              101);
    const CLoginAnswer answer = Only(m_arrivals.user.m_logins);
    EXPECT_EQ(answer.result, 0);
    EXPECT_FALSE(answer.accepted);
    EXPECT_TRUE(answer.userKey.isEmpty() && answer.userName.isEmpty() && answer.mode.isEmpty()
                && answer.webLoginKey.isEmpty());
    EXPECT_EQ(answer.mail, 0);
    EXPECT_FALSE(answer.hasDomains || answer.hasSupport);
    EXPECT_TRUE(answer.menuOff.isEmpty());
}

// --- RELOGIN

struct CReLoginCase
{
    // Printed when a case fails, since all rows run inside one test.
    const char *name;
    // Entries are written key:status:devices, and each is closed by a bar.
    const char *status;
    // Put into COUNT as it stands. An empty text means no limit, whereas "0" means no entries at
    // all.
    const char *count;
    QList<CUserStatus> presence; // the record's entries
};

TEST_F(UserReply, ReLoginReadsThePresenceList)
{
    // In "k1:1:4|k2:3|" the first entry gives status 1 and devices "4". The second has no third
    // field, so its "3" serves as both status and devices. Text after the last bar is not an
    // entry, which is why "k2:3" without a bar is lost. An entry without a colon ends the walk, so
    // in "k1|k2:3|" k2 is not reached either. A key that belongs to no known user is still handed
    // on.
    const CReLoginCase cases[] = {
        {"TwoEntries", "k1:1:4|k2:3|", "2", {{"k1", 1, "4"}, {"k2", 3, "3"}}},
        {"NoCountMeansAll", "k1:1:4|k2:3|", "", {{"k1", 1, "4"}, {"k2", 3, "3"}}},
        {"WithoutTheFinalBar", "k1:1:4|k2:3", "2", {{"k1", 1, "4"}}},
        {"CountOne", "k1:1:4|k2:3|", "1", {{"k1", 1, "4"}}},
        {"CountZero", "k1:1:4|k2:3|", "0", {}},
        {"EntryWithoutColonStops", "k1|k2:3|", "", {}},
        {"TwoDevices", "k2:2:1,4|", "", {{"k2", 2, "1,4"}}},
        {"UnknownUserKept", "zz:1:1|k2:6:0|", "", {{"zz", 1, "1"}, {"k2", 6, "0"}}},
    };
    for (const CReLoginCase &row : cases) {
        // Only expects a single record, so the records of the row before must go first.
        m_arrivals.user.m_reLogins.clear();
        // RESULT is 0 in these rows, so they also show that the presence list is read whatever the
        // result says.
        EXPECT_EQ(Parse(QStringLiteral("<RELOGIN RESULT=\"0\" COUNT=\"%1\" STATUS=\"%2\"/>")
                            .arg(QLatin1String(row.count), QLatin1String(row.status))),
                  131);
        EXPECT_EQ(Only(m_arrivals.user.m_reLogins).presence, row.presence) << row.name;
    }
}
TEST_F(UserReply, ReLoginResultAndOffset)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // A value that neither reply could produce, so that an untouched offset can be told from a
    // newly computed one.
    g_MainData.m_nServerTimeOffset = 9;
    EXPECT_EQ(Parse(QStringLiteral("<RELOGIN RESULT=\"2\" TIMESTAMP=\"%1\"/>").arg(now + 600)), 131);
    EXPECT_EQ(Only(m_arrivals.user.m_reLogins).result, 2);
    EXPECT_EQ(g_MainData.m_nServerTimeOffset, 9); // only a successful re-login sets it

    EXPECT_EQ(Parse(QStringLiteral("<RELOGIN RESULT=\"1\" TIMESTAMP=\"%1\"/>").arg(now + 600)), 131);
    // This is the second record in the list, so Only would fail here.
    EXPECT_EQ(m_arrivals.user.m_reLogins.value(1).result, 1);
    // The offset is the server's time minus the local time at parsing. The timestamp lies 600
    // seconds ahead of now, and if the local clock moves on by a second before the reply is
    // parsed, the result is 599.
    EXPECT_TRUE(g_MainData.m_nServerTimeOffset == 600 || g_MainData.m_nServerTimeOffset == 599);
}

// --- MNEWDATA

QString NewData(const QString &total, const QString &nested)
{
    // The nested document is turned into UTF-8 first and then into Base64. The encoded bytes are
    // plain ASCII, so the Latin-1 conversion below loses nothing.
    const QByteArray encoded = CBase64::Encode(StringToUtf8(nested));
    return QStringLiteral("<MNEWDATA TOTAL=\"%1\">%2</MNEWDATA>").arg(total, QString::fromLatin1(encoded));
}

TEST_F(UserReply, NewDataParsesItsNestedDocument)
{
    // Long enough for the encoder's line breaks; a name in Korean for the UTF-8.
    const QString nested = UserDoc(QString::fromUtf8("<USERLIST CUR=\"0\" TOTAL=\"0\"><DIR KEY=\"g1\" PKEY=\"0\" "
                                                     "NAME=\"영업부\" HEADER=\"\"/><ITEM KEY=\"u1\" PKEY=\"g1\" "
                                                     "NAME=\"김철수\" STATUS=\"1\"/></USERLIST>"));
    // The outer reply answers 0 even though the nested list has the code 103, which appears only
    // in its page record below.
    EXPECT_EQ(Parse(NewData(QStringLiteral("1"), nested)), 0);
    const TreeCtrlItem *user = m_arrivals.user.FindUser(QStringLiteral("u1"));
    ASSERT_NE(user, nullptr);
    // The Korean name comes back intact only if the Base64 line breaks are skipped and the bytes
    // are read as UTF-8.
    EXPECT_EQ(user->m_UserInfo.m_strName, QString::fromUtf8("김철수"));
    EXPECT_EQ(m_arrivals.user.FindGroup(QStringLiteral("g1"))->m_UserInfo.m_strName, QString::fromUtf8("영업부"));
    // The nested reply's records are handed on; its code is not passed on.
    const CUserListPage page = Only(m_arrivals.user.m_pages);
    EXPECT_EQ(page.code, 103);
    // CUR and TOTAL are both 0 in the nested list, and equal values mark the last page.
    EXPECT_TRUE(page.lastPage);
}

TEST_F(UserReply, NewDataWithTotalZeroIsNotDecoded)
{
    // The nested document is a valid list, so the missing u1 can only come from TOTAL being 0.
    const QString nested = UserDoc(QStringLiteral("<USERLIST><ITEM KEY=\"u1\"/></USERLIST>"));
    EXPECT_EQ(Parse(NewData(QStringLiteral("0"), nested)), 0);
    EXPECT_EQ(m_arrivals.user.FindUser(QStringLiteral("u1")), nullptr);
}

TEST_F(UserReply, NewDataNestedInNewDataIsNotParsed)
{
    const QString inner = UserDoc(QStringLiteral("<USERLIST><ITEM KEY=\"u1\"/></USERLIST>"));
    // Three layers: the list sits inside one MNEWDATA, and that document inside another. Only one
    // level is opened, so u1 must not appear.
    const QString middle = UserDoc(NewData(QStringLiteral("1"), inner));
    EXPECT_EQ(Parse(NewData(QStringLiteral("1"), middle)), 0);
    EXPECT_EQ(m_arrivals.user.FindUser(QStringLiteral("u1")), nullptr);
    // The object stays usable for the next document.
    EXPECT_EQ(Parse(NewData(QStringLiteral("1"), inner)), 0);
    // The same list with a single layer is parsed, which shows that the refused nesting left no
    // state behind that would block it.
    EXPECT_NE(m_arrivals.user.FindUser(QStringLiteral("u1")), nullptr);
}

TEST_F(UserReply, NewDataWithGarbageChangesNothing)
{
    // The first text is not Base64 and the second element has no text at all. Both answer 0 and
    // leave no node.
    EXPECT_EQ(Parse(QStringLiteral("<MNEWDATA TOTAL=\"1\">%%% not base64 \x01</MNEWDATA>")), 0);
    EXPECT_EQ(Parse(QStringLiteral("<MNEWDATA TOTAL=\"1\"/>")), 0);
    EXPECT_TRUE(m_arrivals.user.m_userNodes.empty());
}

// --- user lists

TEST_F(UserReply, ListNodesCarryTheirAttributes)
{
    // Some attributes are there to be ignored: LONGNAME on the DIR and HEADER on the ITEM. They
    // are missing from the expected nodes below, so reading them would fail the comparison.
    ASSERT_EQ(Parse(QStringLiteral(
                  R"(<USERLIST CUR="0" TOTAL="1"><DIR KEY="g1" PKEY="0" NAME="Sales" HEADER="H" LONGNAME="x"/>)"
                  R"(<ITEM KEY="u1" PKEY="g1" NAME="Bob" LONGNAME="Bob Long" GANANAME="bobu" NICKNAME="B" )"
                  R"(DUTY_NAME="Lead" BASEGROUP="g1" LONGPOSITION="Senior" POSITION="Sr" LOCALPHONE="11" PHONE="22" )"
                  R"(MOBILEPHONE="33" EMAIL="b@x" SEX="1" STATUS="3" PHOTOTIME="p7" SIP="5001" LOGINTYPE="1,4" )"
                  R"(HEADER="ignored"/><NOTE KEY="n1"/></USERLIST>)")),
              103);
    const TreeCtrlItem *group = m_arrivals.user.FindGroup(QStringLiteral("g1"));
    ASSERT_NE(group, nullptr);
    // The expected node is built by hand and its whole USERINFO is compared, so a value in a wrong
    // field fails as surely as a missing one. NAME enters through the constructor.
    TreeCtrlItem expectedGroup(QStringLiteral("Sales"));
    USERINFO &g = expectedGroup.m_UserInfo;
    g.m_strKey = QStringLiteral("g1");
    g.m_strParentKey = QStringLiteral("0");
    g.m_strHeader = QStringLiteral("H");
    EXPECT_EQ(group->m_UserInfo, g);

    const TreeCtrlItem *user = m_arrivals.user.FindUser(QStringLiteral("u1"));
    ASSERT_NE(user, nullptr);
    TreeCtrlItem expectedUser(QStringLiteral("Bob"));
    USERINFO &u = expectedUser.m_UserInfo;
    u.m_strKey = QStringLiteral("u1");
    u.m_strParentKey = QStringLiteral("g1");
    // Users have kind 1; groups keep 0, which is why the expected group above sets nothing here.
    u.m_nKind = 1;
    u.m_strLongName = QStringLiteral("Bob Long");
    u.m_strKanaName = QStringLiteral("bobu");
    u.m_strNickname = QStringLiteral("B");
    u.m_strDutyName = QStringLiteral("Lead");
    u.m_strBaseGroup = QStringLiteral("g1");
    u.m_strLongPosition = QStringLiteral("Senior");
    u.m_strPosition = QStringLiteral("Sr");
    u.m_strLocalPhone = QStringLiteral("11");
    u.m_strPhone = QStringLiteral("22");
    u.m_strMobilePhone = QStringLiteral("33");
    u.m_strEmail = QStringLiteral("b@x");
    u.m_nSex = 1;
    u.m_nStatus = 3;
    u.m_strPhotoTime = QStringLiteral("p7");
    u.m_strSip = QStringLiteral("5001");
    // LOGINTYPE "1,4" is split: "1" goes to the PC device and "4" to the mobile device.
    u.m_strPcDevice = QStringLiteral("1");
    u.m_strMobileDevice = QStringLiteral("4");
    EXPECT_EQ(user->m_UserInfo, u);
    // Elements of other names are passed over.
    EXPECT_EQ(m_arrivals.user.m_groupNodes.size(), 1u); // the favourites root is the receiver's
    EXPECT_EQ(m_arrivals.user.m_userNodes.size(), 1u);
}

// Users of a list with the same department, position or photo time hold one
// copy of the value, across the list's pages; their values stay their own
// (escaped ones unescaped, empty ones empty).
TEST_F(UserReply, ListUsersShareTheTextsTheyHaveAlike)
{
    // u1 and u2 differ in BASEGROUP but agree in PKEY, POSITION, PHOTOTIME and NAME. Each of these
    // appears twice in the text, so one copy in memory can only come from deliberate sharing.
    ASSERT_EQ(Parse(QStringLiteral(
                  R"(<USERLIST CUR="0" TOTAL="1"><ITEM KEY="u1" PKEY="g1" BASEGROUP="g1" POSITION="R&amp;D" )"
                  R"(DUTY_NAME="" PHOTOTIME="0" NAME="Ann"/><ITEM KEY="u2" PKEY="g1" BASEGROUP="g2" )"
                  R"(POSITION="R&amp;D" DUTY_NAME="" PHOTOTIME="0" NAME="Ann"/></USERLIST>)")),
              103);
    // CUR is 1, so the registries are not started over and the users of the first page can still
    // be found afterwards.
    ASSERT_EQ(Parse(QStringLiteral(R"(<USERLIST CUR="1" TOTAL="1"><ITEM KEY="u3" PKEY="g2" BASEGROUP="g1" )"
                                   R"(PHOTOTIME="0"/></USERLIST>)")),
              103);
    const TreeCtrlItem *u1 = m_arrivals.user.FindUser(QStringLiteral("u1"));
    const TreeCtrlItem *u2 = m_arrivals.user.FindUser(QStringLiteral("u2"));
    const TreeCtrlItem *u3 = m_arrivals.user.FindUser(QStringLiteral("u3"));
    // The references below are taken through these pointers, so the test has to stop here if one
    // is null.
    ASSERT_TRUE(u1 && u2 && u3);
    const USERINFO &a = u1->m_UserInfo;
    const USERINFO &b = u2->m_UserInfo;
    const USERINFO &c = u3->m_UserInfo;
    EXPECT_EQ(a.m_strParentKey, QStringLiteral("g1"));
    EXPECT_EQ(c.m_strParentKey, QStringLiteral("g2"));
    EXPECT_EQ(b.m_strBaseGroup, QStringLiteral("g2"));
    EXPECT_EQ(a.m_strPosition, QStringLiteral("R&D"));
    EXPECT_EQ(b.m_strPosition, QStringLiteral("R&D"));
    EXPECT_TRUE(a.m_strDutyName.isEmpty());
    EXPECT_EQ(c.m_strPhotoTime, QStringLiteral("0"));
    // One copy of each value: the parent key, the base group met as a parent key, the photo time on the second page.
    EXPECT_EQ(a.m_strParentKey.constData(), b.m_strParentKey.constData());
    // These checks compare the addresses of the character buffers, not the characters. Equal
    // addresses mean that the QStrings share one buffer. constData is used because it never
    // detaches a shared string, which data() on a non-const string could do.
    EXPECT_EQ(a.m_strParentKey.constData(), a.m_strBaseGroup.constData());
    // The value g2 is first met as the base group of u2 and only later, on the second page, as the
    // parent key of u3. Sharing thus works across fields and across documents.
    EXPECT_EQ(b.m_strBaseGroup.constData(), c.m_strParentKey.constData());
    EXPECT_EQ(a.m_strPhotoTime.constData(), c.m_strPhotoTime.constData());
    // Names are each user's own.
    EXPECT_NE(a.m_strName.constData(), b.m_strName.constData());
}

// The first of two equal attributes counts, as for every other reply.
TEST_F(UserReply, ListNodeTakesTheFirstOfTwoEqualAttributes)
{
    // XML forbids repeated attributes, so this covers input that a strict parser would reject.
    // NAME2 is added to show that a name which merely begins with NAME is not mistaken for it.
    ASSERT_EQ(Parse(QStringLiteral(R"(<USERLIST><ITEM KEY="u1" NAME="first" STATUS="2" NAME="second" STATUS="5" )"
                                   R"(KEY="u2" NAME2="x"/></USERLIST>)")),
              103);
    const TreeCtrlItem *user = m_arrivals.user.FindUser(QStringLiteral("u1"));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->m_UserInfo.m_strName, QStringLiteral("first"));
    EXPECT_EQ(user->m_UserInfo.m_nStatus, 2);
    // The second KEY neither replaces the first nor creates a node of its own.
    EXPECT_EQ(m_arrivals.user.FindUser(QStringLiteral("u2")), nullptr);
}

struct CFavElement
{
    // The KEY given to the element in the test document, a short lower-case form of its name, such
    // as "df" for DIRFAV.
    const char *element;
    // Chooses the lookup, FindGroup or FindUser, and with it the expected kind: 0 for a group, 1
    // for a user.
    bool group;
    // Tells the three group elements apart: DIR 0, DIRFAV 1, FAV 2. Both user elements keep 0.
    int nodeKind;
    // Set for FAV alone.
    int folder;
    // Set for ITEMFAV alone; its node kind stays 0, so this field is what separates it from ITEM.
    int favourite;
};

TEST_F(UserReply, FavouriteListNodeKinds)
{
    ASSERT_EQ(Parse(QStringLiteral(R"(<FAVUSERLIST><DIR KEY="d"/><DIRFAV KEY="df"/><FAV KEY="f"/>)"
                                   R"(<ITEM KEY="i" LOGINTYPE="0"/><ITEMFAV KEY="if"/></FAVUSERLIST>)")),
              105);
    const CFavElement expected[] = {
        {"d", true, 0, 0, 0},  {"df", true, 1, 0, 0},  {"f", true, 2, 1, 0},
        {"i", false, 0, 0, 0}, {"if", false, 0, 0, 1},
    };
    for (const CFavElement &row : expected) {
        const QString key = QLatin1String(row.element);
        const TreeCtrlItem *node = row.group ? m_arrivals.user.FindGroup(key) : m_arrivals.user.FindUser(key);
        ASSERT_NE(node, nullptr) << row.element;
        EXPECT_EQ(node->m_UserInfo.m_nKind, row.group ? 0 : 1) << row.element;
        EXPECT_EQ(node->m_UserInfo.m_nNodeKind, row.nodeKind) << row.element;
        EXPECT_EQ(node->m_UserInfo.m_nFolder, row.folder) << row.element;
        EXPECT_EQ(node->m_UserInfo.m_nFavourite, row.favourite) << row.element;
    }
    // A LOGINTYPE of "0" is kept as the text "0" in the PC device and not treated as empty.
    EXPECT_EQ(m_arrivals.user.FindUser(QStringLiteral("i"))->m_UserInfo.m_strPcDevice, QStringLiteral("0"));
    EXPECT_TRUE(Only(m_arrivals.user.m_pages).lastPage); // no CUR, no TOTAL: the first and last page
}

struct CPageCase
{
    const char *element;
    // Goes into the attribute unchanged, so an empty text means CUR="" rather than a missing
    // attribute.
    const char *cur;
    const char *total;
    int code;
    // Holds 0 or 1 and is turned into a bool where it is compared.
    int lastPage;
    // Whether the start record should say that the registries were emptied for this page.
    bool cleared;
};

// Only the first page of a USERLIST or a FAVUSERLIST starts the registries
// over; the page's record says whether it is the last (CUR equals TOTAL).
TEST_F(UserReply, ListPages)
{
    // An empty CUR or TOTAL counts as "0", so "" with "0" is both the first and the last page. The
    // values are compared as text: "02" against "2" is not the last page. PUREUSERLIST does not
    // clear even on page 0.
    const CPageCase cases[] = {
        {"USERLIST", "0", "2", 103, 0, true},      {"USERLIST", "1", "2", 103, 0, false},
        {"USERLIST", "2", "2", 103, 1, false},     {"USERLIST", "", "", 103, 1, true},
        {"USERLIST", "", "0", 103, 1, true},       {"USERLIST", "02", "2", 103, 0, false},
        {"PUREUSERLIST", "0", "0", 104, 1, false}, {"PUREUSERLIST", "0", "3", 104, 0, false},
        {"FAVUSERLIST", "0", "1", 105, 0, true},   {"FAVUSERLIST", "1", "1", 105, 1, false},
    };
    for (const CPageCase &row : cases) {
        // Gives each row empty registries. The page and start records are not cleared, which is
        // why the checks below look at last().
        g_MainData.RemoveUserData();
        AddUser(QStringLiteral("kept"));
        const QString element = QLatin1String(row.element);
        // %1 stands in both the opening and the closing tag; arg fills every occurrence of it.
        EXPECT_EQ(Parse(QStringLiteral("<%1 CUR=\"%2\" TOTAL=\"%3\"><ITEM KEY=\"new\"/></%1>")
                            .arg(element, QLatin1String(row.cur), QLatin1String(row.total))),
                  row.code)
            << row.element << row.cur;
        EXPECT_EQ(m_arrivals.user.m_pages.last().code, row.code);
        EXPECT_EQ(m_arrivals.user.m_pages.last().lastPage, row.lastPage == 1)
            << row.element << " " << row.cur << "/" << row.total;
        // The start record is checked apart from the page record, since a first page need not be
        // the last one: USERLIST 0 of 2 clears but does not finish.
        EXPECT_EQ(m_arrivals.user.m_starts.last(), (CUserListStart{row.code, row.cleared})) << row.element << row.cur;
        EXPECT_NE(m_arrivals.user.FindUser(QStringLiteral("new")), nullptr);
    }
}

// A later node with the same key takes the key; both stay in the array, and
// starting the list over leaves no lookup pointing at a deleted node.

// --- presence, password, web keys, close, nickname

TEST_F(UserReply, StatusAndLogOnOffRecords)
{
    // The status value comes from STATE here, unlike the lists, where the attribute is called
    // STATUS.
    ASSERT_EQ(Parse(QStringLiteral(R"(<STATUS USERKEY="k1" STATE="4" LOGINTYPE="4"/>)")), 138);
    EXPECT_EQ(Only(m_arrivals.user.m_statuses), (CUserStatus{QStringLiteral("k1"), 4, QStringLiteral("4")}));
    ASSERT_EQ(Parse(QStringLiteral(R"(<LOGONOFF USERKEY="k1" LOGIN="0" LOGINTYPE="2"/>)")), 139);
    // The middle value is the LOGIN attribute, and the device text follows it unchanged.
    EXPECT_EQ(Only(m_arrivals.user.m_logOnOffs), (CUserLogOnOff{QStringLiteral("k1"), 0, QStringLiteral("2")}));
}

TEST_F(UserReply, PasswordWebKeyAndClose)
{
    // Both calls come before the replies they name. CLOSE is parsed below without such a call.
    Asked(AskedAnswer::Password);
    Asked(AskedAnswer::WebKey);
    EXPECT_EQ(Parse(QStringLiteral(R"(<PASSWORD RESULT="1"/>)")), 142);
    EXPECT_EQ(Only(m_arrivals.user.m_passwords).result, 1);

    EXPECT_EQ(Parse(QStringLiteral(R"(<WEBAUTOLOGIN KEY="one-time" KIND="7" PARAMETER="a=1&amp;b" PARAMETER2=""/>)")),
              120);
    const CUserWebAutoLogin key = Only(m_arrivals.user.m_webKeys);
    EXPECT_EQ(key.key, QStringLiteral("one-time"));
    EXPECT_EQ(key.kind, 7);
    // The escaped ampersand arrives as a plain one.
    EXPECT_EQ(key.parameter, QStringLiteral("a=1&b"));
    // PARAMETER2 is present but empty. QString's comparison treats null and empty as equal, so
    // this does not tell the two apart.
    EXPECT_EQ(key.parameter2, QString());

    // The attribute read is spelled STAUTS. The correctly spelled STATUS beside it is passed over,
    // so changing the spelling in the parser would break this reply.
    EXPECT_EQ(Parse(QStringLiteral(R"(<CLOSE STAUTS="dup" STATUS="other"/>)")), 132);
    EXPECT_EQ(Only(m_arrivals.user.m_closes).status, QStringLiteral("dup"));
    EXPECT_EQ(m_arrivals.user.Count(), 3); // one record each
}

TEST_F(UserReply, UnknownFirstReplyAnswersZeroEvenBeforeAKnownOne)
{
    // The first element decides: NOSUCH is unknown, so the valid PASSWORD behind it gives no
    // record and the count stays 0.
    EXPECT_EQ(Parse(QStringLiteral(R"(<NOSUCH/><PASSWORD RESULT="1"/>)")), 0);
    EXPECT_EQ(m_arrivals.user.Count(), 0);
    EXPECT_EQ(Parse(QStringLiteral(R"(<USERDEL RESULT="1" FOLDERKEY="f" USERKEY="k1"/>)")), 0);
    // Element names are case-sensitive, so a lower-case login is unknown.
    EXPECT_EQ(Parse(QStringLiteral(R"(<login RESULT="1"/>)")), 0);
}

// --- favourites folders, push and room alerts

TEST_F(UserReply, FolderPushAndAlertRecords)
{
    Asked(AskedAnswer::FolderCreate);
    // The number matches the two USERADD replies parsed below; PUSHALWAYS likewise has two.
    Asked(AskedAnswer::UserAdd, 2);
    Asked(AskedAnswer::PushAlways, 2);
    Asked(AskedAnswer::AlertRoom);
    EXPECT_EQ(Parse(QStringLiteral(R"(<NICKNAME USERKEY="k1" NAME="Bobby"/>)")), 144);
    EXPECT_EQ(Only(m_arrivals.user.m_nicknames), (CUserNickname{"k1", "Bobby"}));
    EXPECT_EQ(Parse(QStringLiteral(R"(<FOLDERCREATE NAME="Team" FOLDERKEY="f1" PFOLDERKEY="0"/>)")), 0);
    EXPECT_EQ(Only(m_arrivals.user.m_folders), (CFolderCreate{"Team", "f1", "0"}));
    EXPECT_EQ(Parse(QStringLiteral(R"(<USERADD RESULT="1" FOLDERKEY="F" USERKEY="u1,u2,,u3"/>)")), 0);
    EXPECT_EQ(Parse(QStringLiteral(R"(<USERADD RESULT="0" FOLDERKEY="F"/>)")), 0);
    // In "u1,u2,,u3" the empty key between the two commas ends the walk, so u3 is dropped. The
    // refused reply still keeps its folder key, with an empty user list.
    EXPECT_EQ(m_arrivals.user.m_adds,
              (QList<CUserAdd>{{true, "F", {"u1", "u2"}}, {false, "F", {}}})); // up to the first empty key
    EXPECT_EQ(Parse(QStringLiteral(R"(<PUSHALWAYS RESULT="1" ENABLE="2"/>)")), 0);
    EXPECT_EQ(Parse(QStringLiteral(R"(<PUSHALWAYS RESULT="0" ENABLE="1"/>)")), 0);
    // RESULT becomes a bool, while ENABLE is handed on as the number received, even when it is 2
    // or the request was refused.
    EXPECT_EQ(m_arrivals.user.m_pushAlways, (QList<CUserPushAlways>{{true, 2}, {false, 1}}));
    EXPECT_EQ(Parse(QStringLiteral(R"(<ALERTROOM ROOMKEY="r1" ENABLE="1"/>)")), 150);
    EXPECT_EQ(Only(m_arrivals.user.m_alerts), (CAlertRoom{"r1", 1}));
    // One nickname, one folder, two adds, two push answers and one alert make seven.
    EXPECT_EQ(m_arrivals.user.Count(), 7);
}

} // namespace
