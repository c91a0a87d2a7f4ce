// The client's share of a 20,000-user sign-in, from the first USERLIST page to
// the ROOMLIST request, in CPU time with the file log on: every page parsed as
// received (and logged whole), the organisation and favourites trees built from
// the registries, and the requests the last page sends, ROOMLIST last. The
// socket's reading and deciphering are timed in bench_socket and bench_receive;
// the main panel's widgets, made once per run of the client, are left out.
// Ends with the first pass (a cold heap and a new log file: the sign-in a user
// waits for) and the mean of the warm passes, each beside the goal, 200 ms, and
// the warm pass with the log on beside the same with it off. CPU time of the
// whole process, so that the log's writer thread counts.
#include "contacts/SimpleTreeCtrl.h"
#include "contacts/TreeBuilder.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "protocol/XmlWork.h"

#include "BenchOrg.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

constexpr int kUsers = 20000;
constexpr double kGoalMs = 200;

// CPU milliseconds of the first pass, with the file log off and on.
double g_firstPassMs[2] = {-1, -1};

void SignIn(benchmark::State &state, int saveLog)
{
    const QStringList pages = benchorg::MakeUserListPages(kUsers, true);
    auto org = std::make_unique<COM_CONTROL::CSimpleTreeCtrl>();
    auto fav = std::make_unique<COM_CONTROL::CSimpleTreeCtrl>();
    benchorg::CBenchPanel panel(org.get());
    g_MainData.m_pMainDlg = &panel;
    g_ServerInfo.m_bSaveLog = saveLog;
    int lastPage = 0;
    // The first pass of the program is a client's real sign-in: a cold heap, a
    // new log file. The bench calls this function more than once.
    double &firstPass = g_firstPassMs[saveLog ? 1 : 0];
    for (auto _ : state) {
        const std::clock_t start = std::clock();
        for (const QString &page : pages) {
            CReceivedXml xml;
            benchmark::DoNotOptimize((*xml).ParseReceived(page));
            lastPage = (*xml).result.value;
        }
        COM_CONTROL::CTreeBuilder::BuildTrees(org.get(), fav.get(), QString(), 1);
        CXmlWork request;
        benchmark::DoNotOptimize(request.BuildAlarmTimeCard());
        benchmark::DoNotOptimize(request.BuildAlarmLive());
        benchmark::DoNotOptimize(request.BuildChatRoomList(QString(), QString(), QString()));
        if (firstPass < 0)
            firstPass = double(std::clock() - start) * 1e3 / CLOCKS_PER_SEC;
    }
    state.counters["first_pass_cpu_ms"] = firstPass;
    g_MainData.m_pMainDlg = nullptr;
    g_ServerInfo.m_bSaveLog = 0;
    if (lastPage != 1 || g_MainData.m_arrUsers.GetCount() != kUsers)
        state.SkipWithError("the list did not arrive whole");
    state.SetItemsProcessed(state.iterations() * kUsers);
}
// With the file log on (the goal's case), and off to show the log's share.
void SignInFileLogOn(benchmark::State &state)
{
    SignIn(state, 1);
}

void SignInFileLogOff(benchmark::State &state)
{
    SignIn(state, 0);
}

// Several passes: one alone is mostly the first touch of the heap and the file.
constexpr double kMinSeconds = 2;
BENCHMARK(SignInFileLogOn)->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds)->MeasureProcessCPUTime();
BENCHMARK(SignInFileLogOff)->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds)->MeasureProcessCPUTime();

} // namespace

int main(int argc, char **argv)
{
    // The file log goes to a folder of this run.
    QTemporaryDir home;
    ::setenv("KESTRUN_HOME", home.path().toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    CMainData::Create();
    g_MainData.m_strDomain = QStringLiteral("bench.example");
    const int result = benchratio::Run(argc, argv, [](const benchratio::CReporter &reporter) {
        benchratio::CReporter::PrintValueGoal(
            "20,000-user sign-in, USERLIST pages to the ROOMLIST request, file log on, first pass", g_firstPassMs[1],
            kGoalMs, "ms");
        reporter.PrintGoal("20,000-user sign-in, USERLIST pages to the ROOMLIST request, file log on, warm mean",
                           "SignInFileLogOn", kGoalMs, 1e3, "ms");
        reporter.PrintResult("20,000-user sign-in, file log on vs off (warm mean)", "SignInFileLogOn",
                             {"SignInFileLogOff"}, 1e3, "ms");
    });
    CMainData::Destroy();
    return result;
}
