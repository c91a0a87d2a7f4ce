// Read marks without the window: the visible-item list and the receipts of
// other members applied to the transcript's text items.
#include "ChatTestUtil.h"

#include "chat/ChatReadMarks.h"

#include <gtest/gtest.h>

using namespace DLG_UI;
using COM_CONTROL::CHATITEM;
using kctest::MakeItem;

namespace {

// Checks read tracking on a transcript model without a widget. The visible-item tests collect item
// ids in a CChatVisibleItems and let MarkRead turn them back into items of the model, setting
// mReadByMe on those not yet read. The receipt tests take a reader's key out of mUnreadMap, either
// on the numbered items older than a given time or on one item found by its number. The tests keep
// raw item pointers beside the model, which stay valid while the model, or the pointer it hands
// back on removal, owns the item.
constexpr int kSend = COM_CONTROL::CHATKIND_SEND_TEXT;
constexpr int kReceive = COM_CONTROL::CHATKIND_RECEIVE_TEXT;

// A transcript of own texts numbered 1.. with times 100, 200, ..., each
// unread by "kim" and "lee".
struct CReadRig
{
    explicit CReadRig(int count)
    {
        for (int i = 1; i <= count; ++i) {
            auto itemOwned = MakeItem(kSend, "t", QString::number(i), "me");
            // The raw pointer is taken first, because itemOwned is null once it has been moved
            // into the model.
            CHATITEM *item = itemOwned.get();
            item->mTime = 100 * i;
            item->mUnreadMap.SetAt("kim", nullptr);
            item->mUnreadMap.SetAt("lee", nullptr);
            // The index is one less than the number: items[1] has number 2 and time 200.
            items.push_back(rig.Add(std::move(itemOwned)));
        }
    }
    bool Unread(int index, const QString &key) const
    {
        // The stored nodes are null even for unread members, so only the result of Lookup tells
        // whether the key is present.
        TreeCtrlItem *node = nullptr;
        return items[size_t(index)]->mUnreadMap.Lookup(key, node);
    }

    kctest::CModelRig rig;
    std::vector<CHATITEM *> items;
};

} // namespace

TEST(ChatVisibleItems, EachItemIsKeptOnceAndCanBeForgotten)
{
    // These items never enter a model: the list works on ids alone.
    const CHATITEM a, b;
    CChatVisibleItems visible;
    for (int paint = 0; paint < 50; ++paint) {
        visible.Add(a.Id());
        visible.Add(b.Id());
    }
    visible.Add(0); // names no item
    EXPECT_EQ(visible.GetCount(), 2);
    EXPECT_EQ(visible.Items(), (QList<COM_CONTROL::ChatItemId>{a.Id(), b.Id()}));
    visible.Remove(a.Id());
    visible.Remove(a.Id());
    EXPECT_EQ(visible.Items(), QList<COM_CONTROL::ChatItemId>{b.Id()});
    // An id that comes back goes to the end, not to its former place.
    visible.Add(a.Id());
    EXPECT_EQ(visible.Items(), (QList<COM_CONTROL::ChatItemId>{b.Id(), a.Id()}));
    visible.Clear();
    EXPECT_EQ(visible.GetCount(), 0);
    visible.Add(a.Id());
    EXPECT_EQ(visible.GetCount(), 1);
}

TEST(ChatVisibleItems, MarkReadCountsTheItemsThatChanged)
{
    kctest::CModelRig rig;
    CHATITEM *a = rig.Add(MakeItem(kSend, "a", "1"));
    CHATITEM *b = rig.Add(MakeItem(kSend, "b", "2"));
    CHATITEM *c = rig.Add(MakeItem(kSend, "c", "3"));
    // One of the three is already read, which is why MarkRead reports 2.
    b->mReadByMe = 1;
    CChatVisibleItems visible;
    visible.Add(a->Id());
    visible.Add(b->Id());
    visible.Add(c->Id());
    EXPECT_EQ(visible.MarkRead(rig.model), 2);
    EXPECT_EQ(a->mReadByMe, 1);
    EXPECT_EQ(c->mReadByMe, 1);
    EXPECT_EQ(visible.MarkRead(rig.model), 0);
}

TEST(ChatVisibleItems, AnItemThatLeftTheTranscriptIsPassedOver)
{
    kctest::CModelRig rig;
    CHATITEM *kept = rig.Add(MakeItem(kSend, "kept", "1"));
    CHATITEM *gone = rig.Add(MakeItem(kSend, "gone", "2"));
    CChatVisibleItems visible;
    visible.Add(kept->Id());
    visible.Add(gone->Id());
    // Keeping the returned pointer keeps the item alive for the last check.
    const std::unique_ptr<CHATITEM> removed = rig.model.RemoveItem(gone);
    EXPECT_EQ(visible.MarkRead(rig.model), 1);
    EXPECT_EQ(kept->mReadByMe, 1);
    EXPECT_EQ(removed->mReadByMe, 0); // out of the transcript: not reached
}

TEST(ChatReadMarks, AllReadRemovesTheReaderFromStrictlyOlderItems)
{
    CReadRig r(3);
    EXPECT_EQ(SetReadMarkBefore(r.rig.model, "kim", 200), 1);
    EXPECT_FALSE(r.Unread(0, "kim"));
    EXPECT_TRUE(r.Unread(1, "kim")); // the same time still counts as unread
    EXPECT_TRUE(r.Unread(2, "kim"));
    EXPECT_TRUE(r.Unread(0, "lee"));
    // Number 1 has already lost "kim", so only 2 and 3 change; the repeat finds nothing left to
    // remove.
    EXPECT_EQ(SetReadMarkBefore(r.rig.model, "kim", 1000), 2);
    EXPECT_EQ(SetReadMarkBefore(r.rig.model, "kim", 1000), 0);
}

TEST(ChatReadMarks, AllReadSkipsItemsWithoutANumber)
{
    CReadRig r(1);
    auto pendingOwned = MakeItem(kSend, "waiting", "", "me");
    CHATITEM *pending = pendingOwned.get();
    // Time 50 is well below the limit of 1000, so only the missing number can keep this item out.
    pending->mTime = 50;
    pending->mUnreadMap.SetAt("kim", nullptr);
    r.rig.Add(std::move(pendingOwned));
    EXPECT_EQ(SetReadMarkBefore(r.rig.model, "kim", 1000), 1);
    TreeCtrlItem *node = nullptr;
    EXPECT_TRUE(pending->mUnreadMap.Lookup("kim", node));
}

TEST(ChatReadMarks, OneReadMarksOnlyThatItem)
{
    CReadRig r(3);
    CHATITEM *received = r.rig.Add(MakeItem(kReceive, "hi", "9", "kim"));
    EXPECT_EQ(SetReadMarkOne(r.rig.model, 77, "kim", "me"), nullptr);
    EXPECT_EQ(SetReadMarkOne(r.rig.model, 2, "kim", "me"), r.items[1]);
    EXPECT_FALSE(r.Unread(1, "kim"));
    EXPECT_TRUE(r.Unread(0, "kim"));
    EXPECT_EQ(r.items[1]->mReadByMe, 0);
    // The own user read it on another device.
    EXPECT_EQ(SetReadMarkOne(r.rig.model, 9, "me", "me"), received);
    // Here the reader equals the own key, so the receipt sets mReadByMe; with "kim" as reader
    // above it stayed 0.
    EXPECT_EQ(received->mReadByMe, 1);
}
