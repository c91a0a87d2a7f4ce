// The node pool: nodes made one after another lie side by side on whole cache
// lines, a node given back is reused, the blocks go back when the last node
// does, threads share the pool, and a larger node kind takes plain heap memory.
#include "core/NodePool.h"
#include "core/TreeCtrlItem.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr std::uintptr_t kLine = 64;
constexpr std::uintptr_t kBlock = std::uintptr_t(2) << 20;

std::uintptr_t Address(const void *p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

std::vector<std::unique_ptr<TreeCtrlItem>> MakeNodes(int count)
{
    std::vector<std::unique_ptr<TreeCtrlItem>> nodes;
    for (int i = 0; i < count; ++i)
        nodes.push_back(std::make_unique<TreeCtrlItem>(QString::number(i)));
    return nodes;
}

class NodePoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No node of another test lives on, so the pool starts empty.
        ASSERT_EQ(CNodePool::SlotsInUse(), 0u);
        ASSERT_EQ(CNodePool::BlocksHeld(), 0u);
    }
};

TEST_F(NodePoolTest, NodesMadeInTurnLieSideBySideOnWholeLines)
{
    EXPECT_GE(CNodePool::SlotSize(), sizeof(TreeCtrlItem));
    EXPECT_EQ(CNodePool::SlotSize() % kLine, 0u);
    // More than one block's worth, so that a second block is taken.
    const int count = int(kBlock / CNodePool::SlotSize()) + 10;
    const auto nodes = MakeNodes(count);
    EXPECT_EQ(CNodePool::SlotsInUse(), size_t(count));
    EXPECT_EQ(CNodePool::BlocksHeld(), 2u);
    EXPECT_EQ(Address(nodes.front().get()) % kBlock, 0u);
    int sideBySide = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(Address(nodes[i].get()) % kLine, 0u) << i;
        if (i > 0 && Address(nodes[i].get()) - Address(nodes[i - 1].get()) == CNodePool::SlotSize())
            ++sideBySide;
    }
    // Every node follows the one before, but the first of the second block.
    EXPECT_EQ(sideBySide, count - 2);
    EXPECT_EQ(nodes.back()->m_UserInfo.m_strName, QString::number(count - 1));
}

TEST_F(NodePoolTest, AGivenBackSlotIsReusedAndTheLastGivesBackTheBlocks)
{
    auto nodes = MakeNodes(5);
    const void *second = nodes[1].get();
    nodes[1].reset();
    EXPECT_EQ(CNodePool::SlotsInUse(), 4u);
    nodes[1] = std::make_unique<TreeCtrlItem>();
    EXPECT_EQ(nodes[1].get(), second);
    nodes.clear();
    EXPECT_EQ(CNodePool::SlotsInUse(), 0u);
    EXPECT_EQ(CNodePool::BlocksHeld(), 0u);
    // The next list is laid out from the start of a block again.
    const auto again = MakeNodes(2);
    EXPECT_EQ(Address(again[0].get()) % kBlock, 0u);
    EXPECT_EQ(Address(again[1].get()) - Address(again[0].get()), CNodePool::SlotSize());
}

TEST_F(NodePoolTest, ThreadsTakeAndGiveBackSlotsTogether)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 3000;
    std::vector<std::vector<std::unique_ptr<TreeCtrlItem>>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i) {
                made[size_t(t)].push_back(std::make_unique<TreeCtrlItem>());
                // Give some back on the way, as a worker's changes do.
                if (i % 7 == 0)
                    made[size_t(t)].pop_back();
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    std::set<const void *> addresses;
    size_t kept = 0;
    for (const auto &nodes : made) {
        kept += nodes.size();
        for (const auto &node : nodes)
            addresses.insert(node.get());
    }
    EXPECT_EQ(addresses.size(), kept);
    EXPECT_EQ(CNodePool::SlotsInUse(), kept);
    made.clear();
    EXPECT_EQ(CNodePool::SlotsInUse(), 0u);
}

class CLargerNode : public TreeCtrlItem
{
public:
    std::vector<int> m_extra = std::vector<int>(100, 7);
    char m_pad[256] = {};
};

TEST_F(NodePoolTest, ALargerNodeKindTakesHeapMemory)
{
    std::unique_ptr<TreeCtrlItem> node = std::make_unique<CLargerNode>();
    EXPECT_EQ(CNodePool::SlotsInUse(), 0u);
    EXPECT_EQ(static_cast<CLargerNode *>(node.get())->m_extra.size(), 100u);
    node.reset(); // deleted through the base, with its own size
    EXPECT_EQ(CNodePool::SlotsInUse(), 0u);
}

} // namespace
