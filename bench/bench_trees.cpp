// Trees with many users: building both trees from the registries with and
// without a filter, one presence pass over every user with a recount (the
// tree's own walk, the recount alone, and a keep-alive answer's list applied
// as the protocol applies it), and a paint of a 300 x 700 viewport. Also the
// organisation tree of 100,000 users in one department, beside its goal and
// beside the same users spread over 1,000 departments (the work a crowded
// department must not add to). Then the growth with the organisation: a
// keep-alive answer (with other work between two answers, as a signed-in
// client gets them) and the registries of a user list turned into both trees
// at 2,000, 20,000 and 100,000 users (one department to every 13.3 users,
// 7,500 at the largest), each size's figure beside the one below, and the
// build's growth beside the growth of the placement no build can do without.
#include "contacts/SimpleTreeCtrl.h"
#include "contacts/TreeBuilder.h"
#include "core/MainData.h"
#include "protocol/PresenceApplier.h"

#include "BenchLoop.h"
#include "BenchOrg.h"
#include "BenchOtherWork.h"
#include "BenchRatio.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>

namespace {

constexpr int kUsers = 20000;
constexpr QSize kViewport(300, 700);
// The crowded department: its users, the departments the yardstick spreads
// them over, and the goal for building its tree, in milliseconds.
constexpr int kCrowdUsers = 100000;
constexpr int kCrowdSpread = 1000;
constexpr double kCrowdGoalMs = 2000;
// The organisation sizes of the growth rows, and users per department there.
constexpr int kGrowthSizes[] = {2000, 20000, 100000};
constexpr int kUsersPerDepartment = 40; // thirds: 3 departments to every 40 users
constexpr int kDepartmentsPer = 3;
// Goals at the largest size, in milliseconds: one keep-alive answer, and the
// registries of the user list turned into both trees.
constexpr double kLargestLiveGoalMs = 25;
constexpr double kLargestBuildGoalMs = 500;
// Growth from 20,000 to 100,000 users within this many times: about linear.
constexpr double kGrowthGoalTimes = 6;
// The users of the largest size against the size below it.
constexpr double kGrowthUsersTimes = double(kGrowthSizes[2]) / kGrowthSizes[1];
// The build's growth may exceed the unavoidable placement's by as much as the
// goal above exceeds the users' own growth.
constexpr double kGrowthRoom = kGrowthGoalTimes / kGrowthUsersTimes;
// Rounds of each growth row: a growth is the quotient of two figures, each
// of which one disturbed round can move, so both are the median of rounds.
constexpr int kGrowthRounds = 5;
// Turns of the build rows, every size built in each, and the builds timed of
// each size in a turn (some tens of milliseconds of them).
constexpr int kBuildTurns = 15;
constexpr int kBuildsPerTurn[] = {30, 5, 2};

using benchorg::CBenchPanel;

void FillRegistries()
{
    benchorg::FillRegistries(kUsers);
}

class TreesFixture : public benchmark::Fixture
{
public:
    void SetUp(benchmark::State &) override
    {
        FillRegistries();
        m_org = std::make_unique<COM_CONTROL::CSimpleTreeCtrl>();
        m_fav = std::make_unique<COM_CONTROL::CSimpleTreeCtrl>();
        m_org->resize(kViewport);
    }
    void TearDown(benchmark::State &) override
    {
        m_org.reset();
        m_fav.reset();
        g_MainData.RemoveUserData();
    }
    std::unique_ptr<COM_CONTROL::CSimpleTreeCtrl> m_org;
    std::unique_ptr<COM_CONTROL::CSimpleTreeCtrl> m_fav;
};

// kCrowdUsers users in the given number of departments below one top department.
void FillCrowd(int departments)
{
    g_MainData.RemoveUserData();
    auto top = std::make_unique<TreeCtrlItem>(QStringLiteral("Company"));
    top->m_UserInfo.m_strKey = QStringLiteral("C");
    top->m_UserInfo.m_strParentKey = QStringLiteral("0");
    g_MainData.AddGroupItem(std::move(top));
    for (int d = 0; d < departments; ++d) {
        auto node = std::make_unique<TreeCtrlItem>(QStringLiteral("Dept %1").arg(d));
        node->m_UserInfo.m_strKey = QStringLiteral("D%1").arg(d);
        node->m_UserInfo.m_strParentKey = QStringLiteral("C");
        g_MainData.AddGroupItem(std::move(node));
    }
    for (int u = 0; u < kCrowdUsers; ++u) {
        auto node = std::make_unique<TreeCtrlItem>(QStringLiteral("User %1").arg(u));
        node->m_UserInfo.m_nKind = 1;
        node->m_UserInfo.m_strKey = QStringLiteral("U%1").arg(u, 6, 10, QLatin1Char('0'));
        node->m_UserInfo.m_strParentKey = QStringLiteral("D%1").arg(u % departments);
        node->m_UserInfo.m_nStatus = u % 9;
        g_MainData.AddUserItem(std::move(node));
    }
}

class CrowdFixture : public TreesFixture
{
public:
    void SetUp(benchmark::State &state) override
    {
        TreesFixture::SetUp(state);
        FillCrowd(int(state.range(0)));
    }
};

BENCHMARK_DEFINE_F(CrowdFixture, BuildCrowdedTree)(benchmark::State &state)
{
    for (auto _ : state)
        COM_CONTROL::CTreeBuilder::BuildTrees(m_org.get(), m_fav.get(), QString(), 1);
}
BENCHMARK_REGISTER_F(CrowdFixture, BuildCrowdedTree)->Arg(1)->Arg(kCrowdSpread)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(TreesFixture, BuildTrees)(benchmark::State &state)
{
    const QString filter = state.range(0) ? QStringLiteral("user 12") : QString();
    for (auto _ : state)
        COM_CONTROL::CTreeBuilder::BuildTrees(m_org.get(), m_fav.get(), filter, 1);
}
BENCHMARK_REGISTER_F(TreesFixture, BuildTrees)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(TreesFixture, PresencePassWithRecount)(benchmark::State &state)
{
    COM_CONTROL::CTreeBuilder::BuildTrees(m_org.get(), m_fav.get(), QString(), 1);
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (TreeCtrlItem *user : g_MainData.m_arrUsers)
            m_org->UpdateUserStatus(user, (user->m_UserInfo.m_nStatus + round) % 9);
        m_org->UpdateGroupCount(nullptr);
    }
}
BENCHMARK_REGISTER_F(TreesFixture, PresencePassWithRecount)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(TreesFixture, RecountAllGroups)(benchmark::State &state)
{
    COM_CONTROL::CTreeBuilder::BuildTrees(m_org.get(), m_fav.get(), QString(), 1);
    for (auto _ : state)
        m_org->UpdateGroupCount(nullptr);
}
BENCHMARK_REGISTER_F(TreesFixture, RecountAllGroups)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(TreesFixture, LivePresenceList)(benchmark::State &state)
{
    COM_CONTROL::CTreeBuilder::BuildTrees(m_org.get(), m_fav.get(), QString(), 1);
    QList<CPresenceEntry> lists[2];
    for (int round = 0; round < 2; ++round) {
        for (const TreeCtrlItem *user : g_MainData.m_arrUsers) {
            const int status = (user->m_UserInfo.m_nStatus + round) % 9;
            lists[round].append({user->m_UserInfo.m_strKey, status, status ? QStringLiteral("1,4") : QString()});
        }
    }
    CBenchPanel panel(m_org.get());
    g_MainData.m_pMainDlg = &panel;
    int round = 0;
    for (auto _ : state)
        ApplyPresenceList(lists[++round % 2]);
    g_MainData.m_pMainDlg = nullptr;
}
BENCHMARK_REGISTER_F(TreesFixture, LivePresenceList)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(TreesFixture, PaintViewport)(benchmark::State &state)
{
    COM_CONTROL::CTreeBuilder::BuildTrees(m_org.get(), m_fav.get(), QString(), 1);
    m_org->expandAll();
    QImage canvas(kViewport, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&canvas);
        m_org->viewport()->render(&painter);
    }
}
BENCHMARK_REGISTER_F(TreesFixture, PaintViewport)->Unit(benchmark::kMillisecond);

// The organisation of a growth row: its users, and a department to every
// 13.3 of them.
class GrowthFixture : public TreesFixture
{
public:
    void SetUp(benchmark::State &state) override
    {
        const int users = int(state.range(0));
        benchorg::FillRegistries(users, users * kDepartmentsPer / kUsersPerDepartment);
        m_org = std::make_unique<COM_CONTROL::CSimpleTreeCtrl>();
        m_fav = std::make_unique<COM_CONTROL::CSimpleTreeCtrl>();
        m_org->resize(kViewport);
    }
};

// Every size's builds of one turn, in seconds each, one value a turn.
std::array<std::vector<double>, std::size(kGrowthSizes)> &BuildSeconds()
{
    static std::array<std::vector<double>, std::size(kGrowthSizes)> seconds;
    return seconds;
}

// The same for the unavoidable placement.
std::array<std::vector<double>, std::size(kGrowthSizes)> &FloorSeconds()
{
    static std::array<std::vector<double>, std::size(kGrowthSizes)> seconds;
    return seconds;
}

// The work no filling of the trees can do without, on the same registries:
// each user's parent key read and hashed, its group found in a table of the
// groups' keys made for the purpose, and the user appended to that group's
// list, after the last placement's lists were freed (as a filling frees the
// last one's rows). About a third of a build's time, almost all of it reading
// the users' records and reaching their groups: how much that grows from one
// size to the next is how much this machine's caches let any build grow.
class CPlacementFloor
{
public:
    void Place()
    {
        m_lists.clear();
        const CNodeArray &groups = g_MainData.m_arrGroups;
        const int count = groups.GetCount();
        const size_t size = std::bit_ceil(std::max<size_t>(2, 2 * size_t(count)));
        const size_t mask = size - 1;
        std::vector<CSlot> table(size);
        m_lists.resize(size_t(count));
        for (int group = 0; group < count; ++group) {
            const quint32 hash = quint32(qHash(groups.GetAt(group)->m_UserInfo.m_strKey));
            size_t at = hash & mask;
            while (table[at].group != 0)
                at = (at + 1) & mask;
            table[at] = {hash, quint32(group + 1)};
        }
        for (const TreeCtrlItem *user : g_MainData.m_arrUsers) {
            const QString &key = user->m_UserInfo.m_strParentKey;
            const quint32 hash = quint32(qHash(key));
            for (size_t at = hash & mask; table[at].group != 0; at = (at + 1) & mask) {
                const int group = int(table[at].group) - 1;
                if (table[at].hash == hash && groups.GetAt(group)->m_UserInfo.m_strKey == key) {
                    m_lists[size_t(group)].push_back(user);
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(m_lists.data());
    }

private:
    struct CSlot
    {
        quint32 hash = 0;
        quint32 group = 0; // 1 + the group's index, 0 while free
    };
    std::vector<std::vector<const TreeCtrlItem *>> m_lists;
};

// The registries of the user list turned into both trees, over and over on
// the same controls (each build takes the last one's rows away), every size
// in turn within a turn, upwards and downwards by turns. Timed a size after
// another, seconds apart, the 20,000 users' builds read 7.6 ms in one run and
// 13 ms in the next as the shared machine's speed changed, and the growth
// with them; in turn, a slow moment slows the sizes of its turn alike. The
// unavoidable placement is timed the same way, as often, right after each
// size's builds: placed over and over, the smaller organisations' records
// stay in the caches from one placement to the next, as they do for builds.
void BuildsInTurn(benchmark::State &state)
{
    int turn = 0;
    for (auto _ : state) {
        for (size_t step = 0; step < std::size(kGrowthSizes); ++step) {
            const size_t size = turn % 2 ? std::size(kGrowthSizes) - 1 - step : step;
            const int users = kGrowthSizes[size];
            benchorg::FillRegistries(users, users * kDepartmentsPer / kUsersPerDepartment);
            COM_CONTROL::CSimpleTreeCtrl org;
            COM_CONTROL::CSimpleTreeCtrl fav;
            org.resize(kViewport);
            COM_CONTROL::CTreeBuilder::BuildTrees(&org, &fav, QString(), 1); // the first, untimed
            const double start = benchloop::ThreadCpuMs();
            for (int build = 0; build < kBuildsPerTurn[size]; ++build)
                COM_CONTROL::CTreeBuilder::BuildTrees(&org, &fav, QString(), 1);
            BuildSeconds()[size].push_back((benchloop::ThreadCpuMs() - start) / 1e3 / kBuildsPerTurn[size]);
            CPlacementFloor floor;
            floor.Place(); // the first, untimed
            const double floorStart = benchloop::ThreadCpuMs();
            for (int place = 0; place < kBuildsPerTurn[size]; ++place)
                floor.Place();
            FloorSeconds()[size].push_back((benchloop::ThreadCpuMs() - floorStart) / 1e3 / kBuildsPerTurn[size]);
        }
        ++turn;
    }
    g_MainData.RemoveUserData();
}
BENCHMARK(BuildsInTurn)->Iterations(kBuildTurns)->Unit(benchmark::kMillisecond);

// A keep-alive answer of every user, a third of whom change between online
// and offline from one answer to the next, as the protocol applies it. The
// answers come as a signed-in client gets them, seconds apart with other work
// between (not timed): one at once after another would find the smaller
// organisations' nodes still in the caches, and the growth would read the
// caches' size rather than the answer's work.
BENCHMARK_DEFINE_F(GrowthFixture, LiveAnswer)(benchmark::State &state)
{
    COM_CONTROL::CTreeBuilder::BuildTrees(m_org.get(), m_fav.get(), QString(), 1);
    QList<CPresenceEntry> lists[2];
    for (int round = 0; round < 2; ++round) {
        int at = 0;
        for (const TreeCtrlItem *user : g_MainData.m_arrUsers) {
            const int status = round == 1 && at++ % 3 == 0 ? 0 : 1;
            lists[round].append({user->m_UserInfo.m_strKey, status, status ? QStringLiteral("1,4") : QString()});
        }
    }
    CBenchPanel panel(m_org.get());
    g_MainData.m_pMainDlg = &panel;
    ApplyPresenceList(lists[0]); // the first answer after the build
    benchwork::COtherWork otherWork;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        otherWork.Do();
        state.ResumeTiming();
        ApplyPresenceList(lists[++round % 2]);
    }
    g_MainData.m_pMainDlg = nullptr;
}
BENCHMARK_REGISTER_F(GrowthFixture, LiveAnswer)
    ->Arg(kGrowthSizes[0])
    ->Arg(kGrowthSizes[1])
    ->Arg(kGrowthSizes[2])
    ->Repetitions(kGrowthRounds)
    ->Unit(benchmark::kMillisecond);

// "what, N users in D departments: M ms (spread)", its line left open.
void PrintSizeFigure(const char *what, int users, const benchratio::CSpread &spread)
{
    std::printf("%s, %d users in %d departments: %.3g ms %s", what, users,
                users * kDepartmentsPer / kUsersPerDepartment, spread.median * 1e3,
                benchratio::SpreadText(spread, 1e3).c_str());
}

// Each size's median round (with its least and most), and how much it grew
// from the size below: the users grew 10 and then 5 times.
void PrintGrowth(const benchratio::CReporter &reporter, const char *what, const std::string &name, double goalMs)
{
    double below = -1;
    double twenty = -1;
    for (const int users : kGrowthSizes) {
        const benchratio::CSpread spread = benchratio::SpreadOf(reporter.Samples(name + '/' + std::to_string(users)));
        if (spread.median <= 0)
            return;
        PrintSizeFigure(what, users, spread);
        if (below > 0)
            std::printf(", %.2f times the size below", spread.median / below);
        std::printf("\n");
        below = spread.median;
        if (users == kGrowthSizes[1])
            twenty = spread.median;
    }
    const std::string label = std::string("GOAL ") + what + ", 100,000 users in 7,500 departments (ratio >= 1.00)";
    benchratio::CReporter::PrintValueGoal(label.c_str(), below * 1e3, goalMs, "ms");
    const std::string growth =
        std::string("GOAL ") + what + ", 100,000 users beside 20,000, the users grown 5 times (ratio >= 1.00)";
    if (twenty > 0)
        benchratio::CReporter::PrintValueGoal(growth.c_str(), below / twenty, kGrowthGoalTimes, "times");
}

// Each size's median turn of a series (with its least and most), and its
// growth from the size below, the median of the turns' own; returns the
// turns' own growths from the size below to the largest, empty when a size
// was not timed.
std::vector<double> PrintTurns(const char *what, const std::array<std::vector<double>, std::size(kGrowthSizes)> &series)
{
    std::vector<double> ratios;
    for (size_t size = 0; size < std::size(kGrowthSizes); ++size) {
        const std::vector<double> &seconds = series[size];
        const benchratio::CSpread spread = benchratio::SpreadOf(seconds);
        if (spread.median <= 0)
            return {};
        PrintSizeFigure(what, kGrowthSizes[size], spread);
        if (size > 0) {
            const std::vector<double> &below = series[size - 1];
            ratios.clear();
            for (size_t turn = 0; turn < seconds.size() && turn < below.size(); ++turn)
                ratios.push_back(seconds[turn] / below[turn]);
            const benchratio::CSpread grown = benchratio::SpreadOf(ratios);
            std::printf(", %.2f times the size below (each turn's own: least %.2f, most %.2f)", grown.median, grown.min,
                        grown.max);
        }
        std::printf("\n");
    }
    return ratios;
}

// The build rows: each size of the build and of the unavoidable placement,
// the largest build beside its goal, and the build's growth to the largest
// size beside the placement's in the same turns. A fixed goal for the growth
// would judge this machine's caches: the 20,000 users' records stay in them
// and the 100,000 users' do not, so the placement alone grows 6 to 12 times
// here, and a build would grow less for any work it added to each user.
void PrintBuildGrowth()
{
    const char *what = "registries to trees";
    const std::string turns = ", median of " + std::to_string(kBuildTurns) + " turns (ratio >= 1.00)";
    const std::vector<double> grown = PrintTurns(what, BuildSeconds());
    std::vector<double> floorGrown = PrintTurns("unavoidable placement", FloorSeconds());
    const benchratio::CSpread largest = benchratio::SpreadOf(BuildSeconds().back());
    if (largest.median > 0) {
        const std::string label = std::string("GOAL ") + what + ", 100,000 users in 7,500 departments" + turns;
        benchratio::CReporter::PrintValueGoal(label.c_str(), largest.median * 1e3, kLargestBuildGoalMs, "ms");
    }
    for (double &growth : floorGrown)
        growth *= kGrowthRoom;
    const std::string label = std::string("GOAL ") + what
                              + ", growth from 20,000 to 100,000 users against the unavoidable placement's in the "
                                "same turn, with a fifth more room"
                              + turns;
    benchratio::PrintPairedResult(label.c_str(), grown, floorGrown, 1, "times");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CMainData::Create();
    return benchratio::Run(argc, argv, [](const benchratio::CReporter &reporter) {
        const std::string crowded = "CrowdFixture/BuildCrowdedTree/1";
        reporter.PrintGoal("GOAL organisation tree of 100,000 users in one department, built (ratio >= 1.00)", crowded,
                           kCrowdGoalMs, 1e3, "ms");
        reporter.PrintResult("organisation tree of 100,000 users, one department against 1,000", crowded,
                             {"CrowdFixture/BuildCrowdedTree/" + std::to_string(kCrowdSpread)}, 1e3, "ms");
        PrintGrowth(reporter, "LIVE answer", "GrowthFixture/LiveAnswer", kLargestLiveGoalMs);
        PrintBuildGrowth();
    });
}
