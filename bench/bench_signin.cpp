// The client's share of a 20,000-user sign-in, from the first USERLIST page to
// the ROOMLIST request, in CPU time with the file log on: every page parsed as
// received (and logged whole), the organisation and favourites trees built from
// the registries, and the requests the last page sends, ROOMLIST last. The
// socket's reading and deciphering are timed in bench_socket and bench_receive;
// the main panel's widgets, made once per run of the client, are left out.
// Ends with the figure beside its goal, 200 ms; the first pass, from a cold
// heap and a new log file, is shown apart as a counter.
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

#include <ctime>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kUsers = 20000;
constexpr int kUsersPerDept = 13; // about 1,500 departments
constexpr int kUsersPerPage = 1000;
constexpr double kGoalMs = 200;

QStringList MakePages()
{
    const int pages = (kUsers + kUsersPerPage - 1) / kUsersPerPage;
    QStringList out;
    for (int page = 0; page < pages; ++page) {
        QString body;
        body.reserve(kUsersPerPage * 420);
        for (int i = page * kUsersPerPage; i < qMin(kUsers, (page + 1) * kUsersPerPage); ++i) {
            const QString dept = QStringLiteral("D%1").arg(i / kUsersPerDept);
            const QString parent = i < kUsersPerDept ? QStringLiteral("0") : QStringLiteral("D0");
            if (i % kUsersPerDept == 0)
                body += QStringLiteral("<DIR KEY=\"%1\" PKEY=\"%3\" NAME=\"%2 %1\" HEADER=\"00000000\"/>")
                            .arg(dept, QString::fromUtf8("영업"), parent);
            body += QStringLiteral("<ITEM KEY=\"u%1\" PKEY=\"%2\" NAME=\"%3%1\" LONGNAME=\"\" GANANAME=\"kim%1\" "
                                   "NICKNAME=\"\" DUTY_NAME=\"\" BASEGROUP=\"%2\" LONGPOSITION=\"\" POSITION=\"%4\" "
                                   "LOCALPHONE=\"%1\" PHONE=\"\" MOBILEPHONE=\"010-1234-%1\" EMAIL=\"u%1@example.com\" "
                                   "SEX=\"1\" STATUS=\"%5\" PHOTOTIME=\"1700000000000\" SIP=\"\" LOGINTYPE=\"%6\"/>")
                        .arg(i)
                        .arg(dept, QString::fromUtf8("김철수"), QString::fromUtf8("과장"))
                        .arg(i % 9)
                        .arg(i % 3 == 0 ? QStringLiteral("1,4") : QStringLiteral("0"));
        }
        out.append(QStringLiteral("<XML><VER>20150915</VER><USER><USERLIST CUR=\"%1\" TOTAL=\"%2\">")
                       .arg(page)
                       .arg(pages - 1) +
                   body + QStringLiteral("</USERLIST></USER></XML>"));
    }
    return out;
}

void SignIn(benchmark::State &state, int saveLog)
{
    const QStringList pages = MakePages();
    auto org = std::make_unique<COM_CONTROL::CSimpleTreeCtrl>();
    auto fav = std::make_unique<COM_CONTROL::CSimpleTreeCtrl>();
    benchorg::CBenchPanel panel(org.get());
    g_MainData.m_pMainDlg = &panel;
    g_ServerInfo.m_bSaveLog = saveLog;
    int lastPage = 0;
    // The first pass of the program is a client's real sign-in: a cold heap, a
    // new log file. The bench calls this function more than once.
    static double firstPassMs[2] = {-1, -1};
    double &firstPass = firstPassMs[saveLog ? 1 : 0];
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
BENCHMARK(SignInFileLogOn)->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds);
BENCHMARK(SignInFileLogOff)->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds);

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
        reporter.PrintGoal("20,000-user sign-in, USERLIST pages to the ROOMLIST request, file log on",
                           "SignInFileLogOn", kGoalMs, 1e3, "ms");
    });
    CMainData::Destroy();
    return result;
}
