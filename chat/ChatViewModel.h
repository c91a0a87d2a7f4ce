// The transcript without its window: the items in display order (history
// pages on top, the newest page first, then the live region), their heights
// and places in the document, the scroll state, the own messages that wait for
// the server's echo and the text selection. CQChatView paints and feeds it.
#pragma once

#include "chat/ChatItem.h"
#include "chat/ChatSelection.h"
#include "chat/ChatTextLayout.h"
#include "chat/ChatViewDefs.h"
#include "chat/ChatViewSlots.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace COM_CONTROL {

// One history page: its height and the number of its items so far.
struct PAGEINFO
{
    int height = 0;
    int count = 0;
};

// An own message waiting for its acknowledgement.
struct SENDTIMEMESSAGE
{
    CHATITEM *item = nullptr; // not owned
    int timerId = 0;
};

// The vertical scroll bar in the platform's terms: the positions run from
// nMin to nMax - nPage + 1.
struct CScrollInfo
{
    int nMin = 0;
    int nMax = 0;
    int nPage = 0;
    int nPos = 0;
    BOOL bVisible = FALSE;

    int MaxPos() const;
};

// What the model asks of the window that shows it.
class IChatViewHost
{
public:
    virtual ~IChatViewHost() = default;
    virtual void Invalidate(BOOL erase) = 0;
    // Range, page, position or visibility of the scroll state changed.
    virtual void OnScrollChanged() = 0;
    // The earliest acknowledgement deadline changed (or none is left).
    virtual void OnAckDeadlineChanged() = 0;
    // Items carry estimated heights until MeasureSome has measured them.
    virtual void OnLayoutPending() = 0;
    // The last-message strip: show a received item, or clear and hide it.
    virtual void ShowLastMessage(const CHATITEM &item) = 0;
    virtual void ClearLastMessage() = 0;
    // The user reached the end of a transcript whose newest rows left
    // memory: they are to be read from the server again.
    virtual void OnNewerWanted() = 0;
};

// Fetches link previews away from the user-interface thread. When a preview
// has arrived, the source looks the item up by its id on the user-interface
// thread, fills its mLinkPreview and calls CChatViewModel::OnLinkPreviewReady.
class ILinkPreviewSource
{
public:
    virtual ~ILinkPreviewSource() = default;
    virtual void RequestPreview(CHATITEM *item) = 0;
};

class CChatViewModel
{
public:
    // Milliseconds of a monotonic clock.
    using FnClock = std::function<qint64()>;

    // Texts longer than this are cut for display.
    static constexpr int MAX_TEXT_LENGTH = 500;
    // What a cut text ends with, in place of the rest.
    static constexpr char CUT_SUFFIX[] = "...";
    // Pixels left below the last item.
    static constexpr int BOTTOM_SLACK = 5;
    // Most items the transcript holds in memory. A window shows 10 to 20
    // items; this keeps 30 screens and more of scrollback around them, which
    // the user scrolls through without waiting for the server, and a whole
    // catch-up of hundreds of missed rows at once, while a room that
    // receives all day holds no more than this (about 0.7 kB an item): what
    // leaves is read back from the server by number when the user scrolls
    // to it.
    static constexpr int MAX_ITEMS = 600;
    // Items a trim takes beyond the bound: a stream of messages trims once
    // in this many, not at every message.
    static constexpr int TRIM_STEP = 100;
    // Items kept on each side of what the view shows, whatever the bound:
    // rows never vanish from under a reader, nor from the next screens.
    static constexpr int TRIM_KEEP_NEAR = 100;

    // The items a trim took, oldest first at each end.
    struct CTrimmed
    {
        std::vector<std::unique_ptr<CHATITEM>> oldest;
        std::vector<std::unique_ptr<CHATITEM>> newest;
        bool Empty() const { return oldest.empty() && newest.empty(); }
    };

    explicit CChatViewModel(std::unique_ptr<ITextMeasurer> measurer = nullptr);
    // Destroys every item; running transfers are stopped and joined.
    ~CChatViewModel();
    CChatViewModel(const CChatViewModel &) = delete;
    CChatViewModel &operator=(const CChatViewModel &) = delete;

    void SetHost(IChatViewHost *host) { m_pHost = host; }
    void SetLinkPreviewSource(ILinkPreviewSource *source) { m_pPreviewSource = source; }
    void SetClock(FnClock clock);
    // Milliseconds of the model's clock.
    qint64 Now() const;

    // --- client area
    // The window's new client size: remembered (the last non-zero values
    // too) and laid out again.
    void OnSize(int width, int height);
    // Client size, falling back to the last non-zero one.
    int ClientWidth() const;
    int ClientHeight() const;
    // Width of the box texts wrap in.
    int TextLayoutWidth() const;

    // --- items
    // Takes the item (also on failure), places, cuts, measures and registers
    // it. page -1: the live region; else a history page that exists or is the
    // next one. The item as the transcript holds it, or null (the item
    // destroyed) for any other page.
    CHATITEM *AddItem(std::unique_ptr<CHATITEM> item, int page, int scroll);
    // As AddItem into the live region, the item placed before the item at
    // index (at the end when index is the item count): where the server's
    // order puts it. An index outside the live region is held to it.
    CHATITEM *InsertLiveItem(std::unique_ptr<CHATITEM> item, int index, int scroll);
    // As AddItem into the page (-1: the live region), the item placed before
    // the item at index, held to the page's items. Inserted with scroll 0,
    // an item above the view moves the view on by its height, and one below
    // leaves it where it is.
    CHATITEM *InsertItem(std::unique_ptr<CHATITEM> item, int page, int index, int scroll);
    // Moves an item of the live region before the item at index, keeping its
    // measurements; the items between move by its height.
    void MoveLiveItem(CHATITEM *item, int index);
    // Index of the first item of the live region (the item count when it is empty).
    int GetLiveStart() const { return LiveStart(); }
    // The item's height at the current width; stores its box in mTextRect.
    int MeasureItem(CHATITEM *item);
    // Takes the item out of the transcript and hands it back (null when the
    // transcript does not hold it); the items below it move up. Whatever
    // still names it by its id finds nothing from now on.
    std::unique_ptr<CHATITEM> RemoveItem(const CHATITEM *item);
    void Relayout();
    // Document y of the item's region top plus its mTop.
    int GetmItemHight(const CHATITEM *item) const;
    int GetmItemHight(int index) const;
    int GetTotalHeight() const;
    CHATITEM *GetLastItem() const;
    int GetItemCount() const { return int(m_items.size()); }
    CHATITEM *GetItem(int index) const;
    int IndexOf(const CHATITEM *item) const;
    // The item the transcript holds by that id, or null once it has left.
    CHATITEM *ItemById(ChatItemId id) const;
    int GetPageCount() const { return int(mPages.size()); }
    const PAGEINFO &GetPage(int page) const { return mPages[size_t(page)]; }
    // Text and file items by message number, written as ChatNumberText writes
    // it (the form the server's documents carry).
    CHATITEM *FindText(const QString &number) const { return mTextMap.value(number); }
    CHATITEM *FindFile(const QString &number) const { return mFileMap.value(number); }
    CHATITEM *FindText(const ChatNumber &number) const { return number ? FindText(ChatNumberText(number)) : nullptr; }
    // A box without a number is found as one is under the empty text.
    CHATITEM *FindFile(const ChatNumber &number) const { return FindFile(ChatNumberText(number)); }
    // The file box whose transfer this is, or null.
    CHATITEM *FindTransfer(const CFileTrancProgress *transfer) const
    {
        for (CHATITEM *item : m_fileItems) {
            if (item->mFileInfo && item->mFileInfo->mTransfer == transfer)
                return item;
        }
        return nullptr;
    }
    // The item painting starts with at scroll position pos, and its y
    // relative to the window in offset (always set).
    int FirstVisibleItem(int pos, int *offset) const;
    // Index of the item at document y; -1 when none.
    int ItemFromY(int y) const;
    BOOL HasRunningTransfer() const;
    // A received file box that nobody has accepted, refused or saved yet.
    BOOL HasWaitingOffer() const;

    // --- the bound on items in memory
    // Over MAX_ITEMS, items far from the view leave memory until TRIM_STEP
    // fewer than the bound are left: the oldest ones, and where the user
    // reads far up, the newest ones. Only rows the server gives back leave
    // (see KeptInMemory), and only from the ends, so that what is held
    // stays one stretch of the server's rows; the selection stays whole.
    // Handed back, so that whoever names them forgets them. Without
    // newestMayLeave only the oldest leave (the window reads newer rows in).
    CTrimmed TrimToBound(bool newestMayLeave = true);
    // Rows left memory at the newest end: what the server stored after the
    // last one held is read again from there, not shown as it comes.
    bool NewerLeft() const { return m_bNewerLeft; }
    void ClearNewerLeft() { m_bNewerLeft = false; }
    // The last-message strip shows a row that is not held (beyond the rows
    // that left at the newest end), as it shows one added.
    void ShowOnStrip(const CHATITEM &item) { UpdateStrip(&item, -1); }

    // --- link previews
    // Asks the preview source for the item's preview once (nothing without a source).
    void RequestLinkPreview(CHATITEM *item);
    // A preview arrived: the item is measured again and the layout redone.
    void OnLinkPreviewReady(CHATITEM *item);

    // --- acknowledgement waits
    void AddPending(CHATITEM *item);
    void RemovePending(CHATITEM *item);
    BOOL IsPendingMessage(const QString &clientKey, const QString &text) const;
    // The item still waits for its echo (in the send line, failed or not yet).
    BOOL IsWaiting(const CHATITEM *item) const;
    // Stops the item's time-out, the item keeps waiting (its connection is
    // gone; only the reconnection's catch-up can tell whether it was stored).
    void HoldPending(CHATITEM *item);
    // Starts the item's time-out again from now (sent at last).
    void RestartPending(CHATITEM *item);
    // Ends the item's wait as failed, as its time-out does.
    void FailPending(CHATITEM *item);
    // Deadline (clock milliseconds) of the earliest running wait timer; -1 when none.
    qint64 NextAckDeadline() const;
    // Runs every wait timer whose deadline has passed by the clock.
    void ExpireAckTimers();
    // The wait timer with that id elapsed.
    void OnAckTimer(int timerId);
    QList<int> RunningAckTimers() const;
    const QList<SENDTIMEMESSAGE> &GetSendLine() const { return mSendLine; }

    // --- scrolling
    const CScrollInfo &GetScrollInfo() const { return m_scroll; }
    // Moves the position, held inside the range as the platform does.
    void SetScrollPos(int pos);
    // The position painting uses: 0 while everything fits.
    int GetPaintPos() const;
    // TRUE when UWM_CHATVIEW_TOP is to be posted.
    BOOL OnMouseWheel(int delta);
    BOOL OnVScroll(int action, int trackPos);
    void UpdateScrolledUp();

    // --- measuring after a width change
    int GetEstimatedCount() const { return m_nEstimated; }
    // Exact heights for the items shown at scroll position pos.
    void MeasureVisible(int pos, int height);
    // Measures estimated items for about budgetMs; true while some remain.
    bool MeasureSome(int budgetMs);

    // --- selection
    void BuildSelectedText();

    CChatSelection mSelection;
    int mScrolledUp = 0;           // 1 while the user is not at the end
    int mScrolledOnce = 0;         // 1 once the end was shown by the first paint or the user scrolled
    int mRelayout = 0;             // 1 after an insert inside the live region
    int mTimerId = ACK_TIMER_BASE; // last acknowledgement timer id handed out
    int mLastHeight = 0;
    int mLastWidth = 0;
    int mLiveHeight = 0;

private:
    // The item added at page before the item at liveIndex (-1: at the page's
    // end, or in the live region by its own rule).
    CHATITEM *AddItemAt(std::unique_ptr<CHATITEM> item, int page, int liveIndex, int scroll);
    void PlaceLive(CHATITEM *item, int &index);
    int PlaceItem(CHATITEM *item, int page, int liveIndex);
    int PageStart(int page) const;
    int LiveStart() const;
    void CutLongText(CHATITEM *item) const;
    // Measures the item's text at the current width and fills its cache.
    QRectF MeasureText(CHATITEM *item);
    // MeasureItem's work on the item alone, and with its record brought up to date.
    int MeasureHeight(CHATITEM *item);
    int Measure(size_t index);
    // The records' copy of what the item's height stands on.
    void Capture(size_t index);
    // The records alone tell that the item's height stands at this layout width.
    bool HeightStands(size_t index, int width);
    static void SetTop(ITEMSLOT &slot, int top);
    // Records of items whose layout was reset since the last relayout read again.
    void TakeResets();
    // Document y of the top of the live region (page -1) or of a history page.
    int RegionTop(int page) const;
    // Height of the item by its kind from a measured text box; sets mTextRect.
    int HeightFromBox(CHATITEM *item, const QRectF &measured) const;
    bool LayoutIsCurrent(const CHATITEM *item) const;
    // The measured text box without the room of the whole-text link.
    QRectF TextBoxOf(const CHATITEM *item) const;
    int EstimateHeight(CHATITEM *item) const;
    void Register(CHATITEM *item);
    // Takes the item out of every list but the display order and hands it back.
    std::unique_ptr<CHATITEM> Forget(CHATITEM *item);
    // An item that only this window has (not numbered by the server, an own
    // message waiting, a transfer running): it never leaves memory.
    bool KeptInMemory(const CHATITEM *item) const;
    bool HasSelection() const;
    // Indexes of the first and the last item the view shows.
    void ShownRange(int &first, int &last) const;
    // Items [0, count) or [GetItemCount() - count, GetItemCount()) leave.
    std::vector<std::unique_ptr<CHATITEM>> TakeEnd(int count, bool oldest);
    // After a trim: the view keeps what it showed (or the end), and pages
    // emptied at the top go.
    void SettleTrim(bool atEnd, int above);
    // The user's scroll reached the end of a transcript whose newest rows left.
    void CheckNewerWanted();
    // The last-message strip and the scrolled-up state after adding a text.
    void UpdateStrip(const CHATITEM *item, int page);
    // The added item's top and the height of its region.
    void AddHeight(CHATITEM *item, int index, int height);
    void RecomputeTops();
    // Box and height of the kinds with a fixed box.
    QSizeF FixedBox(const CHATITEM *item) const;
    int FixedHeight(const CHATITEM *item) const;
    // Box height of a measured kind from its text height (the whole-text
    // link's room, or a preview box), and the item height from it.
    qreal BoxHeight(const CHATITEM *item, qreal textHeight) const;
    int MeasuredHeight(const CHATITEM *item, qreal boxHeight) const;
    // The item's height for the current width: kept, measured or estimated;
    // true when it changed.
    bool RefreshHeight(CHATITEM *item);
    // Tops of the items of index's region from index on, and the region's
    // height; answers the index after the region.
    int RetopRegionFrom(int index);
    bool AtEnd() const;
    // After heights changed: the range of a relayout, and the position kept
    // at the end or on what the view showed.
    void SettleScroll(bool atEnd, int above);
    void SetPageHeight(int page, int height);
    int PagesBelow(int page) const;
    void WriteScrollInfo(int nMax, int nPage, BOOL visible);
    void StartAckTimer(int timerId);
    void KillAckTimer(int timerId);
    void Invalidate(BOOL erase);

    std::unique_ptr<ITextMeasurer> m_pMeasurer;
    IChatViewHost *m_pHost = nullptr;
    ILinkPreviewSource *m_pPreviewSource = nullptr;
    FnClock m_fnClock;

    int m_nClientWidth = 0;
    int m_nClientHeight = 0;
    // The items, owned, by id; every other list here only points at them.
    std::unordered_map<ChatItemId, std::unique_ptr<CHATITEM>> m_owned;
    CItemSlots m_items;                  // display order
    std::vector<CHATITEM *> m_fileItems; // the file boxes among them
    std::vector<PAGEINFO> mPages;
    QHash<QString, CHATITEM *> mTextMap;
    QHash<QString, CHATITEM *> mFileMap;
    QList<SENDTIMEMESSAGE> mSendLine;
    CScrollInfo m_scroll;

    // Sum of all page heights, and for each page the heights of the pages
    // with lower indexes (those between it and the live region), valid below
    // m_nBelowValid.
    int m_nPagesHeight = 0;
    mutable std::vector<int> m_pagesBelow;
    mutable int m_nBelowValid = 0;

    // No item had a number below this when it was added: a received text
    // numbered at most this goes to the end without a scan.
    int m_nLowestNumber = 0;
    bool m_bHaveNumbers = false;

    // Counted up by ResetLayout of any item held here; m_nResetsTaken: how far
    // the records have followed.
    int m_nLayoutResets = 0;
    int m_nResetsTaken = 0;

    bool m_bNewerLeft = false; // rows left memory at the newest end

    int m_nEstimated = 0;       // items whose height is an estimate
    int m_nEstimateCursor = -1; // where MeasureSome goes on, downwards

    // Running wait timers: deadline by id, and ids by deadline.
    std::map<int, qint64> m_ackDeadlines;
    std::set<std::pair<qint64, int>> m_ackQueue;
};

} // namespace COM_CONTROL
