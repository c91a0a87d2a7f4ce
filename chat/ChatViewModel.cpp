#include "chat/ChatViewModel.h"

#include "chat/ChatLinks.h"
#include "chat/ChatViewDefs.h"
#include "controls/FileTrancProgress.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "core/StringUtil.h"

#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cmath>

namespace COM_CONTROL {

namespace {

// Texts wrap in the client width less this (bubble frame, photo and margins).
constexpr int kTextLayoutMargin = 105;
// Room under a cut text for the link to the whole text.
// What an empty text becomes.
constexpr char kEmptyText[] = "     ";
// Boxes of the kinds that are not measured, and what each adds to its box.
constexpr QSizeF kSystemBox(160, 20);
constexpr QSizeF kFileBox(160, CHAT_FILE_TEXT_HEIGHT);
constexpr QSizeF kSendImageBox(160, CHAT_FILE_TEXT_HEIGHT + CHAT_SEND_PICTURE_EXTRA);
constexpr QSizeF kReceiveImageBox(160, CHAT_FILE_TEXT_HEIGHT + CHAT_RECEIVE_PICTURE_EXTRA);
constexpr QSizeF kOfferBox(270, 30);
constexpr QSizeF kDateBox(160, 20);
constexpr int kSystemHeight = 38;
constexpr int kOfferHeight = 48;
constexpr int kDateHeight = 15;
// The scroll bar shows once the content is at most this much shorter than the client.
constexpr int kScrollBarSlack = 10;
// The interface language whose items take a Japanese face when they name none.
constexpr int kJapaneseLanguage = 3;
constexpr char kJapaneseFace[] = "MS PGothic";
// An estimated text height is never less than about one line.
constexpr int kMinEstimatedHeight = 12;
// MeasureSome looks at the clock after this many measurements.
constexpr int kMeasuresPerClockCheck = 8;

bool IsTextKind(int kind)
{
    return kind == CHATKIND_RECEIVE_TEXT || kind == CHATKIND_SEND_TEXT;
}

bool IsFileKind(int kind)
{
    return kind == CHATKIND_SEND_FILE || kind == CHATKIND_RECEIVE_FILE;
}

// Kinds whose height depends on the measured text.
bool IsMeasuredKind(int kind)
{
    return IsTextKind(kind) || kind < 0 || kind > CHATKIND_CAPTURE_OFFER;
}

bool HasPreviewImage(const CHATITEM *item)
{
    return item->mLinkPreview && !item->mLinkPreview->strImageUrl.isEmpty() && IsLinkOnly(item->mText);
}

int JapaneseLanguage()
{
    return CMainData::Exists() && g_MainData.m_Setting.m_nLanguage == kJapaneseLanguage;
}

bool TraceOn()
{
    return lcKestrunTrace().isDebugEnabled();
}

// A box width rounded up: for a whole layout width w, width <= w exactly when
// the rounded width is; a width out of range never fits.
int RoundedUpWidth(qreal width)
{
    const qreal up = std::ceil(width);
    if (!(up < qreal(INT_MAX)))
        return INT_MAX;
    return up > qreal(INT_MIN) ? int(up) : INT_MIN;
}

} // namespace

int CScrollInfo::MaxPos() const
{
    return std::max(nMin, nMax - std::max(nPage - 1, 0));
}

CChatViewModel::CChatViewModel(std::unique_ptr<ITextMeasurer> measurer)
    : m_pMeasurer(measurer ? std::move(measurer) : std::make_unique<CTextMeasurer>())
{}

CChatViewModel::~CChatViewModel()
{
    mTextMap.clear();
    mFileMap.clear();
    mSendLine.clear();
    m_fileItems.clear();
    // In display order, as the transfers of the file boxes were started.
    for (const ITEMSLOT &slot : m_items)
        m_owned.erase(slot.item->Id());
    m_items.clear();
    m_owned.clear();
}

// --- client area

void CChatViewModel::OnSize(int width, int height)
{
    // No widget is larger; the text layout counts in 64ths of a pixel in an
    // int and gives heights of no meaning far beyond it.
    width = std::min(width, QWIDGETSIZE_MAX);
    height = std::min(height, QWIDGETSIZE_MAX);
    m_nClientWidth = width;
    m_nClientHeight = height;
    if (height)
        mLastHeight = height;
    if (width)
        mLastWidth = width;
    Relayout();
}

int CChatViewModel::ClientWidth() const
{
    return m_nClientWidth ? m_nClientWidth : mLastWidth;
}

int CChatViewModel::ClientHeight() const
{
    return m_nClientHeight ? m_nClientHeight : mLastHeight;
}

int CChatViewModel::TextLayoutWidth() const
{
    return ClientWidth() - kTextLayoutMargin;
}

// --- adding

CHATITEM *CChatViewModel::AddItem(std::unique_ptr<CHATITEM> item, int page, int scroll)
{
    return AddItemAt(std::move(item), page, -1, scroll);
}

CHATITEM *CChatViewModel::InsertLiveItem(std::unique_ptr<CHATITEM> item, int index, int scroll)
{
    return AddItemAt(std::move(item), -1, std::clamp(index, LiveStart(), GetItemCount()), scroll);
}

CHATITEM *CChatViewModel::InsertItem(std::unique_ptr<CHATITEM> item, int page, int index, int scroll)
{
    if (page < 0)
        return InsertLiveItem(std::move(item), index, scroll);
    if (page >= GetPageCount())
        return AddItem(std::move(item), page, scroll);
    const int start = PageStart(page);
    return AddItemAt(std::move(item), page, std::clamp(index, start, start + mPages[size_t(page)].count), scroll);
}

void CChatViewModel::MoveLiveItem(CHATITEM *item, int index)
{
    const int from = IndexOf(item);
    const int start = LiveStart();
    if (from < start || index < start || index > GetItemCount() || index == from || index == from + 1)
        return;
    const ITEMSLOT slot = m_items[size_t(from)];
    m_items.erase(size_t(from));
    const int to = index > from ? index - 1 : index;
    m_items.insert(size_t(to), slot);
    Capture(size_t(to));
    RetopRegionFrom(std::min(from, to));
    m_nEstimateCursor = -1;
    mRelayout = 1;
    Invalidate(FALSE);
}

CHATITEM *CChatViewModel::AddItemAt(std::unique_ptr<CHATITEM> owned, int page, int liveIndex, int scroll)
{
    if (!owned)
        return nullptr;
    // Whether the view shows the end of the rows before this one comes.
    const bool wasAtEnd = AtEnd();
    if (page < -1 || page > GetPageCount()) {
        DebugTrace(QStringLiteral("CQChatView::AddItem page %1 of %2 refused").arg(page).arg(GetPageCount()));
        return nullptr;
    }
    CHATITEM *item = owned.get();
    m_owned.emplace(item->Id(), std::move(owned));
    if (page == -1 && m_pPreviewSource && IsLinkOnly(item->mText))
        RequestLinkPreview(item);
    CutLongText(item);
    if (page != -1 && page == GetPageCount())
        mPages.push_back({});
    if (JapaneseLanguage() && item->mFontFace.isEmpty())
        item->mFontFace = QLatin1String(kJapaneseFace);

    item->mPage = page;
    const int index = PlaceItem(item, page, liveIndex);
    const QRectF measured = IsMeasuredKind(item->mKind) ? MeasureText(item) : QRectF();
    const int height = HeightFromBox(item, measured);
    if (IsTextKind(item->mKind) && item->mText.isEmpty()) {
        item->mText = QLatin1String(kEmptyText);
        item->ResetLayout(); // the blanks are measured by the next layout
    }
    Capture(size_t(index));
    item->m_pLayoutResets = &m_nLayoutResets;
    Register(item);
    UpdateStrip(item, page);
    AddHeight(item, index, height);

    const int total = GetTotalHeight();
    const int client = ClientHeight();
    WriteScrollInfo(total >= client ? total + 1 : client, client, total + kScrollBarSlack >= client);
    if (scroll == 1 && mScrolledUp != 1) {
        SetScrollPos(total);
    } else if (liveIndex >= 0) {
        // Placed among what is shown: above the view it moves the view on
        // with what it showed, below it the view stays where the user reads;
        // a view on the end (an own message just written) stays there.
        if (wasAtEnd && index + 1 < GetItemCount())
            SetScrollPos(total);
        else if (GetmItemHight(index) < m_scroll.nPos)
            SetScrollPos(m_scroll.nPos + height);
        if (scroll != 1 && mScrolledUp == 0 && !AtEnd())
            mScrolledUp = 1;
    }
    // The user writes at the end: the rows between go before what they wrote.
    if (item->mKind == CHATKIND_SEND_TEXT && page == -1)
        CheckNewerWanted();
    Invalidate(FALSE);
    return item;
}

void CChatViewModel::UpdateStrip(const CHATITEM *item, int page)
{
    if (item->mKind == CHATKIND_SEND_TEXT) {
        // An own text written now: the view goes to the end. An own row of
        // an older page is read as any other row.
        if (page != -1)
            return;
        if (m_pHost)
            m_pHost->ClearLastMessage();
        mScrolledUp = 0;
    } else if (item->mKind == CHATKIND_RECEIVE_TEXT && page == -1 && m_pHost) {
        if (mScrolledUp == 1)
            m_pHost->ShowLastMessage(*item);
        else
            m_pHost->ClearLastMessage();
    }
}

void CChatViewModel::AddHeight(CHATITEM *item, int index, int height)
{
    ITEMSLOT &slot = m_items[size_t(index)];
    if (item->mPage >= 0) {
        PAGEINFO &info = mPages[size_t(item->mPage)];
        info.count += 1;
        if (index + 1 < PageStart(item->mPage) + info.count) {
            // Inside the page: the items below it in the page move down.
            RetopRegionFrom(index);
            return;
        }
        SetTop(slot, info.height);
        SetPageHeight(item->mPage, info.height + height);
        return;
    }
    // An item inserted inside the live region takes the place of the one it
    // went before, and everything below it moves down at once.
    const bool inner = index + 1 < GetItemCount();
    SetTop(slot, inner ? m_items[size_t(index) + 1].top : mLiveHeight);
    for (size_t i = size_t(index) + 1; i < m_items.size(); ++i)
        SetTop(m_items[i], m_items[i].top + height);
    mLiveHeight += height;
}

void CChatViewModel::CutLongText(CHATITEM *item) const
{
    if (item->mText.size() <= MAX_TEXT_LENGTH)
        return;
    item->mFullText = item->mText;
    int keep = MAX_TEXT_LENGTH;
    // Never keep half of a surrogate pair.
    if (item->mText.at(keep - 1).isHighSurrogate())
        --keep;
    item->mText = item->mText.left(keep) + QLatin1String(CUT_SUFFIX);
    item->mCut = 1;
}

int CChatViewModel::PageStart(int page) const
{
    int start = 0;
    for (int q = GetPageCount() - 1; q > page; --q)
        start += mPages[size_t(q)].count;
    return start;
}

int CChatViewModel::LiveStart() const
{
    return PageStart(-1);
}

int CChatViewModel::PlaceItem(CHATITEM *item, int page, int liveIndex)
{
    int index = 0;
    if (page >= 0) {
        index = liveIndex >= 0 ? liveIndex : PageStart(page) + mPages[size_t(page)].count;
        mRelayout = liveIndex >= 0 ? 1 : mRelayout;
        m_items.insert(size_t(index), ITEMSLOT{item, item->mTop, item->m_nHeight, page});
    } else if (liveIndex >= 0) {
        index = liveIndex;
        mRelayout = index < GetItemCount() ? 1 : mRelayout;
        m_items.insert(size_t(index), ITEMSLOT{item, item->mTop, item->m_nHeight, -1});
    } else {
        PlaceLive(item, index);
    }
    if (IsFileKind(item->mKind))
        m_fileItems.push_back(item);
    const int number = item->mNumber.value_or(0);
    m_nLowestNumber = m_bHaveNumbers ? std::min(m_nLowestNumber, number) : number;
    m_bHaveNumbers = true;
    m_nEstimateCursor = -1;
    return index;
}

void CChatViewModel::PlaceLive(CHATITEM *item, int &index)
{
    const int count = GetItemCount();
    index = count;
    const bool sorted = item->mKind == CHATKIND_RECEIVE_TEXT && g_ServerInfo.m_nChatRoomSort != 0;
    const int number = item->mNumber.value_or(0);
    // Received texts go in number order only when they arrive out of it; one
    // lower than every item (so none to go after) is appended.
    const ITEMSLOT slot{item, item->mTop, item->m_nHeight, -1};
    if (count == 0 || !sorted || m_items.back().item->mNumber.value_or(0) <= number || number <= m_nLowestNumber) {
        m_items.insert(size_t(count), slot);
        return;
    }
    for (int i = count - 1; i >= 0; --i) {
        const CHATITEM *other = m_items[size_t(i)].item;
        if (other->mNumber.value_or(0) >= number)
            continue;
        if (TraceOn())
            DebugTrace(QStringLiteral("<MSG %1:%2  %3 , %4  %5")
                           .arg(i)
                           .arg(other->mTime)
                           .arg(other->mText)
                           .arg(item->mTime)
                           .arg(item->mText));
        index = std::max(i + 1, LiveStart());
        m_items.insert(size_t(index), slot);
        mRelayout = 1;
        return;
    }
    m_items.insert(size_t(count), slot);
}

void CChatViewModel::Register(CHATITEM *item)
{
    const QString key = ChatNumberText(item->mNumber);
    if (IsTextKind(item->mKind) && item->mNumber)
        mTextMap.insert(key, item);
    else if (IsFileKind(item->mKind) && !mFileMap.contains(key))
        mFileMap.insert(key, item); // the first box of a number keeps it: its transfer answers to it
}

// --- measuring

QRectF CChatViewModel::MeasureText(CHATITEM *item)
{
    const int width = TextLayoutWidth();
    bool wrapped = false;
    const QRectF box = m_pMeasurer->Measure(item->mText, item->mFontFace, item->mFontSize, width, &wrapped);
    item->m_nMeasuredWidth = width;
    item->m_bMeasured = true;
    item->m_bWrapped = wrapped;
    item->mTextRect = box;
    if (item->m_bEstimated) {
        item->m_bEstimated = false;
        --m_nEstimated;
    }
    return box;
}

qreal CChatViewModel::BoxHeight(const CHATITEM *item, qreal textHeight) const
{
    if (IsTextKind(item->mKind) && HasPreviewImage(item))
        return CHAT_PREVIEW_TEXT_HEIGHT;
    return textHeight + (item->mCut == 1 ? CHAT_WHOLE_TEXT_LINK_ROOM : 0);
}

int CChatViewModel::MeasuredHeight(const CHATITEM *item, qreal boxHeight) const
{
    return int(boxHeight + (IsTextKind(item->mKind) ? CHAT_BUBBLE_ROOM : 0) + item->mTopGap);
}

QSizeF CChatViewModel::FixedBox(const CHATITEM *item) const
{
    switch (item->mKind) {
    case CHATKIND_SYSTEM:
        return kSystemBox;
    case CHATKIND_SEND_FILE:
    case CHATKIND_RECEIVE_FILE:
        if (!item->mFileInfo || item->mFileInfo->mIsImage != 1)
            return kFileBox;
        return item->mKind == CHATKIND_SEND_FILE ? kSendImageBox : kReceiveImageBox;
    case CHATKIND_REMOTE_OFFER:
    case CHATKIND_CAPTURE_OFFER:
        return kOfferBox;
    default:
        return kDateBox;
    }
}

int CChatViewModel::FixedHeight(const CHATITEM *item) const
{
    const int gap = item->mTopGap;
    switch (item->mKind) {
    case CHATKIND_SYSTEM:
        return gap + kSystemHeight;
    case CHATKIND_SEND_FILE:
    case CHATKIND_RECEIVE_FILE:
        return int(FixedBox(item).height()) + CHAT_BUBBLE_ROOM + gap;
    case CHATKIND_REMOTE_OFFER:
    case CHATKIND_CAPTURE_OFFER:
        return gap + kOfferHeight;
    default:
        return gap + kDateHeight;
    }
}

int CChatViewModel::HeightFromBox(CHATITEM *item, const QRectF &measured) const
{
    if (IsMeasuredKind(item->mKind)) {
        const qreal h = BoxHeight(item, measured.height());
        item->mTextRect = QRectF(measured.topLeft(), QSizeF(measured.width(), h));
        item->m_nHeight = MeasuredHeight(item, h);
    } else {
        item->mTextRect = QRectF(QPointF(0, 0), FixedBox(item));
        item->m_nHeight = FixedHeight(item);
    }
    return item->m_nHeight;
}

bool CChatViewModel::LayoutIsCurrent(const CHATITEM *item) const
{
    if (item->m_bEstimated || !item->m_bMeasured)
        return false;
    const int width = TextLayoutWidth();
    if (item->m_nMeasuredWidth == width)
        return true;
    // A text that no line break was forced on lays out the same in any
    // width it fits.
    return !item->m_bWrapped && (width <= 0 || item->mTextRect.width() <= width);
}

int CChatViewModel::EstimateHeight(CHATITEM *item) const
{
    const int width = TextLayoutWidth();
    const int oldWidth = item->m_nMeasuredWidth;
    QRectF box = TextBoxOf(item);
    if (width > 0 && oldWidth > 0) {
        const qreal scaled = box.height() * oldWidth / width;
        box.setHeight(std::max<qreal>(scaled, std::min<qreal>(box.height(), kMinEstimatedHeight)));
        box.setWidth(std::min<qreal>(box.width(), width));
    }
    // The estimate stands for a measurement at this width from now on.
    item->m_nMeasuredWidth = width;
    return HeightFromBox(item, box);
}

QRectF CChatViewModel::TextBoxOf(const CHATITEM *item) const
{
    QRectF box = item->mTextRect;
    if (item->mCut == 1)
        box.setHeight(box.height() - CHAT_WHOLE_TEXT_LINK_ROOM);
    return box;
}

int CChatViewModel::MeasureItem(CHATITEM *item)
{
    if (!item)
        return 0;
    const int index = IndexOf(item);
    if (index >= 0)
        return Measure(size_t(index));
    return MeasureHeight(item);
}

int CChatViewModel::Measure(size_t index)
{
    const int height = MeasureHeight(m_items[index].item);
    Capture(index);
    return height;
}

int CChatViewModel::MeasureHeight(CHATITEM *item)
{
    if (!IsMeasuredKind(item->mKind) || HasPreviewImage(item))
        return HeightFromBox(item, item->mTextRect);
    const QRectF box = LayoutIsCurrent(item) ? TextBoxOf(item) : MeasureText(item);
    if (item->m_bEstimated) {
        item->m_bEstimated = false;
        --m_nEstimated;
    }
    return HeightFromBox(item, box);
}

// --- layout

void CChatViewModel::Relayout()
{
    if (m_nClientWidth == 0)
        return;
    const bool atEnd = AtEnd();
    TakeResets();
    // Most heights stand at any width, and at an unchanged width every
    // measured one does: their widths tell so without a look at the items.
    const int width = TextLayoutWidth();
    const std::int16_t key = ITEMFIT::Key(width);
    const ITEMFIT *fits = m_items.Fits();
    const size_t count = m_items.size();
    bool changed = false;
    for (size_t i = NextMisfit(fits, 0, count, key); i < count; i = NextMisfit(fits, i + 1, count, key)) {
        if (HeightStands(i, width))
            continue;
        changed |= RefreshHeight(m_items[i].item);
        Capture(i);
    }
    if (changed)
        RecomputeTops();
    m_nEstimateCursor = -1;
    // Only what is shown is measured now (below); MeasureSome does the rest in steps.
    const int total = GetTotalHeight();
    WriteScrollInfo(total, ClientHeight(), total >= ClientHeight());
    // Whoever read the end of the transcript keeps reading its end.
    if (atEnd)
        SetScrollPos(total);
    if (m_nEstimated > 0) {
        MeasureVisible(GetPaintPos(), ClientHeight());
        if (m_nEstimated > 0 && m_pHost)
            m_pHost->OnLayoutPending();
    }
    Invalidate(FALSE);
}

bool CChatViewModel::RefreshHeight(CHATITEM *item)
{
    // Items whose height stands are only read: a pass over many items then
    // writes nothing.
    const int before = item->m_nHeight;
    if (!IsMeasuredKind(item->mKind)) {
        if (FixedHeight(item) == before)
            return false;
        return HeightFromBox(item, item->mTextRect) != before;
    }
    const bool current = LayoutIsCurrent(item);
    if (current || HasPreviewImage(item)) {
        const QRectF box = TextBoxOf(item);
        if (MeasuredHeight(item, BoxHeight(item, box.height())) == before)
            return false;
        return HeightFromBox(item, box) != before;
    }
    if (!item->m_bMeasured)
        return MeasureHeight(item) != before; // a new text: measured now
    EstimateHeight(item);
    if (!item->m_bEstimated) {
        item->m_bEstimated = true;
        ++m_nEstimated;
    }
    return item->m_nHeight != before;
}

void CChatViewModel::Capture(size_t index)
{
    ITEMSLOT &slot = m_items[index];
    const CHATITEM *item = slot.item;
    const bool measuredKind = IsMeasuredKind(item->mKind);
    slot.height = item->m_nHeight;
    slot.flags =
        std::uint8_t((measuredKind ? 0 : ITEMSLOT::FIXED) | (item->m_bMeasured ? ITEMSLOT::MEASURED : 0)
                     | (item->m_bWrapped ? ITEMSLOT::WRAPPED : 0) | (item->m_bEstimated ? ITEMSLOT::ESTIMATED : 0)
                     | (measuredKind && HasPreviewImage(item) ? ITEMSLOT::PREVIEW : 0));
    // As RefreshHeight decides: fixed boxes and preview boxes stand at any
    // width, an estimate at the width it was made for, a measurement at its
    // width or wherever its unbroken text still fits; a text not measured yet
    // nowhere.
    ITEMFIT &fit = m_items.Fit(index);
    fit.SetWidth(item->m_nMeasuredWidth);
    fit.from = ITEMFIT::NEVER;
    if (slot.flags & (ITEMSLOT::FIXED | ITEMSLOT::PREVIEW))
        fit.from = ITEMFIT::ANY_WIDTH;
    else if (!item->m_bMeasured)
        fit.width = ITEMFIT::NO_WIDTH;
    else if (!item->m_bEstimated && !item->m_bWrapped)
        fit.SetFrom(RoundedUpWidth(item->mTextRect.width()));
}

bool CChatViewModel::HeightStands(size_t index, int width)
{
    // What the widths leave out: an unbroken measured text stands at any
    // width that is no width at all.
    const std::uint8_t flags = m_items[index].flags;
    return width <= 0 && (flags & (ITEMSLOT::MEASURED | ITEMSLOT::WRAPPED | ITEMSLOT::ESTIMATED)) == ITEMSLOT::MEASURED;
}

void CChatViewModel::SetTop(ITEMSLOT &slot, int top)
{
    // An item whose place stays is not written (nor fetched).
    if (slot.top == top)
        return;
    slot.top = top;
    slot.item->mTop = top;
}

void CChatViewModel::TakeResets()
{
    if (m_nResetsTaken == m_nLayoutResets)
        return;
    for (size_t i = 0; i < m_items.size(); ++i)
        Capture(i);
    m_nResetsTaken = m_nLayoutResets;
}

void CChatViewModel::RecomputeTops()
{
    mLiveHeight = 0;
    for (PAGEINFO &page : mPages)
        page.height = 0;
    for (ITEMSLOT &slot : m_items) {
        int &regionHeight = slot.page < 0 ? mLiveHeight : mPages[size_t(slot.page)].height;
        SetTop(slot, regionHeight);
        regionHeight += slot.height;
    }
    m_nPagesHeight = 0;
    for (const PAGEINFO &page : mPages)
        m_nPagesHeight += page.height;
    m_nBelowValid = 0;
}

bool CChatViewModel::AtEnd() const
{
    return m_scroll.nPos >= m_scroll.MaxPos();
}

void CChatViewModel::SettleScroll(bool atEnd, int above)
{
    const int total = GetTotalHeight();
    const int client = ClientHeight();
    m_scroll.nMax = total;
    m_scroll.nPage = client;
    m_scroll.bVisible = total >= client ? TRUE : FALSE;
    // Measuring items above the view must not move what the view shows.
    SetScrollPos(atEnd ? total : m_scroll.nPos + above);
    Invalidate(FALSE);
}

void CChatViewModel::MeasureVisible(int pos, int height)
{
    if (m_nEstimated == 0 || m_items.empty())
        return;
    const bool atEnd = AtEnd();
    int offset = 0;
    int index = std::max(FirstVisibleItem(pos, &offset) - 1, 0);
    // y runs in the new document; what lay above pos has grown by `above`.
    int y = GetmItemHight(index);
    int above = 0;
    bool changed = false;
    int firstChanged = 0;
    int lastChanged = 0;
    for (; index < GetItemCount() && y < pos + above + height; ++index) {
        ITEMSLOT &slot = m_items[size_t(index)];
        const int before = slot.height;
        if (slot.flags & ITEMSLOT::ESTIMATED) {
            Measure(size_t(index));
            firstChanged = changed ? firstChanged : index;
            lastChanged = index;
            changed = true;
            if (y - above + before <= pos)
                above += slot.height - before;
        }
        y += slot.height;
    }
    if (!changed)
        return;
    for (int i = firstChanged; i <= lastChanged;)
        i = RetopRegionFrom(i);
    SettleScroll(atEnd, above);
}

int CChatViewModel::RetopRegionFrom(int index)
{
    const int page = m_items[size_t(index)].page;
    const ITEMSLOT *previous = index > 0 ? &m_items[size_t(index) - 1] : nullptr;
    int top = previous && previous->page == page ? previous->top + previous->height : 0;
    int i = index;
    for (; i < GetItemCount() && m_items[size_t(i)].page == page; ++i) {
        SetTop(m_items[size_t(i)], top);
        top += m_items[size_t(i)].height;
    }
    if (page < 0)
        mLiveHeight = top;
    else
        SetPageHeight(page, top);
    return i;
}

bool CChatViewModel::MeasureSome(int budgetMs)
{
    if (m_nEstimated == 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    const int pos = GetPaintPos();
    const bool atEnd = AtEnd();
    int above = 0; // height change of the items above the view
    int done = 0;
    int lowest = GetItemCount();
    int highest = -1;
    if (m_nEstimateCursor < 0 || m_nEstimateCursor >= GetItemCount())
        m_nEstimateCursor = GetItemCount() - 1;
    for (int pass = 0; pass < 2 && m_nEstimated > 0; ++pass) {
        for (; m_nEstimateCursor >= 0; --m_nEstimateCursor) {
            ITEMSLOT &slot = m_items[size_t(m_nEstimateCursor)];
            if (!(slot.flags & ITEMSLOT::ESTIMATED))
                continue;
            const int before = slot.height;
            const bool wasAbove = GetmItemHight(m_nEstimateCursor) + before <= pos;
            Measure(size_t(m_nEstimateCursor));
            if (wasAbove)
                above += slot.height - before;
            lowest = std::min(lowest, m_nEstimateCursor);
            highest = std::max(highest, m_nEstimateCursor);
            if (++done % kMeasuresPerClockCheck == 0 && clock.elapsed() >= budgetMs)
                break;
        }
        if (m_nEstimateCursor >= 0)
            break;
        m_nEstimateCursor = GetItemCount() - 1; // items may have moved: look once more
    }
    for (int i = lowest; i <= highest;)
        i = RetopRegionFrom(i);
    SettleScroll(atEnd, above);
    return m_nEstimated > 0;
}

// --- removing

std::unique_ptr<CHATITEM> CChatViewModel::RemoveItem(const CHATITEM *removed)
{
    const int index = IndexOf(removed);
    if (index < 0)
        return nullptr;
    std::unique_ptr<CHATITEM> owned = Forget(m_items[size_t(index)].item);
    CHATITEM *item = owned.get();
    m_items.erase(size_t(index));

    // The items below it in its region move up by its height.
    const int height = item->m_nHeight;
    for (size_t i = size_t(index); i < m_items.size() && m_items[i].page == item->mPage; ++i)
        SetTop(m_items[i], m_items[i].top - height);
    if (item->mPage < 0) {
        mLiveHeight -= height;
    } else {
        PAGEINFO &page = mPages[size_t(item->mPage)];
        page.count -= 1;
        SetPageHeight(item->mPage, page.height - height);
    }

    const int total = GetTotalHeight();
    const int client = ClientHeight();
    WriteScrollInfo(total < client ? client : total + 1, m_scroll.nPage, m_scroll.bVisible);
    Invalidate(TRUE);
    return owned;
}

std::unique_ptr<CHATITEM> CChatViewModel::Forget(CHATITEM *item)
{
    const auto owner = m_owned.find(item->Id());
    std::unique_ptr<CHATITEM> owned = std::move(owner->second);
    m_owned.erase(owner);
    item->m_pLayoutResets = nullptr;
    const auto unmap = [item, key = ChatNumberText(item->mNumber)](QHash<QString, CHATITEM *> &map) {
        auto it = map.find(key);
        if (it != map.end() && it.value() == item)
            map.erase(it);
    };
    unmap(mTextMap);
    unmap(mFileMap);
    m_fileItems.erase(std::remove(m_fileItems.begin(), m_fileItems.end(), item), m_fileItems.end());
    mSendLine.removeIf([item](const SENDTIMEMESSAGE &wait) { return wait.item == item; });
    if (item->m_bEstimated) {
        item->m_bEstimated = false;
        --m_nEstimated;
    }
    m_nEstimateCursor = -1;
    return owned;
}

// --- pages and document positions

void CChatViewModel::SetPageHeight(int page, int height)
{
    PAGEINFO &info = mPages[size_t(page)];
    m_nPagesHeight += height - info.height;
    info.height = height;
    m_nBelowValid = std::min(m_nBelowValid, page + 1);
}

int CChatViewModel::PagesBelow(int page) const
{
    if (m_pagesBelow.size() < mPages.size())
        m_pagesBelow.resize(mPages.size());
    if (m_nBelowValid < 1) {
        m_pagesBelow[0] = 0;
        m_nBelowValid = 1;
    }
    for (; m_nBelowValid <= page; ++m_nBelowValid) {
        const size_t p = size_t(m_nBelowValid);
        m_pagesBelow[p] = m_pagesBelow[p - 1] + mPages[p - 1].height;
    }
    return m_pagesBelow[size_t(page)];
}

int CChatViewModel::RegionTop(int page) const
{
    if (page < 0 || page >= GetPageCount())
        return m_nPagesHeight;
    return m_nPagesHeight - PagesBelow(page) - mPages[size_t(page)].height;
}

int CChatViewModel::GetmItemHight(const CHATITEM *item) const
{
    return item ? RegionTop(item->mPage) + item->mTop : 0;
}

int CChatViewModel::GetmItemHight(int index) const
{
    if (index < 0 || index >= GetItemCount())
        return 0;
    const ITEMSLOT &slot = m_items[size_t(index)];
    return RegionTop(slot.page) + slot.top;
}

int CChatViewModel::GetTotalHeight() const
{
    return m_nPagesHeight + mLiveHeight + BOTTOM_SLACK;
}

CHATITEM *CChatViewModel::GetLastItem() const
{
    return m_items.empty() ? nullptr : m_items.back().item;
}

CHATITEM *CChatViewModel::GetItem(int index) const
{
    return index >= 0 && index < GetItemCount() ? m_items[size_t(index)].item : nullptr;
}

int CChatViewModel::IndexOf(const CHATITEM *item) const
{
    for (int i = GetItemCount() - 1; i >= 0; --i) {
        if (m_items[size_t(i)].item == item)
            return i;
    }
    return -1;
}

CHATITEM *CChatViewModel::ItemById(ChatItemId id) const
{
    const auto found = m_owned.find(id);
    return found != m_owned.end() ? found->second.get() : nullptr;
}

BOOL CChatViewModel::HasRunningTransfer() const
{
    for (const CHATITEM *item : m_fileItems) {
        const CFileTrancProgress *transfer = item->mFileInfo ? item->mFileInfo->mTransfer : nullptr;
        if (!transfer)
            continue;
        const int pos = transfer->GetPos();
        if (pos != 0 && pos != CFileTrancProgress::PROGRESS_COMPLETE && transfer->m_bEnded == 0)
            return TRUE;
    }
    return FALSE;
}

BOOL CChatViewModel::HasWaitingOffer() const
{
    for (const CHATITEM *item : m_fileItems) {
        const FILEINFO *info = item->mFileInfo.get();
        if (item->mKind != CHATKIND_RECEIVE_FILE || !info || info->mState != 0 || !info->mTransfer)
            continue;
        if (info->mTransfer->GetPos() == 0 && info->mTransfer->m_bEnded == 0)
            return TRUE;
    }
    return FALSE;
}

// --- link previews

void CChatViewModel::RequestLinkPreview(CHATITEM *item)
{
    if (!m_pPreviewSource || !item || item->mLinkPreview)
        return;
    item->mLinkPreview = std::make_unique<LINKPREVIEW>();
    item->mLinkPreview->strUrl = item->mText;
    m_pPreviewSource->RequestPreview(item);
}

void CChatViewModel::OnLinkPreviewReady(CHATITEM *item)
{
    if (IndexOf(item) < 0)
        return;
    // The items below move by what the box added, even when no other item
    // changed height in the relayout.
    const int before = item->m_nHeight;
    if (MeasureItem(item) != before)
        RecomputeTops();
    Relayout();
}

void CChatViewModel::Invalidate(BOOL erase)
{
    if (m_pHost)
        m_pHost->Invalidate(erase);
}

} // namespace COM_CONTROL
