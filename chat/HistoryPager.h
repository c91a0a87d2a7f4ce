// What a chat window holds of its room's stored history and what it has asked
// the server for. The numbered rows held form runs by number; where the room
// starts is known from an empty answer below the oldest row or from number 1,
// where it ends from the room list's, the live messages' and the rows' own
// numbers, never from a page's size. The window asks the pager what to
// request and tells it what came; the pager says which rows of an answer to
// write and where. No widget here: the window hands it the rows it holds.
//
// Its ordinary requests are the chat window's own: the first page, an older
// page at the top of the transcript and the catch-up after a reconnection.
// Beyond them it asks only where the numbers held show a gap (rows of one
// millisecond a page left out, rows that left memory and are read back, a
// page the server cut short), once a gap and a direction, one request out at
// a time and a few a second at most, shaped so that a server paging by
// LASTTIME alone and one reading FROM_MESSAGE_NUMBER as a page's lowest number
// both answer it with the rows of the gap.
#pragma once

#include "protocol/ChatRecords.h"

#include <QtGlobal>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace DLG_UI {

// One history request: its values on the wire and what it is for.
struct CTalkAsk
{
    enum class Kind : std::uint8_t {
        First,   // the newest page of a window that holds no row yet
        Older,   // the page before the first item (the top of the transcript)
        CatchUp, // the messages missed after the last one held
        Gap,     // rows the numbers held show missing
    };
    Kind kind = Kind::First;
    int fromNumber = 0;
    qint64 lastTime = 0; // sent as its decimal text; 0 is "0"
    int count = 0;
    bool ascending = false;
    // A gap's missing numbers, low to high; high is open (INT_MAX) above the
    // newest row held.
    int gapLow = 0;
    int gapHigh = 0;
    // A gap's request that starts inside the millisecond of the row held
    // next to it, rather than after it.
    bool within = false;
    // Rows after the newest held: going on with what was missed (they
    // follow the end as live rows do), or reading again what left memory
    // at that end (they leave the view where the user reads).
    bool newer = false;
    bool readBack = false;
};

// Where a row of an answer goes.
enum class TalkRowPlace : std::uint8_t {
    NewPage,  // older than every row held: the answer's page above them, oldest first
    ByNumber, // among the rows held, where its number (a member's line: its time) puts it
};

// The rows of an answer to write, oldest first.
struct CTalkPlan
{
    bool asked = false; // the answer answers a request of this window; else nothing is written
    CTalkAsk ask;       // that request
    struct CRow
    {
        size_t index = 0; // in the answer's rows
        TalkRowPlace place = TalkRowPlace::ByNumber;
    };
    std::vector<CRow> rows;
};

class CHistoryPager
{
public:
    // A message row the window holds: its server number and time.
    struct CHeld
    {
        int number = 0;
        qint64 time = 0;
    };
    // Ascending by number, each number once.
    using HeldRows = std::vector<CHeld>;
    // Milliseconds of a monotonic clock.
    using FnClock = std::function<qint64()>;

    // Rows of an older page, and of the first page of a window that holds none.
    static constexpr int kPageRows = 20;
    static constexpr int kFirstPageRows = 50;
    // The estimate of the oldest number goes down by this before an older page.
    static constexpr int kPageStep = 20;
    // Rows one request for a gap asks for, beyond the rows of it held.
    static constexpr int kGapRows = 100;
    // Most rows one answer writes: the rest are asked for again where they
    // are still missing. A catch-up asks for no more than this either.
    static constexpr int kMostAnswerRows = 200;
    // Requests asked without the user a second, at most.
    static constexpr qint64 kAskSpacingMs = 250;
    // Requests remembered after their wait ran out, for an answer still to come.
    static constexpr size_t kMostLateAsks = 8;
    // Crowded milliseconds remembered.
    static constexpr size_t kMostCrowded = 64;

    explicit CHistoryPager(FnClock clock = {});

    // --- the window's paging state, under its own names
    // 1 while a request is out that the server has not let wait too long.
    int mHistoryLoading = 0;
    // 1 while the room's first row is held (or the room is empty): no older page.
    int mHistoryEnd = 0;
    // FROM_MESSAGE_NUMBER of the next older page and the catch-up.
    int mMinNumber = 0;

    // --- what the window learns
    // The room's newest number, as the room list, a live message or an
    // echo gives it (0: not known).
    void OnLastNumber(int number);
    // Rows left memory from one end of the transcript.
    void OnRowsLeft(const std::vector<int> &numbers, bool newestEnd);
    // Live rows are written as they come only while the newest rows held
    // are the newest the window had: after rows left at that end, newer
    // ones are read in order when the user comes back to the end.
    bool HoldsNewest() const { return !m_bNewestLeft; }
    // The user reached the end or wrote: rows that left at that end are read again.
    void WantNewest();
    // A message that came before the first page: older pages follow until it is held.
    void WantOlderTo(int number);
    // The room's last number is below a number held: the server gives those
    // numbers again, to other messages.
    bool IsReused(int lastNumber, const HeldRows &held) const;
    // Nothing held any more (the window shows the server's rows anew); the
    // requests out stay matched to their answers.
    void Reset();
    // The derived state again after the rows held changed.
    void Update(const HeldRows &held);

    // --- asking: the request to send, or nothing
    // A history page before the time (0: the newest): the first page while
    // no row is held, else an older one; 20 rows where the transcript has
    // items, 50 where it has none.
    CTalkAsk HistoryPage(const HeldRows &held, qint64 lastTime, bool haveItems) const;
    // The first page of a window that holds nothing.
    std::optional<CTalkAsk> FirstPage() const;
    // The top of the transcript: the page before the first item (its time;
    // 0 when there is none), the estimate of the oldest number 20 lower;
    // nothing while a request is out, at the history's end, or where the
    // last older page at this oldest row brought nothing older.
    std::optional<CTalkAsk> OlderPage(const HeldRows &held, qint64 firstItemTime, bool haveItems);
    // The messages missed: the room list's count and last number (0: not
    // known), after the newest row held; where none is, after the time
    // given (0: nothing is asked).
    std::optional<CTalkAsk> CatchUp(const HeldRows &held, int count, int lastNumber, qint64 sinceTime = 0);
    // What the rows held still miss; nothing while a request is out, or
    // before NextAskDueIn has passed.
    std::optional<CTalkAsk> Next(const HeldRows &held);
    // Whether the rows held still miss something Next would ask for.
    bool Wants(const HeldRows &held) const;
    // Milliseconds until Next may ask again (0: now).
    qint64 NextAskDueIn() const;
    // The request went out.
    void Sent(const CTalkAsk &ask);
    // The oldest request out has waited too long: paging is open again; its
    // answer is still taken when it comes.
    void OnWaitExpired();
    bool HasOut() const { return !m_out.empty(); }
    // The connection went, and the answers still out with it.
    void OnConnectionLost();
    // The newest number held with no row missing before it (0: none held).
    int SettledNewest(const HeldRows &held) const;
    // A request is out, or rows missing between the rows held or at the
    // newest end are still to be asked for.
    bool CatchingUp(const HeldRows &held) const;

    // --- answers
    // Matches the answer to the oldest request out, and plans its rows:
    // sorted, each number once, none held already, bounded, oldest first.
    CTalkPlan TakeAnswer(const CChatTalkPage &page, const HeldRows &held);
    // The answer's rows are written: what they changed.
    void EndAnswer(const HeldRows &held);

private:
    struct COut
    {
        CTalkAsk ask;
        bool expired = false;
    };
    // A gap, a direction and a way, asked once.
    using GapKey = std::tuple<int, int, bool, bool>;

    qint64 Now() const;
    // Whether the answer can be the request's.
    static bool Fits(const CTalkAsk &ask, const CChatTalkPage &page);
    bool LiveOut() const;
    // What Next would ask for now, were nothing out and no spacing due.
    std::optional<CTalkAsk> Wanted(const HeldRows &held) const;
    // The first request for rows missing between the rows held or after
    // the newest (where they are wanted), not asked yet.
    std::optional<CTalkAsk> NewerGap(const HeldRows &held) const;
    // The next way not tried yet to ask for a gap's rows in that direction.
    std::optional<CTalkAsk> AskGap(const HeldRows &held, int low, int high, bool ascending) const;
    // Rows held in that millisecond, with numbers above (or below) a bound.
    static int HeldAt(const HeldRows &held, qint64 time, int number, bool above);
    void UpdateLoading();
    // Numbers a run of an answer showed are not rows (the server skips them).
    void MarkEmpty(int low, int high);
    // Rows numbered low and high share the millisecond.
    void NoteCrowded(qint64 time, int low, int high);
    // The gap without the numbers known to hold no row at either end.
    void TrimKnownEmpty(int &low, int &high) const;
    void Forget();

    FnClock m_fnClock;
    std::deque<COut> m_out;
    // What the answer being planned asked, and the oldest and newest held when it came.
    CTalkAsk m_answered;
    int m_nOldestBefore = 0;
    int m_nNewestBefore = 0;
    bool m_bAnswerEmpty = false;
    int m_nLastNumber = 0;      // the room's newest number known
    int m_nStartNumber = 0;     // no row is older than this (0: not known)
    bool m_bCheckBelow = false; // an empty older page: whether rows of the oldest's millisecond are below it
    int m_nOlderStuck = 0;      // an older page at this oldest brought nothing older
    int m_nOlderTarget = 0;     // older pages follow until this number is held
    bool m_bNewestLeft = false;
    bool m_bWantNewest = false;
    bool m_bReloading = false; // the rows held went; the first page of the server's own is asked
    qint64 m_nLastAskMs = 0;
    bool m_bAsked = false;
    std::set<GapKey> m_tried;
    std::set<GapKey> m_expired;
    // Spans of numbers known to hold no row, low to high, merged.
    std::map<int, int> m_empty;
    // The lowest and highest number seen of milliseconds that hold many
    // rows, the last kMostCrowded of them.
    std::map<qint64, std::pair<int, int>> m_crowded;
    std::deque<qint64> m_crowdedOrder;
};

} // namespace DLG_UI
