// The peer's groupware web side over real HTTP and HTTPS: the server
// description with its page marker and modes, the settings upload and
// download as the client sends them, and 404 for pages still to come.
#include "PeerProcess.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <thread>

using namespace kcpeer;

namespace {

// An answer of the peer's web server to arrive: a hang bound.
constexpr int kHttpLimitSeconds = kctest::kHangMs / 1000;

// GoogleTest builds a new fixture for each TEST_F, so each test starts its own peer, and a mode
// set through Control in one test is set on that test's m_peer alone. The helpers below read the
// port from m_peer at the time of the call, which is why they need a started peer.
class PeerWeb : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // peer that did not start. The settings test's expected <zip>1</zip> goes with the --zip
        // given here.
        ASSERT_TRUE(m_peer.Start({QStringLiteral("--framing"), QStringLiteral("0"), QStringLiteral("--zip")}));
    }

    // The port is asked for on each call instead of being kept, so the name still fits after a
    // test has stopped and restarted the peer.
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(m_peer.Port("http")); }

    // Each request gets a client of its own, so no connection outlives it. A result without an
    // answer (no connection, read timeout) tests false and must be checked before it is
    // dereferenced. httplib does not follow redirects unless told to, so a 302 reaches the test as
    // it is.
    httplib::Result Get(const QString &path)
    {
        httplib::Client client("127.0.0.1", m_peer.Port("http"));
        client.set_read_timeout(kHttpLimitSeconds, 0);
        return client.Get(path.toStdString(), {{"Pragma", "no-cache"}});
    }

    QString ServerXmlPath() const { return QStringLiteral("/winapp/%1/messenger/server.xml").arg(Host()); }

    // The upload exactly as the client writes it: HTTP/1.0 and its three headers.
    QByteArray Upload(const QByteArray &body, const QString &name,
                      const QByteArray &contentType = "Content-Type: application/octet-stream")
    {
        // The default contentType already holds the header's name, so the line goes out as
        // "Content-Type: Content-Type: application/octet-stream". The upload is accepted in this
        // doubled form and refused when the name stands once. QEV_EXE carries the name to store
        // the file under.
        return RawPost("/cgi-bin/messsetsave.php",
                       "Connection: Keep-Alive\r\nContent-Type: " + contentType
                           + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nQEV_EXE: " + name.toUtf8(),
                       body);
    }

    // A POST written by hand (HTTP/1.0, the given header lines); the answer's status line.
    QByteArray RawPost(const QByteArray &target, const QByteArray &headers, const QByteArray &body)
    {
        // A bare socket is used because httplib would write its own request line and headers,
        // while here the exact bytes matter.
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_peer.Port("http"));
        if (!socket.waitForConnected(kControlLimitMs))
            return {};
        // The caller's headers must come without a final line end: the "\r\n\r\n" added here
        // closes the last one and makes the blank line before the body.
        socket.write("POST " + target + " HTTP/1.0\r\nHost: " + Host().toLatin1() + "\r\n" + headers + "\r\n\r\n"
                     + body);
        QByteArray answer;
        // Reading stops once the headers are complete or the peer has closed. The bytesAvailable
        // test picks up an answer that came together with the close, when waitForReadyRead already
        // returns false.
        while (socket.waitForReadyRead(kControlLimitMs) || socket.bytesAvailable()) {
            answer += socket.readAll();
            if (socket.state() != QAbstractSocket::ConnectedState || answer.contains("\r\n\r\n"))
                break;
        }
        // Only the status line goes back, such as "HTTP/1.1 200 OK", so callers can compare it
        // whole; part of the body may still be unread.
        return answer.left(answer.indexOf("\r\n"));
    }

    CPeerProcess m_peer;
};

} // namespace

TEST_F(PeerWeb, ServerDescriptionCarriesTheMarkerAndTheMessengerSettings)
{
    const auto result = Get(ServerXmlPath());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    const QString page = QString::fromStdString(result->body);
    // The marker must be exactly 32 upper-case hex digits between its tags; lower case or another
    // length does not match.
    const auto marker = QRegularExpression(QStringLiteral("<pagekey>[0-9A-F]{32}</pagekey>")).match(page);
    ASSERT_TRUE(marker.hasMatch());
    // In the normal page something must stand before the marker. A marker at offset 0 is a failure
    // case of its own, made with the marker0 mode further down.
    EXPECT_GE(marker.capturedStart(), 1);
    EXPECT_LE(result->body.size(), 20480u) << "the client reads one block of 20,480 bytes";
    // The same messenger port is expected twice, in the serverinfo and in the ssl element.
    const QString messenger = QString::number(m_peer.Port("messenger"));
    EXPECT_TRUE(page.contains(QStringLiteral("<serverinfo ip=\"127.0.0.1\" port=\"%1\"/>").arg(messenger)));
    EXPECT_TRUE(page.contains(QStringLiteral("<ssl port=\"%1\">0</ssl>").arg(messenger)));
    EXPECT_TRUE(page.contains(QStringLiteral("<zip>1</zip>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<newver>0</newver>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<setdomain>%1</setdomain>").arg(Host())));
    EXPECT_FALSE(page.contains(u'@')) << "every placeholder of the template is filled";
}

TEST_F(PeerWeb, ServerDescriptionNamesTheSipRegistrarOnlyWhenItRuns)
{
    struct Row
    {
        // Arguments for the restart, and the whole sip element expected with them: address and
        // port stay empty without --sip-port, while the element itself remains.
        QStringList arguments;
        QString sip;
    } rows[] = {{{}, QStringLiteral("<sip ip=\"\" port=\"\" protocol=\"udp\" video=\"0\">1</sip>")},
                {{QStringLiteral("--sip-port"), QStringLiteral("5099")},
                 QStringLiteral("<sip ip=\"127.0.0.1\" port=\"5099\" protocol=\"udp\" video=\"0\">1</sip>")}};
    for (const Row &row : rows) {
        // The peer from SetUp has to end first, as the same object is started again. The new start
        // gets the row's arguments alone, without --framing or --zip, and the path is built afresh
        // below for the new run's port.
        m_peer.Stop();
        ASSERT_TRUE(m_peer.Start(row.arguments));
        const auto result = Get(ServerXmlPath());
        ASSERT_TRUE(result);
        EXPECT_TRUE(QString::fromStdString(result->body).contains(row.sip)) << result->body;
    }
}

// A web port another peer listens on is never shared: shared, the kernel
// would hand a client's connections now to one peer, now to the other, each
// with its own certificate and sessions.
TEST_F(PeerWeb, AStartOnAWebPortAnotherPeerHoldsFails)
{
    for (const char *taken : {"http", "https"}) {
        // Ports for the two listeners that are not under test. With these free, the one taken port
        // is the only clash left to make the start fail.
        const quint16 messenger = FreeSteadyPort();
        const quint16 other = FreeSteadyPort();
        ASSERT_NE(messenger, 0);
        ASSERT_NE(other, 0);
        const bool http = QLatin1String(taken) == QLatin1String("http");
        CPeerProcess second;
        // In the "http" round the second peer gets the first one's http port and a free https
        // port; in the "https" round it is the other way round.
        EXPECT_FALSE(second.Start({QStringLiteral("--port"), QString::number(messenger), QStringLiteral("--http-port"),
                                   QString::number(http ? m_peer.Port("http") : other), QStringLiteral("--https-port"),
                                   QString::number(http ? other : m_peer.Port("https"))}))
            << taken;
    }
    // The first peer must still answer after both attempts on its ports.
    const auto result = Get(ServerXmlPath());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
}

TEST_F(PeerWeb, ServerDescriptionModesForTheClientsFailureCases)
{
    // The flags tell what the page must look like in each mode: marker present, marker at offset
    // 0, body over 20,480 bytes. "normal" comes last and shows that the earlier modes leave
    // nothing behind.
    const struct
    {
        const char *mode;
        int status;
        bool marker;
        bool atStart;
        bool big;
    } cases[] = {
        {"nomarker", 200, false, false, false}, {"marker0", 200, true, true, false}, {"big", 200, true, false, true},
        {"html404", 404, false, false, false},  {"normal", 200, true, false, false},
    };
    for (const auto &c : cases) {
        // The last line of a control answer carries its status. Checking it keeps a mistyped mode
        // from passing as a test of the previous one.
        ASSERT_EQ(m_peer.Control(QStringLiteral("serverxml ") + QLatin1String(c.mode)).last(), "OK");
        const auto result = Get(ServerXmlPath());
        ASSERT_TRUE(result) << c.mode;
        EXPECT_EQ(result->status, c.status) << c.mode;
        const std::string::size_type at = result->body.find("<pagekey>");
        EXPECT_EQ(at != std::string::npos, c.marker) << c.mode;
        // A missing marker gives npos, which is not 0, so the rows without a marker expect false
        // here too.
        EXPECT_EQ(at == 0, c.atStart) << c.mode;
        EXPECT_EQ(result->body.size() > 20480, c.big) << c.mode;
    }
    m_peer.Control(QStringLiteral("serverxml redirect"));
    const auto moved = Get(ServerXmlPath());
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 302);
    EXPECT_EQ(moved->get_header_value("Location"),
              QStringLiteral("https://127.0.0.1:%1%2").arg(m_peer.Port("https")).arg(ServerXmlPath()).toStdString());
}

TEST_F(PeerWeb, ServerDescriptionOverVerifiedHttps)
{
    httplib::SSLClient client("127.0.0.1", m_peer.Port("https"));
    // The peer's own certificate from its data folder serves as the trust root, so with
    // verification on the request succeeds only if the server presents a certificate that verifies
    // against it.
    client.set_ca_cert_path((m_peer.DataDir() + QStringLiteral("/peer-cert.pem")).toStdString().c_str());
    client.enable_server_certificate_verification(true);
    client.set_read_timeout(kHttpLimitSeconds, 0);
    const auto result = client.Get(ServerXmlPath().toStdString());
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    EXPECT_NE(result->body.find("<pagekey>"), std::string::npos);
}

TEST_F(PeerWeb, UnknownServerNamesAndLaterPagesAnswer404)
{
    // The first two paths name a foreign server. The second has the right address but port 1, so
    // the port counts as part of the name.
    const QString paths[] = {
        QStringLiteral("/winapp/example.com/messenger/server.xml"),
        QStringLiteral("/winapp/127.0.0.1:1/messenger/server.xml"),
        QStringLiteral("/ngw/whisper/api/files"),
        QStringLiteral("/cgi-bin/cloudXml.cgi"),
        QStringLiteral("/ngw/messenger/messenger/search?from=0&user_no=u101"),
        QStringLiteral("/ngw/messenger/messenger/detail?uuid=1"),
        QStringLiteral("/winapp/dumpupload.php?filename=a.dmp"),
    };
    for (const QString &path : paths) {
        const auto result = Get(path);
        ASSERT_TRUE(result) << qPrintable(path);
        EXPECT_EQ(result->status, 404) << qPrintable(path);
    }
    // All seven paths answer 404, yet only two count as rejects: asking for an absent page is not
    // recorded as one.
    EXPECT_EQ(m_peer.Rejects().size(), 2) << "the two foreign server names";
    // Groupware pages and the time card want a key the messenger handed out, or its sign-in.
    for (const char *path : {"/cgi-bin/NEW/summary_arg.do?foo=login&key=k", "/groupware/login.php?gw=2&move=stime",
                             "/groupware/?category=time&section=getTimeOK&check_type=2&t=1&mode=startTime"}) {
        const auto result = Get(QLatin1String(path));
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 403) << path;
    }
    EXPECT_EQ(Get(QStringLiteral("/groupware/msgtime.php?cn=u10&id=nobody"))->status, 404);
}

TEST_F(PeerWeb, PhotoPageServesTheDemoPhotosFromTheDataFolder)
{
    const auto photo = Get(QStringLiteral("/eapproval/photo_mobiletalk.php?userkey=u101&width=100&height=100"));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->status, 200);
    EXPECT_EQ(photo->get_header_value("Content-Type"), "image/jpeg");
    // Decoding the body checks more than the header does: data that is no image gives a null
    // QImage of size 0 by 0.
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(photo->body)).size(), QSize(100, 100));

    // A user without a photo, and keys that would name other files.
    for (const QString &key :
         {QStringLiteral("u102"), QStringLiteral("..%2Forg"), QStringLiteral("%2E%2E"), QString()}) {
        // The keys are already percent-encoded: "..%2Forg" stands for "../org" and "%2E%2E" for
        // "..". The empty QString sends userkey with no value.
        const auto result = Get(QStringLiteral("/eapproval/photo_mobiletalk.php?userkey=") + key);
        ASSERT_TRUE(result) << qPrintable(key);
        EXPECT_EQ(result->status, 404) << qPrintable(key);
    }
    // Four 404s make three rejects: u102 is a well-formed key that merely has no photo.
    EXPECT_EQ(m_peer.Rejects().size(), 3);
    const QStringList answer = m_peer.Control(QStringLiteral("photos"));
    ASSERT_FALSE(answer.isEmpty());
    EXPECT_EQ(answer.last(), QStringLiteral("OK 2"));
}

TEST_F(PeerWeb, SettingsRoundTripAndRefusedUploads)
{
    // 16 digits times 80 is 1,280 hex digits, so a block is 32 digits. The 48 digits used further
    // down are one and a half blocks.
    const QByteArray body = QByteArray("0123456789ABCDEF").repeated(80); // 40 blocks of hex, as the client enciphers
    EXPECT_EQ(Upload(body, QStringLiteral("alice.xml")), "HTTP/1.1 200 OK");
    const auto stored = Get(QStringLiteral("/winapp/%1/messenger/settingfiles/alice.xml").arg(Host()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 200);
    // The upload comes back byte for byte, still as the hex text that was sent.
    EXPECT_EQ(QByteArray::fromStdString(stored->body), body);

    // Each row departs from the accepted upload in the one point its name tells, so a 400 can be
    // put down to that point.
    const struct
    {
        const char *name;
        QByteArray body;
        QString file;
        QByteArray type;
    } refused[] = {
        {"path out of the folder", body, QStringLiteral("../alice.xml"), "Content-Type: application/octet-stream"},
        {"hidden name", body, QStringLiteral(".alice.xml"), "Content-Type: application/octet-stream"},
        {"not .xml", body, QStringLiteral("alice.txt"), "Content-Type: application/octet-stream"},
        {"lower-case hex", body.toLower(), QStringLiteral("bob.xml"), "Content-Type: application/octet-stream"},
        {"not whole blocks", body.left(48), QStringLiteral("bob.xml"), "Content-Type: application/octet-stream"},
        {"content type written once", body, QStringLiteral("bob.xml"), "application/octet-stream"},
    };
    for (const auto &r : refused)
        EXPECT_EQ(Upload(r.body, r.file, r.type), "HTTP/1.1 400 Bad Request") << r.name;
    // Several refused rows share the name bob.xml; a 404 shows that none of them left a file.
    EXPECT_EQ(Get(QStringLiteral("/winapp/%1/messenger/settingfiles/bob.xml").arg(Host()))->status, 404);
    // This is where "../alice.xml" would land, one level above a settings folder lying directly in
    // the data folder.
    EXPECT_FALSE(QFile::exists(QDir(m_peer.DataDir()).filePath(QStringLiteral("alice.xml"))));

    // The mode overrides a file that exists: alice.xml was served above and now gives a 500 with a
    // body of at least 1,000 bytes.
    m_peer.Control(QStringLiteral("settingsmode longerror"));
    const auto error = Get(QStringLiteral("/winapp/%1/messenger/settingfiles/alice.xml").arg(Host()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status, 500);
    EXPECT_GE(error->body.size(), 1000u);
}

TEST_F(PeerWeb, UpdateModeOffersANewerVersion)
{
    const auto normal = Get(ServerXmlPath());
    ASSERT_TRUE(normal);
    EXPECT_NE(normal->body.find("<update version=\"0,0,0,0\""), std::string::npos);
    // The number becomes the first of the four version parts: 7 gives "7,0,0,0", where the normal
    // page says "0,0,0,0".
    ASSERT_EQ(m_peer.Control(QStringLiteral("serverxml update 7")).last(), "OK");
    const auto offered = Get(ServerXmlPath());
    ASSERT_TRUE(offered);
    EXPECT_NE(offered->body.find("<update version=\"7,0,0,0\""), std::string::npos);
    EXPECT_NE(offered->body.find("<pagekey>"), std::string::npos);
}

TEST_F(PeerWeb, DumpUploadKeepsExactBytesAndRefusesOtherForms)
{
    // As 7 and 256 share no factor, i * 7 cut to one byte runs through all 256 values before
    // repeating. The dump therefore holds zeros, CR and LF, which text handling on the way would
    // cut or change.
    QByteArray dump(70000, '\0');
    for (int i = 0; i < dump.size(); ++i)
        dump[i] = char(i * 7);
    // The block ends without a line end because RawPost adds it. The length is passed apart from
    // the body, so the caller must keep the two equal.
    const auto headers = [](const QByteArray &type, const QByteArray &mark, qsizetype length) {
        return "Content-Type: " + type + "\r\nContent-Length: " + QByteArray::number(length) + "\r\nQEV_EXE: " + mark;
    };
    const QByteArray doubled = "Content-Type: application/octet-stream";
    const QByteArray target = "/winapp/dumpupload.php?filename=alice_0.1_20261214203000.dmp";
    EXPECT_EQ(RawPost(target, headers(doubled, "uhy01", dump.size()), dump), "HTTP/1.1 200 OK");
    QFile stored(m_peer.DataDir() + QStringLiteral("/dumps/alice_0.1_20261214203000.dmp"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), dump);
    // No rejects so far, so the count after the loop below comes from the refused rows alone.
    EXPECT_TRUE(m_peer.Rejects().isEmpty());

    // In order: the content type written once, a settings file name as the mark, a file name
    // leading out of the dumps folder, and no file name. The rest of each request is as accepted
    // above.
    const struct
    {
        QByteArray target, type, mark;
    } refused[] = {
        {target, "application/octet-stream", "uhy01"},
        {target, doubled, "alice.xml"},
        {"/winapp/dumpupload.php?filename=..%2Fsettingfiles%2Falice.xml", doubled, "uhy01"},
        {"/winapp/dumpupload.php", doubled, "uhy01"},
    };
    for (const auto &r : refused)
        EXPECT_EQ(RawPost(r.target, headers(r.type, r.mark, 4), "abcd"), "HTTP/1.1 400 Bad Request")
            << r.target.constData();
    // One reject per row; taking the count from the table keeps it right when a row is added.
    EXPECT_EQ(m_peer.Rejects().size(), int(std::size(refused)));

    // "fail 1" takes one more dump, then answers as a broken server does.
    ASSERT_EQ(m_peer.Control(QStringLiteral("dumpmode fail 1")).last(), "OK");
    // The target is the file stored above, so this also shows that a second dump of the same name
    // is accepted.
    EXPECT_EQ(RawPost(target, headers(doubled, "uhy01", 4), "abcd"), "HTTP/1.1 200 OK");
    EXPECT_EQ(RawPost(target, headers(doubled, "uhy01", 4), "abcd"), "HTTP/1.1 500 Internal Server Error");
}

TEST_F(PeerWeb, BlackHoleHoldsRequestsUntilItClosesOrDropsThem)
{
    // An unknown endpoint name is refused; only the first three letters are compared, as an
    // explanation may follow.
    EXPECT_EQ(m_peer.Control(QStringLiteral("blackhole nowhere on")).last().left(3), "ERR");
    // The number after OK is how many requests the hole held before the switch, here none.
    ASSERT_EQ(m_peer.Control(QStringLiteral("blackhole serverxml on")).last(), "OK 0");
    httplib::Client client("127.0.0.1", m_peer.Port("http"));
    // The arguments are seconds and microseconds: 300 * 1000 µs is 300 ms. The failed result below
    // is thus the client giving up.
    client.set_read_timeout(0, 300 * 1000); // far shorter than the hole holds
    EXPECT_FALSE(client.Get(ServerXmlPath().toStdString()));
    // Other endpoints keep answering while one is held.
    const auto photo = Get(QStringLiteral("/eapproval/photo_mobiletalk.php?userkey=nobody"));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->status, 404);

    // The requests the hole holds, as it stood before it is switched to state.
    const auto heldBefore = [&](const char *state) {
        // Asking is also switching: each call puts the hole into the given state. From "OK 1" the
        // part after the first space is "1"; an answer without a number reads as 0.
        return m_peer.Control(QStringLiteral("blackhole serverxml %1").arg(QLatin1String(state)))
            .last()
            .section(u' ', 1)
            .toInt();
    };
    // Closing the hole answers what it held, late; dropping breaks it off.
    for (const char *state : {"off", "drop"}) {
        // Whatever an earlier round left held (the request given up above) is
        // let go first: only the asker's request is counted below.
        ASSERT_TRUE(kctest::WaitFor([&] { return heldBefore("off") == 0; }, kControlLimitMs));
        // Switches the hole on for this round and confirms that it starts empty.
        ASSERT_EQ(heldBefore("on"), 0);
        int held = -1; // the status of the held request's answer; 0 when none came
        // Get blocks until the hole lets go, so it needs a thread of its own while the test works
        // the controls.
        std::thread asker([&] {
            const auto answer = Get(ServerXmlPath());
            held = answer ? answer->status : 0;
        });
        // Repeating "on" leaves the hole on and reads its count. Waiting for 1 makes sure the
        // request is inside before the state changes; otherwise it could arrive after "off" and
        // get an ordinary 200, proving nothing.
        ASSERT_TRUE(kctest::WaitFor([&] { return heldBefore("on") >= 1; }, kControlLimitMs));
        ASSERT_TRUE(m_peer.Control(QStringLiteral("blackhole serverxml %1").arg(QLatin1String(state)))
                        .last()
                        .startsWith(QStringLiteral("OK")));
        // The thread writes held without a lock, so it may be read only after the join.
        asker.join();
        EXPECT_EQ(held, QByteArray(state) == "off" ? 200 : 0) << state;
    }
    // The last round ended with "drop", so this shows that dropping also ends the hole for later
    // requests.
    const auto normal = Get(ServerXmlPath());
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->status, 200);
}
