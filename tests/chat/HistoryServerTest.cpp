// The server history: request addresses, the answers' parsing and their
// bounds, the detail's text, then the real pages of kestrun-peer over HTTPS.
#include "chat/HistoryServer.h"

#include "controls/OutsideText.h"
#include "core/AcceptedCerts.h"
#include "peer/PeerProcess.h"
#include "peer/WireClient.h"
#include "tests/common/HostileTexts.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTimeZone>

namespace {

using DLG_UI::CHistoryServer;
using DLG_UI::HISTORYROW;

// The name lookup handed to Participants and ParseSearch. A key outside the table yields an empty
// string, which is how a case presents an unknown user. "Me" is there so that a failure to leave
// out the own user abc1 would show up in the result.
QString NameOf(const QString &key)
{
    static const QHash<QString, QString> names = {{"abc1", "Me"},   {"abc2", "Bob"},        {"abc12", "Twelve"},
                                                  {"abc0", "Zero"}, {"u101", "Alice Park"}, {"u102", "김민준"}};
    return names.value(key);
}

} // namespace

TEST(HistoryServerTest, Addresses)
{
    const QDate from(2024, 3, 1);
    const QDate to(2024, 3, 8);
    // The keyword is percent-encoded as UTF-8 with lowercase hex: the space becomes %20, é its two
    // bytes %c3%a9 and ~ becomes %7e, while the dot, @ and / stay as typed. The empty last
    // argument leaves the roomone parameter out altogether.
    EXPECT_EQ(CHistoryServer::SearchUrl("gw.example.com", "abc1", from, to, "a b.c@d/é~", "KEY", QString()),
              QStringLiteral("https://gw.example.com/ngw/messenger/messenger/search?from=0&user_no=abc1&start_date="
                             "2024-03-01&end_date=2024-03-08&disable_error_msg=1&keyword=a%20b.c@d/%c3%a9%7e"
                             "&format=uxml&loginkey=KEY"));
    // A room list adds roomone at the end and loses its trailing comma: "abc2,abc3," is sent as
    // "abc2,abc3".
    EXPECT_TRUE(CHistoryServer::SearchUrl("h", "abc1", from, to, "", "K", "abc2,abc3,")
                    .endsWith(QStringLiteral("&loginkey=K&roomone=abc2,abc3")));
    EXPECT_EQ(CHistoryServer::DetailUrl("h:8443", "U1", "KEY"),
              QStringLiteral("https://h:8443/ngw/messenger/messenger/detail?uuid=U1&loginkey=KEY&format=uxml"));
    // A row's uuid from the server cannot add parameters of its own.
    EXPECT_EQ(
        CHistoryServer::DetailUrl("h", "U1&loginkey=x#f", "KEY"),
        QStringLiteral("https://h/ngw/messenger/messenger/detail?uuid=U1%26loginkey%3Dx%23f&loginkey=KEY&format=uxml"));
    // The login key grants access to the history, so the traced address shows four asterisks in
    // its place. The parameter after it must survive the masking.
    EXPECT_EQ(CHistoryServer::TraceUrl(CHistoryServer::DetailUrl("h", "U1", "SECRET")),
              QStringLiteral("https://h/ngw/messenger/messenger/detail?uuid=U1&loginkey=****&format=uxml"));
}

TEST(HistoryServerTest, ParticipantsFromRoomMembers)
{
    struct CCase
    {
        const char *roomone;
        const char *names;
    };
    // Each token between bars is turned into a key, the own key is skipped, and the names found
    // are joined with commas. In the fourth case abcxyz becomes abc0 and gives Zero, abc9 has no
    // name and drops out, and abc002 becomes abc2 and gives Bob.
    const CCase cases[] = {
        {"abc001|abc002", "Bob"},           // the own user is left out
        {"abc002|abc001", "Bob"},           // no trailing comma when the own key comes last
        {"abc0012|abc002", "Twelve,Bob"},   // leading zeros vanish
        {"abcxyz|abc9|abc002", "Zero,Bob"}, // letters read as 0; unknown users are left out
        {"||abc002||", "Bob"},
        {"", ""},
    };
    for (const CCase &c : cases)
        EXPECT_EQ(CHistoryServer::Participants(QString::fromUtf8(c.roomone), "abc1", NameOf),
                  QString::fromUtf8(c.names))
            << c.roomone;
    EXPECT_EQ(CHistoryServer::KeyOfToken("abc0012"), QStringLiteral("abc12"));
    EXPECT_EQ(CHistoryServer::KeyOfToken("abcxyz"), QStringLiteral("abc0"));
}

TEST(HistoryServerTest, SearchRowsAndTheirText)
{
    // The root's name does not matter and elements other than row are passed over. The second row
    // lacks most attributes and its text, yet still counts. Its time, 4102444800, is midnight UTC
    // at the start of 2100, beyond signed 32-bit seconds; the expected year is computed in local
    // time because west of UTC it is still 2099.
    const QString body = QStringLiteral(
        "<anyroot><row timestamp=\"1700000000\" roomkey=\"R1\" userkey=\"abc002\" uuid=\"U1\" name=\"Bob\" "
        "roomone=\"abc001|abc002\">hi &amp;lt;b&amp;gt; &amp;nbsp;; &amp;amp;lt;</row><other/>"
        "<row timestamp=\"4102444800\" uuid=\"U2\"/></anyroot>");
    QList<HISTORYROW> rows;
    ASSERT_TRUE(CHistoryServer::ParseSearch(body, "abc1", NameOf, rows));
    ASSERT_EQ(rows.size(), 2);
    // The XML reader removes one level of escaping and leaves "&lt;b&gt; &nbsp;; &amp;lt;". The
    // second pass turns &amp;lt; into <, so &amp; has to be replaced before &lt;.
    EXPECT_EQ(rows[0].text, QStringLiteral("hi <b>  ;; <")); // decoded once more, "&nbsp" without its ";"
    EXPECT_EQ(rows[0].participants, QStringLiteral("Bob"));
    EXPECT_EQ(rows[0].uuid, QStringLiteral("U1"));
    EXPECT_EQ(rows[0].roomkey, QStringLiteral("R1"));
    // Times past 2038 keep their date.
    EXPECT_EQ(CHistoryServer::TimeText(rows[1].timestamp, "yyyy"),
              QString::number(QDateTime::fromSecsSinceEpoch(4102444800).date().year()));
    EXPECT_FALSE(CHistoryServer::ParseSearch("<html><body>Error", "abc1", NameOf, rows));
}

TEST(HistoryServerTest, DetailGroupsSendersAndKeepsTheTextAsWritten)
{
    // Built from local time, so the bracketed times below come out the same in whatever time zone
    // the test runs.
    const qint64 t = QDateTime(QDate(2024, 3, 1), QTime(9, 5, 7)).toSecsSinceEpoch();
    // The first two rows share the userkey but not the name, which shows that grouping goes by key
    // and that the heading takes the name from the group's first row. %3 appears twice, and one
    // arg() call fills both places.
    const QString body =
        QStringLiteral("<r><row timestamp=\"%1\" userkey=\"a\" name=\"&lt;i&gt;Ann\">one  &lt;b&gt;</row>"
                       "<row timestamp=\"%2\" userkey=\"a\" name=\"Ann\">two\nlines</row>"
                       "<row timestamp=\"%3\" userkey=\"a\" name=\"Ann\">three</row>"
                       "<row timestamp=\"%3\" userkey=\"b\" name=\"Bob\">x</row></r>")
            .arg(t)
            .arg(t + 1)
            .arg(t + 2);
    QString text;
    ASSERT_TRUE(CHistoryServer::DetailText(body, text));
    // Double spaces and the line break inside a message are kept, and decoded angle brackets stay
    // plain characters instead of becoming markup.
    EXPECT_EQ(text, QStringLiteral("<i>Ann::\n- one  <b> [09:05:07]\n- two\nlines [09:05:08]\n- three [09:05:09]\n"
                                   "Bob::\n- x [09:05:09]\n"));
    EXPECT_FALSE(CHistoryServer::DetailText(QStringLiteral("<html><body>Error"), text));
}

// An answer lists at most kMaxHistoryRows rows and says it held more; each
// field of a row is cut to a field's length, however long the server sent it.
TEST(HistoryServerTest, SearchRowsAndFieldsAreBounded)
{
    const QString longText(3 * COM_CONTROL::kMaxOutsideFieldUnits, u'w');
    // The two-argument arg() fills both markers in one pass. roomone consists of real member
    // tokens instead of the letter w, so that names can still be found after it has been cut.
    const QString longRow = QStringLiteral("<row timestamp=\"1700000000\" roomkey=\"%1\" userkey=\"%1\" "
                                           "uuid=\"%1\" name=\"%1\" roomone=\"%2\">%1</row>")
                                .arg(longText, kctest::RepeatedTo(QStringLiteral("abc002|"), longText.size()));
    const QString row = QStringLiteral("<row timestamp=\"1700000000\" uuid=\"u\">hello</row>");
    struct CCase
    {
        qsizetype rows;
        bool more;
    };
    // One row, exactly the limit, and one above it: the flag may turn true only in the last case,
    // since a full list that lost nothing is not "more".
    for (const CCase &c :
         {CCase{1, false}, CCase{DLG_UI::kMaxHistoryRows, false}, CCase{DLG_UI::kMaxHistoryRows + 1, true}}) {
        // The oversized row goes first and counts as row one, so the loop adds c.rows - 1 short
        // ones.
        QString body = QStringLiteral("<rows>") + longRow;
        body.reserve(row.size() * c.rows + longRow.size() + 16);
        for (qsizetype i = 1; i < c.rows; ++i)
            body += row;
        body += QStringLiteral("</rows>");
        QList<HISTORYROW> rows;
        // Starts as the opposite of the expected value, so the check below passes only if
        // ParseSearch really writes the flag.
        bool more = !c.more;
        ASSERT_TRUE(CHistoryServer::ParseSearch(body, "abc1", NameOf, rows, &more));
        EXPECT_EQ(rows.size(), std::min(c.rows, DLG_UI::kMaxHistoryRows)) << c.rows;
        EXPECT_EQ(more, c.more) << c.rows;
        const HISTORYROW &first = rows.first();
        for (const QString *field : {&first.text, &first.roomkey, &first.userkey, &first.uuid, &first.name})
            EXPECT_EQ(*field, longText.left(COM_CONTROL::kMaxOutsideFieldUnits));
        EXPECT_EQ(first.roomone.size(), COM_CONTROL::kMaxOutsideFieldUnits);
        // Repeated members are not merged: each abc002 token gives another Bob.
        EXPECT_TRUE(first.participants.startsWith(QStringLiteral("Bob,Bob,")));
        // With a single row, the last row is the oversized one itself.
        EXPECT_EQ(rows.last().text,
                  c.rows > 1 ? QStringLiteral("hello") : longText.left(COM_CONTROL::kMaxOutsideFieldUnits));
    }
}

// --- against the peer

class HistoryPeerTest : public ::testing::Test
{
protected:
    // Logs in on the messenger port to obtain a login key, then accepts the certificate for the
    // HTTPS address. Start has to come first, as the ports and the certificate file are read from
    // the running peer. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.Start());
        kcpeer::CWireClient client(1, false);
        ASSERT_TRUE(client.Connect(m_peer.Port("messenger")));
        client.Send(kcpeer::Login(QStringLiteral("alice"), QStringLiteral("demo")));
        const QString login = client.WaitFor(QStringLiteral("<LOGIN "));
        const auto match = QRegularExpression(QStringLiteral("AUTOLOGINKEY=\"([^\"]+)\"")).match(login);
        ASSERT_TRUE(match.hasMatch());
        m_strKey = match.captured(1);
        m_strHost = QStringLiteral("127.0.0.1:%1").arg(m_peer.Port("https"));
        const QList<QSslCertificate> certs =
            QSslCertificate::fromPath(QDir(m_peer.DataDir()).filePath("peer-cert.pem"));
        ASSERT_EQ(certs.size(), 1);
        // Acceptance is tied to the host text, port included, and to the certificate's SHA-1
        // digest in hex. Requests must therefore use exactly m_strHost.
        ASSERT_TRUE(
            CAcceptedCerts::Accept(m_strHost, QString::fromLatin1(certs[0].digest(QCryptographicHash::Sha1).toHex())));
    }

    kcpeer::CPeerProcess m_peer;
    QString m_strKey;
    QString m_strHost;
};

TEST_F(HistoryPeerTest, SearchAndDetailOverHttps)
{
    const QString url =
        CHistoryServer::SearchUrl(m_strHost, "u101", QDate(2024, 6, 1), QDate(2024, 6, 5), "", m_strKey, "u102,");
    QString body;
    QString error;
    ASSERT_TRUE(CHistoryServer::HttpGetText(url, body, error)) << error.toStdString();
    QList<HISTORYROW> rows;
    ASSERT_TRUE(CHistoryServer::ParseSearch(body, "u101", NameOf, rows));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[2].text, QStringLiteral("Thanks & see you at 2 pm."));
    EXPECT_EQ(rows[3].text, QStringLiteral("좋습니다 <3"));
    // The own user u101 is left out, so only the name of u102 remains.
    EXPECT_EQ(rows[0].participants, QStringLiteral("김민준"));

    // The uuid from a search row is what DetailUrl needs to fetch that conversation.
    ASSERT_TRUE(CHistoryServer::HttpGetText(CHistoryServer::DetailUrl(m_strHost, rows[2].uuid, m_strKey), body, error));
    QString text;
    ASSERT_TRUE(CHistoryServer::DetailText(body, text));
    EXPECT_TRUE(text.contains(QStringLiteral("\n- Thanks & see you at 2 pm. [")));
    EXPECT_TRUE(text.contains(QStringLiteral("\n- 좋습니다 <3 [")));

    // A keyword narrows the rows; a wrong key is an error, not an empty list.
    ASSERT_TRUE(CHistoryServer::HttpGetText(
        CHistoryServer::SearchUrl(m_strHost, "u101", QDate(2024, 6, 1), QDate(2024, 6, 5), "see you", m_strKey, ""),
        body, error));
    // rows still holds the four rows of the first search; a size of 1 shows that ParseSearch
    // replaces the list and does not append to it.
    ASSERT_TRUE(CHistoryServer::ParseSearch(body, "u101", NameOf, rows));
    EXPECT_EQ(rows.size(), 1);
    EXPECT_FALSE(CHistoryServer::HttpGetText(CHistoryServer::DetailUrl(m_strHost, "r1:1", "wrong"), body, error));
    EXPECT_EQ(error, QStringLiteral("HTTP 403"));
}

TEST_F(HistoryPeerTest, AnUnacceptedCertificateIsRefused)
{
    const QString otherHost = QStringLiteral("localhost:%1").arg(m_peer.Port("https"));
    QString body;
    QString error;
    EXPECT_FALSE(CHistoryServer::HttpGetText(CHistoryServer::DetailUrl(otherHost, "r1:1", m_strKey), body, error));
    EXPECT_TRUE(body.isEmpty());
}
