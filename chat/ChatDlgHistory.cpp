// History paging of the chat window: the first page when the window is first
// shown, older pages at the top of the transcript, the messages missed after
// a reconnection, and the window's loading state around the answers. What the
// window holds and has asked is its pager's (HistoryPager.h): the window asks
// it what to request, tells it what came and writes the rows where it says.
// A server silent for HISTORY_WAIT_MS leaves paging open again; an answer
// that still comes is taken.
#include "chat/ChatDlg.h"

#include "core/DebugTrace.h"
#include "core/StringUtil.h"
#include "protocol/XmlWork.h"

#include <algorithm>

namespace DLG_UI {

namespace {

constexpr char kDescending[] = "DESC";
constexpr char kAscending[] = "ASC";
// The view keeps what it showed: the new page's height and this much more.
constexpr int kScrollKeepExtra = 10;
// The loading picture shows at least this long.
constexpr UINT kLoadingShowMs = 1000;

bool IsMessage(const COM_CONTROL::CHATITEM *item)
{
    return (item->mKind == COM_CONTROL::CHATKIND_RECEIVE_TEXT || item->mKind == COM_CONTROL::CHATKIND_SEND_TEXT)
           && item->mNumber.value_or(0) > 0;
}

} // namespace

void CChatDlg::StartLoadingPicture()
{
    if (!m_pChatView)
        return;
    m_pChatView->Painter().mLoadFrame = 0;
    m_pChatView->SetTimer(COM_CONTROL::TIMER_LOADING_FRAME, COM_CONTROL::LOADING_FRAME_MS);
    m_pChatView->SetTimer(COM_CONTROL::TIMER_LOADING_END, kLoadingShowMs);
}

void CChatDlg::FollowHistoryWait()
{
    // The wait measures the server's silence since the last request or
    // answer, not how long a page takes.
    if (mHistoryLoading == 1)
        SetTimer(TIMER_HISTORY_WAIT, HISTORY_WAIT_MS);
    else
        KillTimer(TIMER_HISTORY_WAIT);
}

CHistoryPager::HeldRows CChatDlg::Held() const
{
    CHistoryPager::HeldRows held;
    if (!m_pChatView)
        return held;
    const COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
    held.reserve(size_t(model.GetItemCount()));
    for (int index = 0; index < model.GetItemCount(); ++index) {
        const CHATITEM *item = model.GetItem(index);
        if (IsMessage(item))
            held.push_back({*item->mNumber, item->mTime});
    }
    const auto byNumber = [](const CHistoryPager::CHeld &a, const CHistoryPager::CHeld &b) {
        return a.number < b.number;
    };
    if (!std::is_sorted(held.begin(), held.end(), byNumber))
        std::sort(held.begin(), held.end(), byNumber);
    held.erase(
        std::unique(held.begin(), held.end(),
                    [](const CHistoryPager::CHeld &a, const CHistoryPager::CHeld &b) { return a.number == b.number; }),
        held.end());
    return held;
}

bool CChatDlg::SendPageAsk(const CTalkAsk &ask)
{
    CXmlWork xml;
    if (!SendXml(xml.BuildChatGetTalk(mRoomKey, ask.fromNumber, QString::number(ask.lastTime), ask.count,
                                      QLatin1String(ask.ascending ? kAscending : kDescending))))
        return false;
    m_pager.Sent(ask);
    if (IsDebugTraceEnabled())
        DebugTrace(QStringLiteral("CChatDlg: history ask %1: %2 %3 %4 %5")
                       .arg(int(ask.kind))
                       .arg(ask.fromNumber)
                       .arg(ask.lastTime)
                       .arg(ask.count)
                       .arg(QLatin1String(ask.ascending ? kAscending : kDescending)));
    FollowHistoryWait();
    return true;
}

void CChatDlg::RequestHistory(const QString &time)
{
    StartLoadingPicture();
    const CHATITEM *first =
        m_pChatView && m_pChatView->Model().GetItemCount() > 0 ? m_pChatView->Model().GetItem(0) : nullptr;
    const qint64 lastTime = !time.isEmpty() ? time.toLongLong() : first ? first->mTime : 0;
    SendPageAsk(m_pager.HistoryPage(Held(), lastTime, first != nullptr));
}

void CChatDlg::AskNext()
{
    KillTimer(TIMER_HISTORY_NEXT);
    m_bNextDue = false;
    if (!m_pChatView || mReady == 0 || mHistoryLoading == 1 || !IsConnected())
        return;
    const std::optional<CTalkAsk> ask = m_pager.Next(Held());
    HeadTheHistory(); // asking nothing more below may have found the start
    if (ask) {
        SendPageAsk(*ask);
        return;
    }
    if (const qint64 due = m_pager.NextAskDueIn(); due > 0 && m_pager.Wants(Held())) {
        SetTimer(TIMER_HISTORY_NEXT, UINT(due));
        m_bNextDue = true;
    }
}

void CChatDlg::RequestNewTalk(int messageCount, int lastNumber)
{
    const CHistoryPager::HeldRows held = Held();
    // The room's last number is below one the window holds: the server's log
    // is older than what the window shows (restored from a copy) and gives
    // those numbers again, to other messages. The window shows the server's
    // rows anew.
    if (m_pager.IsReused(lastNumber, held)) {
        ReloadFromServer();
        m_pager.OnLastNumber(lastNumber);
        return;
    }
    StartLoadingPicture(); // without an item nothing goes out: the picture runs its second
    // Without a stored row, from before the first item (own messages
    // carry this machine's clock).
    const CHATITEM *first =
        m_pChatView && m_pChatView->Model().GetItemCount() > 0 ? m_pChatView->Model().GetItem(0) : nullptr;
    const qint64 since = first ? std::max<qint64>(first->mTime - 1, 1) : 0;
    if (const std::optional<CTalkAsk> ask = m_pager.CatchUp(held, messageCount, lastNumber, since))
        SendPageAsk(*ask);
    else
        AskNext();
}

int CChatDlg::StopLoading()
{
    if (!m_pChatView)
        return 0;
    m_pChatView->KillTimer(COM_CONTROL::TIMER_LOADING_END);
    m_pChatView->KillTimer(COM_CONTROL::TIMER_LOADING_FRAME);
    m_pChatView->Painter().mLoadFrame = COM_CONTROL::LOADFRAME_NONE;
    m_pChatView->viewport()->update();
    return m_pChatView->Model().GetPageCount();
}

bool CChatDlg::BeginTalkPage(const CChatTalkPage &page, std::vector<CTalkSlot> &order)
{
    // An answer to no request of this window writes nothing.
    if (!m_pager.HasOut())
        return false;
    m_answer = m_pager.TakeAnswer(page, Held());
    if (!m_answer.asked)
        return false;
    if (IsDebugTraceEnabled())
        DebugTrace(QStringLiteral("CChatDlg: history answer of %1 rows, %2 written, to ask %3")
                       .arg(page.rows.size())
                       .arg(m_answer.rows.size())
                       .arg(int(m_answer.ask.kind)));
    m_nAnswerPage = StopLoading();
    FollowHistoryWait();
    mReady = 1;
    mPageOpen = true;
    order.reserve(m_answer.rows.size());
    for (const CTalkPlan::CRow &row : m_answer.rows)
        order.push_back({row.index, row.place == TalkRowPlace::NewPage ? m_nAnswerPage : kAppendByNumber});
    return true;
}

void CChatDlg::EndTalkPage()
{
    EndPage();
    m_pager.EndAnswer(Held());
    if (m_answer.ask.kind == CTalkAsk::Kind::First || m_answer.ask.kind == CTalkAsk::Kind::Older) {
        EndHistoryLoad(m_nAnswerPage);
    } else if (m_pChatView && m_nAnswerPage < m_pChatView->Model().GetPageCount()) {
        // Older rows read without the user asked went on a page above: the
        // view stays on what it showed.
        COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
        model.SetScrollPos(model.GetScrollInfo().nPos + model.GetPage(m_nAnswerPage).height);
        WriteWaitingFileOffers();
    }
    HeadTheHistory();
    if (!m_answer.ask.ascending)
        SignalHistoryEvent();
    BringBackLines();
    // Rows read again below the view left it where the user reads: the
    // user is no longer at the end, and what comes live waits in the strip.
    if (m_answer.ask.readBack && m_pChatView)
        m_pChatView->Model().UpdateScrolledUp();
    TrimTranscript();
    if (m_pChatView && m_pager.HoldsNewest())
        m_pChatView->Model().ClearNewerLeft();
    SettleIfCaughtUp();
    AskNext();
}

void CChatDlg::EndPage()
{
    mPageOpen = false;
    if (std::exchange(mPageSoundDue, false))
        PlayMessageSound();
}

void CChatDlg::EndHistoryLoad(int position)
{
    if (!m_pChatView)
        return;
    COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
    if (position >= 0 && position < model.GetPageCount()) {
        model.SetScrollPos(model.GetPage(position).height + kScrollKeepExtra);
        m_pChatView->viewport()->update();
    }
    HeadTheHistory();
    WriteWaitingFileOffers();
}

void CChatDlg::HeadTheHistory()
{
    // The room's first row is held: a date line heads it, on a page of its own above.
    const CHATITEM *first =
        m_pChatView && m_pChatView->Model().GetItemCount() > 0 ? m_pChatView->Model().GetItem(0) : nullptr;
    if (mHistoryEnd != 1 || !first || first->mKind == COM_CONTROL::CHATKIND_DATE_LINE)
        return;
    COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
    const int page = model.GetPageCount();
    AddSeparator(first->mTime, page);
    // A page above what is shown: the view stays on what it showed.
    if (page < model.GetPageCount() && model.GetPaintPos() > 0)
        model.SetScrollPos(model.GetScrollInfo().nPos + model.GetPage(page).height);
}

void CChatDlg::TrimTranscript()
{
    if (!m_pChatView || mPageOpen)
        return;
    COM_CONTROL::CChatViewModel::CTrimmed trimmed = m_pChatView->Model().TrimToBound();
    if (trimmed.Empty())
        return;
    for (auto *end : {&trimmed.oldest, &trimmed.newest}) {
        std::vector<int> numbers;
        for (const std::unique_ptr<CHATITEM> &item : *end) {
            mVisibleItems.Remove(item->Id());
            if (IsMessage(item.get()))
                numbers.push_back(*item->mNumber);
        }
        m_pager.OnRowsLeft(numbers, end == &trimmed.newest);
    }
    KeepLeftLines(trimmed.oldest);
    KeepLeftLines(trimmed.newest);
    m_pager.Update(Held());
    m_pChatView->viewport()->update();
}

void CChatDlg::ReloadFromServer()
{
    if (!m_pChatView)
        return;
    // What the server stored goes; own messages still waiting or failed,
    // file boxes and what the window made itself stay. From the end, so
    // that nothing moves below what goes.
    COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
    for (int index = model.GetItemCount() - 1; index >= 0; --index) {
        CHATITEM *item = model.GetItem(index);
        const int kind = item->mKind;
        if (item->mLocal)
            continue; // the window's own line: no server gives it back
        if (IsMessage(item) || kind == COM_CONTROL::CHATKIND_SYSTEM || kind == COM_CONTROL::CHATKIND_DATE_LINE) {
            mVisibleItems.Remove(item->Id());
            const std::unique_ptr<CHATITEM> removed = m_pChatView->RemoveItem(item);
        }
    }
    m_pChatView->viewport()->update();
    model.ClearNewerLeft();
    mMaxNumber = 0;
    // The server's newest page, as a window that holds nothing asks for it;
    // the requests out still take their answers, placed by number.
    m_pager.Reset();
    StartLoadingPicture();
    SendPageAsk(*m_pager.FirstPage());
}

LRESULT CChatDlg::OnChatViewTop(WPARAM wParam)
{
    if (wParam != 0)
        return 1;
    const CHATITEM *first =
        m_pChatView && m_pChatView->Model().GetItemCount() > 0 ? m_pChatView->Model().GetItem(0) : nullptr;
    if (const std::optional<CTalkAsk> ask = m_pager.OlderPage(Held(), first ? first->mTime : 0, first != nullptr)) {
        StartLoadingPicture();
        SendPageAsk(*ask);
    }
    return 1;
}

LRESULT CChatDlg::OnChatViewEnd()
{
    // The user reached the end, or wrote there: the rows after the newest
    // held are read in order.
    m_pager.WantNewest();
    AskNext();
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

void CChatDlg::KeepLeftLines(std::vector<std::unique_ptr<CHATITEM>> &items)
{
    // Each own line is kept with the messages it stood between, as far as
    // the rows that left with it, or the rows held next to them, tell.
    const CHistoryPager::HeldRows held = Held();
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i] || !items[i]->mLocal)
            continue;
        CLeftLine line;
        for (size_t k = i; k-- > 0 && line.before == 0;)
            line.before = items[k] && IsMessage(items[k].get()) ? *items[k]->mNumber : 0;
        for (size_t k = i + 1; k < items.size() && line.after == 0; ++k)
            line.after = items[k] && IsMessage(items[k].get()) ? *items[k]->mNumber : 0;
        // At the edge of what left: the row held next to it.
        if (line.after == 0 && line.before > 0 && !held.empty() && held.front().number > line.before)
            line.after = held.front().number;
        if (line.before == 0 && line.after > 0 && !held.empty() && held.back().number < line.after)
            line.before = held.back().number;
        line.item = std::move(items[i]);
        m_arrLeftLines.push_back(std::move(line));
    }
    if (m_arrLeftLines.size() > kMostLeftLines)
        m_arrLeftLines.erase(m_arrLeftLines.begin(),
                             m_arrLeftLines.begin() + std::ptrdiff_t(m_arrLeftLines.size() - kMostLeftLines));
}

void CChatDlg::BringBackLines()
{
    if (!m_pChatView || m_arrLeftLines.empty())
        return;
    COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
    for (auto it = m_arrLeftLines.begin(); it != m_arrLeftLines.end();) {
        const CHATITEM *after = it->after > 0 ? model.FindText(ChatNumber(it->after)) : nullptr;
        const CHATITEM *before = it->before > 0 ? model.FindText(ChatNumber(it->before)) : nullptr;
        // Back between both its rows; at an end of the room, beside the one it had.
        const bool back = (after && (before || it->before == 0)) || (before && it->after == 0);
        if (!back) {
            ++it;
            continue;
        }
        const int index = after ? model.IndexOf(after) : model.IndexOf(before) + 1;
        const int page = after ? after->mPage : before->mPage;
        model.InsertItem(std::move(it->item), page, index, 0);
        it = m_arrLeftLines.erase(it);
    }
    m_pChatView->viewport()->update();
}

const COM_CONTROL::CHATITEM *CChatDlg::LastSettledItem() const
{
    const int number = m_pager.SettledNewest(Held());
    return number > 0 && m_pChatView ? m_pChatView->Model().FindText(ChatNumber(number)) : nullptr;
}

} // namespace DLG_UI
