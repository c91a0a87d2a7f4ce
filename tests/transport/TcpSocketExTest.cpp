// The messenger connection over plain loopback TCP against a real peer socket:
// received frames in both framings, exact bytes sent, dropped streams, partial
// sends, a transfer thread, certificates trusted by fingerprint, masked logs.
#include "transport/TcpSocketEx.h"

#include "common/ReadWakeCounter.h"
#include "common/TestUtil.h"
#include "core/SecretMask.h"
#include "core/ServerInfo.h"
#include "core/StringUtil.h"
#include "platform/LoopbackUtil.h"
#include "tests/common/StallDetector.h"
#include "transport/ConnTestUtil.h"
#include "transport/ZipTestUtil.h"
#include "transport/detail/SocketTrace.h"

#include <gtest/gtest.h>

#include <QSocketNotifier>
#include <QStringList>
#include <QThreadPool>

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

// The largest array asked of operator new[] while a test watches: the buffer
// a compressed frame is inflated into is one.
namespace {
std::atomic<bool> g_bWatchArrays{false};
std::atomic<size_t> g_nLargestArray{0};
} // namespace

void *operator new[](std::size_t size)
{
    if (g_bWatchArrays.load(std::memory_order_relaxed)) {
        size_t largest = g_nLargestArray.load(std::memory_order_relaxed);
        while (size > largest && !g_nLargestArray.compare_exchange_weak(largest, size)) {
        }
    }
    if (void *block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete[](void *block) noexcept
{
    std::free(block);
}

void operator delete[](void *block, std::size_t) noexcept
{
    std::free(block);
}

using namespace COM_SOCKET;
using kctest::CipherHex;
using kctest::LengthBytes;
using kctest::LengthFrame;
using kctest::SixCharFrame;

namespace {

// How long a test lets the event loop run to see that nothing more arrives.
constexpr int kTcpSocketExQuietMs = 150;
// Frames a worker reads in the test of its connection's wakes.
constexpr int kWorkerReadFrames = 50;
// Waits for bulk transfers through the loopback (a hang bound).
constexpr int kBulkWaitMs = kctest::kHangMs;
// How often a thread that must not run the event loop looks at what has come.
constexpr int kUnreadLookMs = 2;

const QByteArray kTcpSocketExDoc = "<ROOT><VER>20150915</VER><USER><LIVE RESULT=\"1\"/></USER></ROOT>";
const QByteArray kDoc2 =
    QStringLiteral("<ROOT><VER>20150915</VER><CHAT><MSG TEXT=\"\uC548\uB155\"/></CHAT></ROOT>").toUtf8();

int PendingBytes(int fd, unsigned long request)
{
    int n = 0;
    return ::ioctl(fd, request, &n) == 0 ? n : -1;
}

// A connection to a peer socket on 127.0.0.1.
class CLoopbackConn
{
public:
    ~CLoopbackConn()
    {
        conn.reset();
        if (peer >= 0)
            ::close(peer);
    }

    bool Open(int framing, int raw = 0)
    {
        conn = std::make_unique<CTcpSocketEx>(&owner, nullptr, 0);
        conn->m_nFraming = framing;
        if (!conn->Create())
            return false;
        if (!conn->Connect(QStringLiteral("127.0.0.1"), listener.Port(), raw)
            && platform::WSAGetLastError() != WSAEWOULDBLOCK)
            return false;
        peer = listener.Accept();
        return peer >= 0 && kctest::WaitFor([&] { return owner.Count(UWM_SOCKET_CONNECT) == 1; });
    }

    // Sends from the peer and waits until the connection has read every byte.
    bool PeerSend(const QByteArray &bytes)
    {
        if (!kctest::SendAll(peer, bytes))
            return false;
        return kctest::WaitFor([&] {
            const int fd = conn ? static_cast<int>(conn->GetSocketHandle()) : -1;
            return PendingBytes(peer, SIOCOUTQ) == 0 && (fd < 0 || PendingBytes(fd, FIONREAD) == 0);
        });
    }

    // Reads what the peer got until count bytes are there, the loop running meanwhile.
    QByteArray PeerRead(qsizetype count, int timeoutMs = kctest::kHangMs)
    {
        QByteArray got;
        kctest::WaitFor(
            [&] {
                got += kctest::ReceiveSome(peer, count - got.size(), 0);
                return got.size() >= count;
            },
            timeoutMs);
        return got;
    }

    kctest::COwnerWindow owner;
    kctest::CLoopbackListener listener;
    std::unique_ptr<CTcpSocketEx> conn;
    int peer = -1;
};

struct CRecord
{
    QByteArray text; // UTF-8 of strText
    QByteArray data;
    bool operator==(const CRecord &other) const { return text == other.text && data == other.data; }
};

std::vector<CRecord> Records(CTcpSocketEx &conn)
{
    std::vector<CRecord> records;
    for (const SData &data : kctest::Drain(conn)) {
        EXPECT_EQ(data.nLength, data.pData ? data.nLength : 0);
        records.push_back({data.strText.toUtf8(), kctest::DataOf(data)});
    }
    return records;
}

struct CReceiveCase
{
    const char *name;
    int framing;
    int raw;
    std::vector<QByteArray> chunks;
    std::vector<int> receives; // UWM_SOCKET_RECEIVE so far, after each chunk
    std::vector<CRecord> records;
};

std::vector<CReceiveCase> ReceiveCases()
{
    const QByteArray e = CipherHex(kTcpSocketExDoc);
    const QByteArray e2 = CipherHex(kDoc2);
    const QByteArray lf = LengthFrame(e);
    const QByteArray sc = SixCharFrame(e);
    QByteArray image(3000, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7);
    const QByteArray jpg = "<JPG>room1|user1|0|" + image;
    const QByteArray gra = "<GRA>room1|user1|3|9|" + image.left(200);
    const QByteArray zip = kctest::DocumentZip(e, "S.TXT");
    kctest::CZipItem bomb;
    bomb.name = "s.txt";
    bomb.data = e;
    bomb.declaredSize = FRAME_LENGTH_MAX + 1;
    // Within the limit, but its data ends long before the size it claims.
    kctest::CZipItem claimsMore;
    claimsMore.name = "s.txt";
    claimsMore.data = e;
    claimsMore.declaredSize = FRAME_LENGTH_MAX / 2;
    const QByteArray mdq = "<MDQ>0123456789";
    return {
        {"length split 2+2", FRAMING_LENGTH, 0, {lf.left(2), lf.mid(2)}, {0, 1}, {{kTcpSocketExDoc, {}}}},
        {"payload in three pieces",
         FRAMING_LENGTH,
         0,
         {lf.left(20), lf.mid(20, 40), lf.mid(60)},
         {0, 0, 1},
         {{kTcpSocketExDoc, {}}}},
        {"length 3 notifies, queues nothing", FRAMING_LENGTH, 0, {LengthFrame("abc")}, {1}, {}},
        {"length 0 notifies, queues nothing", FRAMING_LENGTH, 0, {LengthBytes(0)}, {1}, {}},
        {"two frames in one write",
         FRAMING_LENGTH,
         0,
         {lf + LengthFrame(e2)},
         {2},
         {{kTcpSocketExDoc, {}}, {kDoc2, {}}}},
        {"two whole frames in one read",
         FRAMING_SIXCHAR,
         0,
         {sc + SixCharFrame(e2)},
         {2},
         {{kTcpSocketExDoc, {}}, {kDoc2, {}}}},
        {"six-character header split", FRAMING_SIXCHAR, 0, {sc.left(3), sc.mid(3)}, {0, 1}, {{kTcpSocketExDoc, {}}}},
        {"header 00001 and 0: empty payload", FRAMING_SIXCHAR, 0, {"000010"}, {1}, {}},
        {"digit 1 without TLS deciphers once",
         FRAMING_SIXCHAR,
         0,
         {SixCharFrame(e, '1')},
         {1},
         {{kTcpSocketExDoc, {}}}},
        {"capture chunk, four-byte framing", FRAMING_LENGTH, 0, {LengthFrame(jpg)}, {1}, {{"", jpg}}},
        {"drawing stroke, six-character framing", FRAMING_SIXCHAR, 0, {SixCharFrame(gra)}, {1}, {{"", gra}}},
        {"compressed document named S.TXT",
         FRAMING_LENGTH,
         0,
         {LengthFrame("<ZIP>" + zip)},
         {1},
         {{kTcpSocketExDoc, zip}}},
        {"compressed document, six-character framing",
         FRAMING_SIXCHAR,
         0,
         {SixCharFrame("<ZIP>" + zip)},
         {1},
         {{kTcpSocketExDoc, zip}}},
        {"relay packet, six-character framing", FRAMING_SIXCHAR, 1, {SixCharFrame(mdq)}, {1}, {{"<MDQ>01234", mdq}}},
        {"relay packet, four-byte framing",
         FRAMING_LENGTH,
         1,
         {LengthFrame("<MDS>0123456789ABCDEF010")},
         {1},
         {{"<MDS>01234", "<MDS>0123456789ABCDEF010"}}},
        {"relay payloads are never unpacked",
         FRAMING_LENGTH,
         1,
         {LengthFrame("<ZIP>" + zip)},
         {1},
         {{"<ZIP>PK\x03\x04\x14", "<ZIP>" + zip}}},
        {"frames that do not decipher or unpack are dropped",
         FRAMING_LENGTH,
         0,
         {LengthFrame("not hex at all!") + LengthFrame("<ZIP>garbage")
          + LengthFrame("<ZIP>" + kctest::DocumentZip(e, "other.txt")) + LengthFrame("<ZIP>" + kctest::MakeZip({bomb}))
          + LengthFrame("<ZIP>" + kctest::MakeZip({claimsMore})) + lf},
         {6},
         {{kTcpSocketExDoc, {}}}},
    };
}

// Sends one frame from the peer's side and takes the one record the
// connection makes of it (an empty one when none came).
SData ReadOneRecord(CLoopbackConn &loop, const QByteArray &frame)
{
    EXPECT_TRUE(loop.PeerSend(frame));
    std::vector<SData> got;
    kctest::WaitFor([&] {
        for (SData &data : kctest::Drain(*loop.conn))
            got.push_back(std::move(data));
        return !got.empty();
    });
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? SData() : std::move(got.front());
}

// The same for one enciphered document.
SData ReadOneFrame(CLoopbackConn &loop, const QByteArray &plain)
{
    return ReadOneRecord(loop, LengthFrame(CipherHex(plain)));
}

TEST(TcpSocketExTest, ReceivedFramesAreQueuedAndNotified)
{
    for (const CReceiveCase &c : ReceiveCases()) {
        CLoopbackConn loop;
        ASSERT_TRUE(loop.Open(c.framing, c.raw)) << c.name;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            ASSERT_TRUE(loop.PeerSend(c.chunks[i])) << c.name;
            EXPECT_EQ(loop.owner.Count(UWM_SOCKET_RECEIVE), c.receives[i]) << c.name << " after chunk " << i;
        }
        QTest::qWait(kTcpSocketExQuietMs);
        EXPECT_EQ(loop.owner.Count(UWM_SOCKET_RECEIVE), c.receives.back()) << c.name;
        const std::vector<CRecord> records = Records(*loop.conn);
        EXPECT_TRUE(records == c.records) << c.name << ": " << records.size() << " records"
                                          << (records.empty() ? "" : " first " + records[0].text.toStdString());
        EXPECT_EQ(loop.owner.Count(UWM_SOCKET_CLOSE), 0) << c.name;
    }
}

// While the file log is on, a text frame's record and a compressed one's hand on
// the bytes their text was read from, up to the text's end, for the log to write
// as they stand; with the log off, none.
TEST(TcpSocketExTest, RecordsHandTheBytesOfTheirTextToTheFileLogWhileItIsOn)
{
    const QByteArray document = "<ROOT><CHAT><MSG>" + QStringLiteral("\uC548\uB155").toUtf8() + "</MSG></CHAT></ROOT>";
    const QByteArray e = CipherHex(document);
    const struct
    {
        const char *name;
        QByteArray frame;
    } cases[] = {
        {"text", LengthFrame(e)},
        {"compressed", LengthFrame("<ZIP>" + kctest::DocumentZip(e, "s.txt"))},
    };
    for (const auto &c : cases) {
        for (const int saveLog : {1, 0}) {
            g_ServerInfo.m_bSaveLog = saveLog;
            CLoopbackConn loop;
            ASSERT_TRUE(loop.Open(FRAMING_LENGTH, 0)) << c.name;
            const SData record = ReadOneRecord(loop, c.frame);
            g_ServerInfo.m_bSaveLog = 0;
            EXPECT_EQ(record.strText, QString::fromUtf8(document)) << c.name;
            if (saveLog) {
                EXPECT_EQ(record.utf8.toByteArray(), document) << c.name;
                EXPECT_TRUE(record.logBytes) << c.name;
            } else {
                EXPECT_TRUE(record.utf8.isNull()) << c.name;
                EXPECT_FALSE(record.logBytes) << c.name;
            }
        }
    }
}

// While the file log is on, a large document's bytes go into the block an
// earlier one's readers all let go, never into one a reader still holds; a
// block readied for a document on its way takes the first one; the log off,
// no block is kept for it.
TEST(TcpSocketExTest, TheFileLogsBytesReuseTheBlockEveryReaderLetGo)
{
    const auto document = [](char state) {
        return "<ROOT><VER>20150915</VER><ALARM><LIVE STATUS=\"" + QByteArray("gu1:1:1|").repeated(20000)
               + "gu9:" + state + ":1|\"/></ALARM></ROOT>";
    };
    g_ServerInfo.m_bSaveLog = 1;
    CLoopbackConn loop;
    ASSERT_TRUE(loop.Open(FRAMING_LENGTH));
    loop.conn->PrepareFrameRoom(document('1').size());
    ASSERT_TRUE(kctest::WaitFor([&] { return loop.conn->KeptLogBlockBytes() > 2 * document('1').size(); }));
    const char *firstBytes = nullptr;
    {
        const SData first = ReadOneFrame(loop, document('1'));
        EXPECT_EQ(loop.conn->KeptLogBlockBytes(), 0); // the readied block took it
        firstBytes = first.utf8.data();
        const SData second = ReadOneFrame(loop, document('2'));
        EXPECT_EQ(second.utf8.toByteArray(), document('2'));
        EXPECT_EQ(first.utf8.toByteArray(), document('1'));
    }
    const SData third = ReadOneFrame(loop, document('3'));
    EXPECT_EQ(third.utf8.toByteArray(), document('3'));
    EXPECT_EQ(third.utf8.data(), firstBytes);

    g_ServerInfo.m_bSaveLog = 0;
    const SData off = ReadOneFrame(loop, document('1'));
    EXPECT_TRUE(off.utf8.isNull());
    EXPECT_EQ(loop.conn->KeptLogBlockBytes(), 0);
}

// Large documents (a big organisation's keep-alive answers) are read one after
// another, each exactly as a text of its bytes reads, while a reader still
// holds an earlier one (that one stays as it was) and when none is held.
TEST(TcpSocketExTest, LargeDocumentsReadInARowKeepEveryTextAReaderHolds)
{
    constexpr int kRepeats = 12000; // some 190 KB of text per document
    const auto document = [](const QByteArray &body) {
        return "<ROOT><VER>20150915</VER><ALARM><LIVE STATUS=\"" + body + "\"/></ALARM></ROOT>";
    };
    const QByteArray korean = QStringLiteral("\uC548\uB155:1:1,4|").toUtf8();
    const QByteArray first = document(korean.repeated(kRepeats));
    // Bytes that are no UTF-8 read as the replacement characters a plain
    // read gives; a zero byte ends the text.
    const QByteArray broken = document(QByteArray("gu1:2:1|\xC3(\xE2\x82|\xFF").repeated(kRepeats)) + '\0' + "after";
    const QByteArray shorter = document(QByteArray("gu2:3:1,4|").repeated(kRepeats / 2));
    CLoopbackConn loop;
    ASSERT_TRUE(loop.Open(FRAMING_LENGTH));
    const auto read = [&](const QByteArray &plain) { return ReadOneFrame(loop, plain).strText; };
    const QString held = read(first);
    EXPECT_EQ(held, Utf8ToString(first));
    EXPECT_EQ(read(broken), Utf8ToString(broken));
    EXPECT_EQ(read(shorter), Utf8ToString(shorter));
    EXPECT_EQ(read(first), held);
    EXPECT_EQ(held, Utf8ToString(first));
    // Larger than every document before, with none held: the room is taken
    // anew, the earlier texts' room not carried over.
    const QByteArray larger = document(korean.repeated(3 * kRepeats));
    EXPECT_EQ(read(larger), Utf8ToString(larger));
    EXPECT_EQ(read(shorter), Utf8ToString(shorter));
    EXPECT_EQ(held, Utf8ToString(first));
}

// Small documents taken one after another into the same record, whose texts'
// room later frames reuse: each reads exactly as a text of its bytes (bytes
// that are no UTF-8, a longer text than the room before, an empty element), and a
// text the reader kept a copy of stays as it was while later ones come.
TEST(TcpSocketExTest, SmallDocumentsTakenIntoOneRecordKeepEveryTextAReaderHolds)
{
    constexpr int kRounds = 3;
    constexpr int kHeldEvery = 5;
    const std::vector<QByteArray> documents = {
        "<XML><CHAT><TYPING ROOMKEY=\"r1\" STATUS=\"1\"/></CHAT></XML>",
        QStringLiteral("<XML><CHAT><MSG ROOMKEY=\"r2\">\uC548\uB155</MSG></CHAT></XML>").toUtf8(),
        "<XML>\xC3(\xE2\x82|\xFF</XML>",
        "<XML><A/></XML>",
        "<XML><USER><STATUS USERKEY=\"u1\" STATE=\"2\"/></USER></XML>" + QByteArray("<X/>").repeated(100),
        "<XML/>",
    };
    CLoopbackConn loop;
    ASSERT_TRUE(loop.Open(FRAMING_LENGTH));
    QByteArray stream;
    std::vector<QString> expected;
    for (int round = 0; round < kRounds; ++round) {
        for (const QByteArray &document : documents) {
            stream += LengthFrame(CipherHex(document));
            expected.push_back(Utf8ToString(document));
        }
    }
    std::vector<std::pair<size_t, QString>> held;
    SData record;
    size_t taken = 0;
    // Sent twice, so that the second sending's frames take the room of the first's.
    for (int sending = 0; sending < 2; ++sending) {
        ASSERT_TRUE(loop.PeerSend(stream));
        const size_t until = (sending + 1) * expected.size();
        kctest::WaitFor([&] {
            while (taken < until && loop.conn->PopReceived(record)) {
                EXPECT_EQ(record.strText, expected[taken % expected.size()]) << "frame " << taken;
                if (taken % kHeldEvery == 0)
                    held.emplace_back(taken, record.strText);
                ++taken;
            }
            return taken == until;
        });
        ASSERT_EQ(taken, until);
    }
    for (const auto &[at, text] : held)
        EXPECT_EQ(text, expected[at % expected.size()]) << "held frame " << at;
}

// A frame's text is its bytes' UTF-8 wherever the first byte beyond ASCII
// lies, within a step of the widening or across one: a byte order mark
// after other characters stays one of the text, as only one at the very
// start is dropped, and bytes that are no UTF-8 read as they always have.
TEST(TcpSocketExTest, TextsReadTheSameWhereverTheirFirstByteBeyondAsciiLies)
{
    const QByteArray tails[] = {
        QByteArray(),
        "\xEF\xBB\xBF<X/>",
        "\xEA\xB0\x80</XML>",
        "\xC3(\xE2\x82|\xFF",
        "\xE2\x82",
        "\x7F\x80",
        "\xEA\xB0\x80" + QByteArray(40, 'b') + "\xEA\xB0\x80" + QByteArray(20, 'c'),
    };
    const int asciiLengths[] = {0, 1, 2, 7, 8, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 100, 200};
    CTcpSocketEx conn(nullptr, nullptr, 0);
    conn.m_nFraming = FRAMING_LENGTH;
    SData record;
    for (const int ascii : asciiLengths) {
        for (const QByteArray &tail : tails) {
            QByteArray document(ascii, 'a');
            for (int i = 0; i < ascii; ++i)
                document[i] = static_cast<char>('!' + i % ('~' - '!'));
            document += tail;
            if (document.isEmpty())
                continue;
            const QByteArray frame = LengthFrame(CipherHex(document));
            conn.ReceiveProc(frame.constData(), static_cast<int>(frame.size()));
            ASSERT_TRUE(conn.PopReceived(record)) << ascii;
            EXPECT_EQ(record.strText, QString::fromUtf8(document)) << ascii << ' ' << tail.toHex().constData();
        }
    }
    const QByteArray marked = "\xEF\xBB\xBF<XML/>";
    const QByteArray frame = LengthFrame(CipherHex(marked));
    conn.ReceiveProc(frame.constData(), static_cast<int>(frame.size()));
    ASSERT_TRUE(conn.PopReceived(record));
    EXPECT_EQ(record.strText, QStringLiteral("<XML/>"));
}

// Rooms readied for large documents (their pages taken on a worker) take
// them exactly as they come: while the worker still holds the rooms, after it
// let go, and while a reader holds a text read before the rooms were readied,
// which stays as it was.
TEST(TcpSocketExTest, ReadiedRoomsTakeLargeDocumentsAsTheyCome)
{
    const auto document = [](const QByteArray &body) {
        return "<ROOT><VER>20150915</VER><ALARM><LIVE STATUS=\"" + body + "\"/></ALARM></ROOT>";
    };
    const QByteArray first = document(QStringLiteral("\uC548\uB155:1:1,4|").toUtf8().repeated(12000));
    const QByteArray second = document(QByteArray("gu2:2:1|").repeated(20000));
    const QByteArray larger = document(QByteArray("gu3:3:1,4|").repeated(40000));
    CLoopbackConn loop;
    ASSERT_TRUE(loop.Open(FRAMING_LENGTH));
    const SData held = ReadOneFrame(loop, first);
    CTcpSocketEx::PrepareTextRooms(second.size());
    for (int round = 0; round < 2; ++round) {
        const SData data = ReadOneFrame(loop, second);
        EXPECT_EQ(data.strText, Utf8ToString(second)) << round;
        QThreadPool::globalInstance()->waitForDone();
    }
    // Larger than the rooms readied: read all the same.
    const SData data = ReadOneFrame(loop, larger);
    EXPECT_EQ(data.strText, Utf8ToString(larger));
    EXPECT_EQ(held.strText, Utf8ToString(first));
}

// A room readied for large documents is made and its pages written on a
// worker, in memory the worker alone holds, and reaches the reading thread
// through its event queue: a document read meanwhile is decoded into a room of
// its own, and the readied room is taken once it arrives, in place of the
// smaller one the reads left. Under the thread
// sanitizer this shows that no page is written by two threads.
TEST(TcpSocketExTest, ARoomReadiedOnAWorkerReachesTheReadingThreadByItsQueue)
{
    const auto document = [](const QByteArray &body) {
        return "<ROOT><VER>20150915</VER><ALARM><LIVE STATUS=\"" + body + "\"/></ALARM></ROOT>";
    };
    const QByteArray large = document(QByteArray("gu4:4:1,4|").repeated(30000));
    // Larger than the documents read, so that only the readied room holds it.
    const qsizetype chars = 2 * large.size();
    CLoopbackConn loop;
    ASSERT_TRUE(loop.Open(FRAMING_LENGTH));
    const SData before = ReadOneFrame(loop, document(QByteArray("gu5:5:1|").repeated(9000)));
    CTcpSocketEx::PrepareTextRooms(chars);
    // Documents read while the worker writes its room, and after it let go,
    // until the room has come.
    int reads = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        EXPECT_EQ(ReadOneFrame(loop, large).strText, Utf8ToString(large)) << reads++;
        return CTcpSocketEx::TextRoomCapacity() >= chars; // the text read let go of the room
    }));
    const SData after = ReadOneFrame(loop, large);
    EXPECT_EQ(after.strText, Utf8ToString(large));
    EXPECT_EQ(before.strText.size(), Utf8ToString(document(QByteArray("gu5:5:1|").repeated(9000))).size());
}

// A compressed frame's archive claims the size of its document: a small frame
// claiming far more than its packed bytes can give is dropped without a buffer
// of that size, also when it claims packed bytes it does not hold, while truthful frames, small or large and packed as tightly as
// deflate can, still decode.
TEST(TcpSocketExTest, ACompressedFrameIsGivenNoMoreMemoryThanItsBytesCanFill)
{
    constexpr size_t kSmallFrameArrays = 1024 * 1024; // far below the sizes claimed
    constexpr int kLargeRepeats = 400000;             // a document of about 6.4 MB
    constexpr qint64 kDeflateMostPerByte = 1032;      // what one packed byte can give at most
    const QByteArray e = CipherHex(kTcpSocketExDoc);
    // The cipher works block by block: a document of one repeated block packs
    // tightly (about 400 to one).
    const QByteArray large = "<ROOT><VER>20150915</VER><USER><LIVE RESULT=\"1\" PAD=\""
                             + QByteArray("0123456789ABCDEF").repeated(kLargeRepeats) + "\"/></USER></ROOT>";
    const QByteArray largeHex = CipherHex(large);
    const auto item = [](const QByteArray &data, bool deflate, qint64 claimed, qint64 claimedPacked = -1) {
        kctest::CZipItem zip;
        zip.name = "s.txt";
        zip.data = data;
        zip.deflate = deflate;
        zip.declaredSize = claimed;
        zip.declaredPackedSize = claimedPacked;
        return kctest::MakeZip({zip});
    };
    // A packed size that would give the frame's limit, stated by a frame of a
    // few dozen bytes: both size fields forged to agree with each other.
    const qint64 packedForTheLimit = FRAME_LENGTH_MAX / kDeflateMostPerByte + 1;
    const struct
    {
        const char *name;
        QByteArray zip;
        QByteArray text; // empty: dropped
        bool small;
    } cases[] = {
        {"deflated, claims half a frame's limit", item(e, true, FRAME_LENGTH_MAX / 2), {}, true},
        {"deflated, claims the limit", item(e, true, FRAME_LENGTH_MAX), {}, true},
        {"stored, claims one byte more than it holds", item(e, false, e.size() + 1), {}, true},
        {"deflated, claims the limit and a packed size to give it",
         item(e, true, FRAME_LENGTH_MAX, packedForTheLimit),
         {},
         true},
        {"stored, claims the limit and as many packed bytes",
         item(e, false, FRAME_LENGTH_MAX, FRAME_LENGTH_MAX),
         {},
         true},
        {"stored, truthful", item(e, false, -1), kTcpSocketExDoc, true},
        {"deflated, truthful", item(e, true, -1), kTcpSocketExDoc, true},
        {"deflated four hundred times, truthful and large", item(largeHex, true, -1), large, false},
        {"stored, truthful and large", item(largeHex, false, -1), large, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CLoopbackConn loop;
        ASSERT_TRUE(loop.Open(FRAMING_LENGTH));
        g_nLargestArray = 0;
        g_bWatchArrays = true;
        // From a thread: a large frame fills the socket before the connection reads.
        std::atomic<int> sent{-1};
        std::thread sender([&] { sent = kctest::SendAll(loop.peer, LengthFrame("<ZIP>" + c.zip)) ? 1 : 0; });
        kctest::WaitFor([&] { return sent.load() >= 0; }, kBulkWaitMs);
        sender.join();
        const bool read = loop.PeerSend({});
        QTest::qWait(kTcpSocketExQuietMs);
        g_bWatchArrays = false;
        ASSERT_EQ(sent.load(), 1);
        ASSERT_TRUE(read);
        const std::vector<CRecord> records = Records(*loop.conn);
        if (c.text.isEmpty()) {
            EXPECT_TRUE(records.empty());
        } else {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_TRUE(records[0].text == c.text);
            EXPECT_TRUE(records[0].data == c.zip);
        }
        if (c.small) {
            EXPECT_LE(g_nLargestArray.load(), kSmallFrameArrays);
        }
        EXPECT_EQ(loop.owner.Count(UWM_SOCKET_CLOSE), 0);
    }
}

// A burst of frames waiting in the socket is taken by one read notification, in
// either framing, instead of one frame per trip through the event loop.
TEST(TcpSocketExTest, OneNotificationTakesEveryWaitingFrame)
{
    constexpr int kFrames = 50;
    for (const int framing : {FRAMING_LENGTH, FRAMING_SIXCHAR}) {
        CLoopbackConn loop;
        ASSERT_TRUE(loop.Open(framing)) << framing;
        QByteArray burst;
        for (int i = 0; i < kFrames; ++i)
            burst += framing == FRAMING_LENGTH ? LengthFrame(CipherHex(kTcpSocketExDoc))
                                               : SixCharFrame(CipherHex(kTcpSocketExDoc));
        ASSERT_TRUE(kctest::SendAll(loop.peer, burst));
        // Waits without running the event loop, so that no notification comes first.
        const int fd = static_cast<int>(loop.conn->GetSocketHandle());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBulkWaitMs);
        while (PendingBytes(fd, FIONREAD) < burst.size() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(kUnreadLookMs));
        ASSERT_EQ(PendingBytes(fd, FIONREAD), burst.size()) << framing;
        loop.conn->OnReceiveBytes(0, static_cast<int>(burst.size()));
        EXPECT_EQ(loop.conn->GetReceivedCount(), kFrames) << framing;
        EXPECT_EQ(loop.owner.Count(UWM_SOCKET_RECEIVE), kFrames) << framing;
    }
}

TEST(TcpSocketExTest, AStreamThatCannotBeReadOnIsDropped)
{
    struct Case
    {
        const char *name;
        int framing;
        QByteArray bytes;
        int records;
    };
    const Case cases[] = {
        {"header zero", FRAMING_SIXCHAR, "000000" + QByteArray(40, 'A'), 0},
        {"header not decimal", FRAMING_SIXCHAR,
         SixCharFrame(CipherHex(kTcpSocketExDoc)) + "12a450" + QByteArray(40, 'A'), 1},
        {"length of all ones", FRAMING_LENGTH, QByteArray(4, '\xFF') + "more", 0},
        {"length above the cap", FRAMING_LENGTH,
         LengthFrame(CipherHex(kTcpSocketExDoc)) + LengthBytes(FRAME_LENGTH_MAX + 1), 1},
    };
    for (const Case &c : cases) {
        CLoopbackConn loop;
        ASSERT_TRUE(loop.Open(c.framing)) << c.name;
        ASSERT_TRUE(kctest::SendAll(loop.peer, c.bytes));
        ASSERT_TRUE(kctest::WaitFor([&] { return loop.owner.Count(UWM_SOCKET_CLOSE) == 1; })) << c.name;
        EXPECT_EQ(loop.conn->GetSocketHandle(), INVALID_SOCKET) << c.name;
        EXPECT_EQ(loop.conn->GetReceivedCount(), c.records) << c.name;
        // The peer sees the connection end.
        EXPECT_TRUE(kctest::ReceiveSome(loop.peer, 1).isEmpty()) << c.name;
    }
}

TEST(TcpSocketExTest, DocumentsAndRawFramesLeaveAsExactBytes)
{
    const QByteArray twenty = "<ROOT><VER>1</VER/>!";
    const QByteArray sixteen = "<ROOT><LIVE/>!!>";
    QByteArray packet(100, '\0');
    for (int i = 0; i < packet.size(); ++i)
        packet[i] = static_cast<char>(255 - i);
    struct Case
    {
        const char *name;
        int framing;
        QByteArray document; // sent with SendXml unless raw
        bool raw;
        QByteArray expected;
    };
    const Case cases[] = {
        {"20-byte document", FRAMING_LENGTH, twenty, false, QByteArray::fromHex("40000000") + CipherHex(twenty)},
        {"16-byte document", FRAMING_LENGTH, sixteen, false, QByteArray::fromHex("20000000") + CipherHex(sixteen)},
        {"empty document", FRAMING_LENGTH, "", false, QByteArray::fromHex("00000000")},
        {"document, six-character framing", FRAMING_SIXCHAR, twenty, false,
         QByteArray::fromHex("40000000") + CipherHex(twenty)},
        {"start text, six-character framing", FRAMING_SIXCHAR, "START........", false,
         QByteArray::fromHex("20000000") + CipherHex("START........")},
        {"raw frame, six-character framing", FRAMING_SIXCHAR, packet, true, "001010" + packet},
        {"raw frame, four-byte framing", FRAMING_LENGTH, packet, true, QByteArray::fromHex("64000000") + packet},
    };
    ASSERT_EQ(twenty.size(), 20);
    ASSERT_EQ(sixteen.size(), 16);
    for (const Case &c : cases) {
        CLoopbackConn loop;
        ASSERT_TRUE(loop.Open(c.framing)) << c.name;
        const int sent = c.raw ? loop.conn->WriteData(c.document.constData(), static_cast<int>(c.document.size()))
                               : loop.conn->SendXml(QString::fromUtf8(c.document));
        EXPECT_EQ(sent, c.expected.size()) << c.name;
        EXPECT_EQ(loop.PeerRead(c.expected.size()), c.expected) << c.name;
        EXPECT_TRUE(kctest::ReceiveSome(loop.peer, 1, kTcpSocketExQuietMs).isEmpty()) << c.name;
    }
    EXPECT_EQ(CipherHex(twenty).size(), 64);
    EXPECT_EQ(CipherHex(sixteen).size(), 32);
}

TEST(TcpSocketExTest, RawFramesOnABrokenOrUnconnectedSocketFailAtOnce)
{
    kctest::COwnerWindow owner;
    CTcpSocketEx conn(&owner, nullptr, 0);
    conn.m_nFraming = FRAMING_LENGTH;
    ASSERT_TRUE(conn.Create());
    const char packet[] = "<MDS>0123456789ABCDEF010";
    EXPECT_EQ(conn.WriteData(packet, 24), -2); // not connected: 10057
    EXPECT_EQ(conn.SendXml(QString::fromLatin1(kTcpSocketExDoc)), -1);

    CLoopbackConn loop;
    ASSERT_TRUE(loop.Open(FRAMING_SIXCHAR));
    loop.conn->Close();
    EXPECT_EQ(loop.conn->WriteData(packet, 24), -2);
    const QByteArray tooLong(RAW_PAYLOAD_MAX_SIXCHAR + 1, 'x');
    CLoopbackConn other;
    ASSERT_TRUE(other.Open(FRAMING_SIXCHAR));
    EXPECT_EQ(other.conn->WriteData(tooLong.constData(), static_cast<int>(tooLong.size())), -1);
}

// The peer reads nothing until everything was handed over: the socket takes part of
// a frame and the rest waits, in order, for the next write notification.
TEST(TcpSocketExTest, WhatTheSocketDoesNotTakeLeavesLaterInOrder)
{
    CLoopbackConn loop;
    ASSERT_TRUE(loop.Open(FRAMING_LENGTH));
    QByteArray expected;
    for (int i = 0; i < 24; ++i) {
        const QString document = QStringLiteral("<ROOT><N I=\"%1\">").arg(i) + QString(150000, QChar('a' + i))
                                 + QStringLiteral("</N></ROOT>");
        const QByteArray frame = LengthFrame(CipherHex(document.toUtf8()));
        ASSERT_EQ(loop.conn->SendXml(document), frame.size()) << i;
        expected += frame;
        if (i % 6 == 5) {
            QByteArray packet(5000, static_cast<char>(i));
            ASSERT_EQ(loop.conn->WriteData(packet.constData(), 5000), 5004) << i;
            expected += LengthFrame(packet);
        }
    }
    const QByteArray got = loop.PeerRead(expected.size(), kBulkWaitMs);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

// Raw frames from the socket's own thread (the user-interface thread, as a
// capture window sends) are refused at once, without a pause of the event
// loop, while too much is queued for a peer that reads nothing; every frame
// taken before still arrives.
TEST(TcpSocketExTest, RawFramesPushBackOnAPeerThatStoppedReading)
{
    constexpr int kMaxFrames = 400;
    CLoopbackConn loop;
    ASSERT_TRUE(loop.Open(FRAMING_LENGTH, 1));
    QByteArray packet(RAW_PAYLOAD_MAX_LENGTH, '\0');
    QByteArray expected;
    // Grown once here: copying megabytes as it grew counted as the loop's stalls.
    expected.reserve(qsizetype(kMaxFrames) * (packet.size() + 4));
    int result = 0;
    kctest::StallDetector stalls;
    for (int i = 0; i < kMaxFrames; ++i) {
        packet.fill(static_cast<char>('a' + i % 26));
        result = loop.conn->WriteData(packet.constData(), static_cast<int>(packet.size()));
        if (result != packet.size() + 4)
            break;
        expected += LengthFrame(packet);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(platform::WSAGetLastError(), WSAENOBUFS);
    EXPECT_LT(stalls.LongestMs(), kctest::kHangTurnMs) << stalls.LongestTurn().toStdString();
    EXPECT_GT(expected.size(), 8 * 1024 * 1024);
    const QByteArray got = loop.PeerRead(expected.size(), kBulkWaitMs);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_TRUE(kctest::ReceiveSome(loop.peer, 1, kTcpSocketExQuietMs).isEmpty());
}

// A file transfer's worker writes raw frames and drains the queue while the
// user-interface thread reads the socket and fills the queue.
TEST(TcpSocketExTest, ATransferThreadWritesAndDrainsWhileFramesArrive)
{
    constexpr int kFrames = 200;
    CLoopbackConn loop;
    ASSERT_TRUE(loop.Open(FRAMING_SIXCHAR, 1));
    QByteArray expected;
    std::vector<QByteArray> packets;
    for (int i = 0; i < kFrames; ++i) {
        packets.push_back("<MDQ>" + QByteArray::number(i).rightJustified(6, '0') + QByteArray(3000 + i, 'q'));
        expected += SixCharFrame(packets.back());
    }
    std::atomic<bool> done{false};
    std::vector<QByteArray> drained;
    std::vector<int> results;
    std::thread worker([&] {
        for (int i = 0; i < kFrames; ++i) {
            results.push_back(loop.conn->WriteData(packets[i].constData(), static_cast<int>(packets[i].size())));
            SData data;
            while (loop.conn->PopReceived(data))
                drained.push_back(kctest::DataOf(data));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBulkWaitMs);
        while (static_cast<int>(drained.size()) < kFrames && std::chrono::steady_clock::now() < deadline) {
            SData data;
            while (loop.conn->PopReceived(data))
                drained.push_back(kctest::DataOf(data));
            std::this_thread::sleep_for(std::chrono::milliseconds(kUnreadLookMs));
        }
        done = true;
    });
    QByteArray incoming;
    for (int i = 0; i < kFrames; ++i)
        incoming += SixCharFrame("<MDS>" + QByteArray::number(i).rightJustified(6, '0'));
    ASSERT_TRUE(kctest::SendAll(loop.peer, incoming));
    const QByteArray got = loop.PeerRead(expected.size(), kBulkWaitMs);
    EXPECT_TRUE(kctest::WaitFor([&] { return done.load(); }, kBulkWaitMs));
    worker.join();
    EXPECT_TRUE(got == expected);
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(results[i], packets[i].size() + 6) << i;
    ASSERT_EQ(static_cast<int>(drained.size()), kFrames);
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(drained[i], "<MDS>" + QByteArray::number(i).rightJustified(6, '0')) << i;
}

// A transfer's worker hands each frame to the socket at once; what a small
// socket buffer does not take follows from the socket's thread, which sends
// frames of its own meanwhile: every frame arrives whole, each thread's in order.
TEST(TcpSocketExTest, FramesSentAtOnceFromAWorkerStayWholeAndInOrder)
{
    constexpr int kFrames = 60;
    constexpr int kOwnFrames = 20;
    constexpr int kBlock = 61440;
    constexpr int kSmallBuffer = 16384;
    CLoopbackConn loop;
    ASSERT_TRUE(loop.Open(FRAMING_LENGTH, 1));
    for (const int fd : {static_cast<int>(loop.conn->GetSocketHandle()), loop.peer})
        ::setsockopt(fd, SOL_SOCKET, fd == loop.peer ? SO_RCVBUF : SO_SNDBUF, &kSmallBuffer, sizeof(kSmallBuffer));
    const auto packet = [](const char *tag, int i, int size) {
        return QByteArray(tag) + QByteArray::number(i).rightJustified(6, '0') + QByteArray(size, char('a' + i % 26));
    };
    std::vector<int> results(kFrames, 0);
    std::thread worker([&] {
        for (int i = 0; i < kFrames; ++i) {
            const QByteArray block = packet("<MDQ>", i, kBlock);
            results[i] = loop.conn->WriteDataNow(block.constData(), static_cast<int>(block.size()));
        }
    });
    qsizetype total = kFrames * (LengthFrame(packet("<MDQ>", 0, kBlock)).size());
    for (int i = 0; i < kOwnFrames; ++i) {
        const QByteArray own = packet("<OWN>", i, 100);
        EXPECT_EQ(loop.conn->WriteData(own.constData(), static_cast<int>(own.size())), own.size() + 4) << i;
        total += LengthFrame(own).size();
        QCoreApplication::processEvents();
    }
    const QByteArray got = loop.PeerRead(total, kBulkWaitMs);
    worker.join();
    ASSERT_EQ(got.size(), total);
    int nextBlock = 0;
    int nextOwn = 0;
    for (qsizetype at = 0; at + 4 <= got.size();) {
        quint32 length = 0;
        for (int i = 3; i >= 0; --i)
            length = (length << 8) | static_cast<uchar>(got[at + i]);
        const QByteArray payload = got.mid(at + 4, length);
        at += 4 + qsizetype(length);
        if (payload.startsWith("<MDQ>"))
            ASSERT_EQ(payload, packet("<MDQ>", nextBlock++, kBlock)) << nextBlock;
        else
            ASSERT_EQ(payload, packet("<OWN>", nextOwn++, 100)) << nextOwn;
    }
    EXPECT_EQ(nextBlock, kFrames);
    EXPECT_EQ(nextOwn, kOwnFrames);
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(results[i], kBlock + 11 + 4) << i;
}

// A transfer's worker that reads its plain connection itself: the event loop
// reads nothing and tells the owner nothing; whole frames are queued in order,
// however the bytes come, and an ended or unreadable stream reads as -1.
TEST(TcpSocketExTest, AWorkerReadsItsOwnConnectionFrameByFrame)
{
    const QByteArray block = "<MDQ>" + QByteArray(61440, 'b');
    const QByteArray ack = "<MDS>0123456789abcdef010";
    struct Case
    {
        const char *name;
        int framing;
        std::vector<QByteArray> sends; // one send each, read before the next
        std::vector<QByteArray> frames;
        bool ends; // the peer closes after the sends, or the stream breaks
    };
    const QByteArray lengthBlock = LengthFrame(block);
    const QByteArray sixBlock = SixCharFrame(block);
    const std::vector<Case> cases = {
        {"whole frames in one send", FRAMING_LENGTH, {LengthFrame(ack) + lengthBlock}, {ack, block}, false},
        {"a frame in three sends",
         FRAMING_LENGTH,
         {lengthBlock.left(2), lengthBlock.mid(2, 30000), lengthBlock.mid(30002)},
         {block},
         false},
        {"six-character headers, split in the header",
         FRAMING_SIXCHAR,
         {sixBlock.left(3), sixBlock.mid(3) + SixCharFrame(ack)},
         {block, ack},
         false},
        {"the relay closes after a frame", FRAMING_LENGTH, {LengthFrame(ack)}, {ack}, true},
        {"a header out of range", FRAMING_SIXCHAR, {SixCharFrame(ack) + "abcde0xyz"}, {ack}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLoopbackConn loop;
        ASSERT_TRUE(loop.Open(c.framing, 1));
        ASSERT_TRUE(loop.conn->TakeOverReads());
        std::vector<QByteArray> got;
        int ended = 0;
        const auto readAll = [&] {
            for (int result; (result = loop.conn->ReceiveNow()) != 0;) {
                if (result < 0) {
                    ++ended;
                    break;
                }
            }
            SData data;
            while (loop.conn->PopReceived(data))
                got.push_back(kctest::DataOf(data));
        };
        for (const QByteArray &bytes : c.sends) {
            ASSERT_TRUE(kctest::SendAll(loop.peer, bytes));
            ASSERT_TRUE(kctest::WaitFor([&] {
                QCoreApplication::processEvents();
                return PendingBytes(static_cast<int>(loop.conn->GetSocketHandle()), FIONREAD) > 0;
            }));
            readAll();
        }
        if (c.ends && c.framing == FRAMING_LENGTH)
            ::shutdown(loop.peer, SHUT_WR);
        if (c.ends) {
            EXPECT_TRUE(kctest::WaitFor([&] {
                readAll();
                return ended > 0;
            }));
        }
        QTest::qWait(kTcpSocketExQuietMs);
        readAll();
        EXPECT_EQ(got, c.frames);
        EXPECT_EQ(ended > 0, c.ends);
        EXPECT_EQ(loop.owner.Count(UWM_SOCKET_RECEIVE), 0);
    }
}

// A connection a worker thread reads never wakes the socket's thread for a
// packet (the worker and that thread would race for every one), and the
// relay's close still reaches the worker, after every frame before it.
TEST(TcpSocketExTest, AConnectionAWorkerReadsNeverWakesItsThreadForData)
{
    const QByteArray ack = "<MDS>0123456789abcdef010";
    CLoopbackConn loop;
    ASSERT_TRUE(loop.Open(FRAMING_LENGTH, 1));
    ASSERT_TRUE(loop.conn->TakeOverReads());
    CReadWakeCounter counter(static_cast<int>(loop.conn->GetSocketHandle()));
    // A frame that waits unread while the loop runs.
    ASSERT_TRUE(kctest::SendAll(loop.peer, LengthFrame(ack)));
    QTest::qWait(kTcpSocketExQuietMs);
    EXPECT_EQ(counter.m_wakes, 0);

    std::atomic<int> frames{0};
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        const int fd = static_cast<int>(loop.conn->GetSocketHandle());
        for (;;) {
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, kctest::kHangMs) <= 0)
                return;
            const int result = loop.conn->ReceiveNow();
            for (SData data; loop.conn->PopReceived(data);)
                ++frames;
            if (result < 0) {
                ended = true;
                return;
            }
        }
    });
    bool allRead = true;
    for (int i = 2; allRead && i <= kWorkerReadFrames; ++i)
        allRead = kctest::SendAll(loop.peer, LengthFrame(ack)) && kctest::WaitFor([&] { return frames == i; });
    EXPECT_TRUE(allRead);
    ::shutdown(loop.peer, SHUT_WR);
    EXPECT_TRUE(kctest::WaitFor([&] { return ended.load(); }));
    worker.join();
    QTest::qWait(kTcpSocketExQuietMs);
    EXPECT_EQ(frames, kWorkerReadFrames);
    EXPECT_EQ(counter.m_wakes, 0);
    EXPECT_EQ(loop.owner.Count(UWM_SOCKET_RECEIVE), 0);
}

// A frame sent at once from a worker carries the header of the connection's
// framing, whatever its size: the empty payload, a short one, the largest.
TEST(TcpSocketExTest, FramesSentAtOnceCarryTheirFramingsHeader)
{
    for (const int framing : {FRAMING_LENGTH, FRAMING_SIXCHAR}) {
        const int largest = framing == FRAMING_LENGTH ? RAW_PAYLOAD_MAX_LENGTH : RAW_PAYLOAD_MAX_SIXCHAR;
        for (const QByteArray &payload :
             {QByteArray(), QByteArray("<MDS>0123456789abcdef010"), QByteArray(largest, 'z')}) {
            SCOPED_TRACE(testing::Message() << "framing " << framing << ", " << payload.size() << " bytes");
            CLoopbackConn loop;
            ASSERT_TRUE(loop.Open(framing, 1));
            int result = 0;
            std::thread worker([&] { result = loop.conn->WriteDataNow(payload.constData(), int(payload.size())); });
            worker.join();
            const QByteArray expected = framing == FRAMING_LENGTH ? LengthFrame(payload) : SixCharFrame(payload);
            EXPECT_EQ(result, expected.size());
            EXPECT_TRUE(loop.PeerRead(expected.size()) == expected);
        }
    }
}

TEST(TcpSocketExTest, AnOwnerThatDestroysTheConnectionOnReceiveStopsIt)
{
    CLoopbackConn loop;
    ASSERT_TRUE(loop.Open(FRAMING_SIXCHAR));
    loop.owner.m_onMessage = [&](UINT msg, WPARAM, LPARAM) {
        if (msg == UWM_SOCKET_RECEIVE)
            loop.conn.reset();
    };
    ASSERT_TRUE(kctest::SendAll(loop.peer, SixCharFrame(CipherHex(kTcpSocketExDoc)) + SixCharFrame(CipherHex(kDoc2))));
    ASSERT_TRUE(kctest::WaitFor([&] { return !loop.conn; }));
    QTest::qWait(kTcpSocketExQuietMs);
    EXPECT_EQ(loop.owner.Count(UWM_SOCKET_RECEIVE), 1);
}

TEST(TcpSocketExTest, ConnectAndCloseReachTheOwner)
{
    QStringList traces;
    detail::SetSocketTraceSink([&](const QString &text) { traces << text; });
    kctest::COwnerWindow owner;
    CTcpSocketEx refused(&owner, nullptr, 0);
    ASSERT_TRUE(refused.Create());
    refused.Connect(QStringLiteral("127.0.0.1"), kctest::ClosedLoopbackPort(), 0);
    ASSERT_TRUE(kctest::WaitFor([&] { return owner.Count(UWM_SOCKET_CONNECT_FAILED) == 1; }));
    EXPECT_EQ(refused.GetSocketHandle(), INVALID_SOCKET);
    EXPECT_EQ(owner.Count(UWM_SOCKET_CONNECT), 0);
    EXPECT_TRUE(traces.contains(QStringLiteral("Error: Could not connect to server.")));

    CLoopbackConn loop;
    ASSERT_TRUE(loop.Open(FRAMING_LENGTH));
    detail::SetSocketTraceSink(nullptr);
    EXPECT_TRUE(traces.contains(QStringLiteral("Status: Connected to server.")));
    ASSERT_TRUE(
        loop.PeerSend(LengthFrame(CipherHex(kTcpSocketExDoc)).left(30))); // a frame cut short goes with the connection
    ::close(loop.peer);
    loop.peer = -1;
    ASSERT_TRUE(kctest::WaitFor([&] { return loop.owner.Count(UWM_SOCKET_CLOSE) == 1; }));
    EXPECT_EQ(loop.conn->GetReceivedCount(), 0);
}

TEST(TcpSocketExTest, LayerNoticesAreTracedWithTheSystemsTexts)
{
    CTrustedCertList trusted;
    CTcpSocketEx conn(nullptr, &trusted, 1);
    CAsyncSslSocketLayer stranger;
    QStringList traces;
    detail::SetSocketTraceSink([&](const QString &text) { traces << text; });
    struct Case
    {
        CAsyncSocketExLayer *layer;
        int kind;
        int code;
        LPARAM param;
        QStringList expected;
    };
    CAsyncSocketExLayer *proxy = conn.m_pProxyLayer.get();
    CAsyncSocketExLayer *ssl = conn.m_pSslLayer.get();
    const char *detail = "407 Proxy Authentication Required";
    const Case cases[] = {
        {proxy, 0, 4, 2, {"Layer Status: m_pProxyLayer changed state from 2 to 4"}},
        {ssl, 0, 5, 4, {"Layer Status: m_pSslLayer changed state from 4 to 5"}},
        {&stranger,
         0,
         2,
         1,
         {QStringLiteral("Layer Status: Layer @ %1 changed state from 1 to 2").arg(quintptr(&stranger))}},
        {proxy, 1, 1, 0, {"Proxy error: Can't connect to proxy server."}},
        {proxy, 1, 2, 0, {"Proxy error: Proxy request failed, can't connect through proxy server."}},
        {proxy,
         1,
         2,
         reinterpret_cast<LPARAM>(detail),
         {"Proxy error: Proxy request failed, can't connect through proxy server.", detail}},
        {proxy, 1, 3, 0, {"Proxy error: Unknown proxy error"}},
        {proxy, 1, 4, 0, {"Proxy error: Required authtype reported by proxy server is unknown or not supported."}},
        {proxy, 1, 5, 0, {"Proxy error: Authentication failed"}},
        {proxy, 1, 6, 0, {"Proxy error: Proxy requires authentication"}},
        {proxy, 1, 7, 0, {"Proxy error: Can't resolve host of proxy server."}},
        {proxy, 1, 8, 0, {"Proxy error: Unknown proxy error"}},
        {ssl, 1, SSL_FAILURE, 0, {"Unknown error in SSL layer"}},
        {ssl, 1, SSL_FAILURE, 1, {"Could not establish SSL connection"}},
        {ssl, 1, SSL_FAILURE, 2, {"Failed to load OpenSSL DLLs"}},
        {ssl, 1, SSL_FAILURE, 4, {"Failed to initialize SSL"}},
        {ssl, 1, SSL_FAILURE, 8, {"Could not verify SSL certificate"}},
        {ssl, 1, SSL_FAILURE, 3, {}},
        {ssl, 1, SSL_INFO, SSL_INFO_SHUTDOWNCOMPLETE, {}},
        {ssl, 1, SSL_VERBOSE_WARNING, reinterpret_cast<LPARAM>("SSL3 alert read:fatal:x"), {}},
        {ssl, 1, SSL_VERBOSE_INFO, reinterpret_cast<LPARAM>("SSL_connect:SSLv3/TLS write finished"), {}},
        {ssl, 1, 9, 0, {"Default"}},
        {&stranger, 1, SSL_FAILURE, 1, {}},
    };
    for (const Case &c : cases) {
        traces.clear();
        EXPECT_EQ(conn.OnLayerCallback(c.layer, c.kind, c.code, c.param), 1) << c.code;
        EXPECT_EQ(traces, c.expected) << c.kind << " " << c.code << " " << c.param;
    }
    detail::SetSocketTraceSink(nullptr);
    // No handshake step starts anything: nothing was queued or posted.
    EXPECT_EQ(conn.GetReceivedCount(), 0);
}

TEST(TcpSocketExTest, AReadErrorClosesAndTellsTheOwner)
{
    QStringList traces;
    detail::SetSocketTraceSink([&](const QString &text) { traces << text; });
    CLoopbackConn loop;
    ASSERT_TRUE(loop.Open(FRAMING_LENGTH));
    loop.conn->OnReceiveBytes(WSAECONNRESET, 0);
    detail::SetSocketTraceSink(nullptr);
    EXPECT_EQ(loop.conn->GetSocketHandle(), INVALID_SOCKET);
    EXPECT_TRUE(traces.contains(QStringLiteral("Fatal error! Network subsystem failed!")));
    ASSERT_TRUE(kctest::WaitFor([&] { return loop.owner.Count(UWM_SOCKET_CLOSE) == 1; }));
}

// A connection built for TLS never carries plain text: without its started TLS
// layer it does not connect at all.
TEST(TcpSocketExTest, ATlsConnectionWithoutItsSessionDoesNotConnect)
{
    kctest::COwnerWindow owner;
    CTrustedCertList trusted;
    kctest::CLoopbackListener listener;
    CTcpSocketEx conn(&owner, &trusted, 1);
    ASSERT_TRUE(conn.AddLayer(conn.m_pSslLayer.get()));
    ASSERT_TRUE(conn.Create());
    EXPECT_FALSE(conn.Connect(QStringLiteral("127.0.0.1"), listener.Port(), 0));
    EXPECT_LT(listener.Accept(kTcpSocketExQuietMs), 0);
    ASSERT_TRUE(kctest::WaitFor([&] { return owner.Count(UWM_SOCKET_CONNECT_FAILED) == 1; }));
}

TEST(TcpSocketExTest, AFingerprintIsTrustedOnceOnTheMessengerConnection)
{
    CTrustedCertList trusted;
    BYTE fingerprint[20];
    BYTE other[20];
    for (int i = 0; i < 20; ++i) {
        fingerprint[i] = static_cast<BYTE>(i * 13);
        other[i] = static_cast<BYTE>(i * 13 + 1);
    }
    EXPECT_EQ(AddTrustedCertificate(fingerprint), 0); // no messenger connection
    {
        CTcpSocketEx conn(nullptr, &trusted, 1);
        g_pMessengerSocket = &conn;
        EXPECT_EQ(AddTrustedCertificate(fingerprint), 1);
        EXPECT_EQ(AddTrustedCertificate(fingerprint), 0);
        EXPECT_EQ(AddTrustedCertificate(other), 1);
        EXPECT_EQ(AddTrustedCertificate(nullptr), 0);
    }
    EXPECT_EQ(g_pMessengerSocket, nullptr);
    ASSERT_EQ(trusted.size(), 2u);
    EXPECT_EQ(std::memcmp(trusted[0].data(), fingerprint, 20), 0);
    EXPECT_EQ(std::memcmp(trusted[1].data(), other, 20), 0);
}

// Passwords and keys travel (enciphered) but never reach the trace or the file log.
TEST(TcpSocketExTest, SentSecretsAreMaskedInTheLogs)
{
    QStringList traces;
    QStringList fileLog;
    detail::SetSocketTraceSink([&](const QString &text) { traces << text; });
    detail::SetSocketFileLogSink([&](const QString &text) { fileLog << text; });
    CLoopbackConn loop;
    ASSERT_TRUE(loop.Open(FRAMING_LENGTH));
    const QString login = QStringLiteral("<ROOT><VER>20150915</VER><USER><LOGIN ID=\"kim\" PASS=\"s3cr&gt;t'x\" "
                                         "AUTOLOGINKEY=\"k3y\" ZIP=\"1\"/></USER></ROOT>\r\n");
    const QString unlock = QStringLiteral("<ROOT><USER><PASSWORD ID=\"kim\" VALUE='unl0ck'/></USER></ROOT>");
    const int first = loop.conn->SendXml(login);
    const int second = loop.conn->SendXml(unlock);
    detail::SetSocketTraceSink(nullptr);
    detail::SetSocketFileLogSink(nullptr);

    const QByteArray wire = loop.PeerRead(first + second);
    EXPECT_EQ(kctest::PlainOfHex(wire.mid(4, first - 4)), login.toUtf8());
    EXPECT_EQ(kctest::PlainOfHex(wire.mid(first + 4)), unlock.toUtf8());
    const QString logged = traces.join('\n') + fileLog.join('\n');
    for (const char *secret : {"s3cr", "k3y", "unl0ck"})
        EXPECT_FALSE(logged.contains(QLatin1String(secret))) << secret;
    const QString masked = QLatin1String(CSecretMask::kMasked);
    ASSERT_EQ(traces.filter(QStringLiteral("[SEND]____>")).size(), 2);
    ASSERT_EQ(fileLog.filter(QStringLiteral("[SEND]\n")).size(), 2);
    const QString sentLogin = traces.filter(QStringLiteral("[SEND]____>"))[0];
    EXPECT_TRUE(
        sentLogin.startsWith(QStringLiteral("[SEND]____><ROOT><VER>20150915</VER><USER><LOGIN ID=\"kim\" PASS=")));
    EXPECT_TRUE(sentLogin.contains(masked) && sentLogin.contains(QStringLiteral("ZIP=\"1\"")));
    EXPECT_TRUE(fileLog.filter(QStringLiteral("[SEND]\n"))[1].contains(QStringLiteral("ID=\"kim\"")));
    EXPECT_TRUE(fileLog.filter(QStringLiteral("[SEND]\n"))[1].contains(masked));
}

} // namespace
