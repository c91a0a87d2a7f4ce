// History paging of the chat window: the first page when the window is first
// shown, older pages at the top of the transcript (by message number, both
// ways), the messages missed after a reconnection, a reload when the server's
// numbers went back, and the window's loading state around the answers. A
// server silent for HISTORY_WAIT_MS leaves paging open again; its requests
// still wait for their answers.
#include "chat/ChatDlg.h"

#include "core/StringUtil.h"
#include "protocol/XmlWork.h"

#include <algorithm>
#include <utility>

namespace DLG_UI {

namespace {

constexpr int kPageCount = 20;      // rows of an older page
constexpr int kFirstPageCount = 50; // rows of the first page of an empty transcript
constexpr int kPageStep = 20;       // the estimate of the oldest number goes down by this per page
// Most rows one page asks for while older pages are read back to the first
// message that reached the window before its first page.
constexpr int kOpenerPageRows = 100;
// Fewest rows a catch-up page after the first asks for.
constexpr int kCatchUpPageRows = 100;
// Most rows a request for the rest of one millisecond asks for beyond those
// of it held: it is asked once, and the server bounds its pages anyway.
constexpr int kMostRestRows = 1000;
constexpr char kNoTime[] = "0";
constexpr char kDescending[] = "DESC";
constexpr char kAscending[] = "ASC";
// The view keeps what it showed: the new page's height and this much more.
constexpr int kScrollKeepExtra = 10;
// The loading picture shows at least this long.
constexpr UINT kLoadingShowMs = 1000;

} // namespace

void CChatDlg::StartLoadingPicture()
{
    if (!m_pChatView)
        return;
    m_pChatView->Painter().mLoadFrame = 0;
    m_pChatView->SetTimer(COM_CONTROL::TIMER_LOADING_FRAME, COM_CONTROL::LOADING_FRAME_MS);
    m_pChatView->SetTimer(COM_CONTROL::TIMER_LOADING_END, kLoadingShowMs);
}

void CChatDlg::StartHistoryWait()
{
    mHistoryLoading = 1;
    SetTimer(TIMER_HISTORY_WAIT, HISTORY_WAIT_MS);
}

void CChatDlg::EndHistoryWait()
{
    mHistoryLoading = 0;
    // A request still out keeps the wait, from this answer on: the wait
    // measures the server's silence, not how long a page takes.
    if (mPagesOut.isEmpty())
        KillTimer(TIMER_HISTORY_WAIT);
    else
        SetTimer(TIMER_HISTORY_WAIT, HISTORY_WAIT_MS);
}

void CChatDlg::RequestHistory(const QString &time)
{
    const bool empty = !m_pChatView || m_pChatView->Model().GetItemCount() == 0;
    AskOlderPage(time, empty ? kFirstPageCount : kPageCount);
}

void CChatDlg::AskOlderPage(const QString &time, int rows)
{
    StartLoadingPicture();
    const CHATITEM *first =
        m_pChatView && m_pChatView->Model().GetItemCount() > 0 ? m_pChatView->Model().GetItem(0) : nullptr;
    QString lastTime = time;
    if (lastTime.isEmpty())
        lastTime = first ? QString::number(first->mTime) : QLatin1String(kNoTime);
    // The page ends before the oldest message held, told by its number: many
    // rows may share its millisecond, and the time alone cannot tell which of
    // them came. Without one held, the time ends it. Nothing went out:
    // nothing waits, and paging stays open.
    const CHATITEM *oldest = OldestNumberedItem();
    SendPageAsk(lastTime, oldest ? StrToInt(oldest->mNumber) : 0, rows, false, PageAsk::Older);
}

bool CChatDlg::SendPageAsk(const QString &lastTime, int fromNumber, int rows, bool ascending, PageAsk ask)
{
    CXmlWork xml;
    if (!SendXml(xml.BuildChatGetTalk(mRoomKey, fromNumber, lastTime, rows,
                                      QLatin1String(ascending ? kAscending : kDescending))))
        return false;
    mPagesOut.append(ask);
    StartHistoryWait();
    return true;
}

int CChatDlg::HeldInMillisecond(qint64 time) const
{
    int held = 0;
    const COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
    for (int index = 0; index < model.GetItemCount(); ++index) {
        const CHATITEM *item = model.GetItem(index);
        held += !item->mNumber.isEmpty() && item->mTime == time ? 1 : 0;
    }
    return held;
}

bool CChatDlg::AskRestOfMillisecond(int position)
{
    // A server may page by LASTTIME alone: a page before a time then ends
    // before every row of that millisecond, also those older than the
    // oldest message held. The numbers show it: a gap between the page and
    // the message it was asked before, or no older row at all below a
    // number above 1. The rest is asked for once, as the newest rows up to
    // the end of that millisecond; the rows of it held come again.
    const int floor = mPageFloorNumber;
    if (!m_pChatView || floor <= 1 || mRestAskedNumber == floor)
        return false;
    int below = 0;
    const COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
    for (int index = 0; index < model.GetItemCount(); ++index) {
        const int number = StrToInt(model.GetItem(index)->mNumber);
        if (number > below && number < floor)
            below = number;
    }
    if (below == floor - 1)
        return false;
    mRestAskedNumber = floor;
    mRestAskedMs = mPageFloorMs;
    // The rows left out are older than the message and newer than the
    // page's: they follow the page's rows, in its page.
    mRestPage = std::min(position, model.GetPageCount());
    const int rows = HeldInMillisecond(mPageFloorMs) + std::clamp(floor - 1 - below, kPageCount, kMostRestRows);
    StartLoadingPicture();
    return SendPageAsk(QString::number(mPageFloorMs + 1), floor, rows, false, PageAsk::OlderRest);
}

void CChatDlg::RequestNewTalk(int messageCount, int lastNumber)
{
    // The room's last number is below one the window holds: the server's log
    // is older than what the window shows (restored from a copy) and gives
    // those numbers again, to other messages. The window shows the server's
    // rows anew.
    if (lastNumber > 0 && lastNumber < HighestNumber()) {
        ReloadFromServer();
        return;
    }
    StartLoadingPicture();
    const CHATITEM *last = m_pChatView ? m_pChatView->GetLastItem() : nullptr;
    if (!last)
        return; // the picture runs its second and ends
    mCatchUpLastNumber = std::max(mCatchUpLastNumber, lastNumber);
    // One catch-up at a time: the page out goes on from where it is, now to
    // the end this request names.
    if (mCatchUpRunning)
        return;
    mCatchUpRunning = true;
    AskCatchUpPage(messageCount);
}

void CChatDlg::AskCatchUpPage(int rows)
{
    // From the last message the server numbered: own items still waiting
    // carry this machine's clock and may lie after their stored copy. After a
    // lost connection, from the last one held before it went, and then from
    // the newest row the catch-up brought, whatever came live meanwhile. The
    // page starts after that message's number as well as its time: a
    // millisecond may hold more rows than a page, and only their numbers
    // tell which of them came. The rows held already from there on may come
    // again (skipped by their number), so the page grows by them.
    const qint64 fromMs = CatchUpFromMs();
    const int fromNumber = CatchUpFromNumber();
    QString from = QLatin1String(kNoTime);
    int again = 0;
    if (fromMs != 0) {
        from = QString::number(fromMs - kSameTimeMarginMs);
        const COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
        for (int index = 0; index < model.GetItemCount(); ++index) {
            const CHATITEM *item = model.GetItem(index);
            again += !item->mNumber.isEmpty() && item->mTime >= fromMs ? 1 : 0;
        }
    }
    mCatchUpPageFromMs = fromMs;
    mCatchUpPageFromNumber = fromNumber;
    mCatchUpPageRows = rows + again;
    if (!SendPageAsk(from, fromNumber, mCatchUpPageRows, true, PageAsk::CatchUp)) {
        StopCatchUp(); // the next connection's catch-up starts from here
        return;
    }
    mCatchUpAsked = true;
}

bool CChatDlg::AskCatchUpTail()
{
    // A page from the newest millisecond reached brought nothing new while
    // more rows are stored: a server that pages by LASTTIME alone starts
    // every page at that millisecond's first row, however many of it are
    // held. Its last rows come as the newest rows up to its end, and then
    // the rows after it; rows between a page's worth from either end cannot
    // be asked for by time, and stay out. Once per millisecond, so that the
    // catch-up always ends.
    const qint64 stall = mCatchUpFromMs;
    if (stall == 0 || stall == mCatchUpStallMs || !m_pChatView || !IsConnected())
        return false;
    mCatchUpStallMs = stall;
    const int wanted = std::max(mCatchUpLastNumber - mCatchUpSeenNumber, kCatchUpPageRows);
    mCatchUpPageRows = HeldInMillisecond(stall) + wanted;
    return SendPageAsk(QString::number(stall + 1), 0, mCatchUpPageRows, false, PageAsk::CatchUpTail);
}

bool CChatDlg::AskCatchUpAfter()
{
    if (mCatchUpStallMs == 0 || !m_pChatView || !IsConnected())
        return false;
    mCatchUpPageFromMs = mCatchUpStallMs;
    mCatchUpPageFromNumber = mCatchUpSeenNumber;
    mCatchUpPageRows = std::max(mCatchUpLastNumber - mCatchUpSeenNumber, kCatchUpPageRows);
    return SendPageAsk(QString::number(mCatchUpStallMs), mCatchUpSeenNumber, mCatchUpPageRows, true,
                       PageAsk::CatchUpAfter);
}

void CChatDlg::EndNewTalk(int rows, qint64 newestTime, int newestNumber)
{
    EndPage();
    TrimTranscript();
    if (!mCatchUpRunning)
        return;
    // The catch-up goes on from the newest row it brought, not from what
    // came live meanwhile.
    const bool moved = newestTime > mCatchUpPageFromMs || newestNumber > mCatchUpPageFromNumber;
    mCatchUpFromMs = std::max(mCatchUpFromMs, newestTime);
    mCatchUpFromNumber = std::max(mCatchUpFromNumber, newestNumber);
    mCatchUpSeenNumber = std::max(mCatchUpSeenNumber, newestNumber);
    // The room's last number, where the room list gave it, closes the gap;
    // else an answer shorter than asked does (a server may also cut a page
    // short by its size, which the last number sees through). A page that
    // brought nothing newer ends it either way.
    // Where the newest rows left memory, the live rows that came meanwhile
    // were left to the pages too: only a page short of its rows, the room's
    // end when it was answered, closes the gap.
    const bool newerLeft = m_pChatView && m_pChatView->Model().NewerLeft();
    const bool reachedEnd = mCatchUpLastNumber > 0 && !newerLeft && mCatchUpSeenNumber >= mCatchUpLastNumber;
    const bool closed = mCatchUpLastNumber > 0 && !newerLeft ? reachedEnd : rows < mCatchUpPageRows;
    // The last rows of a stalled millisecond say nothing of the rows after
    // it, however few they are.
    if (mAnswerAsk == PageAsk::CatchUpTail ? !reachedEnd && AskCatchUpAfter()
                                           : (!moved && !closed && mAnswerAsk == PageAsk::CatchUp && AskCatchUpTail()))
        return;
    if (moved && !closed && m_pChatView && IsConnected()) {
        AskCatchUpPage(std::max(mCatchUpLastNumber - mCatchUpSeenNumber, kCatchUpPageRows));
        return;
    }
    if (newerLeft && (closed || !moved))
        m_pChatView->Model().ClearNewerLeft();
    EndCatchUp();
    TrimTranscript();
}

void CChatDlg::EndCatchUp()
{
    mCatchUpRunning = false;
    mCatchUpFromMs = 0; // what was missed has come
    mCatchUpFromNumber = 0;
    mCatchUpLastNumber = 0;
    mCatchUpSeenNumber = 0;
    mCatchUpStallMs = 0;
    if (std::exchange(mCatchUp, 0) == 1)
        SettleLostItems();
}

void CChatDlg::StopCatchUp()
{
    // The time reached stays: the next catch-up starts from it.
    mCatchUpRunning = false;
    mCatchUpLastNumber = 0;
    mCatchUpSeenNumber = 0;
}

qint64 CChatDlg::CatchUpFromMs() const
{
    if (mCatchUpFromMs != 0)
        return mCatchUpFromMs;
    const CHATITEM *numbered = LastNumberedItem();
    return numbered ? numbered->mTime : 0;
}

int CChatDlg::CatchUpFromNumber() const
{
    if (mCatchUpFromMs != 0)
        return mCatchUpFromNumber;
    const CHATITEM *numbered = LastNumberedItem();
    return numbered ? StrToInt(numbered->mNumber) : 0;
}

int CChatDlg::StopLoading()
{
    // The server answers in the order of the requests: the oldest one out is
    // the one answered, which tells a catch-up page from an older one where
    // the answer does not say its sort. Its rows follow now, and they sound
    // once for the page.
    mAnswersRequest = !mPagesOut.isEmpty();
    mAnswerAsk = mAnswersRequest ? mPagesOut.takeFirst() : PageAsk::Older;
    // Whatever the answer's kind, a row newer than the oldest message shown
    // now goes where its number puts it, not above what is shown. The rest
    // of a millisecond is told by the message it was asked before.
    const bool rest = mAnswerAsk == PageAsk::OlderRest;
    const CHATITEM *oldest = OldestNumberedItem();
    mPageFloorNumber = rest ? mRestAskedNumber : oldest ? StrToInt(oldest->mNumber) : 0;
    mPageFloorMs = rest ? mRestAskedMs : oldest ? oldest->mTime : 0;
    EndHistoryWait();
    mPageOpen = true;
    if (!m_pChatView)
        return 0;
    m_pChatView->KillTimer(COM_CONTROL::TIMER_LOADING_END);
    m_pChatView->KillTimer(COM_CONTROL::TIMER_LOADING_FRAME);
    m_pChatView->Painter().mLoadFrame = COM_CONTROL::LOADFRAME_NONE;
    m_pChatView->viewport()->update();
    const int pages = m_pChatView->Model().GetPageCount();
    return rest ? std::min(mRestPage, pages) : pages;
}

void CChatDlg::EndPage()
{
    mPageOpen = false;
    if (std::exchange(mPageSoundDue, false))
        PlayMessageSound();
}

void CChatDlg::EndHistoryLoad(int position)
{
    EndPage();
    if (!m_pChatView) {
        mHistoryLoading = 0;
        return;
    }
    COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
    if (position >= 0 && position < model.GetPageCount()) {
        model.SetScrollPos(model.GetPage(position).height + kScrollKeepExtra);
        m_pChatView->viewport()->update();
    }
    EndHistoryWait();
    // Where the page left rows of the oldest message's millisecond out, the
    // history has not ended: their request goes on from here, as the
    // opener's pages do once it is in.
    // The transcript is trimmed once that rest is in, so that its page stays.
    const bool rest = mAnswersRequest && mAnswerAsk == PageAsk::Older && AskRestOfMillisecond(position);
    if (rest)
        mHistoryEnd = 0;
    const CHATITEM *first = model.GetItemCount() > 0 ? model.GetItem(0) : nullptr;
    if (mHistoryEnd == 1 && first && first->mKind != COM_CONTROL::CHATKIND_DATE_LINE)
        AddSeparator(first->mTime, position);
    WriteWaitingFileOffers();
    if (rest)
        return;
    TrimTranscript();
    AskBackToOpener();
}

void CChatDlg::TrimTranscript()
{
    if (!m_pChatView || mPageOpen)
        return;
    // While newer rows are read in, the newest stay: a read's next page
    // starts after the newest row it brought.
    const COM_CONTROL::CChatViewModel::CTrimmed trimmed = m_pChatView->Model().TrimToBound(!mCatchUpRunning);
    if (trimmed.Empty())
        return;
    for (const auto *end : {&trimmed.oldest, &trimmed.newest}) {
        for (const std::unique_ptr<CHATITEM> &item : *end)
            mVisibleItems.Remove(item->Id());
    }
    if (!trimmed.oldest.empty()) {
        // Older rows wait on the server again; the rows before the first
        // page are no longer read back without a scroll.
        mHistoryEnd = 0;
        mOpenerNumber = 0;
    }
    m_pChatView->viewport()->update();
}

int CChatDlg::PagePlace(int number, qint64 time, int position) const
{
    if (position == kAppendByNumber || mPageFloorNumber == 0)
        return position;
    const bool newer = number > 0 ? number > mPageFloorNumber : time > mPageFloorMs;
    return newer ? kAppendByNumber : position;
}

void CChatDlg::AskBackToOpener()
{
    // The messages that reached the window before its first page are part
    // of what it shows, without a scroll: older pages follow until the first
    // of them is in.
    if (mOpenerNumber == 0)
        return;
    const CHATITEM *oldest = OldestNumberedItem();
    const int from = oldest ? StrToInt(oldest->mNumber) : 0;
    if (mHistoryEnd == 1 || from == 0 || from <= mOpenerNumber) {
        mOpenerNumber = 0;
        return;
    }
    AskOlderPage(QString(), std::clamp(from - mOpenerNumber, kPageCount, kOpenerPageRows));
}

const COM_CONTROL::CHATITEM *CChatDlg::OldestNumberedItem() const
{
    if (!m_pChatView)
        return nullptr;
    const COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
    for (int index = 0; index < model.GetItemCount(); ++index) {
        const CHATITEM *item = model.GetItem(index);
        if (!item->mNumber.isEmpty() && StrToInt(item->mNumber) > 0)
            return item;
    }
    return nullptr;
}

int CChatDlg::HighestNumber() const
{
    int highest = 0;
    if (!m_pChatView)
        return highest;
    const COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
    for (int index = 0; index < model.GetItemCount(); ++index)
        highest = std::max(highest, StrToInt(model.GetItem(index)->mNumber));
    return highest;
}

void CChatDlg::ReloadFromServer()
{
    if (!m_pChatView)
        return;
    // What the server stored goes; own messages still waiting, file boxes
    // and what the window made itself stay. From the end, so that nothing
    // moves below what goes.
    COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
    for (int index = model.GetItemCount() - 1; index >= 0; --index) {
        CHATITEM *item = model.GetItem(index);
        const int kind = item->mKind;
        const bool message = (kind == COM_CONTROL::CHATKIND_RECEIVE_TEXT || kind == COM_CONTROL::CHATKIND_SEND_TEXT)
                             && !item->mNumber.isEmpty();
        if (message || kind == COM_CONTROL::CHATKIND_SYSTEM || kind == COM_CONTROL::CHATKIND_DATE_LINE) {
            mVisibleItems.Remove(item->Id());
            const std::unique_ptr<CHATITEM> removed = m_pChatView->RemoveItem(item);
        }
    }
    m_pChatView->viewport()->update();
    model.ClearNewerLeft(); // the first page is the newest
    mHistoryEnd = 0;
    mMinNumber = 0;
    mMaxNumber = 0;
    mOpenerNumber = 0;
    mCatchUpRunning = false;
    mCatchUpFromMs = 0;
    mCatchUpFromNumber = 0;
    mCatchUpLastNumber = 0;
    mCatchUpSeenNumber = 0;
    mCatchUpStallMs = 0;
    mRestAskedNumber = 0;
    RequestHistory(QString());
}

LRESULT CChatDlg::OnChatViewTop(WPARAM wParam)
{
    if (wParam != 0 || mHistoryLoading == 1 || mHistoryEnd == 1)
        return 1;
    mMinNumber = mMinNumber > kPageStep ? mMinNumber - kPageStep : 0;
    RequestHistory(QString());
    return 1;
}

LRESULT CChatDlg::OnChatViewEnd()
{
    if (!m_pChatView || !m_pChatView->Model().NewerLeft() || mCatchUpRunning)
        return 1;
    StartLoadingPicture();
    mCatchUpRunning = true;
    AskCatchUpPage(kCatchUpPageRows);
    return 1;
}

void CChatDlg::OnFirstShow()
{
    if (mReady != 0)
        return;
    if (mRoomOneSent == 0)
        AskForMembers();
    if (mHistoryLoading == 0 && mHistoryEnd == 0)
        RequestHistory(QString());
}

} // namespace DLG_UI
