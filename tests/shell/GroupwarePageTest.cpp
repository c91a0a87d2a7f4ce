// Groupware pages and the time card against the peer: the page address of
// every WEBAUTOLOGIN kind with the server's one-time key, the punch in and
// out with their boxes, the day's work times, and the web sign-in cookie
// the time-card requests share.
#include "shell/ShellTestUtil.h"

#include "platform/HttpClient.h"
#include "platform/Process.h"
#include "platform/ShellOpen.h"
#include "protocol/XmlWork.h"

#include <QRegularExpression>

using kcshell::CShellFixture;

namespace {

constexpr char kPassword[] = "demo";
// Upper limit for the waits on pages and punches. A wait ends as soon as its condition holds, so
// only a failing test spends the whole limit.
constexpr int kPageLimitMs = kctest::kHangMs;

// Takes the place of the process starter: it notes what would be started, starts nothing and
// reports success, so the caller goes on as if the program ran.
class CRecordingStarter : public platform::CProcessStarter
{
public:
    BOOL StartDetached(const QString &program, const QStringList &arguments, const QString &) override
    {
        // Only the part after the last slash is kept, so the folder of the program does not matter
        // to the test: "/a/b/QWebView.exe" with one address becomes "QWebView.exe <address>".
        started.append(program.section(u'/', -1) + u' ' + arguments.join(u' '));
        return TRUE;
    }
    QStringList started;
};

} // namespace

// Drives the owner window against a running peer. A test signs in first, then sends a request with
// Ask() or Punch() and reads the outcome from what the fixture recorded: opened addresses, started
// programs and message boxes. The records add up over a test, so they are cleared before a step
// that counts them.
class GroupwarePageTest : public CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        g_MainData.LoadLanguage();
        // Guards the later comparisons: with no language text loaded, an expected text would be
        // empty and would equal the "" that Punch() gives when no box came.
        ASSERT_FALSE(g_MainData.GetLangText(QStringLiteral("PUNCH_INCHECK")).isEmpty());
        // The starter is set as a plain pointer to a member of this fixture, so TearDown has to
        // take it out again before the fixture is destroyed.
        platform::SetProcessStarter(&m_starter);
    }
    void TearDown() override
    {
        // The base class goes first, while the recording starter is still in place, so a program
        // started during its teardown would be noted and not run.
        CShellFixture::TearDown();
        platform::SetProcessStarter(nullptr);
    }

    void SignIn()
    {
        ASSERT_TRUE(StartPeer());
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QLatin1String(kPassword));
        ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
        // Punch() tells its own punch by the running count leaving zero and coming back. One still
        // running from the sign-in would be mistaken for it, so the count has to be zero here, and
        // boxes shown so far are dropped.
        ASSERT_TRUE(kctest::WaitFor([this] { return m_pOwner->GetPunchesRunning() == 0; }, kPageLimitMs));
        m_boxes.clear();
    }

    // Asks the server for a page of that kind, as the menus and notices do.
    void Ask(int kind, const QString &param = {})
    {
        // This only sends the request. The answer comes later through the event loop, so the
        // caller has to wait for its effect before checking anything.
        CXmlWork xml;
        g_pMessengerSocket->SendXml(xml.BuildUserWebAutoLogin(kind, param, QString()));
    }

    // The box a punch of that kind ends with ("" when none comes).
    QString Punch(int kind)
    {
        m_boxes.clear();
        Ask(kind);
        // Right after Ask() the count is still zero, so waiting for zero alone would succeed at
        // once. The start has to be seen first, then the end.
        const bool started = kctest::WaitFor([this] { return m_pOwner->GetPunchesRunning() > 0; }, kPageLimitMs);
        const bool done = kctest::WaitFor([this] { return m_pOwner->GetPunchesRunning() == 0; }, kPageLimitMs);
        EXPECT_TRUE(started && done) << kind;
        // A box is recorded as title, bar, text. Taking everything from the first bar on drops the
        // title and keeps any further bars in the text.
        return m_boxes.isEmpty() ? QString() : m_boxes.last().section(u'|', 1);
    }

    QString Web() { return QStringLiteral("http://") + PeerServer(); }

    CRecordingStarter m_starter;
};

TEST(GroupwareTextTest, PunchAnswersAndWorkTimes)
{
    struct Row
    {
        bool punchIn;
        const char *answer;
        const char *key;
    };
    // The same code means different things by direction: -2 is "already in" for a punch in but
    // "already out" for a punch out. An answer outside the known ones gives no key for a punch in,
    // while a punch out gives PUNCH_OUTPROBLEM.
    const Row rows[] = {
        {true, "1}", "PUNCH_INCHECK"},
        {true, "1,\"time\":\"0905\"}", "PUNCH_INCHECK"},
        {true, "-2}", "PUNCH_INCKECKALREADY"},
        {true, "-3}", "PUNCH_OUTCKECKALREADY"},
        {true, "", ""},
        {true, "0}", ""},
        {false, "1}", "PUNCH_OUTCHECK"},
        {false, "-3}", "PUNCH_INOUTEMPTY"},
        {false, "-2}", "PUNCH_OUTCKECKALREADY"},
        {false, "", "PUNCH_OUTPROBLEM"},
        {false, "1,x", "PUNCH_OUTPROBLEM"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(CQuillonDlg::PunchAnswerKey(row.punchIn, QLatin1String(row.answer)), QLatin1String(row.key))
            << row.answer;
    EXPECT_EQ(CQuillonDlg::WorkTimeText(QStringLiteral("0830")), QStringLiteral("08:30"));
    EXPECT_EQ(CQuillonDlg::WorkTimeText(QStringLiteral("1730")), QStringLiteral("17:30"));
    // Three digits are read as an hour of one digit, so "930" gets a leading zero and becomes
    // "09:30". No time at all stays empty and does not turn into a lone colon.
    EXPECT_EQ(CQuillonDlg::WorkTimeText(QStringLiteral("930")), QStringLiteral("09:30"));
    EXPECT_EQ(CQuillonDlg::WorkTimeText(QString()), QString());
}

TEST_F(GroupwarePageTest, EveryPageKindOpensItsAddressWithTheOneTimeKey)
{
    SignIn();
    g_ServerInfo.m_bGroupware = 1;
    g_MainData.m_Setting.m_strGroupwareView = QStringLiteral("1");
    const QString summary = Web() + QStringLiteral("/cgi-bin/NEW/summary_arg.do?foo=login");
    struct Row
    {
        int kind;
        QString param;
        QString webLogin; // set before asking
        QString address;  // %K stands for the key
    };
    // Kind 11 shows the escaping: "bd 7&x=1" has to arrive as "bd%207%26x%3D1", or its "&" and "="
    // would start a parameter of their own. The web login parameter stands before the key for kind
    // 7, with its comma escaped, and after the key for kind 13.
    const Row rows[] = {
        {2, {}, {}, summary + QStringLiteral("&key=%K")},
        {4, {}, {}, summary + QStringLiteral("&move=mail&key=%K")},
        {5, {}, {}, summary + QStringLiteral("&move=approval&key=%K")},
        {6, {}, {}, summary + QStringLiteral("&move=report&key=%K")},
        {7,
         {},
         QStringLiteral("&pkey=u102,u103"),
         Web() + QStringLiteral("/cgi-bin/NEW/write.do?&act=write&pkey=u102%2Cu103&key=%K")},
        {8, {}, {}, summary + QStringLiteral("&move=memo&key=%K")},
        {9, {}, {}, summary + QStringLiteral("&move=todo&key=%K")},
        {10, {}, {}, summary + QStringLiteral("&move=circular&key=%K")},
        {11, QStringLiteral("bd 7&x=1"), {}, summary + QStringLiteral("&move=board&etc=bd%207%26x%3D1&key=%K")},
        {12, {}, {}, summary + QStringLiteral("&move=fax&key=%K")},
        {13, {}, QStringLiteral("&pkey=u102"), summary + QStringLiteral("&move=sms2&key=%K&pkey=u102")},
        {19, {}, {}, summary + QStringLiteral("&move=nasmap&key=%K")},
    };
    const QRegularExpression keyed(QStringLiteral("&key=([0-9A-F]{32})"));
    for (const Row &row : rows) {
        m_shellOpens.opened.clear();
        // Set before every request, also when empty. The check after the page opened expects it to
        // be used up, so one page's recipients cannot slip into the next address.
        m_pOwner->SetWebLoginParameter(row.webLogin);
        Ask(row.kind, row.param);
        ASSERT_TRUE(kctest::WaitFor([this] { return !m_shellOpens.opened.isEmpty(); }, kPageLimitMs)) << row.kind;
        const QString opened = m_shellOpens.opened.first();
        const QString key = keyed.match(opened).captured(1);
        ASSERT_FALSE(key.isEmpty()) << opened.toStdString();
        // The key differs each time, so it is taken from the opened address and put into the
        // expected one. This compares everything around the key; that the key works is tried for
        // kind 2 only.
        EXPECT_EQ(opened, QString(row.address).replace(QStringLiteral("%K"), key)) << row.kind;
        EXPECT_TRUE(m_pOwner->GetWebLoginParameter().isEmpty()) << row.kind;
        if (row.kind == 2) {
            // The key opens the page once, and only once.
            EXPECT_TRUE(platform::CHttpClient::Get(opened).IsSuccess());
            EXPECT_EQ(platform::CHttpClient::Get(opened).m_nStatus, 403);
        }
    }
    // The web-view program gets the home page as its argument.
    Ask(24);
    ASSERT_TRUE(kctest::WaitFor([this] { return !m_starter.started.isEmpty(); }, kPageLimitMs));
    EXPECT_TRUE(
        m_starter.started.first().startsWith(QStringLiteral("QWebView.exe ") + summary + QStringLiteral("&key=")))
        << m_starter.started.first().toStdString();
    // Kinds without a page open nothing.
    m_shellOpens.opened.clear();
    // With this view setting kind 24 starts no program either, although it did just above under
    // "1".
    g_MainData.m_Setting.m_strGroupwareView = QStringLiteral("0");
    for (int kind : {17, 18, 23, 24})
        Ask(kind);
    Ask(2); // a last one that opens, to know the others were answered
    ASSERT_TRUE(kctest::WaitFor([this] { return !m_shellOpens.opened.isEmpty(); }, kPageLimitMs));
    EXPECT_EQ(m_shellOpens.opened.size(), 1);
    // Still the single start from the first request of kind 24.
    EXPECT_EQ(m_starter.started.size(), 1);
}

TEST_F(GroupwarePageTest, APageNoBrowserOpensIsSaidAndAnOpenedOneIsNot)
{
    SignIn();
    g_ServerInfo.m_bGroupware = 1;
    const QString said = g_ServerInfo.m_strTitle + u'|' + g_MainData.GetLangText(QStringLiteral("PAGE_NOTOPENED"));
    // Without this text the expected box would be a title and a bare bar, and the test could pass
    // on a box that says nothing.
    ASSERT_FALSE(g_MainData.GetLangText(QStringLiteral("PAGE_NOTOPENED")).isEmpty());
    for (const BOOL opens : {FALSE, TRUE}) {
        for (const int kind : {13, 2, 8}) { // the text message page, the home page, the memo page
            m_shellOpens.result = opens;
            m_shellOpens.opened.clear();
            m_boxes.clear();
            Ask(kind);
            ASSERT_TRUE(kctest::WaitFor([this] { return !m_shellOpens.opened.isEmpty(); }, kPageLimitMs)) << kind;
            // The whole list is compared, so a failed opening must give exactly one box and a
            // successful one none.
            EXPECT_EQ(m_boxes, opens ? QStringList() : QStringList{said}) << kind;
            // The one-time key in the address is not shown.
            for (const QString &box : std::as_const(m_boxes))
                EXPECT_FALSE(box.contains(QStringLiteral("key="))) << kind;
        }
    }
}

TEST_F(GroupwarePageTest, PunchInAndOutShowTheServersAnswerAndTheWorkTimes)
{
    SignIn();
    const auto text = [](const char *key) { return g_MainData.GetLangText(QLatin1String(key)); };
    // Punching out before any punch in. The steps below build on each other through the time card
    // the peer keeps, so their order matters.
    EXPECT_EQ(Punch(15), text("PUNCH_INOUTEMPTY"));
    EXPECT_EQ(Punch(16), text("PUNCH_INCHECK")); // the peer answers "1,..."
    EXPECT_FALSE(m_pOwner->GetWorkStart().isEmpty());
    EXPECT_TRUE(m_pOwner->GetWorkEnd().isEmpty());
    EXPECT_EQ(Punch(14), QString()); // the quiet punch shows nothing
    EXPECT_EQ(Punch(16), text("PUNCH_INCKECKALREADY"));
    EXPECT_EQ(Punch(15), text("PUNCH_OUTCHECK"));
    EXPECT_EQ(Punch(15), text("PUNCH_OUTCKECKALREADY"));
    EXPECT_EQ(Punch(16), text("PUNCH_OUTCKECKALREADY"));
    ASSERT_TRUE(m_peer.Control(QStringLiteral("worktime alice 0830 1730")).last().startsWith(QStringLiteral("OK")));
    // The box does not matter here; the punch is made because it fetches the work times just set
    // at the peer.
    Punch(15);
    EXPECT_EQ(m_pOwner->GetWorkStart(), QStringLiteral("08:30"));
    EXPECT_EQ(m_pOwner->GetWorkEnd(), QStringLiteral("17:30"));
}

TEST_F(GroupwarePageTest, LargeSignInPagesDoNotStopAPunch)
{
    SignIn();
    // If the peer refused this command, the punch below would run with ordinary pages and prove
    // nothing.
    ASSERT_EQ(m_peer.Control(QStringLiteral("gwpad 60000")).last(), QStringLiteral("OK"));
    EXPECT_EQ(Punch(16), g_MainData.GetLangText(QStringLiteral("PUNCH_INCHECK")));
    EXPECT_FALSE(m_pOwner->GetWorkStart().isEmpty());
}

TEST_F(GroupwarePageTest, UnreachableTimeCardIsReportedAndLeavesNoWorkTimes)
{
    SignIn();
    // Changed only after the sign-in, which needs the real address. From here on just the web
    // requests fail.
    g_MainData.m_strDomain = QStringLiteral("127.0.0.1:1"); // nothing listens there
    // Kind 14 shows nothing when the card answers, but a card that cannot be reached is reported
    // even for it.
    EXPECT_EQ(Punch(14), g_MainData.GetLangText(QStringLiteral("PUNCH_NOTREACHED")));
    EXPECT_TRUE(m_pOwner->GetWorkStart().isEmpty());
}

TEST_F(GroupwarePageTest, TimeCardRequestsShareTheWebSignInCookie)
{
    SignIn();
    const QString signIn =
        Web() + QStringLiteral("/cgi-bin/NEW/summary_arg.do?foo=login&move=stime&key=") + g_MainData.m_strWebLoginKey;
    const QString login = Web() + QStringLiteral("/groupware/login.php?gw=2&move=stime");
    const QString check =
        Web() + QStringLiteral("/groupware/?category=time&section=getTimeOK&check_type=2&t=2&mode=startTime");
    // Sends one request with the given cookie jar; a null jar means that no cookie is kept or
    // sent.
    const auto get = [](const QString &url, const std::shared_ptr<platform::CHttpCookieJar> &jar) {
        platform::CHttpRequest request;
        request.m_strUrl = url;
        request.m_pCookies = jar;
        return platform::CHttpClient::Perform(request);
    };
    // Without a jar nothing carries the sign-in over.
    EXPECT_TRUE(get(signIn, nullptr).IsSuccess());
    // Refused although the sign-in just before succeeded: its cookie was not kept.
    EXPECT_EQ(get(login, nullptr).m_nStatus, 403);
    // One jar: the cookie of the first answer signs the next two requests in.
    const auto jar = std::make_shared<platform::CHttpCookieJar>();
    EXPECT_TRUE(get(signIn, jar).IsSuccess());
    EXPECT_TRUE(get(login, jar).IsSuccess());
    const platform::CHttpResponse punched = get(check, jar);
    ASSERT_TRUE(punched.IsSuccess());
    // Code 1 followed by a comma is the form that PunchAnswerKey() turns into PUNCH_INCHECK for a
    // punch in.
    EXPECT_TRUE(punched.m_body.startsWith("{\"code\":1,")) << punched.m_body.constData();
    // A second jar has a sign-in of its own only.
    EXPECT_EQ(get(check, std::make_shared<platform::CHttpCookieJar>()).m_nStatus, 403);
}
