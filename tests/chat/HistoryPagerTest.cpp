// The chat window's history pager against simulated servers, without
// widgets: a table of servers (paging by LASTTIME alone, or reading
// FROM_MESSAGE_NUMBER as the page's lowest number; each also capping pages by
// rows or bytes, sending pages newest first, repeating rows, answering late or
// never) by cases (scrolling a 2,000-row room to its first message and back,
// crowded milliseconds after two outages, a burst into a closed room, a reload,
// a room list naming the room 20,000 times, a count at the int limit). Every
// cell checks that every row is reached once and in order, and that the
// requests stay bounded.
#include "chat/HistoryPager.h"
#include "core/ChatWindowHost.h"

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kcchat {

namespace {

using DLG_UI::CHistoryPager;
using DLG_UI::CTalkAsk;
using DLG_UI::CTalkPlan;

constexpr qint64 kBase = 1773000000000; // a day in 2026
constexpr qint64 kAnswerWaitMs = 15000; // the window's wait for an answer
constexpr int kHeldBound = 600;         // rows the transcript holds at most
constexpr int kHeldAfterTrim = 500;     // what a trim leaves
constexpr int kHeldNearReader = 100;    // rows kept on each side of the reader
constexpr int kRowBytes = 400;          // a row of 400-character messages
constexpr int kMostSimSteps = 200000;   // steps of a cell that never settles

struct CRow
{
    int number = 0;
    qint64 time = 0;
};

enum class Reading { TimeAlone, LowestNumber };

struct CServerKind
{
    const char *name;
    Reading reading;
    int rowCap = 0;  // most rows a page
    int byteCap = 0; // most bytes a page
    bool newestFirst = false;
    bool repeats = false; // every row of a page twice
    bool late = false;    // an answer comes only after the wait for it ran out
    int neverEvery = 0;   // every n-th request has no answer
};

// The rows the server pages its requests from, as its reading selects them.
struct CSimServer
{
    CServerKind kind;
    std::vector<CRow> rows; // ascending by number

    int LastNumber() const { return rows.empty() ? 0 : rows.back().number; }

    std::vector<CRow> Page(const CTalkAsk &ask) const
    {
        std::vector<CRow> match;
        for (const CRow &row : rows) {
            if (kind.reading == Reading::LowestNumber && row.number < ask.fromNumber)
                continue;
            const bool inTime = ask.ascending ? row.time > ask.lastTime : ask.lastTime == 0 || row.time < ask.lastTime;
            if (inTime)
                match.push_back(row);
        }
        size_t most = size_t(std::max(ask.count, 0));
        if (kind.rowCap > 0)
            most = std::min(most, size_t(kind.rowCap));
        if (kind.byteCap > 0)
            most = std::min(most, size_t(kind.byteCap / kRowBytes));
        if (match.size() > most) {
            if (ask.ascending)
                match.resize(most);
            else
                match.erase(match.begin(), match.end() - std::ptrdiff_t(most));
        }
        if (kind.newestFirst)
            std::reverse(match.begin(), match.end());
        if (kind.repeats) {
            const std::vector<CRow> once = match;
            match.insert(match.end(), once.begin(), once.end());
        }
        return match;
    }
};

// A chat window as the pager sees it: the numbered rows it holds, bounded as
// the transcript bounds them around the reader, and the requests it sent.
class CSimWindow
{
public:
    explicit CSimWindow(CSimServer &server) : m_server(server), m_pager([this] { return m_clock; }) {}

    CHistoryPager::HeldRows Held() const
    {
        CHistoryPager::HeldRows held;
        held.reserve(m_held.size());
        for (const auto &[number, time] : m_held)
            held.push_back({number, time});
        return held;
    }

    // Made for the room's last message, shown, its first page in.
    void Open()
    {
        const int last = m_server.LastNumber();
        m_pager.mMinNumber = ChatWindowMinNumber(last);
        m_pager.OnLastNumber(last);
        for (int attempt = 0; attempt < 4 && !m_ready; ++attempt) {
            if (m_pager.mHistoryLoading == 0)
                Send(*m_pager.FirstPage());
            Settle();
        }
        if (!m_held.empty())
            m_reader = m_held.rbegin()->first;
    }

    // Messages that came while the window had no first page.
    void ArriveBeforeFirstPage(int first, int last)
    {
        m_pager.mMinNumber = ChatWindowMinNumber(last);
        m_pager.OnLastNumber(last);
        m_pager.WantOlderTo(first);
    }

    // The room list after a reconnection, naming the room so many times.
    void RoomList(int count, int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            const int last = m_server.LastNumber();
            if (m_pager.IsReused(last, Held())) {
                Reload();
                continue;
            }
            if (auto ask = m_pager.CatchUp(Held(), count, last))
                Send(*ask);
        }
    }

    // The user scrolls up one row at a time to the first message: the rows
    // passed, newest first.
    std::vector<int> ScrollUp()
    {
        std::vector<int> passed{m_reader};
        for (int step = 0, stuck = 0; step < kMostSimSteps && stuck < 3; ++step) {
            Settle(); // what is asked comes while the user reads
            auto above = m_held.lower_bound(m_reader);
            if (above != m_held.begin()) {
                m_reader = std::prev(above)->first;
                passed.push_back(m_reader);
                Trim();
                stuck = 0;
                continue;
            }
            if (m_pager.mHistoryEnd == 1)
                break;
            const qint64 firstTime = m_held.empty() ? 0 : m_held.begin()->second;
            if (auto ask = m_pager.OlderPage(Held(), firstTime, !m_held.empty()))
                Send(*ask);
            else if (getenv("PAGER_TRACE"))
                fprintf(stderr, "  no older page: loading %d end %d\n", m_pager.mHistoryLoading, m_pager.mHistoryEnd);
            const size_t before = m_held.size();
            Settle();
            stuck = m_held.size() == before ? stuck + 1 : 0;
        }
        return passed;
    }

    // Then back down to the newest message.
    std::vector<int> ScrollDown()
    {
        std::vector<int> passed{m_reader};
        for (int step = 0, stuck = 0; step < kMostSimSteps && stuck < 3; ++step) {
            Settle();
            auto below = m_held.upper_bound(m_reader);
            if (below != m_held.end()) {
                m_reader = below->first;
                passed.push_back(m_reader);
                Trim();
                stuck = 0;
                continue;
            }
            if (m_pager.HoldsNewest() && m_reader >= m_server.LastNumber())
                break;
            m_pager.WantNewest();
            const size_t before = m_held.size();
            Settle();
            stuck = m_held.size() == before ? stuck + 1 : 0;
        }
        return passed;
    }

    // Answers, the rows the pager still misses and waits that run out, until
    // nothing goes on.
    void Settle()
    {
        for (int step = 0; step < kMostSimSteps; ++step) {
            if (!m_inbox.empty() && m_inbox.front().due) {
                const CTalkAsk ask = m_inbox.front().ask;
                m_inbox.pop_front();
                Answer(ask);
                continue;
            }
            if (auto ask = m_pager.Next(Held())) {
                EXPECT_TRUE(m_lastNextMs < 0 || m_clock - m_lastNextMs >= CHistoryPager::kAskSpacingMs)
                    << "requests unasked by the user come at most a few a second";
                m_lastNextMs = m_clock;
                Send(*ask);
                continue;
            }
            if (const qint64 due = m_pager.NextAskDueIn(); due > 0 && m_pager.mHistoryLoading == 0) {
                m_clock += due;
                continue;
            }
            if (m_pager.mHistoryLoading == 1) {
                // Nothing comes: the window's wait runs out.
                m_clock += kAnswerWaitMs;
                m_pager.OnWaitExpired();
                for (CInbox &in : m_inbox) {
                    if (!in.due) {
                        in.due = true;
                        break;
                    }
                }
                continue;
            }
            if (!m_inbox.empty()) {
                m_inbox.front().due = true;
                continue;
            }
            return;
        }
        ADD_FAILURE() << "the window never settled";
    }

    void Reload()
    {
        m_pager.Reset();
        m_held.clear();
        m_reader = 0;
        m_pager.OnLastNumber(m_server.LastNumber());
        Send(*m_pager.FirstPage());
    }

    CHistoryPager &Pager() { return m_pager; }
    const std::map<int, qint64> &HeldRows() const { return m_held; }
    const std::map<int, int> &Writes() const { return m_writes; }
    const std::vector<CTalkAsk> &Sent() const { return m_sent; }
    int Reader() const { return m_reader; }

private:
    struct CInbox
    {
        CTalkAsk ask;
        bool due = true;
    };

    void Send(const CTalkAsk &ask)
    {
        if (getenv("PAGER_TRACE"))
            fprintf(stderr, "ask k%d from %d last %lld count %d %s gap %d-%d%s\n", int(ask.kind), ask.fromNumber,
                    (long long)ask.lastTime, ask.count, ask.ascending ? "ASC" : "DESC", ask.gapLow, ask.gapHigh,
                    ask.within ? " within" : "");
        m_sent.push_back(ask);
        m_pager.Sent(ask);
        const int index = int(m_sent.size());
        if (m_server.kind.neverEvery > 0 && index % m_server.kind.neverEvery == 0)
            return;
        m_inbox.push_back({ask, !m_server.kind.late});
    }

    void Answer(const CTalkAsk &ask)
    {
        CChatTalkPage page;
        for (const CRow &row : m_server.Page(ask)) {
            CChatTalkRow talk;
            talk.kind = ChatTalkRowKind::Talk;
            talk.userKey = QStringLiteral("u1");
            talk.number = row.number;
            talk.time = row.time;
            page.rows.push_back(talk);
        }
        page.noTalkData = page.rows.empty();
        const CTalkPlan plan = m_pager.TakeAnswer(page, Held());
        if (getenv("PAGER_TRACE"))
            fprintf(stderr, "  answer %zu rows %d..%d, %zu new; held %zu\n", page.rows.size(),
                    page.rows.empty() ? 0 : *page.rows.front().number, page.rows.empty() ? 0 : *page.rows.back().number,
                    plan.rows.size(), m_held.size());
        ASSERT_TRUE(plan.asked);
        m_ready = true;
        for (const CTalkPlan::CRow &row : plan.rows) {
            const CChatTalkRow &talk = page.rows[row.index];
            ASSERT_EQ(m_held.count(*talk.number), 0U) << "row " << *talk.number << " written twice";
            m_held[*talk.number] = talk.time;
            ++m_writes[*talk.number];
        }
        if (m_reader == 0 && !m_held.empty())
            m_reader = m_held.rbegin()->first;
        Trim();
        m_pager.EndAnswer(Held());
    }

    // The transcript's bound: rows far from the reader leave, the oldest
    // first, then the newest.
    void Trim()
    {
        if (int(m_held.size()) <= kHeldBound || m_held.count(m_reader) == 0)
            return;
        int excess = int(m_held.size()) - kHeldAfterTrim;
        std::vector<int> oldest;
        while (excess > 0 && std::distance(m_held.begin(), m_held.find(m_reader)) > kHeldNearReader) {
            oldest.push_back(m_held.begin()->first);
            m_held.erase(m_held.begin());
            --excess;
        }
        std::vector<int> newest;
        while (excess > 0 && std::distance(m_held.find(m_reader), m_held.end()) > kHeldNearReader + 1) {
            newest.push_back(std::prev(m_held.end())->first);
            m_held.erase(std::prev(m_held.end()));
            --excess;
        }
        if (getenv("PAGER_TRACE"))
            fprintf(stderr, "  trim %zu oldest, %zu newest, reader %d\n", oldest.size(), newest.size(), m_reader);
        m_pager.OnRowsLeft(oldest, false);
        m_pager.OnRowsLeft(newest, true);
        m_pager.Update(Held());
    }

    CSimServer &m_server;
    qint64 m_clock = 1000000;
    qint64 m_lastNextMs = -1;
    CHistoryPager m_pager;
    std::map<int, qint64> m_held;
    std::map<int, int> m_writes;
    std::vector<CTalkAsk> m_sent;
    std::deque<CInbox> m_inbox;
    bool m_ready = false;
    int m_reader = 0;
};

// Rows 1..count, a second apart, with every tenth second holding `crowd` rows.
std::vector<CRow> Room(int count, int crowd = 1, qint64 base = kBase)
{
    std::vector<CRow> rows;
    qint64 time = base;
    for (int number = 1; number <= count; ++number) {
        rows.push_back({number, time});
        if (number % 10 >= crowd || number % 10 == 0)
            time += 1000;
    }
    return rows;
}

std::vector<int> Range(int from, int to)
{
    std::vector<int> numbers;
    for (int n = from; from <= to ? n <= to : n >= to; n += from <= to ? 1 : -1)
        numbers.push_back(n);
    return numbers;
}

// The rows passed are the rows wanted, in order: the first that differs.
::testing::AssertionResult Passes(const std::vector<int> &passed, const std::vector<int> &wanted)
{
    for (size_t i = 0; i < std::min(passed.size(), wanted.size()); ++i) {
        if (passed[i] != wanted[i])
            return ::testing::AssertionFailure()
                   << "row " << wanted[i] << " wanted, " << passed[i] << " passed (step " << i << ")";
    }
    if (passed.size() != wanted.size())
        return ::testing::AssertionFailure() << passed.size() << " rows passed of " << wanted.size() << ", the last "
                                             << (passed.empty() ? 0 : passed.back());
    return ::testing::AssertionSuccess();
}

// The requests made as many again as there are rows to read, at most: one
// per page and per gap, whatever the server sends.
void ExpectBounded(const CSimWindow &window, int rows, int perPage, const std::string &cell)
{
    const size_t most = size_t(3 * rows / std::max(perPage, 1) + 30);
    EXPECT_LE(window.Sent().size(), most) << cell << ": requests unbounded";
    for (const CTalkAsk &ask : window.Sent())
        EXPECT_GT(ask.count, 0) << cell;
}

const CServerKind kServers[] = {
    {"time alone", Reading::TimeAlone},
    {"time alone, 15 rows a page", Reading::TimeAlone, 15},
    {"time alone, 4 KB a page", Reading::TimeAlone, 0, 4000},
    {"time alone, newest first", Reading::TimeAlone, 0, 0, true},
    {"time alone, rows repeated", Reading::TimeAlone, 0, 0, false, true},
    {"time alone, late", Reading::TimeAlone, 0, 0, false, false, true},
    {"time alone, every 5th never", Reading::TimeAlone, 0, 0, false, false, false, 5},
    {"lowest number", Reading::LowestNumber},
    {"lowest number, 15 rows a page", Reading::LowestNumber, 15},
    {"lowest number, 4 KB a page", Reading::LowestNumber, 0, 4000},
    {"lowest number, newest first", Reading::LowestNumber, 0, 0, true},
    {"lowest number, rows repeated", Reading::LowestNumber, 0, 0, false, true},
    {"lowest number, late", Reading::LowestNumber, 0, 0, false, false, true},
    {"lowest number, every 5th never", Reading::LowestNumber, 0, 0, false, false, false, 5},
};

// Rows a page holds at most under the server's caps.
int PageRows(const CServerKind &kind, int asked)
{
    int rows = asked;
    if (kind.rowCap > 0)
        rows = std::min(rows, kind.rowCap);
    if (kind.byteCap > 0)
        rows = std::min(rows, kind.byteCap / kRowBytes);
    return rows;
}

class HistoryPagerTable : public ::testing::TestWithParam<CServerKind>
{};

// Scrolled from the newest message to the first of a 2,000-row room (rows
// of one millisecond among them) and back down: every row passed once, in
// order, both ways.
TEST_P(HistoryPagerTable, ScrollsToTheFirstMessageAndBack)
{
    CSimServer server{GetParam(), Room(2000, 6)};
    CSimWindow window(server);
    window.Open();
    EXPECT_TRUE(Passes(window.ScrollUp(), Range(2000, 1))) << GetParam().name;
    EXPECT_EQ(window.Pager().mHistoryEnd, 1);
    EXPECT_TRUE(Passes(window.ScrollDown(), Range(1, 2000))) << GetParam().name;
    ExpectBounded(window, 4000, PageRows(GetParam(), CHistoryPager::kPageRows), GetParam().name);
}

// Rows of one millisecond written while the window was cut off, twice: after
// both reconnections the reader, who stayed where they were, reads down
// through each of them once, in order, as far as the server can tell them
// apart.
TEST_P(HistoryPagerTable, CrowdedMillisecondsAfterTwoOutages)
{
    for (const int crowd : {400, 1000}) {
        const std::string cell = std::string(GetParam().name) + ", " + std::to_string(crowd);
        CSimServer server{GetParam(), Room(100)};
        CSimWindow window(server);
        window.Open();
        const int reader = window.Reader();
        const qint64 crowded = server.rows.back().time + 60000;
        for (int outage = 0; outage < 2; ++outage) {
            for (int i = 0; i < crowd / 2; ++i)
                server.rows.push_back({server.LastNumber() + 1, crowded});
            window.RoomList(crowd / 2);
            window.Settle();
        }
        for (const auto &[number, writes] : window.Writes())
            EXPECT_EQ(writes, 1) << cell << ": row " << number << " came again";
        const std::vector<int> passed = window.ScrollDown();
        // By time alone a page cut short inside a millisecond leaves its
        // middle out of any request's reach.
        const int reach = PageRows(GetParam(), INT_MAX);
        if (GetParam().reading == Reading::LowestNumber || reach >= crowd) {
            EXPECT_TRUE(Passes(passed, Range(reader, server.LastNumber()))) << cell;
        } else {
            EXPECT_TRUE(std::is_sorted(passed.begin(), passed.end())) << cell;
            EXPECT_EQ(std::adjacent_find(passed.begin(), passed.end()), passed.end()) << cell;
            EXPECT_TRUE(
                Passes(std::vector<int>(passed.begin(), passed.begin() + std::min<ptrdiff_t>(passed.size(), reach + 1)),
                       Range(reader, reader + reach)))
                << cell;
            EXPECT_EQ(passed.back(), server.LastNumber()) << cell;
        }
        ExpectBounded(window, 2 * crowd, PageRows(GetParam(), CHistoryPager::kGapRows), cell);
    }
}

// A thousand messages into a room whose window had no first page yet: the
// window shows the newest, reads back towards the first of them, and the
// user reaches every row of the room up and down.
TEST_P(HistoryPagerTable, BurstIntoAClosedRoom)
{
    CSimServer server{GetParam(), Room(100)};
    const qint64 from = server.rows.back().time + 1000;
    for (int i = 1; i <= 1000; ++i)
        server.rows.push_back({100 + i, from + i / 10});
    CSimWindow window(server);
    window.ArriveBeforeFirstPage(101, 1100);
    window.Open();
    window.Settle();
    EXPECT_EQ(window.HeldRows().rbegin()->first, 1100);
    EXPECT_TRUE(Passes(window.ScrollUp(), Range(1100, 1))) << GetParam().name;
    EXPECT_TRUE(Passes(window.ScrollDown(), Range(1, 1100))) << GetParam().name;
    ExpectBounded(window, 2200, PageRows(GetParam(), CHistoryPager::kPageRows), GetParam().name);
}

// The server's log went back to an older copy and numbers its rows again:
// the window drops what it held (its own items stay, outside the pager) and
// reads the server's rows anew, once, however often the room list says so.
TEST_P(HistoryPagerTable, ReloadAfterTheServerNumbersAgain)
{
    CSimServer server{GetParam(), Room(300)};
    CSimWindow window(server);
    window.Open();
    // Restored to row 250; then 30 other messages.
    server.rows.resize(250);
    std::vector<CRow> again = Room(30, 1, server.rows.back().time + 500);
    for (CRow &row : again) {
        row.number += 250;
        server.rows.push_back(row);
    }
    window.RoomList(5, 100);
    window.Settle();
    const auto firsts = std::count_if(window.Sent().begin(), window.Sent().end(),
                                      [](const CTalkAsk &ask) { return ask.kind == CTalkAsk::Kind::First; });
    EXPECT_LE(firsts, 3) << GetParam().name << ": one reload, its first page asked again only when lost";
    EXPECT_EQ(window.HeldRows().rbegin()->first, 280);
    EXPECT_EQ(window.HeldRows().rbegin()->second, server.rows.back().time);
    EXPECT_TRUE(Passes(window.ScrollUp(), Range(280, 1))) << GetParam().name;
    EXPECT_TRUE(Passes(window.ScrollDown(), Range(1, 280))) << GetParam().name;
}

// One room-list update naming the open room 20,000 times asks once, and the
// rows missed all come; a count at the int limit asks for a bounded page.
TEST_P(HistoryPagerTable, RoomListFloodsAndCountsAtTheLimit)
{
    for (const int count : {200, INT_MAX}) {
        const std::string cell = std::string(GetParam().name) + ", count " + std::to_string(count);
        CSimServer server{GetParam(), Room(300)};
        CSimWindow window(server);
        window.Open();
        const size_t before = window.Sent().size();
        const std::vector<CRow> missed = Room(200, 1, server.rows.back().time + 1000);
        for (const CRow &row : missed)
            server.rows.push_back({300 + row.number, row.time});
        window.RoomList(count, 20000);
        EXPECT_EQ(window.Sent().size(), before + 1) << cell;
        EXPECT_GT(window.Sent().back().count, 0) << cell;
        EXPECT_LE(window.Sent().back().count, CHistoryPager::kMostAnswerRows) << cell;
        window.Settle();
        for (int n = 301; n <= 500; ++n)
            EXPECT_EQ(window.Writes().count(n), 1U) << cell << ": row " << n;
        ExpectBounded(window, 200, PageRows(GetParam(), CHistoryPager::kGapRows), cell);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, HistoryPagerTable, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<CServerKind> &info) {
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// The ordinary requests carry the values the chat window always sent: the
// first page from the room's last number less 19, each older page 20 lower.
TEST(HistoryPager, OrdinaryRequestsCarryTheWindowsOwnValues)
{
    CHistoryPager pager;
    pager.mMinNumber = ChatWindowMinNumber(100);
    const CTalkAsk first = *pager.FirstPage();
    EXPECT_EQ(first.fromNumber, 81);
    EXPECT_EQ(first.lastTime, 0);
    EXPECT_EQ(first.count, 50);
    EXPECT_FALSE(first.ascending);
    pager.Sent(first);
    CChatTalkPage page;
    for (int n = 81; n <= 100; ++n) {
        CChatTalkRow row;
        row.kind = ChatTalkRowKind::Talk;
        row.number = n;
        row.time = kBase + n * 1000;
        page.rows.push_back(row);
    }
    CHistoryPager::HeldRows held;
    const CTalkPlan plan = pager.TakeAnswer(page, held);
    ASSERT_EQ(plan.rows.size(), 20U);
    for (const CTalkPlan::CRow &row : plan.rows)
        held.push_back({*page.rows[row.index].number, page.rows[row.index].time});
    pager.EndAnswer(held);
    const CTalkAsk older = *pager.OlderPage(held, kBase + 81000, true);
    EXPECT_EQ(older.fromNumber, 61);
    EXPECT_EQ(older.lastTime, kBase + 81000);
    EXPECT_EQ(older.count, 20);
    // While it is out, the top asks nothing.
    pager.Sent(older);
    EXPECT_FALSE(pager.OlderPage(held, kBase + 81000, true));
    // The catch-up: from the estimate, after the newest row held, the count given.
    EXPECT_FALSE(pager.CatchUp(held, 5, 100)) << "nothing was missed";
    CHistoryPager idle;
    idle.mMinNumber = 81;
    const CTalkAsk catchUp = *idle.CatchUp(held, 7, 107);
    EXPECT_EQ(catchUp.fromNumber, 81);
    EXPECT_EQ(catchUp.lastTime, kBase + 100000);
    EXPECT_EQ(catchUp.count, 7);
    EXPECT_TRUE(catchUp.ascending);
}

} // namespace

} // namespace kcchat
