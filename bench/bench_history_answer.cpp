// The largest history answer the receive door lets through (kMaxTalkRows
// rows) arriving for an open chat window that already holds a full
// transcript (CChatViewModel::MAX_ITEMS items): the turn of the
// user-interface thread from the document as the socket hands it to the
// window's EndTalkPage, i.e. the document parsed, its page matched to the
// window's request, the rows the window writes written, the transcript
// trimmed and the next request asked. The window is a real chat window on
// the offscreen platform, made the way the chat window tests make one
// (tests/chat/ChatDlgFixture.h), shown, its first page answered and its
// transcript filled with live messages; it has a request out before each
// answer (an answer to none is dropped). Three answers:
//   - an older page, unsorted: the 9,400 rows below the window's and its 600
//     rows, shuffled;
//   - an older page, descending, that repeats the window's rows: its 600
//     messages fifteen times each, then 1,000 older rows;
//   - the same as an ascending catch-up: the 600 messages fifteen times each,
//     then 1,000 newer rows.
// Beside every figure, in turn with it in the same repetition, the yardstick:
// the same document parsed alone (its record made and dropped), the part no
// window can spare.
// GOAL rows: no answer's turn over 100 ms.
#include "chat/ChatViewModel.h"
#include "chat/HistoryPager.h"
#include "chat/QChatView.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "protocol/ReceivedBounds.h"
#include "protocol/XmlWork.h"
#include "tests/chat/ChatDlgFixture.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using benchratio::kGoalTurnMs;
using DLG_UI::CChatDlg;

constexpr char kRoom[] = "room1";
// The window's size on the screen.
constexpr int kWidth = 600;
constexpr int kHeight = 800;
// The window's rows are numbered from here; the older rows of an answer
// below it, the newer ones of a catch-up above its newest.
constexpr int kFirstHeld = 10001;
// The window's first page: as many rows as it asks for.
constexpr int kFirstPageRows = DLG_UI::CHistoryPager::kFirstPageRows;
constexpr int kHeldRows = COM_CONTROL::CChatViewModel::MAX_ITEMS;
// How many times an answer that repeats the window's rows gives each of
// them, and the rows not held that follow them.
constexpr int kRepeats = 15;
constexpr int kRowsNotHeld = kcbounds::kMaxTalkRows - kRepeats * kHeldRows;
static_assert(kRowsNotHeld > 0 && kFirstHeld > kcbounds::kMaxTalkRows - kHeldRows);
// A second apart, from a day in 2026 at noon (no date line among them).
constexpr qint64 kBase = 1773057600000;
constexpr qint64 kRowSpacingMs = 1000;
// The text mix repeats every 20 rows: 70 % short, 20 % on several lines, 5 %
// over 500 characters, 5 % with a web address.
constexpr int kMixPeriod = 20;
// The shuffle of the unsorted answer: the same in every run.
constexpr unsigned kShuffleSeed = 20260;
// Repetitions of each answer, each on a window of its own, after one warm-up
// (odd: the median is one of them).
constexpr int kRounds = 9;

double MsSince(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

qint64 TimeOf(int number)
{
    return kBase + qint64(number - kFirstHeld) * kRowSpacingMs;
}

QString MixedText(int number)
{
    const int slot = number % kMixPeriod;
    if (slot < 14)
        return QStringLiteral("Message %1: see you at the meeting").arg(number);
    if (slot < 18)
        return QStringLiteral("Line one of %1\nline two goes a little further than the first\nand a third").arg(number);
    if (slot < 19)
        return QStringLiteral("A long report %1. ").arg(number).repeated(30);
    return QStringLiteral("the build log is at http://ci.example.com/run/%1").arg(number);
}

// A stored message as the server writes it in a GETTALK answer: every third
// one the user's own.
QString TalkRow(int number)
{
    const bool own = number % 3 == 0;
    return QStringLiteral("<TALK USERKEY=\"%1\" NUMBER=\"%2\" TIME=\"%3\" UNREADED=\"|%4|\" "
                          "FONT=\"Gulim|10|RGB(0,0,0)\">%5</TALK>")
        .arg(own ? QStringLiteral("me") : QStringLiteral("u1"))
        .arg(number)
        .arg(TimeOf(number))
        .arg(own ? QStringLiteral("u1") : QString())
        .arg(MixedText(number));
}

QString Answer(const char *sort, const std::vector<int> &numbers)
{
    QString rows;
    for (const int number : numbers)
        rows += TalkRow(number);
    return QStringLiteral("<XML><VER>20150915</VER><CHAT><GETTALK ROOMKEY=\"%1\" SORT=\"%2\">%3</GETTALK></CHAT></XML>")
        .arg(QLatin1String(kRoom), QLatin1String(sort), rows);
}

// How the window has its request out before the answer.
enum class Ask {
    OlderPage, // the top of the transcript reached
    CatchUp,   // the room list says newer messages came
};

// One answer and what was measured of it.
struct CCase
{
    std::string name;
    Ask ask = Ask::OlderPage;
    QString document;
    std::vector<double> figures;   // ms, one a repetition
    std::vector<double> yardstick; // ms, in turn with each figure
};

CCase MakeCase(const char *name, Ask ask, const QString &document)
{
    CCase made;
    made.name = name;
    made.ask = ask;
    made.document = document;
    return made;
}

std::vector<int> Range(int from, int to)
{
    std::vector<int> numbers;
    for (int n = from; from <= to ? n <= to : n >= to; n += from <= to ? 1 : -1)
        numbers.push_back(n);
    return numbers;
}

std::vector<int> Repeated(const std::vector<int> &numbers, int times)
{
    std::vector<int> repeated;
    for (const int number : numbers)
        repeated.insert(repeated.end(), size_t(times), number);
    return repeated;
}

std::vector<CCase> &Cases()
{
    static std::vector<CCase> cases = [] {
        const int lastHeld = kFirstHeld + kHeldRows - 1;
        const int firstOlder = kFirstHeld - kRowsNotHeld;
        std::vector<CCase> all;
        // Older page, unsorted: every row below the window's that fits beside its 600.
        std::vector<int> unsorted = Range(kFirstHeld - (kcbounds::kMaxTalkRows - kHeldRows), lastHeld);
        std::shuffle(unsorted.begin(), unsorted.end(), std::mt19937(kShuffleSeed));
        all.push_back(MakeCase("older page, 10,000 rows unsorted, 9,400 of them not held", Ask::OlderPage,
                               Answer("DESC", unsorted)));
        // Older page, descending, the window's rows again and again first.
        std::vector<int> descending = Repeated(Range(lastHeld, kFirstHeld), kRepeats);
        const std::vector<int> older = Range(kFirstHeld - 1, firstOlder);
        descending.insert(descending.end(), older.begin(), older.end());
        all.push_back(MakeCase("older page, 10,000 rows descending, 9,000 of them repeating the 600 held",
                               Ask::OlderPage, Answer("DESC", descending)));
        // Catch-up, ascending: the same, then the newer rows.
        std::vector<int> ascending = Repeated(Range(kFirstHeld, lastHeld), kRepeats);
        const std::vector<int> newer = Range(lastHeld + 1, lastHeld + kRowsNotHeld);
        ascending.insert(ascending.end(), newer.begin(), newer.end());
        all.push_back(MakeCase("catch-up, 10,000 rows ascending, 9,000 of them repeating the 600 held", Ask::CatchUp,
                               Answer("ASC", ascending)));
        return all;
    }();
    return cases;
}

// The application data and the window's helpers, set up as the chat window
// tests set them up, and gone again with it.
class CWorld
{
public:
    CWorld()
    {
        CMainData::Destroy();
        CMainData::Create();
        ForgetRequestsOut();
        g_ServerInfo.m_bSaveLog = 0;
        g_ServerInfo.m_bSupportAlertRoom = 0;
        g_MainData.m_MyInfo.m_strKey = QStringLiteral("me");
        g_MainData.m_MyInfo.m_strName = QStringLiteral("Me");
        AddUser(QStringLiteral("me"), QStringLiteral("Me"));
        m_other = AddUser(QStringLiteral("u1"), QStringLiteral("Una"));
        g_MainData.m_pTalkList = &m_talk;
        SetMessengerConnection(&m_connection);
        SetChatSound(&m_sound);
        DLG_UI::SetChatDialogs(&m_dialogs);
        InstallChatDlgFactory();
        Arrivals().pChat = &m_pageArrivals;
    }
    ~CWorld()
    {
        Arrivals().pChat = nullptr;
        g_MainData.DeleteAllChatDlgs();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_talk.Clear();
        CRoomRegistry::Instance().Clear();
        g_MainData.m_pTalkList = nullptr;
        g_MainData.m_pChatDlgFactory = nullptr;
        SetMessengerConnection(nullptr);
        SetChatSound(nullptr);
        DLG_UI::SetChatDialogs(nullptr);
        CMainData::Destroy();
        CMainData::Create();
    }
    CWorld(const CWorld &) = delete;
    CWorld &operator=(const CWorld &) = delete;

    // The room's window, shown, its first page answered and its transcript
    // filled with live messages to the most items it holds; nullptr when it
    // did not come to that.
    CChatDlg *OpenFull()
    {
        auto *dlg = dynamic_cast<CChatDlg *>(g_MainData.GetChatDlg(QLatin1String(kRoom), 2, TRUE, 0, 0));
        if (!dlg)
            return nullptr;
        dlg->SetMinNumber(kFirstHeld);
        dlg->resize(kWidth, kHeight);
        dlg->show();
        Parse(Answer("DESC", Range(kFirstHeld + kFirstPageRows - 1, kFirstHeld)));
        const COM_CONTROL::CChatViewModel &model = dlg->ChatView()->Model();
        if (model.GetItemCount() != kFirstPageRows)
            return nullptr;
        for (int number = kFirstHeld + kFirstPageRows; model.GetItemCount() < kHeldRows; ++number) {
            CHATMESSAGE message;
            message.mText = MixedText(number);
            message.mNumber = ChatNumber(number);
            message.mTime = TimeOf(number);
            dlg->WriteMessage(m_other, &message, -1, CHATALERT{});
        }
        Settle();
        return model.GetItemCount() == kHeldRows ? dlg : nullptr;
    }

    // The window's request for the answer; false when none went out.
    bool AskFor(CChatDlg *dlg, Ask ask)
    {
        const qsizetype before = m_connection.Sent(QStringLiteral("GETTALK")).size();
        if (ask == Ask::OlderPage)
            dlg->OnChatViewTop(0);
        else
            dlg->RequestNewTalk(kRowsNotHeld, kFirstHeld + kHeldRows - 1 + kRowsNotHeld);
        return m_connection.Sent(QStringLiteral("GETTALK")).size() == before + 1;
    }

    // A document as the socket hands it over: read and acted on, in one turn.
    static void Parse(const QString &document)
    {
        CReceivedXml xml;
        (*xml).ParseReceived(document);
    }

    // The same document read with no receiver for its records: the parse alone.
    void ParseAlone(const QString &document)
    {
        Arrivals().pChat = nullptr;
        Parse(document);
        Arrivals().pChat = &m_pageArrivals;
    }

    // What a window leaves for the event loop (its paint, deferred deletes)
    // is done between two measurements, not in one.
    static void Settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

private:
    static TreeCtrlItem *AddUser(const QString &key, const QString &name)
    {
        auto node = std::make_unique<TreeCtrlItem>(name);
        node->m_UserInfo.m_strKey = key;
        node->m_UserInfo.m_strName = name;
        node->m_UserInfo.m_nKind = 1;
        return g_MainData.AddUserItem(std::move(node));
    }

    kctest::CFakeConnection m_connection;
    kcchat::CRecordingSound m_sound;
    kcchat::CScriptedDialogs m_dialogs;
    kcchat::CFakeTalkList m_talk;
    kcchat::CTalkPageArrivals m_pageArrivals;
    TreeCtrlItem *m_other = nullptr;
};

// The first and last item's numbers: an answer written changes one of them.
std::pair<int, int> Ends(const CChatDlg *dlg)
{
    const COM_CONTROL::CChatViewModel &model = dlg->ChatView()->Model();
    const auto number = [&](int index) { return model.GetItem(index)->mNumber.value_or(0); };
    return {number(0), number(model.GetItemCount() - 1)};
}

// One repetition: a fresh window with its request out, the yardstick and the
// answer timed in turn (which first alternates). False when the window did
// not come to the answer or the answer wrote nothing.
bool Round(CCase &answer, bool yardstickFirst, double &figureMs, double &yardstickMs)
{
    CWorld world;
    CChatDlg *dlg = world.OpenFull();
    if (!dlg || !world.AskFor(dlg, answer.ask))
        return false;
    const std::pair<int, int> before = Ends(dlg);
    QElapsedTimer clock;
    for (const bool yardstick : {yardstickFirst, !yardstickFirst}) {
        CWorld::Settle();
        clock.start();
        if (yardstick)
            world.ParseAlone(answer.document);
        else
            CWorld::Parse(answer.document);
        (yardstick ? yardstickMs : figureMs) = MsSince(clock);
    }
    const bool written = Ends(dlg) != before;
    CWorld::Settle();
    return written;
}

void BM_HistoryAnswer(benchmark::State &state, CCase *answer)
{
    for (auto _ : state) {
        double figureMs = 0;
        double yardstickMs = 0;
        // The warm-up: the skin art and fonts every later window finds ready.
        if (!Round(*answer, true, figureMs, yardstickMs)) {
            state.SkipWithError("the window did not take the answer");
            return;
        }
        for (int i = 0; i < kRounds; ++i) {
            if (!Round(*answer, i % 2 == 0, figureMs, yardstickMs)) {
                state.SkipWithError("the window did not take the answer");
                return;
            }
            answer->figures.push_back(figureMs);
            answer->yardstick.push_back(yardstickMs);
        }
        state.SetIterationTime(benchratio::SpreadOf(answer->figures).median / 1e3);
        state.counters["yardstick_ms"] = benchratio::SpreadOf(answer->yardstick).median;
    }
}

void PrintResults()
{
    std::printf("history answer: each row times the turn from the GETTALK document, as the socket hands it, to the "
                "window's EndTalkPage, on a shown window holding %d items; the yardstick is the same document "
                "parsed alone\n",
                kHeldRows);
    for (const CCase &answer : Cases()) {
        if (answer.figures.empty()) {
            std::printf("RESULT GOAL history answer, %s, document to EndTalkPage (ratio >= 1.00): not measured; limit "
                        "%.3g ms (goal); ratio 0.00\n",
                        answer.name.c_str(), kGoalTurnMs);
            continue;
        }
        const std::string label = "history answer, " + answer.name;
        benchratio::PrintSpreadGoal(
            ("GOAL " + label + ", document to EndTalkPage, median of " + std::to_string(kRounds) + " (ratio >= 1.00)")
                .c_str(),
            answer.figures, kGoalTurnMs, "ms");
        benchratio::PrintPairedResult((label + ", document to EndTalkPage, vs the document parsed alone").c_str(),
                                      answer.figures, answer.yardstick, 1, "ms");
    }
}

} // namespace

int main(int argc, char **argv)
{
    // The window's files go to a folder of this run.
    QTemporaryDir home;
    qputenv("KESTRUN_HOME", home.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CMainData::Create();
    for (CCase &answer : Cases()) {
        benchmark::RegisterBenchmark(("BM_HistoryAnswer/" + answer.name).c_str(), BM_HistoryAnswer, &answer)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchratio::Run(argc, argv, [](const benchratio::CReporter &) { PrintResults(); });
    CMainData::Destroy();
    return 0;
}
