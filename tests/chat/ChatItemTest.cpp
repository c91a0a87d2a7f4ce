// Transcript items: values after construction, the font size rule, the
// unread map, and how a file part ends its transfer.
#include "ChatTestUtil.h"
#include "core/ChatMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace COM_CONTROL;

// The item is const and nothing writes to it, so each value checked here comes from construction
// alone. Some defaults are not zero, such as kind 1, page -1 and an answer pending of 1, so zeroed
// memory would not give the same start.
TEST(ChatItem, NewItemHasTheSystemDefaults)
{
    const CHATITEM item;
    EXPECT_EQ(item.mKind, 1);
    EXPECT_EQ(item.mTopGap, 18);
    EXPECT_EQ(item.mFontFace, QStringLiteral(u"굴림체"));
    EXPECT_EQ(item.mFontSize, 10);
    EXPECT_EQ(item.mNumber, ChatNumber(0));
    EXPECT_EQ(item.mPage, -1);
    EXPECT_EQ(item.mSendState, 0);
    EXPECT_EQ(item.mAnswerPending, 1);
    EXPECT_EQ(item.mColor[0], 0);
    EXPECT_EQ(item.mColor[1], 0);
    EXPECT_EQ(item.mColor[2], 0);
    EXPECT_EQ(item.mCut, 0);
    EXPECT_EQ(item.mTop, 0);
    EXPECT_EQ(item.mClientKey, 0);
    EXPECT_EQ(item.mReadByMe, 0);
    EXPECT_EQ(item.mTime, 0);
    EXPECT_TRUE(item.mTextRect.isNull());
    EXPECT_TRUE(item.mText.isEmpty() && item.mFullText.isEmpty() && item.mName.isEmpty());
    EXPECT_TRUE(item.mUnreadMap.IsEmpty());
    EXPECT_FALSE(item.mFileInfo);
    EXPECT_FALSE(item.mLinkPreview);
}

TEST(ChatItem, NewFilePartIsEmpty)
{
    const FILEINFO info;
    EXPECT_TRUE(info.mFileName.isEmpty() && info.mSize.isEmpty() && info.mFileKey.isEmpty() && info.mPath.isEmpty());
    EXPECT_EQ(info.mState, 0);
    EXPECT_EQ(info.mOpenWhenDone, 0);
    EXPECT_EQ(info.mCloudDisk, 0);
    EXPECT_EQ(info.mIsImage, 0);
    EXPECT_TRUE(info.mThumbnail.isNull());
    EXPECT_EQ(info.mTransfer, nullptr);
}

TEST(ChatItem, FontSizeRule)
{
    // The rows hold the edges: 7 is raised to 8, 29 is kept but 30 gives 28, and a negative number
    // gives 28, not 8. Text that is empty or not a number gives 8, while a leading space is
    // accepted.
    const struct
    {
        const char *text;
        int size;
    } cases[] = {
        {"7", 8}, {"8", 8}, {"10", 10}, {"28", 28}, {"29", 29}, {"30", 28}, {"-5", 28}, {"", 8}, {"x", 8}, {" 12", 12},
    };
    for (const auto &c : cases) {
        CHATMESSAGE message;
        // The size is the second of three parts split by bars, so the empty case is read from
        // face||RGB(0,0,0).
        ReadMessageFont(QStringLiteral("face|%1|RGB(0,0,0)").arg(QLatin1String(c.text)), message);
        EXPECT_EQ(ChatFontSize(message.mFontSize), c.size) << c.text;
    }
}

TEST(ChatItem, UnreadMapReplacesFindsAndRemovesByKey)
{
    CUnreadMap map;
    auto *a = reinterpret_cast<TreeCtrlItem *>(0x10);
    auto *b = reinterpret_cast<TreeCtrlItem *>(0x20);
    map.SetAt("u1", a);
    // A key with a null node is a full entry: it counts in GetCount and RemoveKey finds it.
    map.SetAt("u2", nullptr);
    // Setting u1 again replaces its node, so three calls leave two keys.
    map.SetAt("u1", b);
    EXPECT_EQ(map.GetCount(), 2);
    TreeCtrlItem *node = nullptr;
    ASSERT_TRUE(map.Lookup("u1", node));
    EXPECT_EQ(node, b);
    EXPECT_FALSE(map.Lookup("u3", node));
    EXPECT_TRUE(map.RemoveKey("u2"));
    EXPECT_FALSE(map.RemoveKey("u2"));
    EXPECT_EQ(map.GetCount(), 1);
}

namespace {

// A transfer with a worker thread that keeps reading its item until stopped,
// as the relay engine's worker does; it records the order of what happens.
class CThreadedTransfer : public CFileTrancProgress
{
public:
    // The item needs its FILEINFO with a non-empty file name before this runs. The wait below ends
    // once the worker has added a length, 10 for report.pdf; an empty name would add 0 forever.
    // After construction the worker is therefore known to be reading the item.
    CThreadedTransfer(CHATITEM *item, std::vector<std::string> &log, std::mutex &lock)
        : m_pItem(item), m_log(log), m_lock(lock)
    {
        m_worker = std::thread([this] {
            while (!m_bEnded) {
                m_nReads += m_pItem->mFileInfo->mFileName.size();
                std::this_thread::yield();
            }
            Note("worker saw stop");
        });
        while (m_nReads == 0)
            std::this_thread::yield();
    }
    // A std::thread destroyed while joinable ends the program, so this note records whether Stop
    // had joined it.
    ~CThreadedTransfer() override { Note(m_worker.joinable() ? "deleted while running" : "deleted"); }
    void Stop() override
    {
        Note("stop");
        // Must come before the join: the worker leaves its loop only when m_bEnded is true, and
        // the join waits for that.
        CFileTrancProgress::Stop();
        if (m_worker.joinable())
            m_worker.join();
        Note("joined");
        // Thrown after the join, so even a failing stop leaves no running worker.
        if (m_bThrow)
            throw std::runtime_error("relay gone");
    }
    void Note(const char *event)
    {
        // The worker and the thread that destroys the item both write to the log.
        std::lock_guard<std::mutex> guard(m_lock);
        m_log.push_back(event);
    }

    bool m_bThrow = false;

private:
    CHATITEM *m_pItem;
    // The test owns the log and the lock; they must outlive the transfer, whose destructor still
    // writes a note.
    std::vector<std::string> &m_log;
    std::mutex &m_lock;
    std::atomic<qint64> m_nReads{0};
    std::thread m_worker;
};

} // namespace

TEST(ChatItem, DestroyingAFileBoxStopsAndJoinsItsTransferBeforeDeletingIt)
{
    for (const bool stopThrows : {false, true}) {
        std::vector<std::string> log;
        std::mutex lock;
        auto item = std::make_unique<CHATITEM>();
        item->mKind = CHATKIND_RECEIVE_FILE;
        item->mFileInfo = std::make_unique<FILEINFO>();
        item->mFileInfo->mFileName = "report.pdf";
        auto *transfer = new CThreadedTransfer(item.get(), log, lock);
        transfer->m_bThrow = stopThrows;
        item->mFileInfo->mTransfer = transfer;
        item.reset(); // the worker must be gone before the item's texts are
        // The order is fixed although two threads write: stop is noted before the loop is told to
        // end, and the join returns only after the worker's note.
        const std::vector<std::string> expected = {"stop", "worker saw stop", "joined", "deleted"};
        EXPECT_EQ(log, expected) << "stop throws: " << stopThrows;
    }
}

TEST(ChatItem, DestroyingAnItemLeavesTheUnreadNodesAlone)
{
    // The nodes belong to the application data: an address that cannot be
    // dereferenced shows that destruction never touches them.
    auto item = std::make_unique<CHATITEM>();
    item->mText = "plain";
    item->mUnreadMap.SetAt("u1", reinterpret_cast<TreeCtrlItem *>(0x1));
    item.reset();
    SUCCEED();
}
