// The vector scans and steps against the plain answer, one character at a
// time, for texts of every length around the steps' sizes with the character
// looked for (or the one that stops a step) at every place. ctest runs this
// suite once more on the plain paths, where every walk must give the same.
#include "fast/AsciiWiden.h"
#include "fast/BlockTexts.h"
#include "fast/HexSteps.h"
#include "fast/PairScan.h"
#include "fast/TagScan.h"
#include "fast/UnitScans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Longest text tried: past two of the widest steps (32 digits), and a tail.
constexpr int kLongest = 70;

// The reference for the unit scans. When neither unit is found it gives the text's length, so the
// scans must answer n and not -1. Passing the same unit twice turns it into a search for one unit,
// which is how FindUnit is checked.
int PlainFindEither(const std::u16string &text, int from, char16_t a, char16_t b)
{
    for (int i = from; i < int(text.size()); ++i)
        if (text[size_t(i)] == a || text[size_t(i)] == b)
            return i;
    return int(text.size());
}

TEST(ScansTest, UnitSearchesFindWhatTheCharacterWalkFinds)
{
    for (int n = 0; n <= kLongest; ++n) {
        for (int at = -1; at < n; ++at) {
            std::u16string text(size_t(n), u'x');
            if (at >= 0)
                text[size_t(at)] = u'<';
            // For at = -1 this still puts a '&' at index 2. Where both units stand, FindEither
            // must stop at the '<' while FindUnit must pass over it. With n = 20, at = 5 and from
            // = 7 the '<' lies before the start, and both must answer 8.
            if (at + 3 < n)
                text[size_t(at + 3)] = u'&'; // a second unit after the first
            // A start equal to n is kept: the range is then empty and the answer is n. Starts past
            // n are left out.
            for (const int from : {0, 1, 7, 9}) {
                if (from > n)
                    continue;
                const char16_t *p = text.data();
                EXPECT_EQ(UnitScans::FindEither(p, from, n, u'<', u'&'), PlainFindEither(text, from, u'<', u'&'))
                    << n << " " << at << " " << from;
                EXPECT_EQ(UnitScans::FindUnit(p, from, n, u'&'), PlainFindEither(text, from, u'&', u'&'))
                    << n << " " << at << " " << from;
            }
        }
    }
}

// In the records below, one that holds has either a value equal to the key or a bound no greater
// than the key; a misfit has neither. The records lie flat in one array, value then bound, and the
// answer counts records, not array elements.
TEST(ScansTest, ThePairSearchFindsTheFirstRecordThatDoesNotHold)
{
    constexpr std::int16_t kKey = 300;
    struct Case
    {
        std::int16_t value;
        std::int16_t bound;
        bool holds;
    };
    // 299 and 301 miss the key of 300 by one on either side. The bounds 32767 and -32768 are the
    // ends of the 16-bit range: read as unsigned, -32768 would be 32768, and a record that holds
    // would count as a misfit.
    const Case misfits[] = {{299, 301, false}, {-1, 32767, false}, {301, 301, false}};
    const Case fits[] = {{kKey, 32767, true}, {0, kKey, true}, {0, -32768, true}};
    for (const Case &misfit : misfits) {
        for (const Case &fit : fits) {
            // Counts run from no record at all to three past two full steps, so the misfit also
            // falls among records left over after the last whole step.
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

TEST(ScansTest, WideningStopsAtTheFirstByteThatIsNoAscii)
{
    for (int n = 0; n <= kLongest; ++n) {
        for (int at = -1; at < n; ++at) {
            std::string bytes;
            for (int i = 0; i < n; ++i)
                bytes += char('a' + i % 26);
            if (at >= 0)
                bytes[size_t(at)] = char(0xC3);
            // One unit more than the text needs, so the vector has an element even when n is 0.
            std::vector<char16_t> out(size_t(n) + 1, u'?');
            const qsizetype widened = AsciiWiden::WidenAscii(bytes.data(), n, out.data());
            // The count must be exact even when the stopping byte lies in the middle of a step: at
            // = 20 must give 20. The loop below indexes by this count, so a wrong one ends the
            // test here.
            ASSERT_EQ(widened, at >= 0 ? at : n) << n << " " << at;
            for (qsizetype i = 0; i < widened; ++i)
                EXPECT_EQ(out[size_t(i)], char16_t(bytes[size_t(i)])) << n << " " << at << " " << i;
        }
    }
}

TEST(ScansTest, HexStepsDecodeAndSpreadAsTheDigitTableDoes)
{
    const char digits[] = "0123456789ABCDEF";
    for (int pairs = 0; pairs <= kLongest / 2; ++pairs) {
        for (int bad = -1; bad < 2 * pairs; ++bad) {
            std::string hex;
            // 7 shares no factor with 16, so any sixteen digits in a row hold each digit once. The
            // text begins "07E5".
            for (int i = 0; i < 2 * pairs; ++i)
                hex += digits[(i * 7) % 16];
            if (bad >= 0)
                hex[size_t(bad)] = 'a'; // lower case is no digit of this hex
            std::vector<unsigned char> bytes(size_t(pairs) + 1, 0xEE);
            const qsizetype decoded = HexSteps::DecodeWhileDigits(hex.data(), pairs, bytes.data());
            // The count is in pairs, and a bad digit spoils its whole pair: bad = 5 lies in pair
            // 2, so at most pairs 0 and 1 may be decoded. Stopping sooner is allowed, so only the
            // upper limit is checked.
            ASSERT_LE(decoded, bad >= 0 ? bad / 2 : pairs) << pairs << " " << bad;
            for (qsizetype i = 0; i < decoded; ++i)
                EXPECT_EQ(bytes[size_t(i)], std::stoi(hex.substr(size_t(2 * i), 2), nullptr, 16)) << pairs << " " << i;
        }
        // Spread back: the bytes at the front of the room become their digits.
        std::vector<unsigned char> values;
        // The values go 5, 42, 79 and on, and the cast wraps them at 256: i = 7 gives 264, kept as
        // 8.
        for (int i = 0; i < pairs; ++i)
            values.push_back(static_cast<unsigned char>(i * 37 + 5));
        std::string room(size_t(2 * pairs), '.');
        // With no pairs the vector's data may be null, which memcpy must not be given even for
        // zero bytes.
        if (pairs > 0)
            std::memcpy(room.data(), values.data(), values.size());
        // The digits are written over the values they come from, hence from the back: pair 1 fills
        // places 2 and 3, where values 2 and 3 stood. The result is how many values at the front
        // are still unspread; from there on the digits must be in place. Value 42 at index 1
        // becomes '2' and 'A'.
        const qsizetype left = HexSteps::SpreadFromBack(room.data(), pairs);
        ASSERT_LE(left, pairs);
        for (qsizetype i = left; i < pairs; ++i) {
            const unsigned char value = values[size_t(i)];
            EXPECT_EQ(room[size_t(2 * i)], digits[value >> 4]) << pairs << " " << i;
            EXPECT_EQ(room[size_t(2 * i + 1)], digits[value & 0x0F]) << pairs << " " << i;
        }
    }
}

TEST(ScansTest, BlockTextsJoinUpToEachBlocksFirstZeroByte)
{
    constexpr int kMostBlocks = 9;
    for (int blocks = 0; blocks <= kMostBlocks; ++blocks) {
        for (int cut = -1; cut < blocks * int(BlockTexts::kBlockBytes); ++cut) {
            std::vector<unsigned char> bytes(size_t(blocks) * BlockTexts::kBlockBytes);
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<unsigned char>('A' + i % 26);
            if (cut >= 0)
                bytes[size_t(cut)] = 0;
            std::vector<unsigned char> expected;
            for (int b = 0; b < blocks; ++b) {
                for (qsizetype i = 0; i < BlockTexts::kBlockBytes; ++i) {
                    const unsigned char byte = bytes[size_t(b * BlockTexts::kBlockBytes + i)];
                    // This leaves only the current block, and the next one is still joined. Two
                    // blocks with cut = 3 give 3 bytes and then the whole second block; a zero at
                    // a block's start makes it add nothing.
                    if (byte == 0)
                        break;
                    expected.push_back(byte);
                }
            }
            // Join works inside the buffer it is given, so the expected bytes are gathered before
            // the call, and only the first "joined" bytes are compared after it.
            const qsizetype joined = BlockTexts::Join(bytes.data(), qsizetype(bytes.size()));
            ASSERT_EQ(joined, qsizetype(expected.size())) << blocks << " " << cut;
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin())) << blocks << " " << cut;
        }
    }
}

// "L" and "P": a tag that may open an element of the set starts "<l", "<L", "<p" or "<P".
constexpr quint32 kLetters = (1u << ('L' - 'A')) | (1u << ('P' - 'A'));

// Clearing bit 0x20 folds the letter's case: 'l' (0x6C) becomes 'L' (0x4C). A '<' as the last
// character has no letter after it and is no tag. Without a tag the answer is the text's length.
qsizetype PlainFirstTag(const std::string &text)
{
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const char next = char(text[i + 1] & ~0x20);
        if (text[i] == '<' && (next == 'L' || next == 'P'))
            return qsizetype(i);
    }
    return qsizetype(text.size());
}

TEST(ScansTest, TagWalksStopNoLaterThanTheFirstTagOfTheSet)
{
    // The first two are tags of the set. The others must not count as one: a letter outside the
    // set, a '<' followed by another, and two bytes past ASCII. Each is two bytes long, so putting
    // it in keeps the text at n bytes.
    const char *const tags[] = {"<l", "<P", "<x", "<<", "\xC3\xA9"};
    for (const char *tag : tags) {
        for (int n = 0; n <= kLongest; ++n) {
            for (int at = -1; at + 1 < n; ++at) {
                std::string text(size_t(n), 'z');
                if (at >= 0)
                    text.replace(size_t(at), 2, tag);
                const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
                const qsizetype first = PlainFirstTag(text);
                const qsizetype skipped = TagScan::SkipToTag<kLetters>(bytes, n);
                EXPECT_LE(skipped, first) << tag << " " << n << " " << at;
                // Stopping short of the tag is accepted in two places only: within the last step's
                // length of the end, or at the very start.
                EXPECT_TRUE(skipped == first || skipped + TagScan::kStep >= n || skipped == 0)
                    << tag << " " << n << " " << at << " " << skipped;
                // Put out as plain ASCII only while no tag of the set and no
                // byte past ASCII has come; what was put out is the text.
                std::string out(size_t(n), '.');
                const qsizetype put = TagScan::PutPlainSteps<kLetters>(bytes, n, out.data());
                const bool ascii = std::none_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
                if (put < 0) {
                    // A negative result is a refusal, allowed only if the text holds a tag of the
                    // set or a byte past ASCII.
                    EXPECT_FALSE(ascii && first == n) << tag << " " << n << " " << at;
                } else {
                    EXPECT_EQ(out.substr(0, size_t(put)), text.substr(0, size_t(put))) << tag << " " << n << " " << at;
                    EXPECT_LE(put, first) << tag << " " << n << " " << at;
                }
            }
        }
    }
}

} // namespace
