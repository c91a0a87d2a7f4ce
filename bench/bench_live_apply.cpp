// One keep-alive answer for 20,000 users put in the organisation tree: reading
// its presence list (the worker's share), applying the entries to the nodes and
// the tree, the whole answer from its document to the presence shown (the goal
// 10 ms), and the user-interface thread's whole share of a stream of answers,
// document to presence shown, with the file log on and off: its CPU time alone
// (the worker reads the list meanwhile), the first answer after the trees were
// built and the steady mean, each the median of nine repetitions with trees
// of their own (the least and the most beside it), beside the goal 5 ms. Two
// lists take turns, so that every pass changes presence.
#include "contacts/SimpleTreeCtrl.h"
#include "contacts/TreeBuilder.h"
#include "core/FileLog.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "protocol/PresenceApplier.h"
#include "protocol/XmlWork.h"
#include "shell/ShellArrivals.h"

#include "BenchLoop.h"
#include "BenchOrg.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <ctime>

#include <memory>

namespace {

using benchloop::ThreadCpuMs;

constexpr int kUsers = 20000;
// The goals, in milliseconds.
constexpr double kApplyGoalMs = 5;
constexpr double kEndToEndGoalMs = 10;
// Repetitions of the user-interface thread's answers, each with registries
// and trees of its own: a first answer is one sample of them, and even a
// steady figure moves a little from one to the next.
constexpr int kRounds = 9;

QString StatusText(int round)
{
    QString list;
    for (const TreeCtrlItem *user : g_MainData.m_arrUsers) {
        const int status = (user->m_UserInfo.m_nStatus + round) % 3;
        list += user->m_UserInfo.m_strKey + QLatin1Char(':') + QString::number(status) + QLatin1Char(':')
                + (status ? QStringLiteral("1,4") : QString()) + QLatin1Char('|');
    }
    return list;
}

class LiveFixture : public benchmark::Fixture
{
public:
    void SetUp(benchmark::State &) override
    {
        benchorg::FillRegistries(kUsers);
        m_org = std::make_unique<COM_CONTROL::CSimpleTreeCtrl>();
        m_fav = std::make_unique<COM_CONTROL::CSimpleTreeCtrl>();
        COM_CONTROL::CTreeBuilder::BuildTrees(m_org.get(), m_fav.get(), QString(), 1);
        m_panel = std::make_unique<benchorg::CBenchPanel>(m_org.get());
        g_MainData.m_pMainDlg = m_panel.get();
        for (int round = 0; round < 2; ++round)
            m_lists[round] = StatusText(round);
    }
    void TearDown(benchmark::State &) override
    {
        g_MainData.m_pMainDlg = nullptr;
        m_panel.reset();
        m_org.reset();
        m_fav.reset();
        g_MainData.RemoveUserData();
    }

    std::unique_ptr<COM_CONTROL::CSimpleTreeCtrl> m_org;
    std::unique_ptr<COM_CONTROL::CSimpleTreeCtrl> m_fav;
    std::unique_ptr<benchorg::CBenchPanel> m_panel;
    QString m_lists[2];
};

BENCHMARK_DEFINE_F(LiveFixture, LiveParse)(benchmark::State &state)
{
    // The worker reads each list beside the one it read before.
    QList<CPresenceEntry> previous;
    ParsePresenceList(m_lists[1], QString::number(kUsers), previous);
    QList<CPresenceEntry> entries;
    for (auto _ : state)
        benchmark::DoNotOptimize(ParsePresenceList(m_lists[0], QString::number(kUsers), entries, &previous));
}
BENCHMARK_REGISTER_F(LiveFixture, LiveParse)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(LiveFixture, LiveApply)(benchmark::State &state)
{
    QList<CPresenceEntry> entries[2];
    // Read as the worker reads them, one after the other.
    for (int round = 0; round < 2; ++round)
        ParsePresenceList(m_lists[round], QString::number(kUsers), entries[round], round ? &entries[0] : nullptr);
    int round = 0;
    for (auto _ : state)
        ApplyPresenceList(entries[++round % 2]);
}
BENCHMARK_REGISTER_F(LiveFixture, LiveApply)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(LiveFixture, LiveEndToEnd)(benchmark::State &state)
{
    QString answers[2];
    for (int round = 0; round < 2; ++round)
        answers[round] =
            QStringLiteral("<XML><VER>20150915</VER><ALARM><LIVE STATUS=\"%1\" COUNT=\"%2\"/></ALARM></XML>")
                .arg(m_lists[round])
                .arg(kUsers);
    int round = 0;
    for (auto _ : state) {
        {
            CReceivedXml xml;
            (*xml).ParseReceived(answers[++round % 2]);
        }
        while (CPresenceApplier::Instance().GetPending() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
BENCHMARK_REGISTER_F(LiveFixture, LiveEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

// Timed in the CPU time of this (the user-interface) thread only: the answer's
// document parsed and dispatched, and the applier's queued call that applies it.
// Each iteration's own time is the thread's, when manualTime asks for it.
void LiveUiThread(benchmark::State &state, const QString (&lists)[2], int saveLog, bool manualTime = false)
{
    g_ServerInfo.m_bSaveLog = saveLog;
    QString answers[2];
    for (int round = 0; round < 2; ++round)
        answers[round] =
            QStringLiteral("<XML><VER>20150915</VER><ALARM><LIVE STATUS=\"%1\" COUNT=\"%2\"/></ALARM></XML>")
                .arg(lists[round])
                .arg(kUsers);
    int round = 0;
    for (auto _ : state) {
        const double start = ThreadCpuMs();
        {
            CReceivedXml xml;
            (*xml).ParseReceived(answers[++round % 2]);
        }
        while (CPresenceApplier::Instance().GetPending() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (manualTime)
            state.SetIterationTime((ThreadCpuMs() - start) / 1e3);
    }
    g_ServerInfo.m_bSaveLog = 0;
}

BENCHMARK_DEFINE_F(LiveFixture, LiveUiThreadFileLogOff)(benchmark::State &state)
{
    LiveUiThread(state, m_lists, 0);
}
BENCHMARK_REGISTER_F(LiveFixture, LiveUiThreadFileLogOff)->Unit(benchmark::kMillisecond)->Repetitions(kRounds);

BENCHMARK_DEFINE_F(LiveFixture, LiveUiThreadFileLogOn)(benchmark::State &state)
{
    LiveUiThread(state, m_lists, 1);
}
BENCHMARK_REGISTER_F(LiveFixture, LiveUiThreadFileLogOn)->Unit(benchmark::kMillisecond)->Repetitions(kRounds);

// The first answer after the organisation was put in the trees, each
// repetition with registries and trees of its own, as after a sign-in.
BENCHMARK_DEFINE_F(LiveFixture, LiveFirstAnswerFileLogOn)(benchmark::State &state)
{
    LiveUiThread(state, m_lists, 1, true);
}
BENCHMARK_REGISTER_F(LiveFixture, LiveFirstAnswerFileLogOn)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(kRounds)
    ->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    // The file log goes to a folder of this run.
    QTemporaryDir home;
    qputenv("KESTRUN_HOME", home.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CMainData::Create();
    // The records go where the program's go.
    InstallShellArrivals();
    g_MainData.m_strDomain = QStringLiteral("bench.example");
    g_ServerInfo.m_bSaveLog = 0;
    const int result = benchratio::Run(argc, argv, [](const benchratio::CReporter &reporter) {
        reporter.PrintGoal("GOAL LIVE answer for 20,000 users, applied on the UI thread (ratio >= 1.00)",
                           "LiveFixture/LiveApply", kApplyGoalMs, 1e3, "ms");
        reporter.PrintGoal("GOAL LIVE answer for 20,000 users, end to end (ratio >= 1.00)", "LiveFixture/LiveEndToEnd",
                           kEndToEndGoalMs, 1e3, "ms");
        const auto inMs = [](std::vector<double> seconds) {
            for (double &value : seconds)
                value *= 1e3;
            return seconds;
        };
        const std::string rounds = ", median of " + std::to_string(kRounds) + " (ratio >= 1.00)";
        benchratio::PrintSpreadGoal(("GOAL LIVE answer for 20,000 users, UI thread from document to presence, file "
                                     "log on, first answer after the trees were built"
                                     + rounds)
                                        .c_str(),
                                    inMs(reporter.Samples("LiveFixture/LiveFirstAnswerFileLogOn")), kApplyGoalMs, "ms");
        benchratio::PrintSpreadGoal(
            ("GOAL LIVE answer for 20,000 users, UI thread from document to presence, file log on, steady" + rounds)
                .c_str(),
            inMs(reporter.Samples("LiveFixture/LiveUiThreadFileLogOn")), kApplyGoalMs, "ms");
        benchratio::PrintSpreadGoal(
            ("GOAL LIVE answer for 20,000 users, UI thread from document to presence, file log off, steady" + rounds)
                .c_str(),
            inMs(reporter.Samples("LiveFixture/LiveUiThreadFileLogOff")), kApplyGoalMs, "ms");
        reporter.PrintResultSpread("LIVE answer for 20,000 users, UI thread, file log on vs off",
                                   "LiveFixture/LiveUiThreadFileLogOn", {"LiveFixture/LiveUiThreadFileLogOff"}, 1e3,
                                   "ms");
    });
    CFileLog::Flush();
    CMainData::Destroy();
    return result;
}
