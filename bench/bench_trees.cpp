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
// 7,500 at the largest), each size's figure beside the one below.
#include "contacts/SimpleTreeCtrl.h"
#include "contacts/TreeBuilder.h"
#include "core/MainData.h"
#include "protocol/PresenceApplier.h"

#include "BenchOrg.h"
#include "BenchOtherWork.h"
#include "BenchRatio.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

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
// Rounds of each growth row: a growth is the quotient of two figures, each
// of which one disturbed round can move, so both are the median of rounds.
constexpr int kGrowthRounds = 5;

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

BENCHMARK_DEFINE_F(GrowthFixture, UserListToTrees)(benchmark::State &state)
{
    for (auto _ : state)
        COM_CONTROL::CTreeBuilder::BuildTrees(m_org.get(), m_fav.get(), QString(), 1);
}
BENCHMARK_REGISTER_F(GrowthFixture, UserListToTrees)
    ->Arg(kGrowthSizes[0])
    ->Arg(kGrowthSizes[1])
    ->Arg(kGrowthSizes[2])
    ->Repetitions(kGrowthRounds)
    ->Unit(benchmark::kMillisecond);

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
        std::printf("%s, %d users in %d departments: %.3g ms %s", what, users,
                    users * kDepartmentsPer / kUsersPerDepartment, spread.median * 1e3,
                    benchratio::SpreadText(spread, 1e3).c_str());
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
        PrintGrowth(reporter, "registries to trees", "GrowthFixture/UserListToTrees", kLargestBuildGoalMs);
    });
}
