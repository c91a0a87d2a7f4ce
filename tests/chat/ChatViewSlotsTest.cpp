// The walk over the items' widths that a relayout makes: the first record that
// does not hold at a width, wherever it lies against the steps that compare
// several records at once, at the widths where 16-bit comparisons turn over.
#include "chat/ChatViewSlots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

using namespace COM_CONTROL;

namespace {

// Records enough for two whole steps and a short tail after them.
constexpr std::size_t kMostRecords = 2 * kFitsPerStep + 3;

// Every way a record holds at key, and every way it does not: the width
// itself, `from` at key or just above it, the sentinels.
std::vector<ITEMFIT> Holding(std::int16_t key)
{
    const auto other = std::int16_t(key ^ 1);
    return {{key, ITEMFIT::NEVER}, {other, key}, {other, ITEMFIT::ANY_WIDTH}, {ITEMFIT::NO_WIDTH, key}};
}

std::vector<ITEMFIT> Failing(std::int16_t key)
{
    const auto other = std::int16_t(key ^ 1);
    const auto above = std::int16_t(key + 1); // key is never INT16_MAX
    return {{ITEMFIT::NO_WIDTH, ITEMFIT::NEVER}, {other, above}, {other, ITEMFIT::NEVER}, {above, above}};
}

} // namespace

TEST(ChatViewSlots, TheFirstRecordThatDoesNotHoldIsFoundWhereverItLies)
{
    const std::int16_t keys[] = {ITEMFIT::Key(INT_MIN), ITEMFIT::LOWEST, -1, 0, 1, 605, ITEMFIT::HIGHEST};
    for (const std::int16_t key : keys) {
        const std::vector<ITEMFIT> holding = Holding(key);
        const std::vector<ITEMFIT> failing = Failing(key);
        for (const ITEMFIT &fit : holding)
            ASSERT_TRUE(fit.Holds(key)) << key << " " << fit.width << " " << fit.from;
        for (const ITEMFIT &fit : failing)
            ASSERT_FALSE(fit.Holds(key)) << key << " " << fit.width << " " << fit.from;
        for (std::size_t count = 0; count <= kMostRecords; ++count) {
            // misfit == count: every record holds.
            for (std::size_t misfit = 0; misfit <= count; ++misfit) {
                std::vector<ITEMFIT> fits(count);
                std::vector<bool> fails(count, false);
                for (std::size_t i = 0; i < count; ++i)
                    fits[i] = holding[i % holding.size()];
                // A second misfit further on, within the same step or the next.
                for (const std::size_t at : {misfit, misfit + kFitsPerStep / 2}) {
                    if (at < count) {
                        fits[at] = failing[at % failing.size()];
                        fails[at] = true;
                    }
                }
                for (std::size_t from = 0; from <= count; ++from) {
                    const auto expected =
                        std::size_t(std::find(fails.begin() + from, fails.end(), true) - fails.begin());
                    EXPECT_EQ(NextMisfit(fits.data(), from, count, key), expected)
                        << "key " << key << ", " << count << " records, misfit at " << misfit << ", from " << from;
                }
            }
        }
    }
}
