// The HTTP client against a real server on 127.0.0.1.
#include "TestHttpServer.h"

#include "platform/HttpClient.h"
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

#include <QFile>

#include <future>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace platform;

namespace {

// Bytes of the large test body.
constexpr int kBigBody = 64 * 1024;
// Idle time-out used where a test wants the client to give up quickly.
constexpr int kShortIdleMs = 1000;
// Longest time a test waits for a request running on another thread (a hang bound).
constexpr auto kRequestLimit = std::chrono::milliseconds(kctest::kHangMs);

// The letters repeat every 26 bytes, so lost or shifted data shows up as a mismatch. 65536 is not
// a multiple of 26: the last byte is 'p' (65535 % 26 = 15), and two bodies joined together show a
// break in the pattern at the seam.
std::string BigBody()
{
    std::string body(kBigBody, '\0');
    for (int i = 0; i < kBigBody; ++i)
        body[i] = static_cast<char>('a' + i % 26);
    return body;
}

// What the server saw of the last request.
struct CSeenRequest
{
    // Guards body and headers, which the /echo handler writes on a server thread while the test
    // reads them on its own.
    std::mutex mutex;
    std::string body;
    httplib::Headers headers;

    // Takes the lock itself, and std::mutex is not recursive, so a caller must not hold the mutex
    // already. The name is matched without regard to case, and "<missing>" keeps an absent header
    // apart from an empty one.
    std::string Header(const char *name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = headers.find(name);
        return it == headers.end() ? std::string("<missing>") : it->second;
    }
};

// GoogleTest builds a new fixture object for each test, so the server, its count of held requests
// and the recorded request carry nothing over from one test to the next.
class HttpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto &svr = m_server.Server();
        svr.Get("/ok",
                [](const httplib::Request &, httplib::Response &res) { res.set_content("hello", "text/plain"); });
        svr.Get("/missing", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
            res.set_content("no such page", "text/plain");
        });
        svr.Get("/fault", [](const httplib::Request &, httplib::Response &res) {
            res.status = 500;
            res.set_content("broken", "text/plain");
        });
        // The redirect target is a bare path, which a client has to resolve against the address it
        // asked.
        svr.Get("/moved", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/ok"); });
        svr.Get("/big", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(BigBody(), "application/octet-stream");
        });
        // A chunked answer announces no length, so a client can notice that it is too large only
        // by counting the bytes as they arrive. /big sends the same bytes with a Content-Length.
        svr.Get("/bigchunked", [](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink &sink) {
                const std::string body = BigBody();
                sink.write(body.data(), body.size());
                // Ends the chunked stream. Without it the provider, which returns true, would be
                // called again and send the body once more.
                sink.done();
                return true;
            });
        });
        // The content is set only after Hold() returns, so the client has no answer while the
        // request is held.
        svr.Get("/hold", [this](const httplib::Request &, httplib::Response &res) {
            m_server.Hold();
            res.set_content("late", "text/plain");
        });
        svr.Post("/echo",
                 [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
                     std::string body;
                     // With a content reader the body arrives in pieces, so they are gathered in a
                     // local string first and the lock is held only for the final copy.
                     reader([&](const char *data, size_t length) {
                         body.append(data, length);
                         return true;
                     });
                     {
                         // The record is stored before the response is filled in, so a test that
                         // has its answer finds the body and headers complete.
                         std::lock_guard<std::mutex> lock(m_seen.mutex);
                         m_seen.body = body;
                         m_seen.headers = req.headers;
                     }
                     res.set_content("stored", "text/plain");
                 });
        // The routes are in place before the server starts. A fatal failure in SetUp() makes
        // GoogleTest skip the test body, so no test runs against a server that is not up.
        ASSERT_TRUE(m_server.Start());
    }

    // Sets the address alone. The method stays at its default, GET, so tests for /echo or HEAD
    // must set m_method themselves.
    CHttpRequest Request(const char *path) const
    {
        CHttpRequest request;
        request.m_strUrl = m_server.Url(path);
        return request;
    }

    kctest::CTestHttpServer m_server;
    CSeenRequest m_seen;
};

TEST_F(HttpClientTest, StatusAndBodyAreKeptAndOnlyTwoHundredsSucceed)
{
    struct Case
    {
        const char *path;
        int status;
        QByteArray body;
        HttpError error;
    };
    // An error status still delivers the server's page in m_body next to HttpError::Status. For
    // /moved the final answer counts: 200 and "hello" from /ok, not the 302 in between.
    const Case cases[] = {
        {"/ok", 200, "hello", HttpError::None},
        {"/missing", 404, "no such page", HttpError::Status},
        {"/fault", 500, "broken", HttpError::Status},
        {"/moved", 200, "hello", HttpError::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const CHttpResponse response = CHttpClient::Get(m_server.Url(c.path));
        EXPECT_EQ(response.m_nStatus, c.status);
        EXPECT_EQ(response.m_body, c.body);
        EXPECT_EQ(response.m_error, c.error);
        EXPECT_EQ(response.IsSuccess(), c.error == HttpError::None ? TRUE : FALSE);
        // The lower-case name checks that header lookup ignores case.
        EXPECT_EQ(response.Header("content-type"), QByteArray("text/plain"));
        // The error text is present exactly when there is an error.
        EXPECT_EQ(response.m_strError.isEmpty(), c.error == HttpError::None);
    }
}

TEST_F(HttpClientTest, RedirectNotFollowedWhenSwitchedOff)
{
    CHttpRequest request = Request("/moved");
    request.m_bFollowRedirects = false;
    const CHttpResponse response = CHttpClient::Perform(request);
    // With following switched off the 302 is itself the final answer, and as it is outside the two
    // hundreds it is reported as a Status error, with its Location left for the caller to read.
    EXPECT_EQ(response.m_nStatus, 302);
    EXPECT_EQ(response.m_error, HttpError::Status);
    EXPECT_EQ(response.Header("Location"), QByteArray("/ok"));
}

TEST(HttpClientAddresses, LocalAddressesAreRefusedWhereTheRequestAsks)
{
    struct Case
    {
        const char *address;
        bool refused;
        bool refusedBesideLoopback; // with loopback allowed
    };
    const Case cases[] = {
        {"127.0.0.1", true, false},
        {"127.255.0.9", true, false},
        {"::1", true, false},
        {"::ffff:127.0.0.1", true, false},
        {"0.0.0.0", true, true},
        {"0.1.2.3", true, true},
        {"::", true, true},
        {"169.254.10.1", true, true},
        {"fe80::1", true, true},
        {"::ffff:169.254.0.1", true, true},
        {"224.0.0.1", true, true},
        {"239.255.255.250", true, true},
        {"ff02::1", true, true},
        {"not an address", true, true},
        {"10.1.2.3", true, true},
        {"10.255.255.255", true, true},
        {"172.16.0.1", true, true},
        {"172.31.255.254", true, true},
        {"192.168.1.1", true, true},
        {"100.64.0.1", true, true},
        {"100.127.255.254", true, true},
        {"fc00::1", true, true},
        {"fd12:3456::1", true, true},
        {"::ffff:10.0.0.1", true, true},
        {"::ffff:192.168.0.10", true, true},
        {"::ffff:172.20.1.1", true, true},
        {"::ffff:100.64.1.1", true, true},
        {"::10.0.0.1", true, true},
        {"::127.0.0.1", true, false},
        // Special-purpose blocks, also inside IPv6 spellings that carry an IPv4 address.
        {"192.0.0.8", true, true},
        {"192.0.2.10", true, true},
        {"198.18.0.1", true, true},
        {"198.19.255.255", true, true},
        {"198.51.100.7", true, true},
        {"203.0.113.200", true, true},
        {"240.0.0.1", true, true},
        {"255.255.255.255", true, true},
        {"::ffff:198.51.100.7", true, true},
        {"fec0::1", true, true},
        {"feff::1", true, true},
        {"64:ff9b::10.0.0.1", true, true},
        {"64:ff9b::203.0.113.5", true, true},
        {"64:ff9b::127.0.0.1", true, false},
        {"2002:c0a8:0101::1", true, true},  // 192.168.1.1
        {"2002:cb00:7105::", true, true},   // 203.0.113.5
        {"2002:7f00:0001::1", true, false}, // 127.0.0.1
        {"198.20.0.1", false, false},
        {"203.0.114.1", false, false},
        {"192.0.1.255", false, false},
        {"239.255.255.255", true, true},
        {"64:ff9b::5db8:d822", false, false}, // 93.184.216.34
        {"2002:5db8:d822::1", false, false},
        {"9.255.255.255", false, false},
        {"11.0.0.1", false, false},
        {"172.15.255.255", false, false},
        {"172.32.0.1", false, false},
        {"192.169.0.1", false, false},
        {"100.63.255.255", false, false},
        {"100.128.0.1", false, false},
        {"fbff::1", false, false},
        {"fe00::1", false, false},
        {"2001:db8::5", false, false},
        {"::ffff:93.184.216.34", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        // Each address is asked twice, without and with loopback allowed. Only the loopback
        // addresses, in their various spellings, change from refused to accepted.
        EXPECT_EQ(IsRefusedRemoteAddress(QString::fromLatin1(c.address), false), c.refused ? TRUE : FALSE);
        EXPECT_EQ(IsRefusedRemoteAddress(QString::fromLatin1(c.address), true), c.refusedBesideLoopback ? TRUE : FALSE);
    }
}

TEST_F(HttpClientTest, HeadGivesHeadersWithoutBody)
{
    CHttpRequest request = Request("/big");
    request.m_method = HttpMethod::Head;
    request.m_nMaxResponseBytes = 10; // the size limit is for bodies, and HEAD has none
    const CHttpResponse response = CHttpClient::Perform(request);
    EXPECT_EQ(response.m_error, HttpError::None) << response.m_strError.toStdString();
    // The header tells the size of the body a GET would bring, 65536, although no body follows.
    // That figure alone must not trip the limit of 10.
    EXPECT_EQ(response.Header("Content-Length").toLongLong(), kBigBody);
    EXPECT_TRUE(response.m_body.isEmpty());
}

TEST(HttpClientWire, MultipartPostReachesTheServerByteForByte)
{
    const QString filePath = GetDocumentsFolder() + QStringLiteral("/part.bin");
    QFile file(filePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end. The line break followed by "--x" resembles the start of a boundary line and must pass
    // through as data.
    file.write(QByteArray("\x00\x01\r\n--x\xff", 8));
    // Closing flushes the data to disk before the form opens the file by its path.
    file.close();

    // This server hands back the request's head and body as raw text, so the exact bytes sent can
    // be compared and not just their parsed meaning.
    kctest::CRawHttpServer server;
    ASSERT_TRUE(server.Start());
    CHttpMultipart form("--------------------123456789");
    form.AddField(QStringLiteral("user"), QStringLiteral("kim \u00e9"));
    form.AddData(QStringLiteral("note"), QStringLiteral("a.txt"), "line1\r\nline2", "text/plain");
    // No content type is passed for the file, so the part is expected to carry
    // application/octet-stream.
    ASSERT_TRUE(form.AddFile(QStringLiteral("userfile"), QStringLiteral("report \"q\".bin"), filePath));
    const CHttpResponse response = CHttpClient::PostMultipart(server.Url("/upload"), form);
    ASSERT_EQ(response.m_error, HttpError::None) << response.m_strError.toStdString();
    EXPECT_EQ(response.m_body, QByteArray("stored"));

    // Each delimiter is "--" plus the boundary, so the body lines have two more dashes than the
    // boundary in the header, and the last one ends in a further "--". The field value is sent as
    // UTF-8, U+00E9 giving C3 A9, and the quotes in the file name become %22.
    const std::string expected = std::string("----------------------123456789\r\n"
                                             "Content-Disposition: form-data; name=\"user\"\r\n\r\n"
                                             "kim \xc3\xa9\r\n"
                                             "----------------------123456789\r\n"
                                             "Content-Disposition: form-data; name=\"note\"; filename=\"a.txt\"\r\n"
                                             "Content-Type: text/plain\r\n\r\n"
                                             "line1\r\nline2\r\n"
                                             "----------------------123456789\r\n"
                                             "Content-Disposition: form-data; name=\"userfile\"; "
                                             "filename=\"report %22q%22.bin\"\r\n"
                                             "Content-Type: application/octet-stream\r\n\r\n")
                                 + std::string("\x00\x01\r\n--x\xff", 8) + "\r\n----------------------123456789--\r\n";
    std::string head;
    std::string body;
    ASSERT_TRUE(server.Received(head, body));
    EXPECT_EQ(body, expected);
    // rfind() with position 0 can match only at the very start, so this checks that the head
    // begins with the request line.
    EXPECT_EQ(head.rfind("POST /upload HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("\r\nContent-Type: multipart/form-data; boundary=--------------------123456789\r\n"),
              std::string::npos)
        << head;
    // The length must cover the delimiters, the part headers and the streamed file together, not
    // just the data.
    EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(expected.size()) + "\r\n"), std::string::npos) << head;
}

TEST_F(HttpClientTest, FormPostIsUrlEncoded)
{
    const CHttpResponse response =
        CHttpClient::PostForm(m_server.Url("/echo"), {{QStringLiteral("id"), QStringLiteral("kim")},
                                                      {QStringLiteral("q"), QStringLiteral("a b&c=d/\u00e9")}});
    ASSERT_EQ(response.m_error, HttpError::None) << response.m_strError.toStdString();
    // Header() locks the mutex itself, so it has to be called before the lock_guard below takes
    // it.
    EXPECT_EQ(m_seen.Header("Content-Type"), "application/x-www-form-urlencoded");
    std::lock_guard<std::mutex> lock(m_seen.mutex);
    // The separators inside a value are escaped so the server cannot take them for its own: "&"
    // gives %26 and "=" gives %3D, while the blank becomes "+".
    EXPECT_EQ(m_seen.body, "id=kim&q=a+b%26c%3Dd%2F%C3%A9");
}

// The settings upload's request: HTTP/1.0, no caching, and header lines as the
// caller writes them, the first of a name winning.
TEST(HttpClientWire, RawPostCarriesTheCallersHeadersAndTheTrueLength)
{
    kctest::CRawHttpServer server;
    ASSERT_TRUE(server.Start());
    CHttpRequest request;
    request.m_strUrl = server.Url("/cgi-bin/messsetsave.php");
    request.m_method = HttpMethod::Post;
    request.m_bHttp10 = true;
    request.m_bNoCache = true;
    // Only the first colon ends the name, so the doubled "Content-Type:" stays part of the value.
    // Entries are accepted with or without a line end. "qev_exe" counts as a repeat of "QEV_EXE"
    // because names are compared without regard to case. "X-Empty:" must go out as well, although
    // libcurl by itself takes a name with nothing after the colon as an order to leave that header
    // out.
    request.m_arrHeaders = {"Content-Type: Content-Type: application/octet-stream\r\n",
                            "Content-Length: 999\r\n",
                            "QEV_EXE: kim.xml\r\n",
                            "qev_exe: other.xml",
                            "KESTRUN_USERKEY:u1,u2",
                            "X-Empty:"};
    request.m_body.AddBytes("0A1B2C");
    const CHttpResponse response = CHttpClient::Perform(request);
    ASSERT_EQ(response.m_error, HttpError::None) << response.m_strError.toStdString();

    std::string head;
    std::string body;
    ASSERT_TRUE(server.Received(head, body));
    EXPECT_EQ(body, "0A1B2C");
    EXPECT_EQ(head.rfind("POST /cgi-bin/messsetsave.php HTTP/1.0\r\n", 0), 0u) << head;
    // The caller's lines in the caller's order, the true length in the place of the stated one.
    size_t previous = 0;
    // Each line is searched with its line breaks on both sides, so only a whole header line
    // matches, and each position must lie beyond the one before, which proves the order.
    // "Content-Length: 6" is the size of "0A1B2C".
    for (const char *line :
         {"Content-Type: Content-Type: application/octet-stream", "Content-Length: 6", "QEV_EXE: kim.xml",
          "KESTRUN_USERKEY:u1,u2", "X-Empty:", "Pragma: no-cache", "Cache-Control: no-cache"}) {
        const size_t at = head.find("\r\n" + std::string(line) + "\r\n");
        EXPECT_NE(at, std::string::npos) << line << "\n" << head;
        EXPECT_GT(at, previous) << line << "\n" << head;
        // A missing line leaves the position where it was. Taking over npos, the largest value,
        // would make every later line fail the order check too.
        previous = at == std::string::npos ? previous : at;
    }
    // Searches again from just past the first hit, so a second Content-Length line would be found.
    EXPECT_EQ(head.find("Content-Length", head.find("Content-Length") + 1), std::string::npos) << head;
    // The value of the repeated header, the stated length and an Expect header must not appear
    // anywhere in the head.
    for (const char *absent : {"other.xml", "999", "Expect"})
        EXPECT_EQ(head.find(absent), std::string::npos) << absent << "\n" << head;
}

TEST(HttpClientWire, RawPostWithoutContentTypeSendsNone)
{
    kctest::CRawHttpServer server;
    ASSERT_TRUE(server.Start());
    const CHttpResponse response = CHttpClient::PostRaw(server.Url("/x"), "body", {});
    ASSERT_EQ(response.m_error, HttpError::None) << response.m_strError.toStdString();
    std::string head;
    std::string body;
    ASSERT_TRUE(server.Received(head, body));
    EXPECT_EQ(body, "body");
    // libcurl adds a form content type to a POST that names none, so the client has to suppress it
    // for a raw body.
    EXPECT_EQ(head.find("Content-Type"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nContent-Length: 4\r\n"), std::string::npos) << head;
}

TEST_F(HttpClientTest, FileBodyIsStreamedWithProgress)
{
    const QString filePath = GetDocumentsFolder() + QStringLiteral("/upload.bin");
    QFile file(filePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 2 * 65536 + 4 = 131076 bytes, which makes the upload 131081 bytes with the five of "head:"
    // in front.
    const std::string content = BigBody() + BigBody() + "tail";
    file.write(content.data(), static_cast<qint64>(content.size()));
    file.close();

    CHttpRequest request = Request("/echo");
    request.m_method = HttpMethod::Post;
    request.m_arrHeaders = {"Content-Type: application/octet-stream"};
    request.m_body.AddBytes("head:");
    ASSERT_TRUE(request.m_body.AddFile(filePath));
    qint64 lastSent = 0;
    qint64 sendTotal = 0;
    // Each report overwrites the one before, so after Perform() returns the two variables hold the
    // last report, which must show everything as sent. The callback refers to locals of this test,
    // which outlive the call.
    request.m_fnProgress = [&](const CHttpProgress &progress) {
        lastSent = progress.m_nSent;
        sendTotal = progress.m_nSendTotal;
    };
    const CHttpResponse response = CHttpClient::Perform(request);
    ASSERT_EQ(response.m_error, HttpError::None) << response.m_strError.toStdString();
    const qint64 size = static_cast<qint64>(content.size()) + 5;
    EXPECT_EQ(lastSent, size);
    EXPECT_EQ(sendTotal, size);
    std::lock_guard<std::mutex> lock(m_seen.mutex);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of 131081 bytes
    // each.
    EXPECT_TRUE(m_seen.body == "head:" + content);
}

TEST_F(HttpClientTest, ResponseSizeLimit)
{
    struct Case
    {
        const char *path;
        qint64 limit;
        bool toFile;
        HttpError error;
    };
    // The limit is inclusive: 65536 bytes pass with a limit of 65536 and fail with 65535. The
    // failing cases cover a length announced in advance, a chunked answer whose size shows only
    // while it arrives, and the same answer written to a file.
    const Case cases[] = {
        {"/big", kBigBody - 1, false, HttpError::TooLarge},
        {"/bigchunked", kBigBody - 1, false, HttpError::TooLarge},
        {"/bigchunked", kBigBody - 1, true, HttpError::TooLarge},
        {"/big", kBigBody, false, HttpError::None},
        {"/bigchunked", kBigBody, true, HttpError::None},
    };
    const QString outPath = GetDocumentsFolder() + QStringLiteral("/download.bin");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit) + (c.toFile ? " file" : " memory"));
        CHttpRequest request = Request(c.path);
        request.m_nMaxResponseBytes = c.limit;
        if (c.toFile)
            request.m_strOutputFile = outPath;
        const CHttpResponse response = CHttpClient::Perform(request);
        EXPECT_EQ(response.m_error, c.error);
        // After an expected error only the error code is checked; the size and content checks
        // below apply to complete downloads.
        if (c.error != HttpError::None)
            continue;
        EXPECT_EQ(response.m_nBodyBytes, kBigBody);
        // With an output file the data goes to disk and m_body stays empty, so the bytes to
        // compare are read back from the file. m_nBodyBytes gives the size in both modes.
        QByteArray body = response.m_body;
        if (c.toFile) {
            EXPECT_TRUE(body.isEmpty());
            QFile out(outPath);
            ASSERT_TRUE(out.open(QIODevice::ReadOnly));
            body = out.readAll();
        }
        EXPECT_TRUE(body.toStdString() == BigBody());
    }
}

TEST_F(HttpClientTest, SilentServerTimesOut)
{
    CHttpRequest request = Request("/hold");
    request.m_nIdleTimeoutMs = kShortIdleMs;
    const CHttpResponse response = CHttpClient::Perform(request);
    EXPECT_EQ(response.m_error, HttpError::Timeout);
    EXPECT_TRUE(response.m_body.isEmpty());
    // The request reached the handler once, so the time-out came from waiting for the answer and
    // not from connecting, and the client did not try again.
    EXPECT_EQ(m_server.HeldCount(), 1);
}

TEST_F(HttpClientTest, CancelFromAnotherThreadEndsTheRequest)
{
    // The other thread uses cancel and request by reference. They are declared before result, so
    // they are destroyed after it, and the destructor of a future from std::async waits for its
    // thread to finish.
    CHttpCancel cancel;
    CHttpRequest request = Request("/hold");
    request.m_pCancel = &cancel;
    auto result = std::async(std::launch::async, [&] { return CHttpClient::Perform(request); });
    // Cancelling only once the server holds the request makes sure that a running transfer is
    // interrupted. Without the wait, Cancel() could come before Perform() had begun, which is the
    // case of the next test.
    ASSERT_TRUE(m_server.WaitHeld());
    cancel.Cancel();
    ASSERT_EQ(result.wait_for(kRequestLimit), std::future_status::ready);
    const CHttpResponse response = result.get();
    EXPECT_EQ(response.m_error, HttpError::Cancelled);
    EXPECT_TRUE(response.m_body.isEmpty());
}

TEST_F(HttpClientTest, CancelledBeforeStartSendsNothing)
{
    CHttpCancel cancel;
    cancel.Cancel();
    CHttpRequest request = Request("/hold");
    request.m_pCancel = &cancel;
    EXPECT_EQ(CHttpClient::Perform(request).m_error, HttpError::Cancelled);
    // The address is /hold, so a request that had gone out would have been counted by the server.
    EXPECT_EQ(m_server.HeldCount(), 0);
}

// Answers cut short or not HTTP at all are errors, never successes with what came.
TEST(HttpClientErrors, BrokenAnswers)
{
    // In order: closed without a byte, 5 of 100 announced bytes, a chunked body without its
    // closing zero chunk, no status line, and a redirect that leaves HTTP for ftp. The second and
    // third start with a valid 200, so the status alone cannot decide success.
    const std::string answers[] = {
        "",
        "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
        "not http at all\r\n\r\n",
        "HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1/file\r\nContent-Length: 0\r\n\r\n",
    };
    for (const std::string &answer : answers) {
        SCOPED_TRACE(answer);
        kctest::CRawHttpServer server(answer);
        ASSERT_TRUE(server.Start());
        const CHttpResponse response = CHttpClient::Get(server.Url("/"));
        EXPECT_EQ(response.m_error, HttpError::Transfer) << response.m_strError.toStdString();
        EXPECT_FALSE(response.IsSuccess());
    }
}

TEST(HttpClientErrors, RefusedConnection)
{
    // A port that was free a moment ago and has nobody listening now.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    // Zeroed, so the port is 0 and bind() lets the system choose a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    // Asks which port was chosen. The socket is bound but never listens, and it is closed before
    // the request is made.
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length), 0);
    ::close(probe);
    // The port is stored in network byte order and must be turned round for use in the address.
    const int port = ntohs(address.sin_port);
    const CHttpResponse response = CHttpClient::Get(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    EXPECT_EQ(response.m_error, HttpError::Connect);
    // No answer came, so there is no status to report.
    EXPECT_EQ(response.m_nStatus, 0);
}

TEST(HttpClientErrors, RequestsThatAreRefusedBeforeSending)
{
    struct Case
    {
        const char *url;
        QByteArray header;
        const char *sha1;
    };
    // The first three rows have an address that is not HTTP or no URL at all. The next three have
    // a header entry that would become two lines, lacks a colon or lacks a name. The last two have
    // a fingerprint that is too short, two bytes where SHA-1 has twenty, or not hexadecimal.
    const Case cases[] = {
        {"ftp://127.0.0.1/file", {}, ""},
        {"file:///etc/passwd", {}, ""},
        {"no address", {}, ""},
        {"http://127.0.0.1:1/", "X-Split: a\r\nX-Injected: b", ""},
        {"http://127.0.0.1:1/", "no colon", ""},
        {"http://127.0.0.1:1/", ": no name", ""},
        {"https://127.0.0.1:1/", {}, "12:34"},
        {"https://127.0.0.1:1/", {}, "zz00000000000000000000000000000000000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + c.header.toStdString() + " " + c.sha1);
        CHttpRequest request;
        request.m_strUrl = QString::fromLatin1(c.url);
        // An empty header in a row means no header entry at all, so the row tests its address or
        // fingerprint alone.
        if (!c.header.isEmpty())
            request.m_arrHeaders = {c.header};
        request.m_strTrustedSha1 = QString::fromLatin1(c.sha1);
        const CHttpResponse response = CHttpClient::Perform(request);
        // InvalidRequest and not Connect: the request is turned down for its content before a
        // connection to port 1 is tried.
        EXPECT_EQ(response.m_error, HttpError::InvalidRequest);
        EXPECT_EQ(response.m_nStatus, 0);
    }
}

} // namespace
