/*
 * Checks the GIF block reader on byte strings put together in memory by the shared GIF helpers.
 * The tests go from the kind and length of single blocks, through the header and its global colour
 * table, to stepping from frame to frame. Much of the data is cut short or unknown, and there the
 * reader has to answer with an unknown type, a length of 0 or FALSE instead of reading past the
 * end.
 */
#include "GifTestData.h"

#include "controls/GifBlocks.h"

#include <gtest/gtest.h>

using namespace COM_CONTROL;
using namespace kctest;

namespace {

// Four colours of three bytes each make the 12-byte global table that the header test expects.
const QVector<QRgb> kTable = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};

struct CBlockCase
{
    const char *name;
    QByteArray bytes;
    GIFBlockTypes type;
    int length; // -1: the whole of bytes
};

} // namespace

TEST(GifBlocks, BlockKindsAndLengths)
{
    const QByteArray image = GifImage(QRect(0, 0, 2, 1), 1);
    // Twelve bytes are four colours, which GIF's three-bit size field states as 1, since 2 << 1 =
    // 4.
    const QByteArray localTable(12, '\x7F');
    const QByteArray comment = GifComment("hello");
    // The type comes from the leading bytes alone, so a block that is cut short keeps its type,
    // and only the length 0 tells that it is incomplete. The comment's length is 2 for introducer
    // and label, 1 for the count byte, 5 for the text and 1 for the terminator. In the row with
    // the overlong sub-block, 9 bytes are announced and 3 follow; its literal is split because a,
    // b and c would otherwise be read as further hex digits.
    const CBlockCase cases[] = {
        {"plain text: 15 + sub-blocks", GifPlainText(), BLOCK_PLAINTEXT, -1},
        {"graphic control: 8", GifControl(7, 2), BLOCK_CONTROLEXT, 8},
        {"comment: 2 + sub-blocks", comment, BLOCK_COMMEXT, 2 + 1 + 5 + 1},
        {"application: 14 + sub-blocks", GifApplication(), BLOCK_APPEXT, 14 + 4 + 1},
        {"image: 11 + sub-blocks", image, BLOCK_IMAGE, -1},
        {"image with a local table", GifImage(QRect(0, 0, 2, 1), 1, localTable, 1), BLOCK_IMAGE, -1},
        {"trailer: 1", GifTrailer(), BLOCK_TRAILER, 1},
        {"unknown introducer", QByteArray("\x00\x01\x02", 3), BLOCK_UNKNOWN, 0},
        {"unknown extension", QByteArray("\x21\x02\x00", 3), BLOCK_UNKNOWN, 0},
        {"empty", QByteArray(), BLOCK_UNKNOWN, 0},
        {"control cut short", GifControl(7, 2).left(7), BLOCK_CONTROLEXT, 0},
        {"comment without its terminator", comment.left(comment.size() - 1), BLOCK_COMMEXT, 0},
        {"sub-block longer than the data",
         QByteArray("\x21\xFE\x09"
                    "abc",
                    6),
         BLOCK_COMMEXT, 0},
        {"image cut inside its descriptor", image.left(8), BLOCK_IMAGE, 0},
        {"image cut inside its local table", GifImage(QRect(0, 0, 2, 1), 1, localTable, 1).left(15), BLOCK_IMAGE, 0},
    };
    for (const CBlockCase &row : cases) {
        const CGifReader reader(row.bytes);
        EXPECT_EQ(reader.GetBlockType(0), row.type) << row.name;
        EXPECT_EQ(reader.GetBlockLength(0), row.length < 0 ? int(row.bytes.size()) : row.length) << row.name;
    }
    // A block is measured where it starts; bytes after it are not its own.
    const CGifReader padded(GifControl(1, 0) + GifTrailer());
    // The control block fills offsets 0 to 7 and the trailer is at 8, so offset 9 below is the end
    // of the data, where the length is 0.
    EXPECT_EQ(padded.GetBlockLength(0), 8);
    EXPECT_EQ(padded.GetBlockType(8), BLOCK_TRAILER);
    EXPECT_EQ(padded.GetBlockLength(9), 0);
}

TEST(GifBlocks, HeaderScreenAndGlobalTable)
{
    const QByteArray blocks = GifImage(QRect(0, 0, 1, 1), 0) + GifTrailer();
    struct
    {
        const char *version;
        BOOL gif;
    } versions[] = {{"GIF87a", TRUE}, {"GIF89a", TRUE}, {"GIF90a", FALSE}, {"GIF8", FALSE}, {"\x89PNG\r\n", FALSE}};
    for (const auto &row : versions) {
        const CGifReader reader(GifHeader(QSize(4, 3), kTable, 0, row.version) + blocks);
        EXPECT_EQ(reader.IsGif(), row.gif) << row.version;
    }

    // A width of 300 needs both bytes of its little-endian field, so a reader that swaps or drops
    // one fails here. The last argument is the background index, and entry 2 of kTable is green.
    // The data starts after 6 bytes of signature, 7 of screen descriptor and the 12 of the table.
    const CGifReader reader(GifHeader(QSize(300, 200), kTable, 2) + blocks);
    EXPECT_EQ(reader.GetScreenSize(), QSize(300, 200));
    EXPECT_EQ(reader.GetGlobalTableSize(), 12);
    EXPECT_EQ(reader.GetDataStart(), 13 + 12);
    EXPECT_EQ(reader.GetBkColor(), qRgb(0, 255, 0));

    const CGifReader noTable(GifHeader(QSize(4, 3), {}) + blocks);
    EXPECT_TRUE(noTable.IsGif());
    EXPECT_EQ(noTable.GetGlobalTableSize(), 0);
    EXPECT_EQ(noTable.GetDataStart(), 13);
    // With no global table there is nothing to look the background index up in, and the answer is
    // white.
    EXPECT_EQ(noTable.GetBkColor(), qRgb(255, 255, 255));

    // A header whose table runs past the data is not read at all.
    EXPECT_FALSE(CGifReader(GifHeader(QSize(4, 3), kTable).left(20)).IsGif());
    // The signature is valid, but the 8 bytes end inside the screen descriptor, which runs to byte
    // 13.
    EXPECT_FALSE(CGifReader(QByteArray("GIF89a\x04\x00", 8)).IsGif());
}

TEST(GifBlocks, ColourTableSizeByPackedByte)
{
    for (int n = 0; n < 8; ++n) {
        // The top bit of the packed byte says that a table follows, and the low three bits n give
        // 2 << n colours of three bytes: n = 1 gives 12 bytes and n = 7 gives 768. Without the top
        // bit the size is 0, whatever n is.
        EXPECT_EQ(GifColourTableSize(0x80 | n), 3 * (2 << n)) << n;
        EXPECT_EQ(GifColourTableSize(n), 0) << n;
    }
}

TEST(GifBlocks, FramesAreCountedAndCutOutWithTheirFields)
{
    const QByteArray header = GifHeader(QSize(10, 8), kTable);
    const QByteArray frame1 = GifControl(7, 2) + GifComment("between") + GifImage(QRect(1, 2, 3, 4), 1);
    const QByteArray frame2 = GifImage(QRect(0, 0, 10, 8), 2); // no control block
    // The delay 0x0102 has two different bytes, so reading them in the wrong order would give
    // 0x0201.
    const QByteArray frame3 = GifControl(0x0102, 3) + GifImage(QRect(5, 6, 2, 2), 3);
    const QByteArray data = header + GifApplication() + frame1 + GifComment("lead") + frame2 + frame3 + GifTrailer();
    const CGifReader reader(data);
    ASSERT_TRUE(reader.IsGif());
    EXPECT_EQ(reader.CountFrames(), 3);

    // The walk starts behind the header and table. Each successful call moves the offset past the
    // frame it returned, so the same variable has to be passed on for the calls to deliver the
    // frames in file order.
    int offset = reader.GetDataStart();
    CGifFrameBlock frame;
    ASSERT_TRUE(reader.GetNextGraphicBlock(&offset, &frame));
    EXPECT_EQ(QRect(frame.left, frame.top, frame.width, frame.height), QRect(1, 2, 3, 4));
    EXPECT_EQ(frame.delay, 7);
    EXPECT_EQ(frame.disposal, 2);
    // The file's header and table, the frame's blocks from its control block
    // on (the leading application block is not the frame's), and a trailer.
    EXPECT_EQ(frame.data, header + frame1 + GifTrailer());

    ASSERT_TRUE(reader.GetNextGraphicBlock(&offset, &frame));
    EXPECT_EQ(QRect(frame.left, frame.top, frame.width, frame.height), QRect(0, 0, 10, 8));
    // A frame without a control block reports -1, which keeps it apart from one whose control
    // block states a delay of 0.
    EXPECT_EQ(frame.delay, -1);
    EXPECT_EQ(frame.disposal, 0);
    // The comment ahead of this image belongs to no frame: the first frame ended with its image,
    // and this one starts at its own.
    EXPECT_EQ(frame.data, header + frame2 + GifTrailer());

    ASSERT_TRUE(reader.GetNextGraphicBlock(&offset, &frame));
    EXPECT_EQ(frame.delay, 0x0102);
    EXPECT_EQ(frame.disposal, 3);
    EXPECT_FALSE(reader.GetNextGraphicBlock(&offset, &frame)); // the trailer ends it
}

TEST(GifBlocks, SkippingStopsAtTrailersUnknownAndTruncatedBlocks)
{
    const QByteArray header = GifHeader(QSize(4, 4), kTable);
    const QByteArray frame = GifControl(10, 0) + GifImage(QRect(0, 0, 4, 4), 1);
    // A frame counts only when its image or plain text block is complete; a control block by
    // itself adds nothing. An unknown block has length 0 and cannot be stepped over, so the intact
    // frame behind it is not reached and the count stays at 1. A missing trailer does no harm,
    // because the end of the data also ends the walk.
    struct
    {
        const char *name;
        QByteArray blocks;
        int frames;
    } cases[] = {
        {"two frames", frame + frame + GifTrailer(), 2},
        {"no trailer", frame + frame, 2},
        {"control block then trailer", frame + GifControl(10, 0) + GifTrailer(), 1},
        {"unknown block between frames", frame + QByteArray("\x99", 1) + frame, 1},
        {"only comments", GifComment("a") + GifComment("b") + GifTrailer(), 0},
        {"plain text counts as a frame", GifControl(5, 0) + GifPlainText() + GifTrailer(), 1},
        {"last image cut short", frame + frame.left(frame.size() - 2), 1},
        {"control cut short", GifControl(10, 0).left(5), 0},
    };
    for (const auto &row : cases)
        EXPECT_EQ(CGifReader(header + row.blocks).CountFrames(), row.frames) << row.name;
}
