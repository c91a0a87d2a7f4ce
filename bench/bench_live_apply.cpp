// One keep-alive answer for 20,000 users: reading its presence list (the
// worker's share) and applying the entries through the key index (the
// user-interface thread's share).
#include "core/MainData.h"
#include "protocol/PresenceApplier.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>

namespace {

constexpr int kUsers = 20000;

QString MakeList()
{
    QString list;
    for (int i = 0; i < kUsers; ++i)
        list += QStringLiteral("u%1:%2:%3|").arg(i).arg(i % 3).arg(i % 2 ? QStringLiteral("4") : QString());
    return list;
}

void FillRegistry()
{
    g_MainData.RemoveUserData();
    for (int i = 0; i < kUsers; ++i) {
        auto node = std::make_unique<TreeCtrlItem>(QStringLiteral("User %1").arg(i));
        node->m_UserInfo.m_strKey = QStringLiteral("u%1").arg(i);
        node->m_UserInfo.m_nKind = 1;
        g_MainData.AddUserItem(std::move(node));
    }
}

void BM_LiveParse(benchmark::State &state)
{
    const QString list = MakeList();
    QList<CPresenceEntry> entries;
    for (auto _ : state)
        benchmark::DoNotOptimize(ParsePresenceList(list, QString::number(kUsers), entries));
}
BENCHMARK(BM_LiveParse)->Unit(benchmark::kMillisecond);

void BM_LiveApply(benchmark::State &state)
{
    FillRegistry();
    QList<CPresenceEntry> entries;
    ParsePresenceList(MakeList(), QString::number(kUsers), entries);
    for (auto _ : state)
        ApplyPresenceList(entries);
}
BENCHMARK(BM_LiveApply)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    CMainData::Create();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CMainData::Destroy();
    return 0;
}
