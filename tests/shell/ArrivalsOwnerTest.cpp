// The USER, ALARM and GUEST receivers act through the owner window on the
// records of the document its dispatch parses, one member a record, right
// after what they apply themselves; a document nested in a new-data notice, or
// one parsed while the owner acts (a cached list its action reads), is applied
// and answers nobody.
#include "protocol/ReplyFakes.h"

#include "protocol/Arrivals.h"
#include "shell/RecordingOwner.h"
#include "shell/ShellArrivals.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

namespace {

using kctest::CRecordingOwner;

class ArrivalsOwnerTest : public kctest::ReplyFixture
{
protected:
    void SetUp() override
    {
        ReplyFixture::SetUp();
        // Shown in a tree, so that presence reaches it.
        m_tree.Insert(AddUser(QStringLiteral("k1")), nullptr);
        m_previous = {std::exchange(Arrivals().pUser, &UserArrivals()),
                      std::exchange(Arrivals().pAlarm, &AlarmArrivals()),
                      std::exchange(Arrivals().pGuest, &GuestArrivals())};
    }
    void TearDown() override
    {
        std::tie(Arrivals().pUser, Arrivals().pAlarm, Arrivals().pGuest) = m_previous;
        ReplyFixture::TearDown();
    }

    // Parsed as the owner window's dispatch parses it, the owner in its place.
    int Dispatch(CRecordingOwner &owner, const char *section, const QString &inner)
    {
        const CArrivalsOwnerScope scope(&owner, &owner, &owner);
        return Parse(section, inner);
    }

private:
    std::tuple<IUserArrivals *, IAlarmArrivals *, IGuestArrivals *> m_previous;
};

// A record, the member of the owner it reaches (empty: none), and what the
// receiver applies of it before, when it applies anything to look at.
struct COwnerCase
{
    const char *section;
    const char *inner;
    std::optional<AskedAnswer> asked; // the request its answer is read for
    const char *call;
    std::function<void()> prepare; // undoes what an earlier parse applied
    std::function<bool()> applied;
};

class ArrivalsOwnerCases : public ArrivalsOwnerTest
{
protected:
    static TreeCtrlItem *User(const char *key) { return g_MainData.FindUserItem(QLatin1String(key)); }
    static int Status(const char *key) { return User(key)->m_UserInfo.m_nStatus; }

    const std::vector<COwnerCase> &Cases()
    {
        const auto statusTo = [](int status) { return [status] { return Status("k1") == status; }; };
        const auto statusFrom = [](int status) { return [status] { User("k1")->m_UserInfo.m_nStatus = status; }; };
        static const std::vector<COwnerCase> cases = {
            {"USER",
             R"(<LOGIN RESULT="1" USERKEY="u7"/>)",
             {},
             "LOGIN",
             [] { g_MainData.m_MyInfo.m_strKey = QStringLiteral("u0"); },
             [] { return g_MainData.m_MyInfo.m_strKey == u"u7"; }},
            {"USER", R"(<LOGINREQ USB="1" CARD="1" CARDKEY="3"/>)", {}, "LOGINREQ", {}, {}},
            {"USER",
             R"(<RELOGIN RESULT="1" STATUS="k1:2:1,4|" COUNT="1"/>)",
             {},
             "RELOGIN",
             statusFrom(0),
             statusTo(2)},
            {"USER",
             R"(<USERLIST CUR="1" TOTAL="1"><ITEM KEY="n1"/></USERLIST>)",
             {},
             "PAGE",
             {},
             [] { return g_MainData.FindUserItem(QStringLiteral("n1")) != nullptr; }},
            {"USER", R"(<FAVUSERLIST CUR="1" TOTAL="2"/>)", {}, "PAGE", {}, {}},
            {"USER", R"(<PUREUSERLIST CUR="1" TOTAL="2"/>)", {}, "PAGE", {}, {}},
            {"USER", R"(<STATUS USERKEY="k1" STATE="4" LOGINTYPE="1"/>)", {}, "STATUS", statusFrom(0), statusTo(4)},
            {"USER", R"(<LOGONOFF USERKEY="k1" LOGIN="0" LOGINTYPE="0"/>)", {}, "LOGONOFF", statusFrom(5), statusTo(0)},
            {"USER", R"(<PASSWORD RESULT="0"/>)", AskedAnswer::Password, "PASSWORD", {}, {}},
            {"USER", R"(<WEBAUTOLOGIN KEY="k" KIND="4"/>)", AskedAnswer::WebKey, "WEBAUTOLOGIN", {}, {}},
            {"USER", R"(<CLOSE STAUTS="1"/>)", {}, "CLOSE", {}, {}},
            {"USER",
             R"(<NICKNAME USERKEY="k1" NAME="Kay"/>)",
             {},
             "",
             {},
             [] { return User("k1")->m_UserInfo.m_strNickname == u"Kay"; }},
            {"USER", R"(<PUSHALWAYS RESULT="1" ENABLE="1"/>)", AskedAnswer::PushAlways, "", {}, {}},
            {"ALARM",
             R"(<DOC KIND="2" NEW="1"/>)",
             {},
             "DOC",
             [] { g_MainData.m_arrNotices.clear(); },
             [] { return g_MainData.m_arrNotices.size() == 1; }},
            {"ALARM", R"(<SIP SIPKEY="s1" FROM_USERKEY="k1" TO_USERKEY="u0" VIDEO="0"/>)", {}, "SIP", {}, {}},
            {"ALARM", R"(<SIPRES SIPKEY="s1" FROM_USERKEY="u0" TO_USERKEY="k1"/>)", {}, "SIPANSWER", {}, {}},
            {"ALARM", R"(<SIPRESULT SIPKEY="s1" RESULT="1"/>)", {}, "SIPANSWER", {}, {}},
            {"ALARM", R"(<SIPHANGUP SIPKEY="s1" RESULT="1"/>)", {}, "SIPANSWER", {}, {}},
            {"ALARM", R"(<SIPCLOSE SIPKEY="s1" RESULT="1"/>)", {}, "SIPANSWER", {}, {}},
            {"ALARM", R"(<RUNRESOURCE/>)", {}, "RUNRESOURCE", {}, {}},
            {"ALARM", R"(<TIMECARD STATUS="k1:1:1:1:|" COUNT="1"/>)", {}, "", {}, {}},
            {"GUEST",
             R"(<GUESTLISTRESULT><GUESTITEM NAME="Sam" KEY="g1"/></GUESTLISTRESULT>)",
             AskedAnswer::GuestList,
             "GUESTLIST",
             {},
             {}},
            {"GUEST", R"(<GUESTROOMRESULTG ROOMKEY="r1" USERKEY="k1" USERNAME="Kay"/>)", {}, "", {}, {}},
        };
        return cases;
    }

    void Prepare(const COwnerCase &c)
    {
        if (c.asked)
            Asked(*c.asked);
        if (c.prepare)
            c.prepare();
    }
};

TEST_F(ArrivalsOwnerCases, EachRecordReachesItsOwnersMemberAfterWhatTheReceiverApplies)
{
    for (const COwnerCase &c : Cases()) {
        SCOPED_TRACE(c.inner);
        Prepare(c);
        CRecordingOwner owner;
        owner.m_check = [&] { return !c.applied || c.applied(); };
        Dispatch(owner, c.section, QString::fromUtf8(c.inner));
        const QStringList expected = *c.call ? QStringList{QLatin1String(c.call)} : QStringList();
        EXPECT_EQ(owner.m_calls, expected);
        EXPECT_EQ(owner.m_checks, QList<bool>(expected.size(), true)); // applied before the owner acted
        if (c.applied)
            EXPECT_TRUE(c.applied());
    }
}

TEST_F(ArrivalsOwnerCases, ARecordNestedInANewDataNoticeIsAppliedAndReachesNoOwner)
{
    for (const COwnerCase &c : Cases()) {
        SCOPED_TRACE(c.inner);
        Prepare(c);
        CRecordingOwner owner;
        EXPECT_EQ(Dispatch(owner, "USER", InNewData(c.section, QString::fromUtf8(c.inner))), 0);
        EXPECT_TRUE(owner.m_calls.isEmpty());
        if (c.applied)
            EXPECT_TRUE(c.applied());
        // The request it was read for stays out for the answer that comes on its own.
        if (c.asked)
            EXPECT_EQ(RequestsOut(*c.asked), 1);
        ForgetRequestsOut();
    }
}

TEST_F(ArrivalsOwnerCases, WithoutADispatchNoOwnerActs)
{
    CRecordingOwner earlier;
    {
        const CArrivalsOwnerScope scope(&earlier, &earlier, &earlier);
    }
    for (const COwnerCase &c : Cases()) {
        SCOPED_TRACE(c.inner);
        Prepare(c);
        Parse(c.section, QString::fromUtf8(c.inner));
        if (c.applied)
            EXPECT_TRUE(c.applied());
    }
    EXPECT_TRUE(earlier.m_calls.isEmpty());
}

// The owner's action reads a document itself (the sign-in reads the cached
// user list and completes it on its own): that document answers nobody, while
// one a dispatch parses meanwhile (in a modal loop) answers that dispatch's owner.
TEST_F(ArrivalsOwnerTest, ADocumentParsedWhileTheOwnerActsIsNotItsDispatch)
{
    CRecordingOwner owner;
    CRecordingOwner modal;
    owner.m_check = [&] {
        CXmlWork cached;
        cached.ParseReceived(Doc("USER", QStringLiteral(R"(<USERLIST CUR="0" TOTAL="0"><ITEM KEY="n2"/></USERLIST>)")));
        CXmlWork meanwhile;
        const CArrivalsOwnerScope scope(&modal, &modal, &modal);
        meanwhile.ParseReceived(Doc("USER", QStringLiteral(R"(<STATUS USERKEY="k1" STATE="2"/>)")));
        return true;
    };
    Dispatch(owner, "USER", QStringLiteral(R"(<LOGIN RESULT="1" USERKEY="u7"/>)"));
    EXPECT_EQ(owner.m_calls, QStringList{QStringLiteral("LOGIN")});
    EXPECT_EQ(modal.m_calls, QStringList{QStringLiteral("STATUS")});
    EXPECT_NE(g_MainData.FindUserItem(QStringLiteral("n2")), nullptr); // the cached list was applied
}

// The last page of a list hands over the document it came in: the owner
// window keeps its text for the tree cache; earlier pages hand over none.
TEST_F(ArrivalsOwnerTest, TheLastListPageCarriesItsDocument)
{
    CRecordingOwner owner;
    const QString first = QStringLiteral(R"(<USERLIST CUR="0" TOTAL="1"><ITEM KEY="n1"/></USERLIST>)");
    Dispatch(owner, "USER", first);
    EXPECT_FALSE(owner.m_page.lastPage);
    EXPECT_TRUE(owner.m_page.document.isEmpty());
    const QString last = QStringLiteral(R"(<USERLIST CUR="1" TOTAL="1"><ITEM KEY="n2"/></USERLIST>)");
    Dispatch(owner, "USER", last);
    EXPECT_TRUE(owner.m_page.lastPage);
    EXPECT_EQ(owner.m_page.document, Doc("USER", last));
}

} // namespace
