// Link previews: the head parser as a table over head bytes, then real
// fetches from kestrun-peer over loopback: page and image, the caps, the
// time-outs, the switch and the addresses that are never fetched.
#include "chat/LinkPreview.h"
#include "chat/ChatViewModel.h"

#include "peer/PeerProcess.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

using COM_CONTROL::CLinkPreviewFetcher;
using COM_CONTROL::LINKPREVIEW;

constexpr int kLinkPreviewWaitMs = 10000;

struct CHeadCase
{
    const char *name;
    QByteArray bytes;
    bool parsed;
    const char *title;
    const char *description;
    const char *image;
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
    auto *item = new COM_CONTROL::CHATITEM;
    item->mKind = COM_CONTROL::CHATKIND_RECEIVE_TEXT;
    item->mText = m_strBase + QStringLiteral("page.html");
    ASSERT_TRUE(model.AddItem(item, -1, 0));
    ASSERT_TRUE(item->mLinkPreview);
    ASSERT_TRUE(QTest::qWaitFor([&done] { return done.size() == 1; }, kLinkPreviewWaitMs));
    EXPECT_EQ(item->mLinkPreview->strTitle, QStringLiteral("Kestrun 기사 news"));
    EXPECT_EQ(item->mLinkPreview->strDescription, QStringLiteral("Launch notes of the peer"));
    EXPECT_EQ(item->mLinkPreview->strImageUrl,
              QStringLiteral("http://127.0.0.1:%1/preview/image.png").arg(m_peer.Port("http")));
    EXPECT_FALSE(item->mLinkPreview->pImage.isNull());
    EXPECT_EQ(item->mLinkPreview->strUrl, item->mText);

    // An item removed while its page is read is left alone.
    auto *gone = new COM_CONTROL::CHATITEM;
    gone->mKind = COM_CONTROL::CHATKIND_RECEIVE_TEXT;
    gone->mText = m_strBase + QStringLiteral("page.html?2");
    ASSERT_TRUE(model.AddItem(gone, -1, 0));
    model.RemoveItem(gone);
    delete gone;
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

    // A server that stops sending is given up within the step time-out.
    fetcher.m_nStepTimeoutMs = 1000;
    fetcher.m_nTotalTimeoutMs = 1500;
    QElapsedTimer clock;
    clock.start();
    const auto slow = fetcher.Fetch(m_strBase + QStringLiteral("slow.html"));
    EXPECT_LT(clock.elapsed(), 3500);
    EXPECT_FALSE(slow.error.isEmpty());
    EXPECT_TRUE(slow.preview.strTitle.isEmpty());

    // Switched off, nothing is asked for and the item keeps only its address.
    CLinkPreviewFetcher::SetEnabled(FALSE);
    EXPECT_FALSE(CLinkPreviewFetcher::IsEnabled());
    model.SetLinkPreviewSource(&fetcher);
    QSignalSpy done(&fetcher, &CLinkPreviewFetcher::PreviewDone);
    auto *item = new COM_CONTROL::CHATITEM;
    item->mKind = COM_CONTROL::CHATKIND_RECEIVE_TEXT;
    item->mText = m_strBase + QStringLiteral("page.html");
    ASSERT_TRUE(model.AddItem(item, -1, 0));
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
