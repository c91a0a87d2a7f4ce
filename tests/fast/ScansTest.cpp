// The vector scans and steps against the plain answer, one character at a
// time, for texts of every length around the steps' sizes with the character
// looked for (or the one that stops a step) at every place. ctest runs this
// suite once more on the plain paths, where every walk must give the same.
#include "fast/HexSteps.h"
#include "fast/PairScan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Longest text tried: past two of the widest steps (32 digits), and a tail.
constexpr int kLongest = 70;

TEST(ScansTest, ThePairSearchFindsTheFirstRecordThatDoesNotHold)
{
    constexpr std::int16_t kKey = 300;
    struct Case
    {
        std::int16_t value;
        std::int16_t bound;
        bool holds;
    };
    const Case misfits[] = {{299, 301, false}, {-1, 32767, false}, {301, 301, false}};
    const Case fits[] = {{kKey, 32767, true}, {0, kKey, true}, {0, -32768, true}};
    for (const Case &misfit : misfits) {
        for (const Case &fit : fits) {
            for (int count = 0; count <= 2 * int(PairScan::kPairsPerStep) + 3; ++count) {
                for (int at = -1; at < count; ++at) {
                    std::vector<std::int16_t> pairs;
                    for (int i = 0; i < count; ++i) {
                        const Case &record = i == at ? misfit : fit;
                        pairs.push_back(record.value);
                        pairs.push_back(record.bound);
                    }
                    const std::size_t expected = at >= 0 ? std::size_t(at) : std::size_t(count);
                    EXPECT_EQ(PairScan::FirstMissing(pairs.data(), 0, std::size_t(count), kKey), expected)
                        << misfit.value << " " << fit.value << " " << count << " " << at;
                }
            }
        }
    }
}

TEST(ScansTest, HexStepsDecodeAndSpreadAsTheDigitTableDoes)
{
    const char digits[] = "0123456789ABCDEF";
    for (int pairs = 0; pairs <= kLongest / 2; ++pairs) {
        for (int bad = -1; bad < 2 * pairs; ++bad) {
            std::string hex;
            for (int i = 0; i < 2 * pairs; ++i)
                hex += digits[(i * 7) % 16];
            if (bad >= 0)
                hex[size_t(bad)] = 'a'; // lower case is no digit of this hex
            std::vector<unsigned char> bytes(size_t(pairs) + 1, 0xEE);
            const qsizetype decoded = HexSteps::DecodeWhileDigits(hex.data(), pairs, bytes.data());
            ASSERT_LE(decoded, bad >= 0 ? bad / 2 : pairs) << pairs << " " << bad;
            for (qsizetype i = 0; i < decoded; ++i)
                EXPECT_EQ(bytes[size_t(i)], std::stoi(hex.substr(size_t(2 * i), 2), nullptr, 16)) << pairs << " " << i;
        }
        // Spread back: the bytes at the front of the room become their digits.
        std::vector<unsigned char> values;
        for (int i = 0; i < pairs; ++i)
            values.push_back(static_cast<unsigned char>(i * 37 + 5));
        std::string room(size_t(2 * pairs), '.');
        if (pairs > 0)
            std::memcpy(room.data(), values.data(), values.size());
        const qsizetype left = HexSteps::SpreadFromBack(room.data(), pairs);
        ASSERT_LE(left, pairs);
        for (qsizetype i = left; i < pairs; ++i) {
            const unsigned char value = values[size_t(i)];
            EXPECT_EQ(room[size_t(2 * i)], digits[value >> 4]) << pairs << " " << i;
            EXPECT_EQ(room[size_t(2 * i + 1)], digits[value & 0x0F]) << pairs << " " << i;
        }
    }
}

} // namespace
