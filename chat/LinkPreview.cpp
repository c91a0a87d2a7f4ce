#include "chat/LinkPreview.h"

#include "chat/RegistryKeys.h"
#include "core/DebugTrace.h"
#include "core/StringUtil.h"
#include "platform/Registry.h"

#include <QStringDecoder>
#include <QUrl>

namespace COM_CONTROL {

namespace {

// A page whose first block of this size lacks "<html" is read no further.
constexpr qsizetype kFirstBlockBytes = 8000;
constexpr char kHeadEnd[] = "</head>";
constexpr char kKoreanCharset[] = "euc-kr";

// Removes every "<script" ... "</script>"; a script without its end runs to
// the end of the text.
QString WithoutScripts(QString text)
{
    for (qsizetype start = text.indexOf(QStringLiteral("<script")); start >= 0;
         start = text.indexOf(QStringLiteral("<script"))) {
        const qsizetype end = text.indexOf(QStringLiteral("</script>"), start);
        text.remove(start, end < 0 ? text.size() - start : end + 9 - start);
    }
    return text;
}

// From the tag's first "content" on: the text between the next two double quotes.
QString ContentOf(const QString &tag)
{
    const qsizetype content = tag.indexOf(QStringLiteral("content"));
    if (content < 0)
        return QString();
    const qsizetype open = tag.indexOf(u'"', content);
    const qsizetype close = open < 0 ? -1 : tag.indexOf(u'"', open + 1);
    return close < 0 ? QString() : tag.mid(open + 1, close - open - 1);
}

void TakeMeta(const QString &tag, LINKPREVIEW &preview)
{
    struct CRule
    {
        const char *mark;
        QString LINKPREVIEW::*field;
    };
    static const CRule kRules[] = {
        {"og:title", &LINKPREVIEW::strTitle},
        {"og:image", &LINKPREVIEW::strImageUrl},
        {"og:description", &LINKPREVIEW::strDescription},
        {"name=\"Description\"", &LINKPREVIEW::strDescription},
    };
    for (const CRule &rule : kRules) {
        QString &field = preview.*rule.field;
        if (field.isEmpty() && tag.contains(QLatin1String(rule.mark)))
            field = ContentOf(tag);
    }
}

QString DecodeHead(const QByteArray &head)
{
    const QString text = QString::fromUtf8(head);
    if (!text.contains(QLatin1String(kKoreanCharset)))
        return text;
    QStringDecoder korean(kKoreanCharset);
    return (korean.isValid() ? QString(korean.decode(head)) : AnsiToString(head)).toLower();
}

bool IsWebUrl(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() && (url.scheme() == u"http" || url.scheme() == u"https");
}

} // namespace

BOOL ParseLinkPreviewHead(const QByteArray &bytes, LINKPREVIEW &preview)
{
    QByteArray read = bytes;
    if (!read.left(kFirstBlockBytes).toLower().contains("<html"))
        read.truncate(kFirstBlockBytes);
    const qsizetype headEnd = read.indexOf(kHeadEnd);
    if (headEnd < 0)
        return FALSE;
    const QString text = DecodeHead(read.left(headEnd));

    const qsizetype title = text.indexOf(QStringLiteral("<title>"));
    const qsizetype titleEnd = title < 0 ? -1 : text.indexOf(QStringLiteral("</title>"), title);
    if (titleEnd >= 0)
        preview.strTitle = text.mid(title + 7, titleEnd - title - 7);

    const QString scan = WithoutScripts(text);
    for (qsizetype meta = scan.indexOf(QStringLiteral("<meta")); meta >= 0;) {
        const qsizetype close = scan.indexOf(u'>', meta);
        if (close < 0)
            break;
        TakeMeta(scan.mid(meta, close - meta + 1), preview);
        meta = scan.indexOf(QStringLiteral("<meta"), close + 1);
    }
    preview.strTitle = DecodeNumericEntities(preview.strTitle);
    preview.strDescription = DecodeNumericEntities(preview.strDescription);
    preview.strImageUrl = preview.strImageUrl.trimmed();
    return TRUE;
}

QString LinkPreviewFetchUrl(const QString &text)
{
    const QString address = text.startsWith(QStringLiteral("www")) ? QStringLiteral("http://") + text : text;
    return IsWebUrl(QUrl(address, QUrl::StrictMode)) ? address : QString();
}

// --- fetcher

CLinkPreviewFetcher::CLinkPreviewFetcher(CChatViewModel &model, QObject *parent) : QObject(parent), m_model(model)
{
    m_pool.setMaxThreadCount(kWorkerThreads);
}

CLinkPreviewFetcher::~CLinkPreviewFetcher()
{
    m_cancel.Cancel();
    m_pool.waitForDone();
}

BOOL CLinkPreviewFetcher::IsEnabled()
{
    platform::CRegKey key;
    DWORD value = 1;
    if (key.Open(platform::RegRoot::CurrentUser, QLatin1String(kMessengerKey)))
        key.QueryDword(QLatin1String(kRegistryValue), value);
    return value != 0 ? TRUE : FALSE;
}

void CLinkPreviewFetcher::SetEnabled(BOOL enabled)
{
    platform::CRegKey key;
    if (key.Create(platform::RegRoot::CurrentUser, QLatin1String(kMessengerKey)))
        key.SetDword(QLatin1String(kRegistryValue), enabled ? 1 : 0);
}

platform::CHttpRequest CLinkPreviewFetcher::MakeRequest(const QString &url, qint64 cap) const
{
    platform::CHttpRequest request;
    request.m_strUrl = url;
    request.m_bNoCache = true;
    request.m_nConnectTimeoutMs = m_nStepTimeoutMs;
    request.m_nIdleTimeoutMs = m_nStepTimeoutMs;
    request.m_nTotalTimeoutMs = m_nTotalTimeoutMs;
    request.m_nMaxResponseBytes = cap;
    request.m_pCancel = &m_cancel;
    request.m_bRefuseLocalAddresses = true;
    request.m_bAllowLoopback = m_bAllowLoopback;
    return request;
}

CLinkPreviewFetcher::CResult CLinkPreviewFetcher::Fetch(const QString &text) const
{
    CResult result;
    result.preview.strUrl = text;
    const QString url = LinkPreviewFetchUrl(text);
    if (url.isEmpty()) {
        result.error = QStringLiteral("not a web address");
        return result;
    }
    platform::CHttpRequest page = MakeRequest(url, kMaxHeadBytes);
    page.m_bTruncateAtLimit = true; // only the head is wanted
    const platform::CHttpResponse head = platform::CHttpClient::Perform(page);
    if (!head.IsSuccess()) {
        result.error = head.m_strError;
        return result;
    }
    if (!ParseLinkPreviewHead(head.m_body, result.preview)) {
        result.error = QStringLiteral("no page head");
        return result;
    }
    const QString imageUrl = result.preview.strImageUrl;
    if (imageUrl.isEmpty())
        return result;
    if (!IsWebUrl(QUrl(imageUrl, QUrl::StrictMode))) {
        result.error = QStringLiteral("image address is not a web address");
        return result;
    }
    const platform::CHttpResponse image = platform::CHttpClient::Perform(MakeRequest(imageUrl, kMaxImageBytes));
    if (!image.IsSuccess() || !result.preview.pImage.loadFromData(image.m_body))
        result.error = image.IsSuccess() ? QStringLiteral("image not readable") : image.m_strError;
    return result;
}

void CLinkPreviewFetcher::RequestPreview(CHATITEM *item)
{
    if (!item || !item->mLinkPreview || !IsEnabled())
        return;
    const QString text = item->mLinkPreview->strUrl;
    m_pool.start([this, item, text] {
        const CResult result = Fetch(text);
        QMetaObject::invokeMethod(this, [this, item, result] { Deliver(item, result); }, Qt::QueuedConnection);
    });
}

void CLinkPreviewFetcher::Deliver(CHATITEM *item, const CResult &result)
{
    // The item may have gone (and its address been reused) while the page was read.
    if (m_model.IndexOf(item) < 0 || !item->mLinkPreview || item->mLinkPreview->strUrl != result.preview.strUrl)
        return;
    if (!result.error.isEmpty())
        DebugTrace(QStringLiteral("[LINKPREVIEW] ") + result.error);
    *item->mLinkPreview = result.preview;
    m_model.OnLinkPreviewReady(item);
    emit PreviewDone(result.preview.strUrl);
}

} // namespace COM_CONTROL
