// The slot pool both the tree's nodes and its rows are served from: objects
// made in turn lie side by side, a slot given back is the next one taken, the
// blocks go back with the last slot, and another size takes the heap.
#include "fast/SlotPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

struct CRecord
{
    virtual ~CRecord() = default;
    std::uint64_t words[3] = {1, 2, 3};
    static void *operator new(std::size_t size);
    static void operator delete(void *memory, std::size_t size);
};

// Blocks of a few records, not of a size of two's power: the last slots of a
// block stand apart from the next block's first.
constexpr std::size_t kRecordsPerBlock = 5;
using CRecords = CSlotPool<CRecord, sizeof(CRecord), kRecordsPerBlock * sizeof(CRecord) + 8>;

void *CRecord::operator new(std::size_t size)
{
    return CRecords::New(size);
}
void CRecord::operator delete(void *memory, std::size_t size)
{
    CRecords::Delete(memory, size);
}

struct CLargerRecord : CRecord
{
    std::uint64_t more[8] = {};
};

std::uintptr_t Address(const void *p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

TEST(SlotPoolTest, RecordsMadeInTurnFillABlockSideBySideThenTakeTheNext)
{
    std::vector<std::unique_ptr<CRecord>> records;
    for (std::size_t i = 0; i < 2 * kRecordsPerBlock + 1; ++i)
        records.push_back(std::make_unique<CRecord>());
    EXPECT_EQ(CRecords::Shared().SlotsInUse(), records.size());
    EXPECT_EQ(CRecords::Shared().BlocksHeld(), 3u);
    for (std::size_t i = 1; i < records.size(); ++i) {
        const bool sameBlock = i % kRecordsPerBlock != 0;
        if (sameBlock) {
            EXPECT_EQ(Address(records[i].get()) - Address(records[i - 1].get()), sizeof(CRecord)) << i;
        }
    }
    EXPECT_EQ(records.back()->words[2], 3u);
    records.clear();
    EXPECT_EQ(CRecords::Shared().SlotsInUse(), 0u);
    EXPECT_EQ(CRecords::Shared().BlocksHeld(), 0u);
}

TEST(SlotPoolTest, TheSlotGivenBackLastIsTakenFirst)
{
    auto first = std::make_unique<CRecord>();
    auto second = std::make_unique<CRecord>();
    auto third = std::make_unique<CRecord>();
    const void *const firstAt = first.get();
    const void *const secondAt = second.get();
    first.reset();
    second.reset();
    EXPECT_EQ(CRecords::Shared().SlotsInUse(), 1u);
    const auto again = std::make_unique<CRecord>();
    const auto later = std::make_unique<CRecord>();
    EXPECT_EQ(again.get(), secondAt);
    EXPECT_EQ(later.get(), firstAt);
}

TEST(SlotPoolTest, ADerivedKindOfAnotherSizeTakesTheHeap)
{
    std::unique_ptr<CRecord> record = std::make_unique<CLargerRecord>();
    EXPECT_EQ(CRecords::Shared().SlotsInUse(), 0u);
    EXPECT_EQ(CRecords::Shared().BlocksHeld(), 0u);
    record.reset();
    EXPECT_EQ(CRecords::Shared().SlotsInUse(), 0u);
}

} // namespace
