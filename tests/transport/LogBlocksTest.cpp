// The blocks a connection keeps the file log's bytes in: a block every reader
// let go serves the next frames, one still held never does, what is kept is
// bounded and goes when the log goes off, and a readied block is made on a
// worker.
#include "transport/LogBlocks.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <algorithm>
#include <thread>

using COM_SOCKET::CLogBlocks;

namespace {

constexpr qsizetype kLargeBlock = 300 * 1024; // a 20,000-user keep-alive answer's bytes
constexpr qsizetype kSmallBlock = 64 * 1024;

TEST(LogBlocksTest, ABlockLetGoServesTheNextAndAHeldOneNever)
{
    CLogBlocks blocks;
    qsizetype size = 0;
    std::shared_ptr<char[]> first = blocks.Take(kLargeBlock, size);
    EXPECT_EQ(size, kLargeBlock);
    const char *const firstBytes = first.get();
    // Held: the next block is another.
    std::shared_ptr<char[]> second = blocks.Take(kLargeBlock, size);
    EXPECT_NE(second.get(), firstBytes);
    EXPECT_EQ(blocks.KeptBytes(), 0);

    // Let go, from another thread as a reader may: the first back is kept, the
    // second of the same size goes.
    std::thread([held = std::move(first)]() mutable { held.reset(); }).join();
    EXPECT_EQ(blocks.KeptBytes(), kLargeBlock);
    second.reset();
    EXPECT_EQ(blocks.KeptBytes(), kLargeBlock);

    // It serves a frame of its size or less, whole.
    std::shared_ptr<char[]> again = blocks.Take(kSmallBlock, size);
    EXPECT_EQ(again.get(), firstBytes);
    EXPECT_EQ(size, kLargeBlock);
    EXPECT_EQ(blocks.KeptBytes(), 0);
}

TEST(LogBlocksTest, WhatIsKeptIsBoundedAndGoesWithTheLog)
{
    CLogBlocks blocks;
    qsizetype size = 0;
    // Larger than the bound: not kept.
    blocks.Take(CLogBlocks::KEPT_BYTES + 1, size).reset();
    EXPECT_EQ(blocks.KeptBytes(), 0);
    // A smaller block gives way to a larger one.
    std::shared_ptr<char[]> small = blocks.Take(kSmallBlock, size);
    std::shared_ptr<char[]> large = blocks.Take(kLargeBlock, size);
    small.reset();
    EXPECT_EQ(blocks.KeptBytes(), kSmallBlock);
    large.reset();
    EXPECT_EQ(blocks.KeptBytes(), kLargeBlock);

    // The log went off: the kept block goes, and so do those let go later.
    std::shared_ptr<char[]> held = blocks.Take(kLargeBlock, size);
    blocks.Take(kSmallBlock, size).reset();
    blocks.Release();
    EXPECT_EQ(blocks.KeptBytes(), 0);
    held.reset();
    EXPECT_EQ(blocks.KeptBytes(), 0);
}

TEST(LogBlocksTest, AReadiedBlockIsMadeOnAWorkerUpToTheBound)
{
    for (const qsizetype asked : {kLargeBlock, CLogBlocks::KEPT_BYTES * 2}) {
        CLogBlocks blocks;
        blocks.Ready(asked);
        QThreadPool::globalInstance()->waitForDone();
        const qsizetype readied = std::min(asked, CLogBlocks::KEPT_BYTES);
        EXPECT_EQ(blocks.KeptBytes(), readied) << asked;
        qsizetype size = 0;
        const std::shared_ptr<char[]> block = blocks.Take(kLargeBlock, size);
        EXPECT_EQ(size, readied) << asked;
        // Readied again while that one is held: another is made.
        blocks.Ready(asked);
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(blocks.KeptBytes(), readied) << asked;
    }
}

} // namespace
