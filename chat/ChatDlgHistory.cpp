// History paging of the chat window: the first page when the window is first
// shown, older pages at the top of the transcript, the messages missed after a
// reconnection, and the window's loading state around the answers. A request
// whose answer does not come within HISTORY_WAIT_MS leaves paging open again.
#include "chat/ChatDlg.h"

#include "core/StringUtil.h"
#include "protocol/XmlWork.h"

#include <algorithm>
#include <utility>

namespace DLG_UI {

namespace {

constexpr int kPageCount = 20;      // rows of an older page
constexpr int kFirstPageCount = 50; // rows of the first page of an empty transcript
constexpr int kPageStep = 20;       // FROM_MESSAGE_NUMBER goes down by this per page
// Fewest rows a catch-up page after the first asks for.
constexpr int kCatchUpPageRows = 100;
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
    // A request still out keeps the wait: should its answer never come, the
    // wait's end lets go of what it holds.
    if (mPagesOut.isEmpty())
        KillTimer(TIMER_HISTORY_WAIT);
}

void CChatDlg::RequestHistory(const QString &time)
{
    StartHistoryWait();
    StartLoadingPicture();
    const CHATITEM *first =
        m_pChatView && m_pChatView->Model().GetItemCount() > 0 ? m_pChatView->Model().GetItem(0) : nullptr;
    QString lastTime = time;
    if (lastTime.isEmpty())
        lastTime = first ? QString::number(first->mTime) : QLatin1String(kNoTime);
    CXmlWork xml;
    SendXml(xml.BuildChatGetTalk(mRoomKey, mMinNumber, lastTime, first ? kPageCount : kFirstPageCount,
                                 QLatin1String(kDescending)));
    mPagesOut.append(false);
}

void CChatDlg::RequestNewTalk(int messageCount, int lastNumber)
{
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
    CXmlWork xml;
    SendXml(xml.BuildChatGetTalk(mRoomKey, fromNumber, from, mCatchUpPageRows, QLatin1String(kAscending)));
    mPagesOut.append(true);
    mCatchUpAsked = true;
    StartHistoryWait();
}

void CChatDlg::EndNewTalk(int rows, qint64 newestTime, int newestNumber)
{
    EndPage();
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
    const bool closed = mCatchUpLastNumber > 0 ? mCatchUpSeenNumber >= mCatchUpLastNumber : rows < mCatchUpPageRows;
    if (moved && !closed && m_pChatView && IsConnected()) {
        AskCatchUpPage(std::max(mCatchUpLastNumber - mCatchUpSeenNumber, kCatchUpPageRows));
        return;
    }
    EndCatchUp();
}

void CChatDlg::EndCatchUp()
{
    mCatchUpRunning = false;
    mCatchUpFromMs = 0; // what was missed has come
    mCatchUpFromNumber = 0;
    mCatchUpLastNumber = 0;
    mCatchUpSeenNumber = 0;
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
    mAnswersCatchUp = !mPagesOut.isEmpty() && mPagesOut.takeFirst();
    EndHistoryWait();
    mPageOpen = true;
    if (!m_pChatView)
        return 0;
    m_pChatView->KillTimer(COM_CONTROL::TIMER_LOADING_END);
    m_pChatView->KillTimer(COM_CONTROL::TIMER_LOADING_FRAME);
    m_pChatView->Painter().mLoadFrame = COM_CONTROL::LOADFRAME_NONE;
    m_pChatView->viewport()->update();
    return m_pChatView->Model().GetPageCount();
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
    const CHATITEM *first = model.GetItemCount() > 0 ? model.GetItem(0) : nullptr;
    if (mHistoryEnd == 1 && first && first->mKind != COM_CONTROL::CHATKIND_DATE_LINE)
        AddSeparator(first->mTime, position);
    WriteWaitingFileOffers();
}

LRESULT CChatDlg::OnChatViewTop(WPARAM wParam)
{
    if (wParam != 0 || mHistoryLoading == 1 || mHistoryEnd == 1)
        return 1;
    mMinNumber = mMinNumber > kPageStep ? mMinNumber - kPageStep : 0;
    RequestHistory(QString());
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
