#include "chat/QChatView.h"

#include "chat/ChatLinks.h"
#include "chat/ChatScrollBar.h"
#include "chat/QChatViewLastMessage.h"
#include "core/DebugTrace.h"
#include "core/PhotoFiles.h"
#include "core/TurnBatch.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QThread>

namespace COM_CONTROL {

namespace {

// Each step of measuring after a width change measures for about this long
// (then places the items it changed), so a step stays well under a frame.
constexpr int kMeasureStepMs = 6;
// The last-message strip: 50 from the left and right edges, flush with the bottom, 50 high.
constexpr int kStripMargin = 50;
constexpr int kStripHeight = 50;
// The loading picture's band, repainted for every frame.
constexpr int kLoadBandTop = 3;
constexpr int kLoadBandHeight = 25;
// The band timer 200 repaints.
constexpr QRect kCornerBand(0, 0, 100, 10);
// Scroll-bar arrows move this many pixels.
constexpr int kLineStep = 60;
// A second size settles the scroll bar's appearing or going; no more are taken at once.
constexpr int kResizeRounds = 2;

CSystemClipboard &SystemClipboard()
{
    static CSystemClipboard clipboard;
    return clipboard;
}

} // namespace

CQChatView::CQChatView(QWidget *parent) : QAbstractScrollArea(parent), platform::MessageTarget(this), m_painter(m_model)
{
    m_model.SetHost(this);
    // Senders' photos are decoded off this thread: painted again when one is ready.
    connect(&CPhotoFiles::Instance(), &CPhotoFiles::Decoded, this, [this] { viewport()->update(); });
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Written records move the range each time: the bar paints only when that shows.
    setVerticalScrollBar(new CChatScrollBar(Qt::Vertical));
    QScrollBar *bar = verticalScrollBar();
    bar->setSingleStep(kLineStep);
    bar->installEventFilter(this);
    bar->setMouseTracking(true);
    connect(bar, &QAbstractSlider::actionTriggered, this, &CQChatView::OnScrollAction);
    connect(bar, &QAbstractSlider::valueChanged, this, &CQChatView::OnScrollValue);

    m_ackTimer.setSingleShot(true);
    connect(&m_ackTimer, &QTimer::timeout, this, [this] { m_model.ExpireAckTimers(); });
    m_measureTimer.setSingleShot(true);
    m_measureTimer.setInterval(0);
    connect(&m_measureTimer, &QTimer::timeout, this, [this] {
        if (m_model.MeasureSome(kMeasureStepMs))
            m_measureTimer.start();
    });
    SetTimer(TIMER_RELAYOUT, RELAYOUT_MS);
    mLastMessage = new CQChatViewLastMessage(viewport(), this);
    SetLastMessageStrip(mLastMessage);
}

CQChatView::~CQChatView()
{
    m_model.SetHost(nullptr);
    CTurnBatch::Forget(this);
}

COM_CONTROL::CHATITEM *CQChatView::AddItem(std::unique_ptr<CHATITEM> item, int page, int scroll)
{
    Q_ASSERT(QThread::currentThread() == thread()); // items belong to the user-interface thread
    return m_model.AddItem(std::move(item), page, scroll);
}

BOOL CQChatView::IsLinkOnly(const QString &text)
{
    return COM_CONTROL::IsLinkOnly(text);
}

BOOL CQChatView::CopySelection()
{
    const QString &text = m_model.mSelection.mSelectedText;
    if (text.isEmpty())
        return FALSE;
    return (m_pClipboard ? m_pClipboard : &SystemClipboard())->SetText(text);
}

void CQChatView::SetClipboard(IClipboard *clipboard)
{
    m_pClipboard = clipboard;
}

void CQChatView::SetLastMessageStrip(IChatViewStrip *strip)
{
    m_pStrip = strip;
    if (!m_pStrip)
        return;
    m_pStrip->ClearMessage();
    PlaceStrip();
}

// --- messages and timers

LRESULT CQChatView::OnMessage(UINT msg, WPARAM wParam, LPARAM)
{
    if (msg != UWM_TRANSFER_PROGRESS && msg != UWM_FILEBOX_PROGRESS)
        return 0;
    // A box that left the transcript while its progress was queued shows nothing.
    if (msg == UWM_FILEBOX_PROGRESS && !m_model.ItemById(ChatItemId(wParam)))
        return 1;
    DebugTrace(QStringLiteral("SendImageProgressUpdate........"));
    viewport()->update();
    return 1;
}

void CQChatView::OnTimer(UINT_PTR id)
{
    switch (id) {
    case TIMER_LOADING_FRAME:
        viewport()->update(0, kLoadBandTop, viewport()->width(), kLoadBandHeight);
        m_painter.mLoadFrame += 1;
        if (m_painter.mLoadFrame == LOADFRAME_COUNT)
            m_painter.mLoadFrame = 0;
        SetTimer(TIMER_LOADING_FRAME, LOADING_FRAME_MS);
        break;
    case TIMER_LOADING_END:
        KillTimer(TIMER_LOADING_END);
        KillTimer(TIMER_LOADING_FRAME);
        m_painter.mLoadFrame = LOADFRAME_NONE;
        viewport()->update();
        break;
    case TIMER_CORNER_REPAINT:
        viewport()->update(kCornerBand);
        break;
    default:
        if (m_model.mRelayout == 1) {
            m_model.Relayout();
            m_model.mRelayout = 0;
        }
        break;
    }
}

platform::MessageTarget *CQChatView::Target() const
{
    if (m_pParentWnd)
        return m_pParentWnd;
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *target = dynamic_cast<platform::MessageTarget *>(ancestor))
            return target;
    }
    return nullptr;
}

void CQChatView::Post(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (platform::MessageTarget *target = Target())
        platform::PostMessage(target, msg, wParam, lParam);
}

// --- painting and size

void CQChatView::paintEvent(QPaintEvent *)
{
    QPainter dc(viewport());
    const QSize client = viewport()->size();
    m_model.MeasureVisible(m_model.GetPaintPos(), client.height());
    m_painter.Paint(dc, client, [this](const CHATITEM *item) { Post(UWM_CHATITEM_VISIBLE, WPARAM(item->Id()), -1); });
    if (m_model.GetItemCount() > 0 && m_model.mScrolledOnce == 0) {
        m_model.SetScrollPos(m_model.GetTotalHeight());
        m_model.mScrolledOnce = 1;
        viewport()->update();
    }
}

void CQChatView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_bSyncing) {
        m_bResizePending = true;
        return;
    }
    ApplyClientSize();
}

void CQChatView::ApplyClientSize()
{
    if (m_bApplyingSize)
        return;
    m_bApplyingSize = true;
    for (int round = 0; round < kResizeRounds; ++round) {
        m_bResizePending = false;
        m_model.OnSize(viewport()->width(), viewport()->height());
        PlaceStrip();
        if (!m_bResizePending)
            break;
    }
    m_bApplyingSize = false;
}

void CQChatView::PlaceStrip()
{
    if (!m_pStrip)
        return;
    const QSize client = viewport()->size();
    m_pStrip->MoveWindow(
        QRect(kStripMargin, client.height() - kStripHeight, client.width() - 2 * kStripMargin, kStripHeight));
}

void CQChatView::scrollContentsBy(int, int)
{
    // Painting reads the position itself; nothing is moved pixel-wise.
    viewport()->update();
}

// --- the model's requests

void CQChatView::Invalidate(BOOL)
{
    viewport()->update();
}

void CQChatView::OnScrollChanged()
{
    // Many records written in one go move the range once: the scroll bar's
    // range change lays the area out again (a queued layout per change).
    if (!CTurnBatch::Defer(this, [this] { SyncScrollBar(); }))
        SyncScrollBar();
}

void CQChatView::SyncScrollBar()
{
    const CScrollInfo &info = m_model.GetScrollInfo();
    const bool wasSyncing = m_bSyncing;
    m_bSyncing = true;
    static_cast<CChatScrollBar *>(verticalScrollBar())
        ->SetPosition(info.nMin, info.MaxPos(), std::max(info.nPage, 1), info.nPos);
    const Qt::ScrollBarPolicy policy = info.bVisible ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (verticalScrollBarPolicy() != policy)
        setVerticalScrollBarPolicy(policy);
    m_bSyncing = wasSyncing;
    if (!m_bSyncing && m_bResizePending)
        ApplyClientSize();
}

void CQChatView::OnAckDeadlineChanged()
{
    const qint64 deadline = m_model.NextAckDeadline();
    if (deadline < 0) {
        m_ackTimer.stop();
        return;
    }
    m_ackTimer.start(int(std::max<qint64>(0, deadline - m_model.Now())));
}

void CQChatView::OnLayoutPending()
{
    if (!m_measureTimer.isActive())
        m_measureTimer.start();
}

void CQChatView::ShowLastMessage(const CHATITEM &item)
{
    // The writer stored the sender's photo path in the item when it made it.
    if (m_pStrip)
        m_pStrip->SetMessage(item.mPhotoPath, item.mName, item.mText);
}

void CQChatView::ClearLastMessage()
{
    if (m_pStrip)
        m_pStrip->ClearMessage();
}

void CQChatView::OnNewerWanted()
{
    Post(UWM_CHATVIEW_END, 0, 0);
}

} // namespace COM_CONTROL
