// Text from outside through the code the windows run: every text of the
// tests' table of hostile texts (tests/common/HostileTexts.h) laid out and
// painted by the organisation tree's rows, the talk list's rows, the hover
// card, the transcript, the whole-message popup and the memo read window, on
// the offscreen platform, each time on a fresh window. A row times, on the
// user-interface thread and in wall time, what its window does for the text
// from its arrival to the text painted and laid out whole. Most rows time it
// all together (the turn that takes it in, the paint, and the layout a text
// view finishes in later turns), so that their figure bounds the longest of
// those turns from above. The memo read window lays its body out over many
// turns: its rows time each turn on its own (the show turn, every later turn
// of the event loop until the body is laid out to its end, the scroll to the
// end and its paint) and hold the longest; all of them together follow as a
// row of their own, with no goal. Beside every measurement, in turn with it,
// the yardstick: a normal 10,000-character message laid out and painted in
// the transcript.
// GOAL rows: no row over 100 ms, and each within its window's stated multiple
// of the yardstick.
#include "chat/ChatPainter.h"
#include "chat/ChatViewModel.h"
#include "chat/PopMessageView.h"
#include "contacts/DlgUserInfo.h"
#include "contacts/ListTalkBox.h"
#include "contacts/PopUpUserinfo.h"
#include "contacts/SimpleTreeCtrl.h"
#include "controls/QHtmlView.h"
#include "core/MainData.h"
#include "core/PhotoFiles.h"
#include "core/RoomRegistry.h"
#include "core/TreeCtrlItem.h"
#include "media/DlgWisperRead.h"
#include "platform/Message.h"
#include "tests/chat/ChatTestUtil.h"
#include "tests/common/HostileTexts.h"

#include "BenchLoop.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using COM_CONTROL::CHATITEM;

namespace {

using benchratio::kGoalTurnMs;

// How many times the yardstick's time each window may take for any hostile
// text. Each is about three times what that window's bounded code took for
// the worst text of the table (4 MB of mixed scripts, its font fallback the
// costliest shaping), measured beside the yardstick in the same runs, on a
// machine quiet and busy (the ratio grew by half on a busy one: the texts'
// shaping suffers more from shared caches than the yardstick's message). An
// unbounded layout of the same texts took seconds to minutes: thousands of
// times the yardstick.
//
// Tree rows show the bounded start of two names, elided: about the
// yardstick's time (1.1 times).
constexpr double kTreeRowsMultiple = 4;
// The talk list's rows: a title, an alias and a last message, elided (1.7).
constexpr double kTalkListRowsMultiple = 5;
// The card: nine bounded fields on a fresh popup (9 to 11).
constexpr double kUserCardMultiple = 30;
// The transcript: the text in ten items at once (a message and its sender's
// name, an own message, four file names, two offers and a preview's title
// and description), each cut as the yardstick's message is (8 to 11).
constexpr double kTranscriptMultiple = 35;
// The popup lays out up to 16,384 characters where the transcript lays out
// 500: a normal long message shows whole there (30 to 37).
constexpr double kMessagePopupMultiple = 100;
// The memo window's longest turn is mostly the one that shows it: the
// window made (about 4 times the yardstick), the body reduced and its first
// screen laid out; the rest of the body follows in later turns, in steps the
// engine doubles up to half the body (30 to 50 times for the worst texts,
// on a busy machine): the popup's multiple.
constexpr double kMemoReadMultiple = 100;

// Each row is timed this often after one warm-up (odd: the median is one of
// them); its yardstick as often, in turn with it.
constexpr int kRepetitions = 9;
// A row whose warm-up took ten times the goal misses it by far: three
// repetitions show that, where nine would hold the run for minutes.
constexpr double kSlowRowMs = 10 * kGoalTurnMs;
constexpr int kSlowRowRepetitions = 3;
// Runs of the yardstick beside each figure (odd: the median is one of them).
constexpr int kYardstickRuns = 3;
// A figure of no measurable time still gets a ratio (a goal met by far).
constexpr double kLeastFigureMs = 1e-3;

// The yardstick's message: sentences in lines, 10,000 characters.
constexpr qsizetype kYardstickChars = 10000;
// The transcript's client area: tall enough that every item is painted.
constexpr QSize kTranscriptSize(600, 2000);
constexpr QSize kTreeSize(300, 240);
constexpr QSize kListSize(400, 300);
constexpr QSize kMemoSize(640, 520);
constexpr QSize kCardPhotoSize(40, 55);
// The warm-up waits this long at most for the photos the talk list asked for.
constexpr int kPhotoWaitMs = 10000;
// A memo row waits this long at most for its body's layout to end.
constexpr int kLayoutWaitMs = 60000;
// A turn of the event loop shorter than this had nothing to do but the turn
// watch's own tick: it does not count into the time of all turns.
constexpr double kIdleTurnMs = 0.1;

double MsSince(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// What one window took for a text: the figure its rows hold to the goal and,
// for a window timed turn by turn, all of its turns together.
struct CTimed
{
    double ms = 0;
    double allTurnsMs = -1; // none: the figure is all of them
};

// Times each turn of the event loop while it runs: a timer of no interval
// ticks once a turn, so the time from one tick to the next is what the rest
// of that turn took (the loop never sleeps while it is due).
class CTurnWatch
{
public:
    CTurnWatch()
    {
        m_tick.setInterval(0);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { Tick(); });
        m_clock.start();
        m_lastNs = m_clock.nsecsElapsed();
        m_tick.start();
    }

    double LongestMs() const { return m_longestMs; }
    double AllMs() const { return m_allMs; }

private:
    void Tick()
    {
        const double ms = double(m_clock.nsecsElapsed() - m_lastNs) / 1e6;
        m_longestMs = std::max(m_longestMs, ms);
        if (ms > kIdleTurnMs)
            m_allMs += ms;
        m_lastNs = m_clock.nsecsElapsed();
    }

    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    double m_longestMs = 0;
    double m_allMs = 0;
};

// --- the windows

// Users and departments entered for one window; gone with it (declare it
// before the window, so that it goes last).
class CNodes
{
public:
    CNodes() { g_MainData.RemoveUserData(); }
    ~CNodes() { g_MainData.RemoveUserData(); }
    CNodes(const CNodes &) = delete;
    CNodes &operator=(const CNodes &) = delete;

    static TreeCtrlItem *Department(const QString &key, const QString &parentKey, const QString &name)
    {
        auto node = std::make_unique<TreeCtrlItem>(name);
        node->m_UserInfo.m_strKey = key;
        node->m_UserInfo.m_strParentKey = parentKey;
        return g_MainData.AddGroupItem(std::move(node));
    }
    static TreeCtrlItem *User(const QString &key, const QString &parentKey, const QString &name)
    {
        auto node = std::make_unique<TreeCtrlItem>(name);
        node->m_UserInfo.m_strKey = key;
        node->m_UserInfo.m_strParentKey = parentKey;
        node->m_UserInfo.m_nKind = 1;
        node->m_UserInfo.m_nStatus = 1;
        node->m_UserInfo.m_strPcDevice = QStringLiteral("1");
        return g_MainData.AddUserItem(std::move(node));
    }
};

// The window a tree notifies; it answers nothing.
class CTreeOwner : public QWidget, public platform::MessageTarget
{
public:
    CTreeOwner() : platform::MessageTarget(this) {}
    LRESULT OnMessage(UINT, WPARAM, LPARAM) override { return 0; }
};

// A department and a user named with the text, entered into a shown tree
// and painted.
CTimed TreeRowsMs(const kctest::CHostileText &input)
{
    CNodes nodes;
    TreeCtrlItem *company = CNodes::Department(QStringLiteral("A"), QStringLiteral("0"), QStringLiteral("Company"));
    TreeCtrlItem *department = CNodes::Department(QStringLiteral("G"), QStringLiteral("A"), input.text);
    TreeCtrlItem *user = CNodes::User(QStringLiteral("U"), QStringLiteral("A"), input.text);
    CTreeOwner owner;
    owner.resize(kTreeSize);
    COM_CONTROL::CSimpleTreeCtrl tree(&owner);
    tree.resize(kTreeSize);
    owner.show();
    QElapsedTimer clock;
    clock.start();
    tree.InsertTreeItem(company, nullptr);
    tree.InsertTreeItem(department, company);
    tree.InsertTreeItem(user, company);
    tree.ExpandNode(company);
    tree.viewport()->grab();
    return {MsSince(clock)};
}

CListTalkBoxItem *Room(const char *key, qint64 time)
{
    CListTalkBoxItem *room = CRoomRegistry::Instance().Create();
    room->m_strRoomKey = QLatin1String(key);
    room->m_bRead = 1;
    room->m_nLastTime = time;
    return room;
}

// A room titled with the text, its last message the text, and a room whose
// alias is the text, added to a shown talk list and painted.
CTimed TalkListRowsMs(const kctest::CHostileText &input)
{
    COM_CONTROL::CListTalkBox list;
    list.resize(kListSize);
    g_MainData.m_pTalkList = &list;
    list.show();
    CListTalkBoxItem *titled = Room("t", 2);
    titled->m_strTitle = input.text;
    titled->m_strMsg = input.text;
    CListTalkBoxItem *aliased = Room("a", 1);
    aliased->m_strAlias = input.text;
    QElapsedTimer clock;
    clock.start();
    list.AddItem(titled);
    list.AddItem(aliased);
    list.viewport()->grab();
    const double ms = MsSince(clock);
    g_MainData.m_pTalkList = nullptr;
    return {ms};
}

// The hover card of a user whose name, department, position, nickname,
// e-mail and phones are the text: filled and painted.
CTimed UserCardMs(const kctest::CHostileText &input)
{
    CNodes nodes;
    CNodes::Department(QStringLiteral("A"), QStringLiteral("0"), QStringLiteral("Company"));
    CNodes::Department(QStringLiteral("B"), QStringLiteral("A"), input.text);
    TreeCtrlItem *user = CNodes::User(QStringLiteral("u1"), QStringLiteral("B"), input.text);
    QImage photo(kCardPhotoSize, QImage::Format_ARGB32);
    photo.fill(qRgb(40, 160, 40));
    user->m_pPhoto = std::make_unique<QImage>(photo);
    USERINFO &info = user->m_UserInfo;
    info.m_strBaseGroup = QStringLiteral("B");
    for (QString *field : {&info.m_strPosition, &info.m_strNickname, &info.m_strEmail, &info.m_strMobilePhone,
                           &info.m_strPhone, &info.m_strLocalPhone})
        *field = input.text;
    COM_CONTROL::CPopUpUserinfo popup;
    popup.CreateWnd(nullptr);
    popup.show();
    QElapsedTimer clock;
    clock.start();
    popup.GetCard()->SetUser(user);
    popup.grab();
    return {MsSince(clock)};
}

// A transcript model and its painter, and the picture it paints.
struct CTranscript
{
    CTranscript() : painter(model), picture(kTranscriptSize, QImage::Format_ARGB32_Premultiplied)
    {
        model.OnSize(kTranscriptSize.width(), kTranscriptSize.height());
    }
    void Paint()
    {
        QPainter dc(&picture);
        painter.Paint(dc, kTranscriptSize, {});
    }

    COM_CONTROL::CChatViewModel model;
    COM_CONTROL::CChatPainter painter;
    QImage picture;
};

std::unique_ptr<CHATITEM> ReceivedText(const QString &text)
{
    std::unique_ptr<CHATITEM> item = kctest::MakeItem(COM_CONTROL::CHATKIND_RECEIVE_TEXT, text, "11", "kim");
    item->mTimeText = QStringLiteral("PM 01:06");
    return item;
}

// The yardstick: a normal message of 10,000 characters received, laid out
// and painted in the transcript.
QString NormalMessage()
{
    static const QString text = kctest::RepeatedTo(
        QStringLiteral("The quarterly numbers are in the shared folder; see the second chapter before Friday.\n"),
        kYardstickChars);
    return text;
}

double YardstickMs()
{
    CTranscript transcript;
    std::unique_ptr<CHATITEM> item = ReceivedText(NormalMessage());
    QElapsedTimer clock;
    clock.start();
    transcript.model.AddItem(std::move(item), -1, 0);
    transcript.Paint();
    return MsSince(clock);
}

// The text in every place of the transcript that shows one: a received
// message and its sender's name, an own message, the names of files sent
// and received (with and without a picture), the prompts and names of a
// remote-control and a capture offer, and a link preview's title and
// description; all added, then painted.
CTimed TranscriptMs(const kctest::CHostileText &input)
{
    CTranscript transcript;
    std::vector<std::unique_ptr<CHATITEM>> items;
    items.push_back(ReceivedText(input.text));
    items.back()->mName = input.text;
    items.push_back(kctest::MakeItem(COM_CONTROL::CHATKIND_SEND_TEXT, input.text, "10"));
    items.back()->mSendState = 1;
    items.back()->mTimeText = QStringLiteral("PM 01:05");
    for (const int kind : {COM_CONTROL::CHATKIND_SEND_FILE, COM_CONTROL::CHATKIND_RECEIVE_FILE}) {
        for (const int picture : {0, 1}) {
            items.push_back(kctest::MakeFileItem(kind, picture));
            items.back()->mFileInfo->mFileName = input.text;
        }
    }
    for (const int kind : {COM_CONTROL::CHATKIND_REMOTE_OFFER, COM_CONTROL::CHATKIND_CAPTURE_OFFER}) {
        items.push_back(kctest::MakeItem(kind, input.text));
        items.back()->mName = input.text;
    }
    items.push_back(ReceivedText(QStringLiteral("https://example.com/news/today")));
    items.back()->mLinkPreview = std::make_unique<COM_CONTROL::LINKPREVIEW>();
    items.back()->mLinkPreview->strUrl = items.back()->mText;
    items.back()->mLinkPreview->strImageUrl = QStringLiteral("http://127.0.0.1/picture.png");
    items.back()->mLinkPreview->strTitle = input.text;
    items.back()->mLinkPreview->strDescription = input.text;
    QElapsedTimer clock;
    clock.start();
    for (std::unique_ptr<CHATITEM> &item : items)
        transcript.model.AddItem(std::move(item), -1, 0);
    transcript.Paint();
    return {MsSince(clock)};
}

// The popup a click on the link under a cut message shows: the text given
// as the chat window gives it, the delayed show, the paint, the rest of the
// layout (which the view does in later turns) and the paint of its end.
CTimed MessagePopupMs(const kctest::CHostileText &input)
{
    COM_CONTROL::CPopMessageView popup;
    popup.CreatePopup(nullptr);
    COM_CONTROL::CQHtmlView *view = popup.GetView();
    QElapsedTimer clock;
    clock.start();
    popup.ShowText(input.text);
    popup.OnTimer(COM_CONTROL::CPopUpWnd::TIMER_SHOW);
    popup.grab();
    view->document()->size();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    popup.grab();
    return {MsSince(clock)};
}

// Whether the view's page is laid out to its end and its scroll bar told the
// height (the view guesses it from the share laid out until then).
bool LaidOutToTheEnd(const COM_CONTROL::CQHtmlView &view)
{
    QTextDocument *page = view.document();
    if (page->lastBlock().layout()->lineCount() == 0)
        return false;
    const QScrollBar *bar = view.verticalScrollBar();
    return qAbs(bar->maximum() - std::max(0.0, page->size().height() - view.viewport()->height())) <= 1;
}

// A memo whose body, sender's and receiver's names and attachment's name and
// size are the text, turn by turn: the read window made, shown and painted;
// each later turn until its body is laid out to the end; the body scrolled
// to its end and painted.
CTimed MemoReadMs(const kctest::CHostileText &input)
{
    CNodes nodes;
    CNodes::User(QStringLiteral("s"), QString(), input.text);
    CNodes::User(QStringLiteral("r"), QString(), input.text);
    MEMOINFO memo;
    memo.m_strSenderKey = QStringLiteral("s");
    memo.m_strSendTime = QStringLiteral("1717372800");
    memo.m_strIndex = QStringLiteral("77");
    memo.m_strMemo = input.text;
    memo.m_arrCcKeys = {QStringLiteral("r")};
    memo.m_arrFileNames = {input.text};
    memo.m_arrFileKeys = {QStringLiteral("K1")};
    memo.m_arrFileSizes = {input.text};
    QElapsedTimer clock;
    clock.start();
    DLG_UI::CDlgWisperRead read(memo);
    read.resize(kMemoSize);
    read.show();
    read.grab();
    const double showMs = MsSince(clock);
    const auto *view = read.findChild<COM_CONTROL::CQHtmlView *>();
    if (!view)
        return {showMs, showMs};
    double laterMs = 0;
    double allLaterMs = 0;
    {
        const CTurnWatch turns;
        benchloop::Spin([view] { return LaidOutToTheEnd(*view); }, kLayoutWaitMs);
        laterMs = turns.LongestMs();
        allLaterMs = turns.AllMs();
    }
    clock.restart();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    read.grab();
    const double endMs = MsSince(clock);
    return {std::max({showMs, laterMs, endMs}), showMs + allLaterMs + endMs};
}

// --- the rows

// One window showing one kind of outside input.
template <class Input>
struct CView
{
    const char *name;
    const char *timed;  // what its rows time, for the output
    const char *figure; // what the figure its goals hold is, for the goals' names
    double multiple;    // of the yardstick
    CTimed (*turnMs)(const Input &input);
};

// What most rows' figure is: their window's work for the text all together.
constexpr char kAllTogether[] = "taken in, laid out and painted";

const CView<kctest::CHostileText> kTextViews[] = {
    {"org tree rows", "a department and a user named with the text entered into a shown tree, and its paint",
     kAllTogether, kTreeRowsMultiple, TreeRowsMs},
    {"talk list rows",
     "a room titled with the text, its last message the text, and a room aliased with it added to a shown list, "
     "and its paint",
     kAllTogether, kTalkListRowsMultiple, TalkListRowsMs},
    {"hover card",
     "a user whose name, department, position, nickname, e-mail and phones are the text put on a shown card, and "
     "its paint",
     kAllTogether, kUserCardMultiple, UserCardMs},
    {"transcript",
     "the text as a received message and its sender's name, an own message, four file names, two offers' prompts "
     "and names and a preview's title and description added, and the paint",
     kAllTogether, kTranscriptMultiple, TranscriptMs},
    {"whole-message popup",
     "the text given to the popup as the chat window gives it, its delayed show and paint, the rest of its layout "
     "and the paint of its end",
     kAllTogether, kMessagePopupMultiple, MessagePopupMs},
    {"memo read window",
     "a memo whose body, sender's and receiver's names and attachment's name and size are the text, turn by turn: "
     "the window made, shown and painted; each later turn of the event loop until its body is laid out to the end; "
     "the body scrolled to its end and painted",
     "longest turn", kMemoReadMultiple, MemoReadMs},
};

// One window and one input, and what was measured of it.
struct CRow
{
    std::string name;
    const char *view;
    const char *timed;
    const char *figure;
    double multiple;
    std::function<CTimed()> turnMs;
    std::vector<double> figures;   // ms, one a repetition
    std::vector<double> allTurns;  // ms, one a repetition, for a window timed turn by turn
    std::vector<double> yardstick; // ms, timed just before each figure
};

// Goal names go into the results' tables: no colon (it ends the name) and
// no bar (it splits a cell).
std::string LabelOf(std::string text)
{
    std::replace(text.begin(), text.end(), ':', '-');
    std::replace(text.begin(), text.end(), '|', '/');
    return text;
}

template <class Input, size_t N>
void AddRows(std::vector<CRow> &rows, const CView<Input> (&views)[N], const QVector<Input> &inputs)
{
    for (const CView<Input> &view : views) {
        for (const Input &input : inputs) {
            const auto turnMs = view.turnMs;
            rows.push_back({LabelOf(std::string(view.name) + ", " + input.what),
                            view.name,
                            view.timed,
                            view.figure,
                            view.multiple,
                            [turnMs, &input] { return turnMs(input); },
                            {},
                            {},
                            {}});
        }
    }
}

// Every row, each window with each input it shows. The hostile inputs of
// other kinds (pictures, long lists) join here as the texts do: a table of
// the views that take that kind, then AddRows over the shared table of them.
std::vector<CRow> &Rows()
{
    static std::vector<CRow> rows = [] {
        std::vector<CRow> all;
        AddRows(all, kTextViews, kctest::HostileTexts());
        return all;
    }();
    return rows;
}

// The yardstick beside one figure: the median of a few runs back to back,
// so that one run that met a busy moment of the machine does not stand for
// it (it takes about a millisecond).
double YardstickBesideMs()
{
    std::vector<double> runs;
    for (int i = 0; i < kYardstickRuns; ++i)
        runs.push_back(YardstickMs());
    return benchratio::SpreadOf(runs).median;
}

// What a window leaves for the event loop (deferred deletes, repaints of
// photos decoded meanwhile) is done between two measurements, not in one.
void Settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// One iteration: the row timed after a warm-up, each time in turn with the
// yardstick; its time is the median. A row that took far past the goal at
// its warm-up is timed fewer times: its miss shows at once.
void BM_OutsideText(benchmark::State &state, CRow *row)
{
    for (auto _ : state) {
        const double first = row->turnMs().ms;
        YardstickMs();
        Settle();
        const int repetitions = first > kSlowRowMs ? kSlowRowRepetitions : kRepetitions;
        for (int i = 0; i < repetitions; ++i) {
            row->yardstick.push_back(YardstickBesideMs());
            Settle();
            const CTimed timed = row->turnMs();
            row->figures.push_back(timed.ms);
            if (timed.allTurnsMs >= 0)
                row->allTurns.push_back(timed.allTurnsMs);
            Settle();
        }
        const double median = benchratio::SpreadOf(row->figures).median;
        state.SetIterationTime(median / 1e3);
        state.counters["yardstick_ms"] = benchratio::SpreadOf(row->yardstick).median;
    }
}

// Each window once before any row is timed: the skin art, fonts and photos
// every later window finds ready.
void WarmUp()
{
    const kctest::CHostileText plain{"plain", QStringLiteral("Kim Lee")};
    for (const CView<kctest::CHostileText> &view : kTextViews)
        view.turnMs(plain);
    YardstickMs();
    benchloop::Spin([] { return CPhotoFiles::Instance().DecodingCount() == 0; }, kPhotoWaitMs);
    Settle();
}

// "RESULT GOAL <label> (ratio >= 1.00): F ms (spread); limit L; ratio R",
// printed whatever was measured: a row that did not run shows as missed.
void PrintGoal(const std::string &label, const std::vector<double> &figures, const char *limit, double ratio,
               const char *ratioNote = "")
{
    if (figures.empty()) {
        std::printf("RESULT GOAL %s (ratio >= 1.00): not measured; limit %s; ratio 0.00\n", label.c_str(), limit);
        return;
    }
    const benchratio::CSpread own = benchratio::SpreadOf(figures);
    std::printf("RESULT GOAL %s (ratio >= 1.00): %.3g ms %s; limit %s; ratio %.2f%s\n", label.c_str(), own.median,
                benchratio::SpreadText(own).c_str(), limit, benchratio::ShownRatio(ratio), ratioNote);
}

// Room for a limit's or a note's words and numbers.
constexpr size_t kNoteSize = 128;

void PrintRow(const CRow &row)
{
    const std::string label = "outside text, " + row.name;
    const double median = benchratio::SpreadOf(row.figures).median;
    char limit[kNoteSize];
    std::snprintf(limit, sizeof limit, "%.3g ms (goal)", kGoalTurnMs);
    PrintGoal(label + ", " + row.figure, row.figures, limit, kGoalTurnMs / std::max(median, kLeastFigureMs));

    // Within the multiple of the yardstick: the ratio is the median of the
    // repetitions' own (each figure beside the yardstick timed just before
    // it), the least and most of them beside it.
    std::vector<double> ratios;
    for (size_t i = 0; i < row.figures.size(); ++i)
        ratios.push_back(row.multiple * row.yardstick[i] / std::max(row.figures[i], kLeastFigureMs));
    const benchratio::CSpread ratio = benchratio::SpreadOf(ratios);
    const double yardstick = benchratio::SpreadOf(row.yardstick).median;
    if (row.yardstick.empty())
        std::snprintf(limit, sizeof limit, "%g times the yardstick", row.multiple);
    else
        std::snprintf(limit, sizeof limit, "%.3g ms (%g times the yardstick, %.3g ms)", row.multiple * yardstick,
                      row.multiple, yardstick);
    char note[kNoteSize];
    std::snprintf(note, sizeof note, " (each repetition's own: least %.2f, most %.2f of %zu)", ratio.min, ratio.max,
                  ratio.count);
    char within[kNoteSize];
    std::snprintf(within, sizeof within, ", vs %g times the yardstick", row.multiple);
    // A figure other than the whole work says which it is here too.
    const std::string figure = row.figure == kAllTogether ? std::string() : ", " + std::string(row.figure);
    PrintGoal(label + figure + within, row.figures, limit, ratio.median, note);

    // A window timed turn by turn: all its turns together, with no goal (the
    // user meets them one at a time).
    if (!row.allTurns.empty()) {
        const benchratio::CSpread all = benchratio::SpreadOf(row.allTurns);
        std::printf("%s, all turns together (no goal): %.3g ms %s; the yardstick %.3g ms\n", label.c_str(), all.median,
                    benchratio::SpreadText(all).c_str(), yardstick);
    }
}

void PrintResults()
{
    std::vector<double> all;
    for (const CRow &row : Rows())
        all.insert(all.end(), row.yardstick.begin(), row.yardstick.end());
    const benchratio::CSpread yardstick = benchratio::SpreadOf(all);
    std::printf("yardstick, a normal %lld-character message laid out and painted in the transcript: %.3g ms %s\n",
                static_cast<long long>(kYardstickChars), yardstick.median, benchratio::SpreadText(yardstick).c_str());
    const char *view = nullptr;
    for (const CRow &row : Rows()) {
        if (row.view != view) {
            view = row.view;
            std::printf("outside text, %s, each row times %s\n", row.view, row.timed);
        }
    }
    for (const CRow &row : Rows())
        PrintRow(row);
}

// The offscreen platform says so at every popup shown; whatever else Qt
// says stays in the output.
constexpr char kRaiseNote[] = "This plugin does not support raise()";
QtMessageHandler g_pPreviousHandler = nullptr;

void DropRaiseNotes(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message != QLatin1String(kRaiseNote) && g_pPreviousHandler)
        g_pPreviousHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    // The windows' files (tree state, drop markers, photo cache) go to a
    // folder of this run.
    QTemporaryDir home;
    qputenv("KESTRUN_HOME", home.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_pPreviousHandler = qInstallMessageHandler(DropRaiseNotes);
    CMainData::Create();
    g_MainData.LoadLanguage(QLocale(QLocale::English));
    g_MainData.m_Setting.m_nOnlineView = 0;
    g_MainData.m_Setting.m_nTreeItemView = 1;
    g_MainData.m_Setting.m_bFirstTalkListSort = 0;
    for (CRow &row : Rows()) {
        benchmark::RegisterBenchmark(("BM_OutsideText/" + row.name).c_str(), BM_OutsideText, &row)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    WarmUp();
    benchratio::Run(argc, argv, [](const benchratio::CReporter &) { PrintResults(); });
    g_MainData.RemoveUserData();
    CMainData::Destroy();
    return 0;
}
