// Link previews of messages that are a lone web address: the page's head is
// read over HTTP(S) on a worker thread (to a size cap and within time-outs),
// its title, description and og:image taken, the image downloaded, and the
// result handed to the transcript on the user-interface thread. Painting only
// asks; it never waits for the network. A registry value turns it all off.
#pragma once

#include "chat/ChatViewModel.h"
#include "core/OutsidePicture.h"
#include "platform/HttpClient.h"

#include <QByteArray>
#include <QObject>
#include <QThreadPool>
#include <QUrl>

namespace COM_CONTROL {

// The fields of a page head. FALSE, with the preview untouched, when the
// bytes hold no "</head>". Bytes whose first block lacks "<html" count only
// as far as that block.
BOOL ParseLinkPreviewHead(const QByteArray &bytes, LINKPREVIEW &preview);

// The address a message text is fetched from ("www..." gets "http://" in
// front); empty for anything but an http or https address.
QString LinkPreviewFetchUrl(const QString &text);
// An http or https address with a host.
bool IsLinkPreviewWebUrl(const QUrl &url);

class CLinkPreviewFetcher : public QObject, public ILinkPreviewSource
{
    Q_OBJECT
public:
    // DWORD under the messenger's key; 0 = off.
    static constexpr char kRegistryValue[] = "LinkPreview";
    // Caps on what is read: the page (its head is all that is wanted) and the image.
    static constexpr qint64 kMaxHeadBytes = 256 * 1024;
    static constexpr qint64 kMaxImageBytes = 2 * 1024 * 1024;
    // Longest side a preview's picture is decoded to: it shows at 165 x 100,
    // and twice that on a screen of double density, with room.
    static constexpr int kMaxImageSide = 512;
    // Each network step (connect, a silent transfer) gives up after this.
    static constexpr int kStepTimeoutMs = 5000;
    // A whole page or image download gives up after this.
    static constexpr int kTotalTimeoutMs = 15000;
    static constexpr int kWorkerThreads = 2;

    explicit CLinkPreviewFetcher(CChatViewModel &model, QObject *parent = nullptr);
    // Stops the running fetches and waits for their workers.
    ~CLinkPreviewFetcher() override;

    // What the picture gate allows a linked page's picture.
    static CPictureLimits PictureLimits();

    static BOOL IsEnabled();
    static void SetEnabled(BOOL enabled);

    void RequestPreview(CHATITEM *item) override;

    // Time-outs of the next requests (tests shorten them).
    int m_nStepTimeoutMs = kStepTimeoutMs;
    int m_nTotalTimeoutMs = kTotalTimeoutMs;
    // A received link makes the client ask without anyone clicking: pages and images on this
    // machine or its link are never fetched (loopback only where a test serves the pages).
    bool m_bAllowLoopback = false;

    // What a worker found for one address; no widget or item is touched there.
    struct CResult
    {
        LINKPREVIEW preview;
        QString error;
    };
    CResult Fetch(const QString &text) const;

signals:
    // After a preview reached its item (tests wait for it); url as passed.
    void PreviewDone(const QString &url);

private:
    void Deliver(ChatItemId id, const CResult &result);
    platform::CHttpRequest MakeRequest(const QString &url, qint64 cap) const;

    CChatViewModel &m_model;
    QThreadPool m_pool;
    mutable platform::CHttpCancel m_cancel;
};

} // namespace COM_CONTROL
