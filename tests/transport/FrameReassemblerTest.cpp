/*
 * Feeds byte streams to the frame reassembler in chosen and random pieces and checks that the same
 * frames come out however the stream was cut. Each feed hands complete frames to a callback, whose
 * return value decides whether the feed goes on, while an unfinished frame is held for the next
 * feed. The later tests drive the scratch buffer directly: when it keeps its memory across frames,
 * when it grows and when it gives memory back.
 */
#include "transport/FrameReassembler.h"

#include "transport/ConnTestUtil.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <random>

using namespace COM_SOCKET;
using kctest::LengthBytes;
using kctest::LengthFrame;
using kctest::SixCharFrame;

namespace {

// A copy of one delivered frame. The digit is the last character of a six-character header and is
// 0 for the four-byte framing, which has none.
struct CGotFrame
{
    QByteArray payload;
    char digit;
    bool operator==(const CGotFrame &other) const { return payload == other.payload && digit == other.digit; }
};

// Feeds the chunks in order and collects the frames; the last feed's result.
CFrameReassembler::FEEDRESULT FeedAll(CFrameReassembler &r, const std::vector<QByteArray> &chunks,
                                      std::vector<CGotFrame> &frames)
{
    CFrameReassembler::FEEDRESULT result = CFrameReassembler::FEED_OK;
    for (const QByteArray &chunk : chunks) {
        // The payload is copied inside the callback because the frame's pointer leads into the fed
        // chunk or the reassembler's own buffer, and neither has to keep those bytes afterwards.
        result = r.Feed(chunk.constData(), static_cast<int>(chunk.size()), [&](CFrameReassembler::CFrame &f) {
            frames.push_back({QByteArray(f.pData, f.nLength), f.chDigit});
            return true;
        });
        // A stream that failed is not fed further, so the chunks after the failing one are left
        // out and its result is the one returned.
        if (result != CFrameReassembler::FEED_OK)
            break;
    }
    return result;
}

// One stream with its cuts and the expected outcome. Frames completed before an invalid header
// still count as delivered, and pendingAfter tells whether part of a frame is still held after the
// last feed.
struct CReassemblyCase
{
    const char *name;
    int framing;
    std::vector<QByteArray> chunks;
    std::vector<CGotFrame> frames;
    CFrameReassembler::FEEDRESULT result;
    bool pendingAfter;
};

const QByteArray kDoc = "<ROOT><VER>20150915</VER><USER><LIVE/></USER></ROOT>";

std::vector<CReassemblyCase> Cases()
{
    // With these payloads a is 4 + 5 = 9 bytes and s is "000060alpha", 11 bytes. The document is
    // 52 bytes, so t starts with "000531". In the case of two frames and a half, a.left(6) is a
    // whole length plus two of five payload bytes, which leaves the reassembler pending.
    const QByteArray a = LengthFrame("first");
    const QByteArray b = LengthFrame(kDoc);
    const QByteArray s = SixCharFrame("alpha");
    const QByteArray t = SixCharFrame(kDoc, '1');
    return {
        {"length split 2+2", FRAMING_LENGTH, {a.left(2), a.mid(2)}, {{"first", 0}}, CFrameReassembler::FEED_OK, false},
        {"payload in three pieces",
         FRAMING_LENGTH,
         {b.left(10), b.mid(10, 20), b.mid(30)},
         {{kDoc, 0}},
         CFrameReassembler::FEED_OK,
         false},
        {"length zero", FRAMING_LENGTH, {LengthBytes(0)}, {{"", 0}}, CFrameReassembler::FEED_OK, false},
        {"length three", FRAMING_LENGTH, {LengthFrame("abc")}, {{"abc", 0}}, CFrameReassembler::FEED_OK, false},
        {"two frames and a half",
         FRAMING_LENGTH,
         {a + b + a.left(6)},
         {{"first", 0}, {kDoc, 0}},
         CFrameReassembler::FEED_OK,
         true},
        {"length at the cap waits",
         FRAMING_LENGTH,
         {LengthBytes(FRAME_LENGTH_MAX) + "x"},
         {},
         CFrameReassembler::FEED_OK,
         true},
        {"length above the cap",
         FRAMING_LENGTH,
         {LengthBytes(FRAME_LENGTH_MAX + 1) + "x"},
         {},
         CFrameReassembler::FEED_INVALID,
         false},
        {"length of all ones", FRAMING_LENGTH, {QByteArray(4, '\xFF')}, {}, CFrameReassembler::FEED_INVALID, false},
        {"two whole frames in one read",
         FRAMING_SIXCHAR,
         {s + t},
         {{"alpha", '0'}, {kDoc, '1'}},
         CFrameReassembler::FEED_OK,
         false},
        {"header split 3+3",
         FRAMING_SIXCHAR,
         {s.left(3), s.mid(3, 3), s.mid(6)},
         {{"alpha", '0'}},
         CFrameReassembler::FEED_OK,
         false},
        {"header alone, then the body",
         FRAMING_SIXCHAR,
         {t.left(6), t.mid(6)},
         {{kDoc, '1'}},
         CFrameReassembler::FEED_OK,
         false},
        {"body in three pieces",
         FRAMING_SIXCHAR,
         {t.left(8), t.mid(8, 9), t.mid(17)},
         {{kDoc, '1'}},
         CFrameReassembler::FEED_OK,
         false},
        {"empty payload",
         FRAMING_SIXCHAR,
         {"000010" + s},
         {{"", '0'}, {"alpha", '0'}},
         CFrameReassembler::FEED_OK,
         false},
        {"largest header", FRAMING_SIXCHAR, {"999990xyz"}, {}, CFrameReassembler::FEED_OK, true},
        {"header zero", FRAMING_SIXCHAR, {"000000abcdef"}, {}, CFrameReassembler::FEED_INVALID, false},
        {"header not decimal",
         FRAMING_SIXCHAR,
         {s + "12a450abcdef"},
         {{"alpha", '0'}},
         CFrameReassembler::FEED_INVALID,
         false},
        {"header with a sign", FRAMING_SIXCHAR, {"-00050abcd"}, {}, CFrameReassembler::FEED_INVALID, false},
    };
}

TEST(FrameReassemblerTest, CutsStreamsIntoFrames)
{
    for (const CReassemblyCase &c : Cases()) {
        // A fresh reassembler for each case, so that bytes held by one cannot leak into the next.
        CFrameReassembler r(c.framing);
        std::vector<CGotFrame> frames;
        EXPECT_EQ(FeedAll(r, c.chunks, frames), c.result) << c.name;
        EXPECT_TRUE(frames == c.frames) << c.name << ": " << frames.size() << " frames";
        EXPECT_EQ(r.IsPending(), c.pendingAfter) << c.name;
    }
}

// A mixed stream cut at random points always gives the frames of the whole stream.
TEST(FrameReassemblerTest, AnySplitOfTheStreamGivesTheSameFrames)
{
    // The fixed seed gives the same streams and cuts on every run, so a failing round can be
    // repeated.
    std::mt19937 random(20150915);
    for (const int framing : {FRAMING_LENGTH, FRAMING_SIXCHAR}) {
        QByteArray stream;
        std::vector<CGotFrame> expected;
        for (int i = 0; i < 40; ++i) {
            // Lengths run from 0 to 299, so empty payloads can turn up between others. The
            // contents are arbitrary bytes, zeros and header-like digits included, so only the
            // announced lengths can tell where a frame ends.
            QByteArray payload(static_cast<int>(random() % 300), '\0');
            for (char &ch : payload)
                ch = static_cast<char>(random());
            const char digit = framing == FRAMING_SIXCHAR ? static_cast<char>('0' + random() % 2) : 0;
            stream += framing == FRAMING_LENGTH ? LengthFrame(payload) : SixCharFrame(payload, digit);
            expected.push_back({payload, digit});
        }
        for (int round = 0; round < 300; ++round) {
            std::vector<QByteArray> chunks;
            for (qsizetype at = 0; at < stream.size();) {
                // Every third round cuts pieces of 1 to 8 bytes, which often split headers; the
                // others take up to 700, which can hold several frames. At the end of the stream
                // mid() returns just what is left.
                const qsizetype n = 1 + static_cast<qsizetype>(random() % (round % 3 == 0 ? 8 : 700));
                chunks.push_back(stream.mid(at, n));
                at += n;
            }
            CFrameReassembler r(framing);
            std::vector<CGotFrame> frames;
            ASSERT_EQ(FeedAll(r, chunks, frames), CFrameReassembler::FEED_OK);
            ASSERT_TRUE(frames == expected) << "framing " << framing << " round " << round;
            // The stream ends on a frame boundary, so nothing may be held once the last piece is
            // in.
            ASSERT_FALSE(r.IsPending());
        }
    }
}

TEST(FrameReassemblerTest, TwoFramesInOneReadAreTracedStepByStep)
{
    CFrameReassembler r(FRAMING_SIXCHAR);
    QStringList traces;
    r.SetTrace([&](const QString &text) { traces << text; });
    std::vector<CGotFrame> frames;
    // The explicit size keeps the zero byte inside the payload. This frame is 6 + 6 = 12 bytes and
    // the next 6 + 10 = 16, so both hold 28, and the expected counts are "3,28": three bytes
    // before the zero, 28 in the read.
    const QByteArray first = SixCharFrame(QByteArray("abc\0de", 6), '0');
    const QByteArray both = first + SixCharFrame("0123456789", '0');
    ASSERT_EQ(FeedAll(r, {both}, frames), CFrameReassembler::FEED_OK);
    ASSERT_EQ(frames.size(), 2u);
    // The counts: the held bytes up to their first zero byte, and the bytes of the step.
    const QString counts = QStringLiteral("3,%1").arg(both.size());
    EXPECT_EQ(traces,
              QStringList({"ReceiveProc....0", "1-3_...:" + counts, "1-3_" + counts, "ReceiveProc....1", "1-1_1"}));

    traces.clear();
    frames.clear();
    // The frame is "000070uvwxyz", 12 bytes, and two of them arrive in reads of 8, 11 and 5. The
    // first read leaves two payload bytes after the header (2,8). The second completes that frame
    // with 4 bytes and has 7 left, one of them payload (1,7). The third brings the last five.
    const QByteArray third = SixCharFrame("uvwxyz", '0');
    ASSERT_EQ(FeedAll(r, {third.left(8), third.mid(8) + third.left(7), third.mid(7)}, frames),
              CFrameReassembler::FEED_OK);
    EXPECT_EQ(frames.size(), 2u);
    EXPECT_EQ(traces, QStringList({"ReceiveProc....0", "1-2_0", "1-2_...:2,8", "ReceiveProc....0", "2-3_0", "2-3-1_0",
                                   "2-3-2_0", "2-3-3_0", "ReceiveProc....1", "1-2_1", "1-2_...:1,7", "ReceiveProc....0",
                                   "2-1_0"}));
}

TEST(FrameReassemblerTest, AHandlerThatSaysStopEndsTheFeedAtOnce)
{
    CFrameReassembler r(FRAMING_LENGTH);
    const QByteArray stream = LengthFrame("one..") + LengthFrame("two..") + LengthFrame("three");
    int calls = 0;
    // All three frames are complete in this one feed, so a single call shows that the refusal, and
    // not a lack of data, ended it.
    const auto result = r.Feed(stream.constData(), static_cast<int>(stream.size()), [&](CFrameReassembler::CFrame &) {
        ++calls;
        return false;
    });
    EXPECT_EQ(result, CFrameReassembler::FEED_STOPPED);
    EXPECT_EQ(calls, 1);
}

TEST(FrameReassemblerTest, TheFourByteFramingAsksForNoMoreThanTheFrame)
{
    CFrameReassembler r(FRAMING_LENGTH);
    std::vector<CGotFrame> frames;
    // The wanted count first covers the rest of the length field, then the rest of the payload: 4,
    // then 2 after half the field, then 10 - 3 = 7. A caller reading just that many bytes never
    // takes any of the next frame.
    EXPECT_EQ(r.BytesWanted(), 4);
    FeedAll(r, {LengthBytes(10).left(2)}, frames);
    EXPECT_EQ(r.BytesWanted(), 2);
    EXPECT_EQ(r.BufferedBytes(), 2);
    FeedAll(r, {LengthBytes(10).mid(2) + "abc"}, frames);
    EXPECT_EQ(r.BytesWanted(), 7);
    // Once the length is complete its four bytes no longer count as buffered; only "abc" does.
    EXPECT_EQ(r.BufferedBytes(), 3);
    FeedAll(r, {"defghij"}, frames);
    EXPECT_EQ(r.BytesWanted(), 4);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, QByteArray("abcdefghij"));
}

// Only a frame gathered over several feeds lies in the reassembler's own
// buffer, which the callback may overwrite (a payload deciphered in place);
// one whole in the bytes fed is the caller's and comes read-only. Overwriting
// a gathered one leaves every later frame as it was sent.
TEST(FrameReassemblerTest, OnlyAGatheredFrameMayBeOverwrittenByItsCallback)
{
    const QByteArray a(300, 'a');
    const QByteArray b = "bbbb";
    const QByteArray c(200, 'c');
    for (const int framing : {FRAMING_LENGTH, FRAMING_SIXCHAR}) {
        const auto frame = [framing](const QByteArray &payload) {
            return framing == FRAMING_LENGTH ? LengthFrame(payload) : SixCharFrame(payload);
        };
        const QByteArray stream = frame(a) + frame(b) + frame(c);
        const qsizetype secondStart = frame(a).size();
        const qsizetype thirdStart = secondStart + frame(b).size();
        // The cuts fall 100 bytes into the first frame and 50 bytes into the third. In the
        // four-byte framing the frames take 304, 8 and 204 bytes, so the pieces are 100, 262 and
        // 154. The first and third frames are thus gathered over two feeds, while the second lies
        // whole inside the middle piece.
        const std::vector<QByteArray> chunks = {stream.left(100), stream.mid(100, thirdStart + 50 - 100),
                                                stream.mid(thirdStart + 50)};
        CFrameReassembler r(framing);
        std::vector<QByteArray> payloads;
        std::vector<bool> writable;
        for (const QByteArray &chunk : chunks) {
            const auto result =
                r.Feed(chunk.constData(), static_cast<int>(chunk.size()), [&](CFrameReassembler::CFrame &f) {
                    // Copied before the overwrite below, which hits the same bytes: pWritable,
                    // when set, equals pData.
                    payloads.emplace_back(f.pData, f.nLength);
                    writable.push_back(f.pWritable != nullptr);
                    EXPECT_TRUE(!f.pWritable || f.pWritable == f.pData) << framing;
                    if (f.pWritable)
                        std::memset(f.pWritable, 'x', static_cast<size_t>(f.nLength));
                    return true;
                });
            ASSERT_EQ(result, CFrameReassembler::FEED_OK) << framing;
        }
        EXPECT_EQ(payloads, (std::vector<QByteArray>{a, b, c})) << framing;
        // The middle frame comes without a writable pointer because its bytes belong to the
        // caller's chunk, which is const.
        EXPECT_EQ(writable, (std::vector<bool>{true, false, true})) << framing;
    }
}

} // namespace

// A buffer grown for frames over the kept size stays while such frames keep
// coming, and is given back after a run of frames that did not need it.
TEST(ScratchBufferTest, ALargeBufferStaysWhileLargeFramesComeAndGoesAfterSmallOnes)
{
    constexpr size_t kLarge = 2 * CScratchBuffer::KEPT_CAPACITY;
    CScratchBuffer buffer;
    char *const first = buffer.Get(kLarge);
    // Each round ends the previous large frame with Trim and then asks for the large size again,
    // by Get and Reserve in turn. Three times KEPT_FRAMES rounds show that frames which need the
    // size do not count towards giving it back.
    for (int frame = 0; frame < 3 * CScratchBuffer::KEPT_FRAMES; ++frame) {
        buffer.Trim();
        ASSERT_EQ(buffer.Data(), first) << frame;
        ASSERT_EQ(frame % 2 ? buffer.Get(kLarge) : buffer.Reserve(kLarge, 0, kLarge), first) << frame;
    }
    // Ends the last large frame, so the small ones are counted from here. After KEPT_FRAMES - 1 of
    // them the buffer is still there, and the Trim after the next one frees it.
    buffer.Trim();
    for (int frame = 1; frame < CScratchBuffer::KEPT_FRAMES; ++frame) {
        EXPECT_EQ(buffer.Get(16), first);
        buffer.Trim();
    }
    EXPECT_EQ(buffer.Data(), first);
    buffer.Get(16);
    buffer.Trim();
    EXPECT_EQ(buffer.Data(), nullptr);
}

// A size readied for an expected frame stays: a later large frame's buffer is
// given back down to it, keeping its start (the pages the large frame wrote),
// and the frame then gathered in it takes no other buffer.
TEST(ScratchBufferTest, AReadiedSizeStaysWhenALargeBufferIsGivenBack)
{
    constexpr size_t kReady = CScratchBuffer::KEPT_CAPACITY / 4;
    constexpr size_t kLarge = 3 * CScratchBuffer::KEPT_CAPACITY;
    CScratchBuffer buffer;
    buffer.Ready(kReady, 0);
    char *const readied = buffer.Data();
    ASSERT_NE(readied, nullptr);
    EXPECT_EQ(buffer.Capacity(), kReady);
    EXPECT_EQ(buffer.Reserve(kReady, 0, kReady), readied);
    buffer.Trim();

    char *const large = buffer.Get(kLarge);
    // The fill marks the large buffer's bytes, so the check further down can tell that the block
    // given back to the readied size is the start of this one and not a new one.
    std::memset(large, 'c', kLarge);
    // No Trim stands between the large Get and the first small one, so the loop runs one round
    // more than KEPT_FRAMES.
    for (int frame = 0; frame <= CScratchBuffer::KEPT_FRAMES; ++frame) {
        buffer.Get(16);
        buffer.Trim();
    }
    EXPECT_EQ(buffer.Capacity(), kReady);
    ASSERT_NE(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Data()[kReady - 1], 'c');
    char *const kept = buffer.Data();
    EXPECT_EQ(buffer.Reserve(kReady, 0, kReady), kept);
}

// A frame in progress while the room is readied keeps what arrived of it.
TEST(FrameReassemblerTest, ReadyingTheRoomKeepsAFrameInProgress)
{
    const QByteArray payload(5000, 'p');
    const QByteArray stream = LengthFrame(payload);
    CFrameReassembler reassembler;
    std::vector<CGotFrame> frames;
    // The first feed holds the four length bytes and 996 bytes of payload. Readying the room in
    // the middle of the frame must carry those 996 over, or the payload would not match after the
    // remaining 4004 bytes.
    ASSERT_EQ(FeedAll(reassembler, {stream.first(1000)}, frames), CFrameReassembler::FEED_OK);
    reassembler.ReadyFor(CScratchBuffer::KEPT_CAPACITY / 2);
    ASSERT_EQ(FeedAll(reassembler, {stream.sliced(1000)}, frames), CFrameReassembler::FEED_OK);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames.front().payload, payload);
}

// A frame announced within the kept size is gathered in one buffer taken at
// its first bytes, keeping what arrived, whatever the reads' sizes; a larger
// one grows by doubling and never past its announced size.
TEST(ScratchBufferTest, AFrameWithinTheKeptSizeIsGatheredInOneBuffer)
{
    constexpr size_t kRead = 1000;
    constexpr size_t kAnnounced = CScratchBuffer::KEPT_CAPACITY / 2 + 3;
    CScratchBuffer buffer;
    // The arguments are the size needed now, the bytes already held, and the announced size of the
    // whole frame. Since the announced size is within KEPT_CAPACITY, the first call already takes
    // room for all of it and later calls return the same pointer.
    char *const first = buffer.Reserve(kRead, 0, kAnnounced);
    std::memset(first, 'a', kRead);
    for (size_t held = kRead; held < kAnnounced; held += kRead) {
        const size_t size = std::min(held + kRead, kAnnounced);
        ASSERT_EQ(buffer.Reserve(size, held, kAnnounced), first) << held;
    }
    EXPECT_EQ(first[kRead - 1], 'a');
    buffer.Trim();

    constexpr size_t kLarge = 4 * CScratchBuffer::KEPT_CAPACITY;
    CScratchBuffer large;
    char *const start = large.Reserve(CScratchBuffer::KEPT_CAPACITY, 0, kLarge);
    start[0] = 'b';
    // One byte over the capacity makes the buffer double, so a request for exactly twice
    // KEPT_CAPACITY still fits, while three times needs another block. Only one byte is reported
    // as held, so only the 'b' has to survive each move.
    char *const grown = large.Reserve(CScratchBuffer::KEPT_CAPACITY + 1, 1, kLarge);
    EXPECT_EQ(grown[0], 'b');
    EXPECT_EQ(large.Reserve(2 * CScratchBuffer::KEPT_CAPACITY, 1, kLarge), grown);
    EXPECT_NE(large.Reserve(3 * CScratchBuffer::KEPT_CAPACITY, 1, kLarge), grown);
    EXPECT_EQ(large.Reserve(kLarge, 1, kLarge)[0], 'b');
}
