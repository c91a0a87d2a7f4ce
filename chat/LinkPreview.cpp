/*
 * Fills a message's link preview in without holding up the user-interface thread. RequestPreview
 * copies the address and the item's id, Fetch reads the page and then its picture on a pool
 * worker, and Deliver, queued back to the fetcher's own thread, finds the item again and stores
 * the result. Workers share the time-outs, the loopback switch and the cancel object with the
 * fetcher, so it must outlive them.
 */
#include "chat/LinkPreview.h"

#include "chat/RegistryKeys.h"
#include "core/DebugTrace.h"
#include "core/OutsidePicture.h"
#include "core/StringUtil.h"
#include "platform/Registry.h"

#include <QUrl>

namespace COM_CONTROL {

// --- fetcher

CLinkPreviewFetcher::CLinkPreviewFetcher(CChatViewModel &model, QObject *parent) : QObject(parent), m_model(model)
{
    m_pool.setMaxThreadCount(kWorkerThreads);
}

// Cancelling comes first so that a running request need not use up its time-outs. The wait must
// end before the members go, because the workers read them through this.
CLinkPreviewFetcher::~CLinkPreviewFetcher()
{
    m_cancel.Cancel();
    m_pool.waitForDone();
}

CPictureLimits CLinkPreviewFetcher::PictureLimits()
{
    CPictureLimits limits;
    limits.box = QSize(kMaxImageSide, kMaxImageSide);
    limits.maxBytes = kMaxImageBytes;
    return limits;
}

BOOL CLinkPreviewFetcher::IsEnabled()
{
    platform::CRegKey key;
    // Stands when the key cannot be opened, so previews are on by default.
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

// Page and picture requests both come from here and so share the time-outs, the cancel object and
// the refusal of local addresses. The request holds a pointer to m_cancel and must not outlive the
// fetcher.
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
    // This address was chosen by the page, so it is checked like the message's own. A relative one
    // such as "/a.png" has no host and ends here, with title and description kept.
    if (!IsLinkPreviewWebUrl(QUrl(imageUrl, QUrl::StrictMode))) {
        result.error = QStringLiteral("image address is not a web address");
        return result;
    }
    const platform::CHttpResponse image = platform::CHttpClient::Perform(MakeRequest(imageUrl, kMaxImageBytes));
    // Through the picture gate, here on the fetch's worker: a small file may
    // claim any size and be of any format.
    if (image.IsSuccess())
        result.preview.pImage = DecodeOutsidePicture(image.m_body, PictureLimits());
    if (!image.IsSuccess() || result.preview.pImage.isNull())
        result.error = image.IsSuccess() ? QStringLiteral("image not readable") : image.m_strError;
    return result;
}

void CLinkPreviewFetcher::RequestPreview(CHATITEM *item)
{
    if (!item || !item->mLinkPreview || !IsEnabled())
        return;
    const QString text = item->mLinkPreview->strUrl;
    const ChatItemId id = item->Id();
    // The worker gets the id and a copy of the text, not the item pointer, since the item may be
    // deleted meanwhile.
    m_pool.start([this, id, text] {
        const CResult result = Fetch(text);
        QMetaObject::invokeMethod(
            this, [this, id, result] { Deliver(id, result); }, Qt::QueuedConnection);
    });
}

void CLinkPreviewFetcher::Deliver(ChatItemId id, const CResult &result)
{
    // The item may have gone while the page was read.
    CHATITEM *item = m_model.ItemById(id);
    // An item that now carries another address must not get this result.
    if (!item || !item->mLinkPreview || item->mLinkPreview->strUrl != result.preview.strUrl)
        return;
    // An error does not stop the delivery: a page whose picture failed still shows its title and
    // description.
    if (!result.error.isEmpty())
        DebugTrace(QStringLiteral("[LINKPREVIEW] ") + result.error);
    *item->mLinkPreview = result.preview;
    m_model.OnLinkPreviewReady(item);
    emit PreviewDone(result.preview.strUrl);
}

} // namespace COM_CONTROL
