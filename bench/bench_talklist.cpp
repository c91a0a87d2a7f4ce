// The talk list with many rooms: reading a room list into it the way the
// room-list reader does (find, make, append, read flag, one re-sort), a
// re-sort on its own, and a paint of a 300 x 700 viewport.
#include "BenchApp.h"
#include "contacts/ListTalkBox.h"
#include "core/MainData.h"
#include "core/RoomRegistry.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

constexpr int kRooms = 2000;
constexpr int kUnreadEvery = 7; // one room in seven unread
constexpr QSize kViewport(300, 700);

struct CRoomData
{
    QString key;
    QString title;
    QString message;
    QString lastTime;
    int read;
};

// The table is built on the first call and shared by the benchmarks after that. The fixed seed
// gives the same rooms on every run, so timings stay comparable.
const std::vector<CRoomData> &Rooms()
{
    static const std::vector<CRoomData> rooms = [] {
        std::vector<CRoomData> out;
        std::mt19937 random(7);
        for (int i = 0; i < kRooms; ++i) {
            // The times follow no order from room to room. They run from 1700000000000 to
            // 1700099999999, all 13 digits long, so comparing them as text or as numbers gives the
            // same order.
            const qint64 time = 1700000000000LL + qint64(random() % 100000000);
            // Zero padding keeps the keys unique and equally long: room 42 gets "R000042", the
            // users "Member 42" and "Member 43", and, as a multiple of 7, read flag 0.
            out.push_back({QStringLiteral("R%1").arg(i, 6, 10, QLatin1Char('0')),
                           QStringLiteral("Member %1,Member %2").arg(i).arg(i + 1),
                           QStringLiteral("Last message of room %1").arg(i), QString::number(time),
                           i % kUnreadEvery == 0 ? 0 : 1});
        }
        return out;
    }();
    return rooms;
}

void ReadRooms(COM_CONTROL::CListTalkBox &list)
{
    for (const CRoomData &room : Rooms()) {
        // Keys in Rooms() are unique, so with a new list this lookup finds nothing and its cost is
        // that of a miss. A list that was already filled would skip every room.
        if (list.FindItem(room.key))
            continue;
        CListTalkBoxItem *item = CRoomRegistry::Instance().Create();
        item->m_strRoomKey = room.key;
        item->m_strTitle = room.title;
        item->m_strMsg = room.message;
        item->m_strLastTime = room.lastTime;
        item->m_strTime = QStringLiteral("12-14 11:30");
        item->m_RoomInfo.m_arrUsers = room.title.split(u',');
        list.AppendItem(item);
        item->SetRead(room.read);
    }
    list.Rebuild(g_MainData.m_Setting.m_bFirstTalkListSort);
}

void BM_ReadRoomList(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass needs an empty list, or ReadRooms would find every key and append nothing.
        auto list = std::make_unique<COM_CONTROL::CListTalkBox>();
        state.ResumeTiming();
        ReadRooms(*list);
        benchmark::DoNotOptimize(list->GetCount());
        state.PauseTiming();
        list.reset(); // the teardown is not part of reading
        CRoomRegistry::Instance().Settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadRoomList)->Unit(benchmark::kMillisecond);

void BM_Rebuild(benchmark::State &state)
{
    COM_CONTROL::CListTalkBox list;
    ReadRooms(list);
    int arg = 0;
    for (auto _ : state) {
        list.Rebuild(arg);
        // The argument goes 0, 1, 0, 1, so no two passes in a row ask for the same sort setting.
        arg ^= 1;
        benchmark::DoNotOptimize(list.GetRecord(0));
    }
}
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond);

void BM_PaintViewport(benchmark::State &state)
{
    COM_CONTROL::CListTalkBox list;
    ReadRooms(list);
    list.resize(kViewport);
    list.show();
    // Events pending from the resize and show are handled here, before the viewport's size is
    // taken for the image.
    QApplication::processEvents();
    QImage target(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    list.viewport()->render(&target); // pictures into their caches first
    for (auto _ : state) {
        list.viewport()->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PaintViewport)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunOffscreenBenchmarks(argc, argv);
}
