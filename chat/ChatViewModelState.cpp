// The transcript model's searches by position, scroll state, acknowledgement
// waits and selected text.
#include "chat/ChatViewModel.h"

#include "core/DebugTrace.h"
#include "core/LineEnds.h"
#include "core/MainData.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace COM_CONTROL {

namespace {

// An item's text starts this far below its top gap (inside its bubble).
constexpr int kTextTopInset = 9;
// One notch of the wheel (120) scrolls a quarter of it in pixels.
constexpr int kWheelDivisor = 4;
// Scroll-bar arrows move this many pixels.
constexpr int kLineStep = 60;
// Separates the sender's name from the text when copying with names.
constexpr char kNameSeparator[] = ": ";

// Checked before a trace is built, so that the QString formatting costs nothing while the category
// is off.
bool TraceOn()
{
    return lcKestrunTrace().isDebugEnabled();
}

// A steady clock, not wall time: setting the system clock neither fires the acknowledgement
// time-outs early nor holds them back.
qint64 SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Copied text takes texts and system lines; the other kinds hold prompts,
// file names or placeholders in their text, not something the user read.
bool IsCopiedKind(int kind)
{
    return kind == CHATKIND_RECEIVE_TEXT || kind == CHATKIND_SEND_TEXT || kind == CHATKIND_SYSTEM;
}

// Exists() comes first, so g_MainData is not touched before there is a main data object.
bool CopyWithNames()
{
    return CMainData::Exists() && g_MainData.m_Setting.m_bTalkUserCopy == 1;
}

// Characters from..to of what the item shows. A cut text shows its start
// and the cut's mark: a range that reaches the mark takes the rest of the
// whole text in its place, so that a copy holds the message as it was sent.
QString SelectedPart(const CHATITEM &item, int from, int to)
{
    // Count of real characters in a cut text, without the mark. With a mText of 503 characters
    // ending in the three-character mark, shown is 500: a range ending at 499 is copied from
    // mText, one ending at 500 or later takes mFullText from its start on.
    const qsizetype shown = item.mText.size() - qsizetype(std::char_traits<char>::length(CChatViewModel::CUT_SUFFIX));
    if (item.mCut != 1 || to < shown)
        return item.mText.mid(from, to - from + 1);
    // A range that begins inside the mark begins at the first character the mark replaced. This
    // relies on mFullText starting with the same characters as mText.
    return item.mFullText.mid(std::min<qsizetype>(from, shown));
}

} // namespace

void CChatViewModel::SetClock(FnClock clock)
{
    m_fnClock = std::move(clock);
}

qint64 CChatViewModel::Now() const
{
    return m_fnClock ? m_fnClock() : SteadyMilliseconds();
}

// --- positions

int CChatViewModel::FirstVisibleItem(int pos, int *offset) const
{
    int unused = 0;
    int &off = offset ? *offset : unused;
    const int count = GetItemCount();
    off = 0;
    if (count == 0)
        return 0;
    const auto startAt = [&](int index) {
        off = GetmItemHight(index) - pos;
        return index;
    };
    int low = 0;
    int high = count;
    int previous = -1;
    // While high is at least 2, mid is at least 1, so the mid - 1 answers below never fall under
    // 0. Once high is 1 only item 0 is left.
    while (high != 1) {
        const int mid = (low + high) / 2;
        // The same mid twice means the range no longer shrinks, as happens when pos lies well past
        // the last item; that mid is the answer.
        if (mid == previous)
            return startAt(mid);
        previous = mid;
        const CHATITEM *item = m_items[size_t(mid)].item;
        const qreal box = item->mTextRect.height();
        const int d = int(GetmItemHight(mid) + box);
        if (d > pos) {
            const int e = int(item->mTopGap + box + pos);
            if (d < e)
                return startAt(mid - 1);
            high = mid;
        } else if (d == pos) {
            return startAt(mid - 1);
        } else {
            // The box ends above pos, but by no more than its own gap and height: close enough to
            // start from the item before it. Further up, the search goes on below.
            const int f = int(pos - (item->mTopGap + box));
            if (d >= f)
                return startAt(mid - 1);
            low = mid;
        }
    }
    return startAt(0);
}

// An item reaches from the start of its text to the start of the next one's, so the gap between
// two bubbles belongs to the upper item. With starts 19, 69 and 119, y 68 gives item 0 and y 69
// item 1.
int CChatViewModel::ItemFromY(int y) const
{
    const int count = GetItemCount();
    if (count == 0)
        return -1;
    const unsigned target = unsigned(y);
    const auto start = [this](int index) {
        return unsigned(GetmItemHight(index) + m_items[size_t(index)].item->mTopGap + kTextTopInset);
    };
    int low = 0;
    int high = count;
    int mid = count / 2;
    for (;;) {
        const int previous = mid;
        // The last item has no successor for start(mid + 1) to read, so it is settled here. A y
        // below its start of text still gives the last item.
        if (mid == count - 1) {
            if (mid == 0)
                return 0;
            return start(mid - 1) < target && start(mid) > target ? mid - 1 : mid;
        }
        const unsigned s = start(mid);
        const unsigned e = start(mid + 1);
        if (s > target) {
            high = mid;
        } else if (s == target) {
            if (TraceOn())
                DebugTrace(QStringLiteral("(77 stt : %1 , ett : %2 )  mRealpos:%3 ").arg(s).arg(e).arg(y));
            return mid;
        } else {
            if (TraceOn())
                DebugTrace(QStringLiteral("(88 stt : %1 , ett : %2 )  mRealpos:%3 ").arg(s).arg(e).arg(y));
            if (e > target)
                return mid;
            low = mid;
        }
        mid = (low + high) / 2;
        // The range is used up. With starts 19, 69 and 119 and y 10, mid goes from 1 to 0 and
        // stays there: y is above the first text.
        if (mid == previous)
            return -1;
    }
}

// --- scrolling

void CChatViewModel::WriteScrollInfo(int nMax, int nPage, BOOL visible)
{
    m_scroll.nMax = nMax;
    m_scroll.nPage = nPage;
    m_scroll.bVisible = visible ? TRUE : FALSE;
    // Clamped only after the new range and page are stored, because MaxPos() depends on them. With
    // nMax 800 and nPage 300 a position of 650 comes back to 501. std::clamp needs MaxPos() to be
    // no less than nMin.
    m_scroll.nPos = std::clamp(m_scroll.nPos, m_scroll.nMin, m_scroll.MaxPos());
    if (m_pHost)
        m_pHost->OnScrollChanged();
}

// Moves the position and tells the host, but neither repaints nor updates mScrolledUp; callers do
// that themselves.
void CChatViewModel::SetScrollPos(int pos)
{
    m_scroll.nPos = std::clamp(pos, m_scroll.nMin, m_scroll.MaxPos());
    if (m_pHost)
        m_pHost->OnScrollChanged();
}

int CChatViewModel::GetPaintPos() const
{
    return GetTotalHeight() < ClientHeight() ? 0 : m_scroll.nPos;
}

void CChatViewModel::UpdateScrolledUp()
{
    const int track = m_scroll.nPos;
    // Both tests together mean position plus page reaches nMax. With nMax 1000 and nPage 300,
    // positions from 700 on are the end and 699 is not.
    const bool atEnd = track + m_scroll.nPage == m_scroll.nMax || m_scroll.nMax < m_scroll.nPage + m_scroll.nPos;
    if (!atEnd) {
        mScrolledUp = 1;
        return;
    }
    mScrolledUp = 0;
    if (m_pHost)
        m_pHost->ClearLastMessage();
}

BOOL CChatViewModel::OnMouseWheel(int delta)
{
    // A positive delta scrolls up: 120 takes 30 pixels off the position. The unclamped value is
    // kept for the answer, so a notch from position 20 gives -10 and TRUE, while SetScrollPos
    // holds the stored position in range.
    const int pos = m_scroll.nPos - delta / kWheelDivisor;
    SetScrollPos(pos);
    UpdateScrolledUp();
    CheckNewerWanted();
    Invalidate(FALSE);
    return pos < 1 ? TRUE : FALSE;
}

BOOL CChatViewModel::OnVScroll(int action, int trackPos)
{
    UpdateScrolledUp();
    // Read before the switch moves anything: an arrow step from 60 to 0 answers FALSE, and only
    // the next action, starting at 0, answers TRUE.
    const BOOL top = m_scroll.nPos == 0 ? TRUE : FALSE;
    switch (action) {
    case SB_LINEUP:
        DebugTrace(QStringLiteral("SB_LINEUP"));
        mScrolledOnce = 1;
        SetScrollPos(m_scroll.nPos - kLineStep);
        Invalidate(FALSE);
        break;
    case SB_LINEDOWN:
        DebugTrace(QStringLiteral("SB_LINEDOWN"));
        SetScrollPos(m_scroll.nPos + kLineStep);
        Invalidate(FALSE);
        break;
    case SB_THUMBTRACK:
        SetScrollPos(trackPos);
        Invalidate(FALSE);
        break;
    case SB_PAGEUP:
        DebugTrace(QStringLiteral("SB_PAGEUP"));
        break;
    case SB_PAGEDOWN:
        DebugTrace(QStringLiteral("SB_PAGEDOWN"));
        break;
    case SB_THUMBPOSITION:
        DebugTrace(QStringLiteral("SB_THUMBPOSITION"));
        break;
    default:
        break;
    }
    CheckNewerWanted();
    return top;
}

// --- acknowledgement waits

void CChatViewModel::AddPending(CHATITEM *item)
{
    // The entry in mSendLine and the timer share this id, which is how OnAckTimer finds the item.
    // The item is not owned, so its entry must be gone before the item is destroyed.
    mTimerId += 1;
    mSendLine.append({item, mTimerId});
    StartAckTimer(mTimerId);
    if (mTimerId > ACK_TIMER_LAST)
        mTimerId = ACK_TIMER_BASE;
}

void CChatViewModel::RemovePending(CHATITEM *item)
{
    DebugTrace(QStringLiteral("mSendLine : %1").arg(mSendLine.size()));
    for (qsizetype i = 0; i < mSendLine.size(); ++i) {
        if (mSendLine[i].item != item)
            continue;
        // The timer is not stopped here; when it elapses, OnAckTimer finds no entry with its id
        // and changes no item.
        mSendLine.removeAt(i);
        break;
    }
    // An item confirmed after its wait ended (failed, then caught up) is
    // found by its number all the same.
    if (item->mNumber)
        mTextMap.insert(ChatNumberText(item->mNumber), item);
}

BOOL CChatViewModel::IsWaiting(const CHATITEM *item) const
{
    return std::any_of(mSendLine.begin(), mSendLine.end(), [item](const SENDTIMEMESSAGE &w) { return w.item == item; })
               ? TRUE
               : FALSE;
}

// The entry stays in mSendLine, so IsWaiting still answers TRUE and RestartPending can start the
// timer again under the same id. The host is told here because KillAckTimer does not tell it.
void CChatViewModel::HoldPending(CHATITEM *item)
{
    for (const SENDTIMEMESSAGE &wait : std::as_const(mSendLine)) {
        if (wait.item == item)
            KillAckTimer(wait.timerId);
    }
    if (m_pHost)
        m_pHost->OnAckDeadlineChanged();
}

void CChatViewModel::RestartPending(CHATITEM *item)
{
    for (const SENDTIMEMESSAGE &wait : std::as_const(mSendLine)) {
        if (wait.item == item)
            StartAckTimer(wait.timerId);
    }
}

void CChatViewModel::FailPending(CHATITEM *item)
{
    for (const SENDTIMEMESSAGE &wait : std::as_const(mSendLine)) {
        if (wait.item == item) {
            // Works for a held wait too, since stopping a timer that is not running does nothing.
            // OnAckTimer removes the entry that wait refers to, so the loop must not go on after
            // it.
            OnAckTimer(wait.timerId);
            return;
        }
    }
}

// A non-empty text decides alone and clientKey is ignored; the key, in decimal form, is compared
// only when text is empty.
BOOL CChatViewModel::IsPendingMessage(const QString &clientKey, const QString &text) const
{
    for (const SENDTIMEMESSAGE &wait : mSendLine) {
        const CHATITEM *item = wait.item;
        if (!text.isEmpty()) {
            // A cut text waits under its whole text, which is what comes back.
            if ((item->mCut == 1 ? item->mFullText : item->mText) == text)
                return TRUE;
        } else if (QString::number(item->mClientKey) == clientKey) {
            return TRUE;
        }
    }
    return FALSE;
}

void CChatViewModel::StartAckTimer(int timerId)
{
    KillAckTimer(timerId); // a timer started again with its id replaces the running one
    const qint64 deadline = Now() + ACK_WAIT_MS;
    m_ackDeadlines[timerId] = deadline;
    m_ackQueue.insert({deadline, timerId});
    if (m_pHost)
        m_pHost->OnAckDeadlineChanged();
}

// m_ackDeadlines and m_ackQueue must hold the same timers. The queue is keyed by deadline and id
// together, so the deadline is read from the map before its entry goes.
void CChatViewModel::KillAckTimer(int timerId)
{
    const auto it = m_ackDeadlines.find(timerId);
    if (it == m_ackDeadlines.end())
        return;
    m_ackQueue.erase({it->second, timerId});
    m_ackDeadlines.erase(it);
}

qint64 CChatViewModel::NextAckDeadline() const
{
    return m_ackQueue.empty() ? -1 : m_ackQueue.begin()->first;
}

// In order of id, not of deadline.
QList<int> CChatViewModel::RunningAckTimers() const
{
    QList<int> ids;
    for (const auto &[id, deadline] : m_ackDeadlines)
        ids.append(id);
    return ids;
}

// The time is read once for the whole pass, and a deadline equal to it counts as passed. The loop
// ends because OnAckTimer takes its timer out of the queue first, whether or not an item still
// waits under it.
void CChatViewModel::ExpireAckTimers()
{
    const qint64 now = Now();
    while (!m_ackQueue.empty() && m_ackQueue.begin()->first <= now)
        OnAckTimer(m_ackQueue.begin()->second);
    if (m_pHost)
        m_pHost->OnAckDeadlineChanged();
}

void CChatViewModel::OnAckTimer(int timerId)
{
    KillAckTimer(timerId);
    for (qsizetype i = 0; i < mSendLine.size(); ++i) {
        if (mSendLine[i].timerId != timerId)
            continue;
        // State 2 marks the message as failed. The entry leaves the send line with it, so a later
        // echo is no longer matched by IsPendingMessage.
        mSendLine[i].item->mSendState = 2;
        mSendLine.removeAt(i);
        Invalidate(TRUE);
        return;
    }
}

// --- selected text

void CChatViewModel::BuildSelectedText()
{
    CChatSelection &sel = mSelection;
    sel.mSelectionBuild.clear();
    const int count = GetItemCount();
    const int upper = sel.UpperItem();
    // Held to the items that exist; in an empty transcript lower is -1 and the loop does not run.
    const int lower = std::min(sel.LowerItem(), count - 1);
    const bool names = CopyWithNames();
    for (int i = std::max(upper, 0); i <= lower; ++i) {
        if (i == upper && sel.mAnchorFrom == 0 && sel.mAnchorTo == 0)
            continue;
        const CHATITEM *item = m_items[size_t(i)].item;
        if (!IsCopiedKind(item->mKind))
            continue;
        int from = 0;
        int to = -1;
        QString part;
        if (sel.RangeOf(i, int(item->mText.size()), from, to))
            part = SelectedPart(*item, from, to);
        // The name goes only before a part that starts at the item's first character; a selection
        // beginning mid-text is copied without it. The initial to of -1 keeps the name off when
        // RangeOf gives no range.
        if (names && from == 0 && to >= 0)
            part = item->mName + QLatin1String(kNameSeparator) + part;
        // A peer's CR LF inside the text goes to the clipboard as the platform's
        // line end too, also a CR that ends the part, cut from its LF.
        sel.mSelectionBuild += WithPlatformLineEnds(part + QLatin1String(kPlatformLineEnd));
    }
    if (TraceOn())
        DebugTrace(QStringLiteral("mSelectionBuild : %1 characters").arg(sel.mSelectionBuild.size()));
    sel.mSelectedText = sel.mSelectionBuild;
}

} // namespace COM_CONTROL
