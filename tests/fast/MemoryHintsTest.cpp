// The memory hints: a fetch of nothing does nothing, and pages written
// ahead keep what lies around them.
#include "fast/MemoryHints.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Nothing is turned off outside a measurement.
static_assert(KC_SPEED_OFF == 0u);

TEST(MemoryHintsTest, FetchesTakeNullData)
{
    // Nothing to fetch: a null address is fetched as any other.
    MemoryHints::Fetch<Tricks::kPresenceFetch>(nullptr);
    MemoryHints::FetchForWrite<Tricks::kPresenceFetch>(nullptr);
    SUCCEED();
}

TEST(MemoryHintsTest, PagesWrittenAheadKeepWhatLiesAroundThem)
{
    // Only whole pages inside the range are written, so the bytes before its
    // first whole page and after its last stay as they were.
    constexpr size_t kBytes = 5 * 4096 + 123;
    std::vector<char> memory(kBytes + 2 * 4096, 'a');
    char *const start = memory.data() + 4096 + 17;
    MemoryHints::WritePagesAhead(start, kBytes);
    EXPECT_EQ(start[-1], 'a');
    EXPECT_EQ(start[0], 'a');
    EXPECT_EQ(start[kBytes], 'a');
    EXPECT_EQ(start[kBytes - 1], 'a');
}

} // namespace
