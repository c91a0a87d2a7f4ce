#include "chat/HistoryPager.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <utility>

namespace DLG_UI {

namespace {

using Kind = CTalkAsk::Kind;

bool IsTalk(const CChatTalkRow &row)
{
    return row.kind == ChatTalkRowKind::Talk && row.number.value_or(0) > 0;
}

bool IsFile(const CChatTalkRow &row)
{
    return row.kind == ChatTalkRowKind::FileSent || row.kind == ChatTalkRowKind::FileReceived;
}

bool Holds(const CHistoryPager::HeldRows &held, int number)
{
    const auto it = std::lower_bound(held.begin(), held.end(), number,
                                     [](const CHistoryPager::CHeld &row, int n) { return row.number < n; });
    return it != held.end() && it->number == number;
}

const CHistoryPager::CHeld *Find(const CHistoryPager::HeldRows &held, int number)
{
    const auto it = std::lower_bound(held.begin(), held.end(), number,
                                     [](const CHistoryPager::CHeld &row, int n) { return row.number < n; });
    return it != held.end() && it->number == number ? &*it : nullptr;
}

} // namespace

CHistoryPager::CHistoryPager(FnClock clock) : m_fnClock(std::move(clock))
{}

qint64 CHistoryPager::Now() const
{
    if (m_fnClock)
        return m_fnClock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool CHistoryPager::LiveOut() const
{
    return std::any_of(m_out.begin(), m_out.end(), [](const COut &out) { return !out.expired; });
}

void CHistoryPager::UpdateLoading()
{
    mHistoryLoading = LiveOut() ? 1 : 0;
}

void CHistoryPager::OnLastNumber(int number)
{
    m_nLastNumber = std::max(m_nLastNumber, number);
}

void CHistoryPager::OnRowsLeft(const std::vector<int> &numbers, bool newestEnd)
{
    if (numbers.empty())
        return;
    // Gaps they leave may be asked for again, every way.
    m_tried.clear();
    m_expired.clear();
    const auto [lowest, highest] = std::minmax_element(numbers.begin(), numbers.end());
    if (newestEnd) {
        m_bNewestLeft = true;
        m_bWantNewest = false;
        OnLastNumber(*highest);
        return;
    }
    // The start is no longer held: older pages are asked again at the top,
    // and the messages before the first page are no longer read back unasked.
    if (m_nStartNumber > 0)
        m_nStartNumber = std::min(m_nStartNumber, *lowest);
    m_nOlderTarget = 0;
    m_nOlderStuck = 0;
    m_bCheckBelow = false;
}

void CHistoryPager::WantNewest()
{
    m_bWantNewest = true;
}

void CHistoryPager::WantOlderTo(int number)
{
    if (number > 0 && (m_nOlderTarget == 0 || number < m_nOlderTarget))
        m_nOlderTarget = number;
}

bool CHistoryPager::IsReused(int lastNumber, const HeldRows &held) const
{
    // Once a reload is asked, the rows held are the server's new ones.
    return !m_bReloading && lastNumber > 0 && !held.empty() && lastNumber < held.back().number;
}

void CHistoryPager::Forget()
{
    m_nStartNumber = 0;
    m_bCheckBelow = false;
    m_nOlderStuck = 0;
    m_nOlderTarget = 0;
    m_bNewestLeft = false;
    m_bWantNewest = false;
    m_nLastNumber = 0;
    m_tried.clear();
    m_expired.clear();
    m_empty.clear();
    m_crowded.clear();
    m_crowdedOrder.clear();
}

void CHistoryPager::Reset()
{
    Forget();
    m_bReloading = true;
    mHistoryEnd = 0;
    mMinNumber = 0;
}

void CHistoryPager::Update(const HeldRows &held)
{
    if (!held.empty() && held.front().number <= 1)
        m_nStartNumber = held.front().number;
    mHistoryEnd = m_nStartNumber > 0 && (held.empty() || held.front().number <= m_nStartNumber) ? 1 : 0;
    if (!held.empty() && m_nOlderTarget > 0 && held.front().number <= m_nOlderTarget)
        m_nOlderTarget = 0;
    if (!held.empty() && held.back().number >= m_nLastNumber) {
        m_bNewestLeft = false;
        m_bWantNewest = false;
    }
    UpdateLoading();
}

CTalkAsk CHistoryPager::HistoryPage(const HeldRows &held, qint64 lastTime, bool haveItems) const
{
    CTalkAsk ask;
    ask.kind = held.empty() ? Kind::First : Kind::Older;
    ask.fromNumber = mMinNumber;
    ask.lastTime = lastTime;
    ask.count = haveItems ? kPageRows : kFirstPageRows;
    return ask;
}

std::optional<CTalkAsk> CHistoryPager::FirstPage() const
{
    return HistoryPage({}, 0, false);
}

std::optional<CTalkAsk> CHistoryPager::OlderPage(const HeldRows &held, qint64 firstItemTime, bool haveItems)
{
    if (mHistoryLoading == 1 || mHistoryEnd == 1)
        return std::nullopt;
    // An older page at this oldest row brought nothing older: asking the
    // same again would bring the same.
    if (!held.empty() && held.front().number == m_nOlderStuck)
        return std::nullopt;
    mMinNumber = mMinNumber > kPageStep ? mMinNumber - kPageStep : 0;
    CTalkAsk ask = HistoryPage(held, firstItemTime, haveItems);
    ask.kind = Kind::Older;
    return ask;
}

std::optional<CTalkAsk> CHistoryPager::CatchUp(const HeldRows &held, int count, int lastNumber, qint64 sinceTime)
{
    OnLastNumber(lastNumber);
    // Without a message row, from the time given (nothing without one).
    const CHeld newest = held.empty() ? CHeld{0, sinceTime} : held.back();
    if (held.empty() && sinceTime <= 0)
        return std::nullopt;
    // Nothing was missed: the room's last message is held.
    if (lastNumber > 0 && lastNumber <= newest.number)
        return std::nullopt;
    if (count <= 0 && lastNumber <= 0)
        return std::nullopt;
    // Where the newest rows left memory, what was missed is read with them
    // when the user comes back to the end.
    if (m_bNewestLeft)
        return std::nullopt;
    m_bWantNewest = true;
    // One request at a time: the answer out goes on to the end.
    if (LiveOut())
        return std::nullopt;
    CTalkAsk ask;
    ask.kind = Kind::CatchUp;
    ask.fromNumber = mMinNumber;
    ask.lastTime = newest.time;
    ask.count = std::clamp(count > 0 ? count : lastNumber - newest.number, 1, kMostAnswerRows);
    ask.ascending = true;
    return ask;
}

int CHistoryPager::HeldAt(const HeldRows &held, qint64 time, int number, bool above)
{
    return int(std::count_if(held.begin(), held.end(), [&](const CHeld &row) {
        return row.time == time && (above ? row.number >= number : row.number <= number);
    }));
}

std::optional<CTalkAsk> CHistoryPager::AskGap(const HeldRows &held, int low, int high, bool ascending) const
{
    if (low > high)
        return std::nullopt;
    const int rows = std::min(high - low + 1, kGapRows);
    CTalkAsk ask;
    ask.kind = Kind::Gap;
    ask.ascending = ascending;
    ask.gapLow = low;
    ask.gapHigh = high;
    // The row held next to the gap on the side the request reads from, and
    // the one on the other side.
    const CHeld *from = Find(held, ascending ? low - 1 : high + 1);
    const CHeld *to = Find(held, ascending ? high + 1 : low - 1);
    if (!from) {
        // Down from the room's end: its newest rows.
        if (ascending || m_tried.count({low, high, false, false}) != 0)
            return std::nullopt;
        ask.fromNumber = std::max(low, high - rows + 1);
        ask.count = rows;
        return ask;
    }
    if (from->time <= 0)
        return std::nullopt;
    // Two ways past the row held: from the other end of its millisecond,
    // with the rows of it held counted in (by time alone the page starts
    // there), or from the next millisecond on (where the page is too short
    // for a crowded one). Rows of the gap inside that millisecond need the
    // first; a gap inside one millisecond has no other. The first comes
    // first unless the millisecond holds more rows than a page.
    int heldAt = HeldAt(held, from->time, from->number, !ascending);
    // Rows of that millisecond seen before may have left memory since: by
    // time alone they come first all the same.
    if (const auto seen = m_crowded.find(from->time); seen != m_crowded.end())
        heldAt = std::max(heldAt,
                          ascending ? from->number - seen->second.first + 1 : seen->second.second - from->number + 1);
    // Below the oldest row, after the next millisecond is where an older
    // page read already.
    const bool withinOnly = (to && to->time == from->time) || (!to && !ascending);
    const bool withinFirst = withinOnly || heldAt <= kPageRows;
    for (const bool within : {withinFirst, !withinFirst}) {
        if ((!within && withinOnly) || m_tried.count({low, high, ascending, within}) != 0)
            continue;
        ask.within = within;
        if (ascending) {
            ask.fromNumber = low;
            ask.lastTime = within ? from->time - 1 : from->time;
        } else {
            ask.fromNumber = std::max(low, high - rows + 1);
            ask.lastTime = within ? from->time + 1 : from->time;
        }
        ask.count = rows + (within ? heldAt : 0);
        return ask;
    }
    return std::nullopt;
}

std::optional<CTalkAsk> CHistoryPager::Next(const HeldRows &held)
{
    if (LiveOut() || NextAskDueIn() > 0)
        return std::nullopt;
    // A reload whose first page never came asks for it again.
    if (held.empty())
        return m_bReloading ? FirstPage() : std::nullopt;
    if (std::optional<CTalkAsk> ask = Wanted(held))
        return ask;
    if (m_bCheckBelow && mHistoryEnd == 0) {
        // Asked below the oldest row, and nothing older came: the room starts here.
        m_bCheckBelow = false;
        m_nStartNumber = held.front().number;
        Update(held);
    }
    return std::nullopt;
}

bool CHistoryPager::Wants(const HeldRows &held) const
{
    return held.empty() ? m_bReloading : Wanted(held).has_value();
}

std::optional<CTalkAsk> CHistoryPager::Wanted(const HeldRows &held) const
{
    if (std::optional<CTalkAsk> ask = NewerGap(held))
        return ask;
    const CHeld &oldest = held.front();
    if (mHistoryEnd == 1 || oldest.number <= 1)
        return std::nullopt;
    // Older rows: back to the first message that came before the first
    // page, and below an oldest row that an empty page left in doubt.
    if (m_nOlderTarget > 0 && oldest.number > m_nOlderTarget) {
        if (auto ask = AskGap(held, m_nOlderTarget, oldest.number - 1, false))
            return ask;
    }
    if (m_bCheckBelow)
        return AskGap(held, std::max(1, oldest.number - kPageRows), oldest.number - 1, false);
    return std::nullopt;
}

std::optional<CTalkAsk> CHistoryPager::NewerGap(const HeldRows &held) const
{
    if (held.empty())
        return std::nullopt;
    // Rows missing between rows held, the newest gap first; numbers the
    // server showed it skips are no gap.
    for (size_t i = held.size() - 1; i > 0; --i) {
        int low = held[i - 1].number + 1;
        int high = held[i].number - 1;
        if (low > high)
            continue;
        TrimKnownEmpty(low, high);
        if (low > high)
            continue;
        if (auto ask = AskGap(held, low, high, true))
            return ask;
        if (auto ask = AskGap(held, low, high, false))
            return ask;
    }
    // Rows newer than the newest held: read on while they are wanted.
    const CHeld &newest = held.back();
    if (m_nLastNumber > newest.number && (!m_bNewestLeft || m_bWantNewest)) {
        std::optional<CTalkAsk> ask = AskGap(held, newest.number + 1, m_nLastNumber, true);
        if (!ask)
            ask = AskGap(held, newest.number + 1, m_nLastNumber, false);
        if (ask) {
            ask->newer = true;
            ask->readBack = m_bNewestLeft;
            return ask;
        }
    }
    return std::nullopt;
}

qint64 CHistoryPager::NextAskDueIn() const
{
    if (!m_bAsked)
        return 0;
    return std::max<qint64>(0, kAskSpacingMs - (Now() - m_nLastAskMs));
}

void CHistoryPager::Sent(const CTalkAsk &ask)
{
    // The same request asked again after its wait ran out takes its answer.
    const auto same = [&](const COut &out) {
        return out.expired && out.ask.fromNumber == ask.fromNumber && out.ask.lastTime == ask.lastTime
               && out.ask.count == ask.count && out.ask.ascending == ask.ascending;
    };
    m_out.erase(std::remove_if(m_out.begin(), m_out.end(), same), m_out.end());
    m_out.push_back({ask, false});
    if (ask.kind == Kind::Gap)
        m_tried.insert({ask.gapLow, ask.gapHigh, ask.ascending, ask.within});
    m_nLastAskMs = Now();
    m_bAsked = true;
    UpdateLoading();
}

void CHistoryPager::OnWaitExpired()
{
    for (COut &out : m_out) {
        if (out.expired)
            continue;
        out.expired = true;
        // A gap whose request went unanswered may be asked once more.
        const GapKey key{out.ask.gapLow, out.ask.gapHigh, out.ask.ascending, out.ask.within};
        if (out.ask.kind == Kind::Gap && m_expired.insert(key).second)
            m_tried.erase(key);
        break;
    }
    // Late answers are matched to the oldest requests out: only so many are kept.
    size_t expired = size_t(std::count_if(m_out.begin(), m_out.end(), [](const COut &out) { return out.expired; }));
    for (auto it = m_out.begin(); it != m_out.end() && expired > kMostLateAsks;) {
        if (it->expired) {
            it = m_out.erase(it);
            --expired;
        } else {
            ++it;
        }
    }
    UpdateLoading();
}

void CHistoryPager::OnConnectionLost()
{
    // Their answers went with the connection: gaps they asked for may be
    // asked again.
    for (const COut &out : m_out) {
        if (out.ask.kind == Kind::Gap)
            m_tried.erase({out.ask.gapLow, out.ask.gapHigh, out.ask.ascending, out.ask.within});
    }
    m_out.clear();
    UpdateLoading();
}

int CHistoryPager::SettledNewest(const HeldRows &held) const
{
    for (size_t i = 1; i < held.size(); ++i) {
        int low = held[i - 1].number + 1;
        int high = held[i].number - 1;
        TrimKnownEmpty(low, high);
        if (low <= high)
            return held[i - 1].number;
    }
    return held.empty() ? 0 : held.back().number;
}

bool CHistoryPager::CatchingUp(const HeldRows &held) const
{
    // A request out, or rows still to ask for between the rows held or
    // after the newest.
    return LiveOut() || NewerGap(held).has_value();
}

void CHistoryPager::NoteCrowded(qint64 time, int low, int high)
{
    auto [it, fresh] = m_crowded.try_emplace(time, low, high);
    it->second.first = std::min(it->second.first, low);
    it->second.second = std::max(it->second.second, high);
    if (!fresh)
        return;
    m_crowdedOrder.push_back(time);
    if (m_crowdedOrder.size() > kMostCrowded) {
        m_crowded.erase(m_crowdedOrder.front());
        m_crowdedOrder.pop_front();
    }
}

void CHistoryPager::MarkEmpty(int low, int high)
{
    if (low > high)
        return;
    // Merge with the spans it touches.
    auto it = m_empty.upper_bound(low);
    if (it != m_empty.begin()) {
        auto before = std::prev(it);
        if (before->second >= low - 1) {
            low = before->first;
            high = std::max(high, before->second);
            it = m_empty.erase(before);
        }
    }
    while (it != m_empty.end() && it->first <= high + 1) {
        high = std::max(high, it->second);
        it = m_empty.erase(it);
    }
    m_empty.emplace(low, high);
}

void CHistoryPager::TrimKnownEmpty(int &low, int &high) const
{
    // Spans are merged: one covers each end at most.
    auto it = m_empty.upper_bound(low);
    if (it != m_empty.begin() && std::prev(it)->second >= low)
        low = std::prev(it)->second + 1;
    it = m_empty.upper_bound(high);
    if (it != m_empty.begin() && std::prev(it)->second >= high)
        high = std::prev(it)->first - 1;
}

bool CHistoryPager::Fits(const CTalkAsk &ask, const CChatTalkPage &page)
{
    // The sort where the answer says it, and the time bound every row of
    // it keeps under any reading.
    if (!page.sort.isEmpty() && page.sort != QLatin1String(ask.ascending ? "ASC" : "DESC"))
        return false;
    return std::all_of(page.rows.begin(), page.rows.end(), [&](const CChatTalkRow &row) {
        if (!IsTalk(row))
            return true;
        return ask.ascending ? row.time > ask.lastTime : ask.lastTime == 0 || row.time < ask.lastTime;
    });
}

CTalkPlan CHistoryPager::TakeAnswer(const CChatTalkPage &page, const HeldRows &held)
{
    CTalkPlan plan;
    if (m_out.empty())
        return plan; // nobody asked
    // The server answers in the order asked: the answer is the oldest
    // request's it fits, and those before it, passed over, get none.
    const auto fits = std::find_if(m_out.begin(), m_out.end(), [&](const COut &out) { return Fits(out.ask, page); });
    if (fits != m_out.end())
        m_out.erase(m_out.begin(), fits);
    plan.asked = true;
    plan.ask = m_out.front().ask;
    m_out.pop_front();
    UpdateLoading();
    m_answered = plan.ask;
    m_nOldestBefore = held.empty() ? 0 : held.front().number;
    m_nNewestBefore = held.empty() ? 0 : held.back().number;
    m_bAnswerEmpty = true;
    if (page.noTalkData)
        return plan;

    // Oldest first, whichever way the server sent them.
    std::vector<size_t> order;
    order.reserve(page.rows.size());
    for (size_t i = 0; i < page.rows.size(); ++i) {
        if (page.rows[i].kind != ChatTalkRowKind::Other)
            order.push_back(i);
    }
    const auto firstTalk = std::find_if(order.begin(), order.end(), [&](size_t i) { return IsTalk(page.rows[i]); });
    const auto lastTalk = std::find_if(order.rbegin(), order.rend(), [&](size_t i) { return IsTalk(page.rows[i]); });
    if (firstTalk != order.end() && *page.rows[*firstTalk].number > *page.rows[*lastTalk].number)
        std::reverse(order.begin(), order.end());
    // The messages in number order, in the places messages take among the
    // members' lines.
    std::vector<size_t> talkSlots;
    std::vector<size_t> talks;
    for (size_t slot = 0; slot < order.size(); ++slot) {
        if (IsTalk(page.rows[order[slot]])) {
            talkSlots.push_back(slot);
            talks.push_back(order[slot]);
        }
    }
    std::stable_sort(talks.begin(), talks.end(),
                     [&](size_t a, size_t b) { return *page.rows[a].number < *page.rows[b].number; });
    for (size_t k = 0; k < talkSlots.size(); ++k)
        order[talkSlots[k]] = talks[k];
    // A page is one run of the server's rows: numbers between two of its
    // messages are numbers the server does not give to messages. Rows that
    // share a millisecond are remembered by their numbers' span.
    for (size_t k = 1; k < talks.size(); ++k) {
        const CChatTalkRow &before = page.rows[talks[k - 1]];
        const CChatTalkRow &after = page.rows[talks[k]];
        MarkEmpty(*before.number + 1, *after.number - 1);
        if (before.time == after.time)
            NoteCrowded(before.time, *before.number, *after.number);
    }

    // Each row once, none held already.
    std::set<int> talkSeen;
    std::set<int> fileSeen;
    std::vector<size_t> kept;
    kept.reserve(order.size());
    // A gap's request keeps to the side of the row it reads on from: rows
    // behind it that left memory stay out.
    const bool gap = plan.ask.kind == Kind::Gap;
    for (const size_t i : order) {
        const CChatTalkRow &row = page.rows[i];
        const int number = row.number.value_or(0);
        if (IsTalk(row) && gap && (plan.ask.ascending ? number < plan.ask.gapLow : number > plan.ask.gapHigh))
            continue;
        if (IsTalk(row) && (Holds(held, number) || !talkSeen.insert(number).second))
            continue;
        if (IsFile(row) && number > 0 && !fileSeen.insert(number).second)
            continue;
        kept.push_back(i);
    }
    m_bAnswerEmpty = kept.empty();
    // Bounded: the rows next to what the request reads on from.
    const size_t limit = size_t(std::clamp(plan.ask.count, kPageRows, kMostAnswerRows));
    if (kept.size() > limit) {
        if (plan.ask.ascending)
            kept.resize(limit);
        else
            kept.erase(kept.begin(), kept.end() - std::ptrdiff_t(limit));
    }
    const CHeld *floor = held.empty() ? nullptr : &held.front();
    plan.rows.reserve(kept.size());
    for (const size_t i : kept) {
        const CChatTalkRow &row = page.rows[i];
        bool older = !floor;
        if (floor)
            older = IsTalk(row) ? *row.number < floor->number : row.time < floor->time;
        plan.rows.push_back({i, older ? TalkRowPlace::NewPage : TalkRowPlace::ByNumber});
    }
    return plan;
}

void CHistoryPager::EndAnswer(const HeldRows &held)
{
    const int oldest = held.empty() ? 0 : held.front().number;
    const bool olderCame = oldest > 0 && (m_nOldestBefore == 0 || oldest < m_nOldestBefore);
    switch (m_answered.kind) {
    case Kind::First:
        m_bReloading = false;
        [[fallthrough]];
    case Kind::Older:
        if (held.empty()) {
            // An empty room: every row it gets comes live.
            if (m_bAnswerEmpty)
                m_nStartNumber = INT_MAX;
        } else if (!olderCame) {
            // No message older than the first item: the room starts at its
            // oldest row, unless rows of that row's millisecond lie below
            // it, which are asked for once. The same page is not asked again.
            if (oldest <= 1) {
                m_nStartNumber = oldest;
            } else {
                m_bCheckBelow = true;
                m_nOlderStuck = oldest;
            }
        }
        break;
    case Kind::Gap:
        // Rows read below the oldest are loaded as an older page's are: the
        // next older page goes on from the lowest of them.
        if (!held.empty())
            mMinNumber = std::min(mMinNumber, held.front().number);
        // Asked below the oldest row after an empty older page, and
        // nothing older came: the room starts there.
        if (m_bCheckBelow && !m_answered.ascending && m_answered.gapHigh + 1 == m_nOldestBefore && !olderCame) {
            m_bCheckBelow = false;
            m_nStartNumber = m_nOldestBefore;
        }
        break;
    case Kind::CatchUp:
        break;
    }
    Update(held);
}

} // namespace DLG_UI
