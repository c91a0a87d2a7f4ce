// The client's share of a 20,000-user sign-in, from the first USERLIST page to
// the ROOMLIST request, in CPU time with the file log on: every page parsed as
// received (and logged whole), the organisation and favourites trees built from
// the registries, and the requests the last page sends, ROOMLIST last. The
// socket's reading and deciphering are timed in bench_socket and bench_receive;
// the main panel's widgets, made once per run of the client, are left out.
// Ends with the first pass (the sign-in a user waits for: a process that has
// signed in to nothing yet, so a heap still to be grown and a log file still
// to be made) and the warm passes, each beside the goal, 200 ms, and the warm
// pass with the log on beside the same with it off. CPU time of the whole
// process, so that the log's writer thread counts.
// A first pass happens once a process, so each is timed in a process of its
// own, started the same way (an empty home folder of its own, the program's
// files already read once by an untimed start); the median of those is the
// figure and the fastest and slowest stand beside it. The warm passes give
// their median and spread the same way.
#include "contacts/SimpleTreeCtrl.h"
#include "contacts/TreeBuilder.h"
#include "core/FileLog.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "platform/KnownFolders.h"
#include "protocol/XmlWork.h"
#include "shell/ShellArrivals.h"

#include "BenchListOwner.h"
#include "BenchOrg.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kUsers = 20000;
constexpr double kGoalMs = 200;
// Processes that each time one first pass, after one untimed that reads the program's files.
constexpr int kFirstPassRuns = 11;
// The most the first pass's median may differ between two runs of the bench.
constexpr double kRepeatGoal = 1.5;
// The argument that makes this program one such process.
constexpr char kFirstPassArgument[] = "--first-pass";
// The line it prints: the CPU milliseconds, those of them spent in the kernel
// and the minor page faults of its first pass, then the same of a second pass
// right after it.
constexpr char kFirstPassLine[] =
    "first pass %lf ms %lf kernel ms %ld faults, second pass %lf ms %lf kernel ms %ld faults";
// Longest wait for one such process.
constexpr int kFirstPassLimitMs = 120000;

// CPU milliseconds of each pass of the last, reported run of a benchmark,
// with the file log off and on.
std::vector<double> g_warmPassMs[2];

// Everything a pass works on, made before it: the pages as they arrive, the
// two trees and the panel that shows them.
struct CSignInInput
{
    QStringList pages = benchorg::MakeUserListPages(kUsers, true);
    // Each page's bytes, which the connection hands on beside its text for the file log.
    std::vector<QByteArray> pageBytes = [this] {
        std::vector<QByteArray> bytes;
        for (const QString &page : pages)
            bytes.push_back(page.toUtf8());
        return bytes;
    }();
    std::unique_ptr<COM_CONTROL::CSimpleTreeCtrl> org = std::make_unique<COM_CONTROL::CSimpleTreeCtrl>();
    std::unique_ptr<COM_CONTROL::CSimpleTreeCtrl> fav = std::make_unique<COM_CONTROL::CSimpleTreeCtrl>();
    benchorg::CBenchPanel panel{org.get()};

    explicit CSignInInput(int saveLog)
    {
        g_MainData.m_pMainDlg = &panel;
        g_ServerInfo.m_bSaveLog = saveLog;
    }
    ~CSignInInput()
    {
        g_MainData.m_pMainDlg = nullptr;
        g_ServerInfo.m_bSaveLog = 0;
    }
    CSignInInput(const CSignInInput &) = delete;
    CSignInInput &operator=(const CSignInInput &) = delete;

    // One sign-in; the result of the last page.
    int Pass()
    {
        int lastPage = 0;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            benchorg::CListOwner owner;
            const CArrivalsOwnerScope scope(&owner, nullptr, nullptr);
            CReceivedXml xml;
            benchmark::DoNotOptimize((*xml).ParseReceived(pages[i], pageBytes[size_t(i)]));
            lastPage = owner.m_bLastPage ? 1 : 0;
        }
        COM_CONTROL::CTreeBuilder::BuildTrees(org.get(), fav.get(), QString(), 1);
        CXmlWork request;
        benchmark::DoNotOptimize(request.BuildAlarmTimeCard());
        benchmark::DoNotOptimize(request.BuildAlarmLive());
        benchmark::DoNotOptimize(request.BuildChatRoomList(QString(), QString(), QString()));
        // The pass's log entries go into the file before its clock stops: left
        // to the writer thread, they were written while the next pass was timed,
        // or after a first-pass process had printed its figure.
        CFileLog::Flush();
        return lastPage;
    }
};

bool ArrivedWhole(int lastPage)
{
    return lastPage == 1 && g_MainData.m_arrUsers.GetCount() == kUsers;
}

double CpuMsSince(std::clock_t start)
{
    return double(std::clock() - start) * 1e3 / CLOCKS_PER_SEC;
}

// The process's minor page faults and kernel CPU milliseconds so far.
struct CKernelShare
{
    long faults = 0;
    double kernelMs = 0;

    static CKernelShare Now()
    {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return {usage.ru_minflt, double(usage.ru_stime.tv_sec) * 1e3 + double(usage.ru_stime.tv_usec) / 1e3};
    }
    CKernelShare operator-(const CKernelShare &before) const
    {
        return {faults - before.faults, kernelMs - before.kernelMs};
    }
};

void SignIn(benchmark::State &state, int saveLog)
{
    CSignInInput input(saveLog);
    std::vector<double> &passes = g_warmPassMs[saveLog ? 1 : 0];
    passes.clear();
    int lastPage = 0;
    for (auto _ : state) {
        const std::clock_t start = std::clock();
        lastPage = input.Pass();
        passes.push_back(CpuMsSince(start));
    }
    if (!ArrivedWhole(lastPage))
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

// This program as one first-pass process: the file log on, in the home folder
// the caller gave it; prints its line and ends.
int RunFirstPass()
{
    CSignInInput input(1);
    const CKernelShare beforeFirst = CKernelShare::Now();
    std::clock_t start = std::clock();
    const int firstPage = input.Pass();
    const double firstMs = CpuMsSince(start);
    const CKernelShare first = CKernelShare::Now() - beforeFirst;
    const CKernelShare beforeSecond = CKernelShare::Now();
    start = std::clock();
    const int secondPage = input.Pass();
    const double secondMs = CpuMsSince(start);
    const CKernelShare second = CKernelShare::Now() - beforeSecond;
    if (!ArrivedWhole(firstPage) || !ArrivedWhole(secondPage))
        return 1;
    std::printf(kFirstPassLine, firstMs, first.kernelMs, first.faults, secondMs, second.kernelMs, second.faults);
    std::printf("\n");
    return 0;
}

struct CFirstPass
{
    double ms = -1;
    double kernelMs = 0;
    long faults = 0;
    double secondMs = -1;
    double secondKernelMs = 0;
    long secondFaults = 0;
};

// Starts this program as a first-pass process with an empty home folder of its own.
CFirstPass TimeFirstPass()
{
    CFirstPass pass;
    QTemporaryDir home;
    if (!home.isValid())
        return pass;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(platform::kKestrunHomeVariable), home.path());
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kFirstPassArgument)});
    if (!process.waitForFinished(kFirstPassLimitMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        return CFirstPass{};
    }
    const QByteArray line = process.readAllStandardOutput();
    if (std::sscanf(line.constData(), kFirstPassLine, &pass.ms, &pass.kernelMs, &pass.faults, &pass.secondMs,
                    &pass.secondKernelMs, &pass.secondFaults)
        != 6)
        return CFirstPass{};
    return pass;
}

// The first passes of kFirstPassRuns processes, after one untimed; empty when one failed.
std::vector<CFirstPass> TimeFirstPasses()
{
    if (TimeFirstPass().ms < 0)
        return {};
    std::vector<CFirstPass> passes;
    for (int i = 0; i < kFirstPassRuns; ++i) {
        const CFirstPass pass = TimeFirstPass();
        if (pass.ms < 0)
            return {};
        passes.push_back(pass);
    }
    return passes;
}

} // namespace

int main(int argc, char **argv)
{
    const bool firstPassOnly = argc > 1 && std::strcmp(argv[1], kFirstPassArgument) == 0;
    // The file log goes to a folder of this run, or of the caller's choosing.
    QTemporaryDir home;
    if (!firstPassOnly)
        ::setenv(platform::kKestrunHomeVariable, home.path().toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    CMainData::Create();
    // The records go where the program's go.
    InstallShellArrivals();
    g_MainData.m_strDomain = QStringLiteral("bench.example");
    if (firstPassOnly) {
        benchratio::TraceOff();
        const int result = RunFirstPass();
        CMainData::Destroy();
        return result;
    }
    const std::vector<CFirstPass> firstPasses = TimeFirstPasses();
    const int result = benchratio::Run(argc, argv, [&firstPasses](const benchratio::CReporter &) {
        // The first passes once more, after the warm ones: whether the figure
        // comes back when the bench is run again.
        std::vector<double> againMs;
        for (const CFirstPass &pass : TimeFirstPasses())
            againMs.push_back(pass.ms);
        std::vector<double> firstMs, firstKernelMs, firstFaults, secondMs, secondKernelMs, secondFaults;
        for (const CFirstPass &pass : firstPasses) {
            firstMs.push_back(pass.ms);
            firstKernelMs.push_back(pass.kernelMs);
            firstFaults.push_back(double(pass.faults));
            secondMs.push_back(pass.secondMs);
            secondKernelMs.push_back(pass.secondKernelMs);
            secondFaults.push_back(double(pass.secondFaults));
        }
        const auto median = [](const std::vector<double> &values) { return benchratio::SpreadOf(values).median; };
        if (firstPasses.empty())
            std::printf("the first-pass processes failed\n");
        else
            std::printf("first pass of a fresh process: %.3g ms CPU, %.3g ms of it in the kernel, %.0f minor page "
                        "faults; its second pass: %.3g ms, %.3g ms, %.0f faults (medians of %d)\n",
                        median(firstMs), median(firstKernelMs), median(firstFaults), median(secondMs),
                        median(secondKernelMs), median(secondFaults), kFirstPassRuns);
        benchratio::PrintSpreadGoal("GOAL 20,000-user sign-in, USERLIST pages to the ROOMLIST request, file log on, "
                                    "first pass of a fresh process (ratio >= 1.00)",
                                    firstMs, kGoalMs, "ms");
        benchratio::PrintSpreadGoal("GOAL 20,000-user sign-in, USERLIST pages to the ROOMLIST request, file log on, "
                                    "warm passes (ratio >= 1.00)",
                                    g_warmPassMs[1], kGoalMs, "ms");
        benchratio::PrintSpreadResult("20,000-user sign-in, file log on vs off (warm passes)", g_warmPassMs[1],
                                      g_warmPassMs[0], 1, "ms");
        benchratio::PrintRepeatGoal("GOAL 20,000-user sign-in, first pass of a fresh process, timed twice, the slower "
                                    "median beside the faster (ratio >= 1.00)",
                                    firstMs, againMs, kRepeatGoal, "ms");
    });
    CMainData::Destroy();
    return result;
}
