// Named shared memory blocks: round trips, bounds and privacy.
#include "platform/SharedMemory.h"
#include "platform/KnownFolders.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {

// The sign-in block's size; its layout belongs to the shell.
constexpr std::size_t kBlockSize = 3036;
// The fixture removes this one name after each test; a test that uses another name has to remove
// it itself.
const QString kName = QStringLiteral("KESTRUNMESSENGERID");

// Linux shows POSIX shared memory objects as files in /dev/shm, which lets the tests check modes
// and existence from outside the class. The object name brings its own leading slash.
QByteArray ShmPath(const QString &name)
{
    return "/dev/shm" + CSharedMemory::PosixName(name);
}

class SharedMemoryTest : public ::testing::Test
{
protected:
    // A named block lasts until it is unlinked, even after its process ends, so a leftover would
    // make the next test open an old block instead of creating one. The result is ignored because
    // a test may have removed the name already.
    void TearDown() override { CSharedMemory::Remove(kName); }
};

TEST_F(SharedMemoryTest, CreateWriteOpenReadRoundTrip)
{
    CSharedMemory owner;
    ASSERT_TRUE(owner.Create(kName, kBlockSize));
    EXPECT_TRUE(owner.IsCreated());
    EXPECT_EQ(owner.Size(), kBlockSize);
    EXPECT_EQ(owner.Read(0, kBlockSize), QByteArray(kBlockSize, '\0'));
    // The length is given because the text holds zero bytes, at the first of which QByteArray
    // would otherwise stop.
    const QByteArray user = QByteArray("k\0i\0m\0@\0", 8);
    ASSERT_TRUE(owner.Write(0, user));
    ASSERT_TRUE(owner.Write(772, QByteArray("\x78\x56\x34\x12", 4)));

    // A second mapping in the same process plays the part of another program using the block.
    CSharedMemory sibling;
    ASSERT_TRUE(sibling.Open(kName));
    EXPECT_FALSE(sibling.IsCreated());
    // Open is given no size, so it has to come from the block itself.
    EXPECT_EQ(sibling.Size(), kBlockSize);
    EXPECT_EQ(sibling.Read(0, 8), user);
    EXPECT_EQ(sibling.Read(772, 4), QByteArray("\x78\x56\x34\x12", 4));
    // Writes go both ways through the one block.
    ASSERT_TRUE(sibling.Write(768, QByteArray("\x01\x02\x03\x04", 4)));
    EXPECT_EQ(owner.Read(768, 4), QByteArray("\x01\x02\x03\x04", 4));

    // Create on an existing name opens it, like a named mapping does.
    CSharedMemory again;
    ASSERT_TRUE(again.Create(kName, kBlockSize));
    // IsCreated tells whether this object made the block. Create succeeds either way and, as the
    // next check shows, leaves existing contents alone.
    EXPECT_FALSE(again.IsCreated());
    EXPECT_EQ(again.Read(0, 8), user);
}

TEST_F(SharedMemoryTest, BlockIsPrivateToTheUser)
{
    CSharedMemory owner;
    ASSERT_TRUE(owner.Create(kName, kBlockSize));
    struct stat info
    {};
    ASSERT_EQ(::stat(ShmPath(kName).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());

    // A block that others may read is refused, whoever widened it.
    ASSERT_EQ(::chmod(ShmPath(kName).constData(), 0644), 0);
    // Create must refuse as well as Open, since on an existing name it would otherwise open the
    // widened block.
    CSharedMemory sibling;
    EXPECT_FALSE(sibling.Open(kName));
    EXPECT_FALSE(sibling.Create(kName, kBlockSize));
}

TEST_F(SharedMemoryTest, RangesOutsideTheBlockAreRefused)
{
    CSharedMemory block;
    ASSERT_TRUE(block.Create(kName, 16));
    struct Case
    {
        std::size_t offset;
        std::size_t length;
        bool inside;
    };
    // An empty range may start at the very end (16+0) but not beyond it (17+0). In the last row 1
    // plus the largest size_t wraps to 0, so a plain test of offset + length against 16 would let
    // it through.
    const Case cases[] = {
        {0, 16, true},
        {15, 1, true},
        {16, 0, true},
        {16, 1, false},
        {0, 17, false},
        {17, 0, false},
        {1, static_cast<std::size_t>(-1), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        // A refused read is empty, and so is a good read of no bytes: 16+0 and 17+0 look alike
        // here, and only the write below tells them apart.
        EXPECT_EQ(block.Read(c.offset, c.length).size(), c.inside ? static_cast<qsizetype>(c.length) : 0);
        // The write needs a real array of that length, which can't be made for the wrapping row.
        if (c.length < 64) {
            EXPECT_EQ(block.Write(c.offset, QByteArray(static_cast<qsizetype>(c.length), 'x')),
                      c.inside ? TRUE : FALSE);
        }
    }
}

TEST_F(SharedMemoryTest, OpenNeedsAnExistingBlockAndRemoveForgetsTheName)
{
    CSharedMemory block;
    EXPECT_FALSE(block.Open(kName));
    EXPECT_FALSE(block.IsOpen());
    // An empty name and a zero size are refused while no block exists, so the refusals can't come
    // from an earlier block.
    EXPECT_FALSE(block.Create(QString(), kBlockSize));
    EXPECT_FALSE(block.Create(kName, 0));

    ASSERT_TRUE(block.Create(kName, kBlockSize));
    ASSERT_TRUE(block.Write(0, "old"));
    EXPECT_TRUE(CSharedMemory::Remove(kName));
    EXPECT_FALSE(CSharedMemory::Remove(kName));
    EXPECT_EQ(block.Read(0, 3), QByteArray("old")); // the mapping outlives the name
    // Now two blocks exist: the nameless one still mapped by the first object, and a new one under
    // the same name, which starts zeroed instead of showing "old".
    CSharedMemory fresh;
    ASSERT_TRUE(fresh.Create(kName, kBlockSize));
    EXPECT_TRUE(fresh.IsCreated());
    EXPECT_EQ(fresh.Read(0, 3), QByteArray(3, '\0'));
    block.Close();
    EXPECT_FALSE(block.IsOpen());
    EXPECT_TRUE(block.Read(0, 1).isEmpty());
}

TEST_F(SharedMemoryTest, ObjectNamesAreConfinedAndFollowKestrunHome)
{
    const QByteArray plain = CSharedMemory::PosixName(kName);
    EXPECT_TRUE(plain.startsWith("/kestrun-"));
    EXPECT_TRUE(plain.endsWith("-KESTRUNMESSENGERID"));
    const QByteArray hostile = CSharedMemory::PosixName(QStringLiteral("../../etc/x"));
    EXPECT_EQ(hostile.count('/'), 1); // only the leading one
    // Too long for a file name, which Linux limits to 255 bytes. The result is empty rather than
    // cut short, as cut names could coincide.
    EXPECT_TRUE(CSharedMemory::PosixName(QString(300, QLatin1Char('A'))).isEmpty());

    const QByteArray home = qgetenv(kKestrunHomeVariable);
    QTemporaryDir other;
    qputenv(kKestrunHomeVariable, other.path().toLocal8Bit());
    const QByteArray moved = CSharedMemory::PosixName(kName);
    // Put back before the check, so a failure can't leave later tests with the temporary folder.
    qputenv(kKestrunHomeVariable, home);
    EXPECT_NE(moved, plain);
}

} // namespace

// A child that creates a block and ends in the given way; returns the block's
// path and the child's wait status.
std::pair<QByteArray, int> BlockOfChild(const QString &name, void (*end)())
{
    // Worked out before the fork; the child inherits the same environment and so arrives at the
    // same name.
    const QByteArray path = ShmPath(name);
    const pid_t child = ::fork();
    // The child must never return from here, or it would go on running the tests as a second copy
    // of the program. Status 2 means that Create failed, 3 that the given ending came back.
    if (child == 0) {
        CSharedMemory::RemoveCreatedBlocksOnSignals();
        CSharedMemory block;
        if (!block.Create(name, kBlockSize))
            ::_exit(2);
        end();
        ::_exit(3);
    }
    // Waiting for the child's end means the callers' checks of the file don't race with its
    // cleanup.
    int status = 0;
    ::waitpid(child, &status, 0);
    return {path, status};
}

TEST_F(SharedMemoryTest, CreatedBlocksAreRemovedWhenTheProcessEnds)
{
    const QString name = QStringLiteral("ENDTEST");
    const struct
    {
        const char *how;
        void (*end)();
        // True when the child must die of the signal itself: cleanup that ended in a normal exit
        // would hide the cause from the parent.
        bool signalled;
    } cases[] = {
        {"exit", [] { std::exit(0); }, false},
        {"SIGTERM", [] { ::raise(SIGTERM); }, true},
        {"SIGINT", [] { ::raise(SIGINT); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        const auto [path, status] = BlockOfChild(name, c.end);
        EXPECT_EQ(WIFSIGNALED(status), c.signalled) << status;
        if (!c.signalled) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        EXPECT_FALSE(QFile::exists(QString::fromLocal8Bit(path)));
        // If a row failed, its leftover block would otherwise be opened by the next row's child
        // instead of created.
        CSharedMemory::Remove(name);
    }
}

TEST_F(SharedMemoryTest, StaleBlocksOfDeadProcessesAreRemovedAtStart)
{
    // A child that dies without its exit handlers leaves its block behind.
    const QString stale = QStringLiteral("STALETEST");
    const auto [stalePath, status] = BlockOfChild(stale, [] { ::_exit(0); });
    ASSERT_TRUE(WIFEXITED(status));
    // Without a block left behind, the later check that it is gone would pass without proving
    // anything.
    ASSERT_TRUE(QFile::exists(QString::fromLocal8Bit(stalePath)));

    // Blocks still mapped, here or by another live process, are kept.
    CSharedMemory own;
    ASSERT_TRUE(own.Create(kName, kBlockSize));
    const QString held = QStringLiteral("HELDTEST");
    // Keeps the holder alive: its read ends once no write end is open, which is why the child
    // closes its own copy too.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        CSharedMemory block;
        block.Create(held, kBlockSize);
        char byte = 0;
        ::close(gate[1]);
        ::read(gate[0], &byte, 1); // until the parent closes its end
        ::_exit(0);
    }
    ::close(gate[0]);
    const QString heldPath = QString::fromLocal8Bit(ShmPath(held));
    // The holder creates its block in its own time, so the cleanup must not start before the file
    // appears.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(heldPath); }, kctest::kHangMs));

    // At least one, because blocks left by other dead processes may be counted too.
    EXPECT_GE(CSharedMemory::RemoveStaleBlocks(), 1);
    EXPECT_FALSE(QFile::exists(QString::fromLocal8Bit(stalePath)));
    EXPECT_TRUE(QFile::exists(QString::fromLocal8Bit(ShmPath(kName))));
    EXPECT_TRUE(QFile::exists(heldPath));

    ::close(gate[1]);
    ::waitpid(holder, nullptr, 0);
    // The holder leaves through _exit, which skips its cleanup, and the fixture removes a
    // different name.
    CSharedMemory::Remove(held);
}
