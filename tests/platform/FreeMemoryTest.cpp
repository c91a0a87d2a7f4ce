// The allocator's free pages go back to the system, while the memory in use
// stays readable.
#include "platform/FreeMemory.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Small blocks, so that the allocator serves them from its heap, not from
// maps of their own; enough of them that their pages stand well above the
// resident memory's noise.
constexpr size_t kBlockBytes = 1000;
constexpr size_t kBlocks = 32 * 1000;
// Every so many blocks one stays in use: the heap cannot shrink from its top,
// and the free pages lie between blocks in use, as after a sign-in.
constexpr size_t kKeptEvery = 32;
// Of the freed blocks' some 30 MB, at least this much must leave the resident memory.
constexpr long kLeastReturnedKb = 8 * 1024;

// The anonymous resident memory of this process in kB; -1 when unknown.
long RssAnonKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

TEST(FreeMemoryTest, FreePagesBetweenBlocksInUseLeaveTheResidentMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers bring their own allocator, which keeps freed memory in quarantine";
#endif
    std::vector<std::unique_ptr<char[]>> blocks(kBlocks);
    for (size_t i = 0; i < kBlocks; ++i) {
        blocks[i].reset(new char[kBlockBytes]);
        std::memset(blocks[i].get(), int(i % kKeptEvery), kBlockBytes);
    }
    for (size_t i = 0; i < kBlocks; ++i) {
        if (i % kKeptEvery != 0)
            blocks[i].reset();
    }
    const long before = RssAnonKb();
    if (before < 0)
        GTEST_SKIP() << "no /proc/self/status";
    platform::ReturnFreeMemory();
    const long after = RssAnonKb();
#ifdef __GLIBC__
    EXPECT_GE(before - after, kLeastReturnedKb) << "before " << before << " kB, after " << after << " kB";
#endif
    // The blocks in use keep their contents.
    for (size_t i = 0; i < kBlocks; i += kKeptEvery) {
        ASSERT_EQ(blocks[i][0], 0);
        ASSERT_EQ(blocks[i][kBlockBytes - 1], 0);
    }
}

} // namespace
