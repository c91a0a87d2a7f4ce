// Link previews: the head parser as a table over head bytes, then real
// fetches from kestrun-peer over loopback: page and image, the caps, the
// time-outs, the switch and the addresses that are never fetched.
#include "chat/LinkPreview.h"
#include "chat/ChatViewModel.h"
#include "controls/OutsideHtml.h"
#include "core/OutsidePicture.h"

#include "peer/PeerProcess.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

#include <cstring>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using COM_CONTROL::CLinkPreviewFetcher;
using COM_CONTROL::LINKPREVIEW;

constexpr int kLinkPreviewWaitMs = kctest::kHangMs;

struct CHeadCase
{
    const char *name;
    QByteArray bytes;
    bool parsed;
    const char *title;
    const char *description;
    const char *image;
};

// A listening socket on one of this machine's own addresses besides loopback,
// which no test connects to: it tells whether anything did.
class COwnListener
{
public:
    struct CAddress
    {
        QString text;
        bool v4 = false;
        quint32 host = 0; // IPv4 in host order
        sockaddr_storage socket{};
    };

    // The machine's IPv4 and IPv6 addresses, loopback and link-local ones left out.
    static QList<CAddress> OwnAddresses()
    {
        QList<CAddress> out;
        ifaddrs *first = nullptr;
        if (::getifaddrs(&first) != 0)
            return out;
        for (const ifaddrs *entry = first; entry; entry = entry->ifa_next) {
            if (!entry->ifa_addr || (entry->ifa_flags & IFF_LOOPBACK) || !(entry->ifa_flags & IFF_UP))
                continue;
            CAddress address;
            char text[INET6_ADDRSTRLEN] = {};
            if (entry->ifa_addr->sa_family == AF_INET) {
                const auto *v4 = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
                address.v4 = true;
                address.host = ntohl(v4->sin_addr.s_addr);
                ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
                std::memcpy(&address.socket, v4, sizeof *v4);
            } else if (entry->ifa_addr->sa_family == AF_INET6) {
                const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(entry->ifa_addr);
                if (IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr))
                    continue; // needs its interface named in the address
                ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
                std::memcpy(&address.socket, v6, sizeof *v6);
            } else {
                continue;
            }
            address.text = QString::fromLatin1(text);
            out.append(address);
        }
        ::freeifaddrs(first);
        return out;
    }

    explicit COwnListener(const CAddress &address)
    {
        const int family = address.socket.ss_family;
        m_fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage bound = address.socket;
        const socklen_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        if (family == AF_INET)
            reinterpret_cast<sockaddr_in *>(&bound)->sin_port = 0;
        else
            reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port = 0;
        m_bListening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr *>(&bound), size) == 0
                       && ::listen(m_fd, kBacklog) == 0;
        socklen_t length = sizeof bound;
        if (m_bListening && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&bound), &length) == 0)
            m_nPort = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in *>(&bound)->sin_port
                                              : reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port);
    }
    ~COwnListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    COwnListener(const COwnListener &) = delete;
    COwnListener &operator=(const COwnListener &) = delete;

    bool IsListening() const { return m_bListening && m_nPort != 0; }
    int Port() const { return m_nPort; }
    // Whether a connection waits to be taken: the fetch has returned by then,
    // so one it made is there already.
    bool WasConnected() const
    {
        pollfd ready{m_fd, POLLIN, 0};
        return ::poll(&ready, 1, 0) > 0;
    }

private:
    static constexpr int kBacklog = 4;
    int m_fd = -1;
    int m_nPort = 0;
    bool m_bListening = false;
};

} // namespace

TEST(LinkPreviewParseTest, Heads)
{
    const QByteArray euc = QByteArray("<html><head><meta charset=\"euc-kr\"><title>News ")
                           + QByteArray("\xb1\xe2\xbb\xe7") + QByteArray(" TITLE</title></head>");
    const QByteArray longFirstBlock = QByteArray("<!doctype x>") + QByteArray(8000, ' ') + "<html><head>";
    const CHeadCase cases[] = {
        {"title beats og:title", "<html><head><meta property=\"og:title\" content=\"OG\"><title>Page</title></head>",
         true, "Page", "", ""},
        {"og:title without title", "<html><head><meta property=\"og:title\" content=\"OG &#44592;\"></head>", true,
         "OG \xea\xb8\xb0", "", ""},
        {"first description wins",
         "<html><head><meta name=\"Description\" content=\"plain\"><meta property=\"og:description\" "
         "content=\"og\"></head>",
         true, "", "plain", ""},
        {"og description first",
         "<html><head><meta property=\"og:description\" content=\"og\"><meta name=\"Description\" "
         "content=\"plain\"></head>",
         true, "", "og", ""},
        {"meta tags are case-sensitive",
         "<html><head><meta name=\"description\" content=\"lower\"><meta property=\"OG:IMAGE\" content=\"x\"></head>",
         true, "", "", ""},
        {"scripts hide metas, not titles",
         "<html><head><script>'<title>In script</title><meta property=\"og:image\" content=\"http://a/x.png\">'"
         "</script><meta property=\"og:image\" content=\"  http://b/y.png \"></head>",
         true, "In script", "", "http://b/y.png"},
        {"content without quotes stays empty and a later tag fills it",
         "<html><head><meta property=\"og:image\" content=x><meta property=\"og:image\" content=\"late\"></head>", true,
         "", "", "late"},
        {"euc-kr is decoded and lower-cased", euc, true, "news \xea\xb8\xb0\xec\x82\xac title", "", ""},
        {"no end of head", "<html><head><title>Open</title>", false, "", "", ""},
        {"first block without <html still gives its fields", "<head><title>Bare</title></head>", true, "Bare", "", ""},
        {"first block without <html is read no further", longFirstBlock + "<title>T</title></head>", false, "", "", ""},
        {"a script without end runs to the end",
         "<html><head><script>x<meta property=\"og:image\" content=\"a\"></head>", true, "", "", ""},
        {"a title without end and a meta without >",
         "<html><head><title>never closed<meta property=\"og:image\" content=\"a\"</head>", true, "", "", ""},
    };
    for (const CHeadCase &c : cases) {
        LINKPREVIEW preview;
        EXPECT_EQ(COM_CONTROL::ParseLinkPreviewHead(c.bytes, preview) == TRUE, c.parsed) << c.name;
        EXPECT_EQ(preview.strTitle, QString::fromUtf8(c.title)) << c.name;
        EXPECT_EQ(preview.strDescription, QString::fromUtf8(c.description)) << c.name;
        EXPECT_EQ(preview.strImageUrl, QString::fromUtf8(c.image)) << c.name;
    }
}

namespace {

// The header of an uncompressed BMP of that size, without its pixels: a few
// dozen bytes that claim any number of them.
QByteArray BmpHeader(quint32 width, quint32 height)
{
    constexpr quint32 kFileHeaderBytes = 14;
    constexpr quint32 kInfoHeaderBytes = 40;
    constexpr quint16 kBitsPerPixel = 24;
    QByteArray bytes("BM");
    const auto put32 = [&bytes](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((v >> (8 * i)) & 0xFF));
    };
    const auto put16 = [&bytes](quint16 v) {
        bytes.append(char(v & 0xFF));
        bytes.append(char(v >> 8));
    };
    put32(kFileHeaderBytes + kInfoHeaderBytes); // file size as claimed
    put32(0);
    put32(kFileHeaderBytes + kInfoHeaderBytes); // pixels start
    put32(kInfoHeaderBytes);
    put32(width);
    put32(height);
    put16(1);
    put16(kBitsPerPixel);
    put32(0); // no compression
    for (int i = 0; i < 5; ++i)
        put32(0);
    return bytes;
}

} // namespace

// A linked page's picture goes through the picture gate: decoded only within
// its bound of pixels, whatever its few bytes claim, and no larger than a
// preview shows it.
TEST(LinkPreviewParseTest, PicturesAreDecodedOnlyWithinTheGatesBounds)
{
    const CPictureLimits limits = CLinkPreviewFetcher::PictureLimits();
    QImage small(4, 3, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(small.save(&buffer, "PNG"));
    EXPECT_EQ(DecodeOutsidePicture(png, limits).size(), QSize(4, 3));
    EXPECT_EQ(DecodeOutsidePicture(BmpHeader(2, 2) + QByteArray(16, '\0'), limits).size(), QSize(2, 2));
    QImage wide(2000, 100, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    QByteArray widePng;
    QBuffer wideBuffer(&widePng);
    wideBuffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(wide.save(&wideBuffer, "PNG"));
    EXPECT_EQ(DecodeOutsidePicture(widePng, limits).size(),
              QSize(CLinkPreviewFetcher::kMaxImageSide, CLinkPreviewFetcher::kMaxImageSide / 20));
    // A GIF of 45 bytes whose reader tells a small size, but whose screen of
    // 2713 x 8243 pixels is what it decodes.
    const QByteArray gifScreen = QByteArray::fromBase64("R0lGODdhmQozICwsLCwsAAAAAAAA/QAAAAAAAAAsLCwsLCwsLCwsLCwsLCws");
    for (const QByteArray &bytes :
         {BmpHeader(30000, 30000), BmpHeader(2048, 2049), gifScreen, QByteArray("not a picture"), QByteArray()})
        EXPECT_TRUE(DecodeOutsidePicture(bytes, limits).isNull());
}

TEST(LinkPreviewParseTest, OnlyWebAddressesAreFetched)
{
    EXPECT_EQ(COM_CONTROL::LinkPreviewFetchUrl("www.example.com/a"), QStringLiteral("http://www.example.com/a"));
    EXPECT_EQ(COM_CONTROL::LinkPreviewFetchUrl("https://example.com"), QStringLiteral("https://example.com"));
    for (const char *refused : {"file:///etc/passwd", "ftp://example.com/x", "see http://example.com", "gopher://x",
                                "http://", "javascript:alert(1)"})
        EXPECT_TRUE(COM_CONTROL::LinkPreviewFetchUrl(QString::fromUtf8(refused)).isEmpty()) << refused;
}

class LinkPreviewFetchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.Start());
        m_strBase = QStringLiteral("http://127.0.0.1:%1/preview/").arg(m_peer.Port("http"));
        CLinkPreviewFetcher::SetEnabled(TRUE);
    }

    void TearDown() override { CLinkPreviewFetcher::SetEnabled(TRUE); }

    kcpeer::CPeerProcess m_peer;
    QString m_strBase;
};

TEST_F(LinkPreviewFetchTest, APreviewReachesItsItemOnTheUiThread)
{
    COM_CONTROL::CChatViewModel model;
    CLinkPreviewFetcher fetcher(model);
    fetcher.m_bAllowLoopback = true;
    model.SetLinkPreviewSource(&fetcher);
    QSignalSpy done(&fetcher, &CLinkPreviewFetcher::PreviewDone);
    auto added = std::make_unique<COM_CONTROL::CHATITEM>();
    added->mKind = COM_CONTROL::CHATKIND_RECEIVE_TEXT;
    added->mText = m_strBase + QStringLiteral("page.html");
    COM_CONTROL::CHATITEM *item = model.AddItem(std::move(added), -1, 0);
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->mLinkPreview);
    ASSERT_TRUE(QTest::qWaitFor([&done] { return done.size() == 1; }, kLinkPreviewWaitMs));
    EXPECT_EQ(item->mLinkPreview->strTitle, QStringLiteral("Kestrun 기사 news"));
    EXPECT_EQ(item->mLinkPreview->strDescription, QStringLiteral("Launch notes of the peer"));
    EXPECT_EQ(item->mLinkPreview->strImageUrl,
              QStringLiteral("http://127.0.0.1:%1/preview/image.png").arg(m_peer.Port("http")));
    EXPECT_FALSE(item->mLinkPreview->pImage.isNull());
    EXPECT_EQ(item->mLinkPreview->strUrl, item->mText);

    // An item removed while its page is read is left alone.
    auto gone = std::make_unique<COM_CONTROL::CHATITEM>();
    gone->mKind = COM_CONTROL::CHATKIND_RECEIVE_TEXT;
    gone->mText = m_strBase + QStringLiteral("page.html?2");
    const COM_CONTROL::CHATITEM *held = model.AddItem(std::move(gone), -1, 0);
    ASSERT_TRUE(held);
    model.RemoveItem(held);
    QTest::qWait(500);
    EXPECT_EQ(done.size(), 1);
}

TEST_F(LinkPreviewFetchTest, CapsTimeOutsAndTheSwitch)
{
    COM_CONTROL::CChatViewModel model;
    CLinkPreviewFetcher fetcher(model);
    fetcher.m_bAllowLoopback = true;

    // An image past its cap is not kept; the page's fields are.
    const auto big = fetcher.Fetch(m_strBase + QStringLiteral("page.html?image=big"));
    EXPECT_TRUE(big.preview.pImage.isNull());
    EXPECT_FALSE(big.error.isEmpty());
    EXPECT_EQ(big.preview.strDescription, QStringLiteral("Launch notes of the peer"));

    // A server that stops sending is given up on at the time-outs: the peer
    // sends the page's title, then nothing for four seconds, then the page's
    // end, which would make the title count.
    fetcher.m_nStepTimeoutMs = 1000;
    fetcher.m_nTotalTimeoutMs = 1500;
    const auto slow = fetcher.Fetch(m_strBase + QStringLiteral("slow.html"));
    EXPECT_FALSE(slow.error.isEmpty());
    EXPECT_TRUE(slow.preview.strTitle.isEmpty());

    // Switched off, nothing is asked for and the item keeps only its address.
    CLinkPreviewFetcher::SetEnabled(FALSE);
    EXPECT_FALSE(CLinkPreviewFetcher::IsEnabled());
    model.SetLinkPreviewSource(&fetcher);
    QSignalSpy done(&fetcher, &CLinkPreviewFetcher::PreviewDone);
    auto added = std::make_unique<COM_CONTROL::CHATITEM>();
    added->mKind = COM_CONTROL::CHATKIND_RECEIVE_TEXT;
    added->mText = m_strBase + QStringLiteral("page.html");
    COM_CONTROL::CHATITEM *item = model.AddItem(std::move(added), -1, 0);
    ASSERT_TRUE(item);
    QTest::qWait(500);
    EXPECT_EQ(done.size(), 0);
    EXPECT_TRUE(item->mLinkPreview->strImageUrl.isEmpty());
}

TEST_F(LinkPreviewFetchTest, LocalAddressesCredentialsAndCookiesAreNeverUsed)
{
    COM_CONTROL::CChatViewModel model;
    CLinkPreviewFetcher fetcher(model);
    const int port = m_peer.Port("http");

    // As shipped, a page on this machine is not fetched, by number or by name.
    for (const QString &host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost"), QStringLiteral("[::1]")}) {
        const auto local = fetcher.Fetch(QStringLiteral("http://%1:%2/preview/page.html").arg(host).arg(port));
        EXPECT_FALSE(local.error.isEmpty()) << qPrintable(host);
        EXPECT_TRUE(local.preview.strTitle.isEmpty()) << qPrintable(host);
    }

    // The peer serves on loopback, so the rest lets loopback through; every other
    // local address stays refused, also when a redirect names it.
    fetcher.m_bAllowLoopback = true;
    const QString redirect = m_strBase + QStringLiteral("redirect?to=");
    const QString headers = QStringLiteral("127.0.0.1:%1/preview/headers.html").arg(port);
    struct CCase
    {
        const char *name;
        QString url;
        const char *title; // nullptr: refused
    };
    const CCase cases[] = {
        {"a redirect is followed and its cookie not returned", redirect + QStringLiteral("/preview/headers.html"),
         "cookie=;auth="},
        {"credentials in the link", QStringLiteral("http://user:pass@") + headers, nullptr},
        {"credentials in a redirect", redirect + QStringLiteral("http://user:pass@") + headers, nullptr},
        {"unspecified address (reaches this machine)",
         redirect + QStringLiteral("http://0.0.0.0:%1/preview/page.html").arg(port), nullptr},
        {"link-local", redirect + QStringLiteral("http://169.254.1.1:%1/preview/page.html").arg(port), nullptr},
        {"IPv6 link-local", redirect + QStringLiteral("http://[fe80::1]:%1/preview/page.html").arg(port), nullptr},
        {"multicast", redirect + QStringLiteral("http://224.0.0.1:%1/preview/page.html").arg(port), nullptr},
        {"another scheme", redirect + QStringLiteral("file:///etc/passwd"), nullptr},
    };
    for (const CCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = fetcher.Fetch(c.url);
        EXPECT_EQ(result.preview.strTitle, QString::fromUtf8(c.title ? c.title : ""));
        EXPECT_EQ(result.error.isEmpty(), c.title != nullptr) << qPrintable(result.error);
        EXPECT_EQ(result.preview.strUrl, c.url);
    }

    // The user's own network: a colleague's link never makes the client ask a machine
    // there, named at once or behind a redirect, in any form of the address.
    fetcher.m_nStepTimeoutMs = 1000; // a connection that should not be tried ends soon
    for (const char *host :
         {"10.0.0.1", "10.255.0.9", "172.16.0.1", "172.31.200.1", "192.168.1.1", "100.64.0.1", "100.127.0.1",
          "[fc00::1]", "[fd12:3456::1]", "[::ffff:10.0.0.1]", "[::ffff:192.168.1.1]", "[::ffff:172.16.5.5]"}) {
        const QString target = QStringLiteral("http://%1:%2/preview/page.html").arg(QLatin1String(host)).arg(port);
        for (const QString &url : {target, redirect + target}) {
            SCOPED_TRACE(url.toStdString());
            const auto result = fetcher.Fetch(url);
            EXPECT_TRUE(result.preview.strTitle.isEmpty());
            EXPECT_TRUE(result.error.contains(QLatin1String("local one"))) << qPrintable(result.error);
        }
    }
}

// This machine's own addresses outside loopback (a LAN address in a block no
// list names as private reaches this machine's services all the same): a
// colleague's link to one, in any spelling or behind a redirect, is refused
// at connect, and the server listening there never sees a connection.
TEST_F(LinkPreviewFetchTest, ThisMachinesOwnAddressesAreNeverAsked)
{
    const QList<COwnListener::CAddress> own = COwnListener::OwnAddresses();
    if (own.isEmpty())
        GTEST_SKIP() << "this machine has no address besides loopback";
    COM_CONTROL::CChatViewModel model;
    CLinkPreviewFetcher fetcher(model);
    fetcher.m_bAllowLoopback = true; // the redirect comes from the peer on loopback
    fetcher.m_nStepTimeoutMs = 1000; // a connection that should not be tried ends soon
    const QString redirect = m_strBase + QStringLiteral("redirect?to=");
    for (const COwnListener::CAddress &address : own) {
        COwnListener listener(address);
        ASSERT_TRUE(listener.IsListening()) << qPrintable(address.text);
        QStringList hosts;
        if (address.v4) {
            hosts << address.text << QStringLiteral("[::ffff:%1]").arg(address.text)
                  << QString::number(address.host); // one decimal number, as browsers take it
        } else {
            hosts << QStringLiteral("[%1]").arg(address.text);
        }
        for (const QString &host : std::as_const(hosts)) {
            const QString target = QStringLiteral("http://%1:%2/lan.html").arg(host).arg(listener.Port());
            for (const QString &url : {target, redirect + target}) {
                SCOPED_TRACE(url.toStdString());
                const auto result = fetcher.Fetch(url);
                EXPECT_TRUE(result.preview.strTitle.isEmpty());
                EXPECT_TRUE(result.error.contains(QLatin1String("local one"))) << qPrintable(result.error);
                EXPECT_FALSE(listener.WasConnected());
            }
        }
    }
}
