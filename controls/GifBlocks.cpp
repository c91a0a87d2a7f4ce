/*
 * Walks a GIF's blocks by computing each one's length from its type byte, and cuts single frames
 * out of the data. The constructor checks the header and finds where the blocks begin; a caller
 * then carries an offset from frame to frame, starting at GetDataStart. SkipWhile,
 * SkipNextGraphicBlock and GetNextGraphicBlock build on GetBlockLength, whose 0 for an unknown or
 * truncated block ends the walk. Reads past the data give -1 instead of failing.
 */
#include "controls/GifBlocks.h"

namespace COM_CONTROL {

namespace {

constexpr int kHeaderSize = 6;   // "GIF89a"
constexpr int kScreenEnd = 13;   // header + logical screen descriptor
constexpr int kTableFlag = 0x80; // packed byte: a colour table follows
constexpr int kTableSizeMask = 0x07;
constexpr int kScreenPacked = 10;   // packed byte of the logical screen descriptor
constexpr int kScreenBkIndex = 11;  // its background colour index
// Counted from the block's first byte. An image has 10 descriptor bytes and the LZW code size,
// making 11, with any local colour table added later; a control block's 8 include its terminator.
constexpr int kPlainTextFixed = 15; // fixed part of each block kind, before its sub-blocks
constexpr int kControlLength = 8;
constexpr int kCommentFixed = 2;
constexpr int kApplicationFixed = 14;
constexpr int kImageFixed = 11;
constexpr int kImagePacked = 9;   // image descriptor: packed byte
constexpr int kControlPacked = 3; // graphic control block: packed byte
constexpr int kControlDelay = 4;  // ... and its delay
constexpr int kDisposalShift = 2;
constexpr int kDisposalMask = 0x07;
constexpr char kTrailer = 0x3B;

} // namespace

int GifColourTableSize(int packed)
{
    // The low three bits give the table's size: for 0x91 they are 1, so 2^2 = 4 colours of 3
    // bytes, 12 bytes in all.
    return (packed & kTableFlag) ? 3 * (1 << ((packed & kTableSizeMask) + 1)) : 0;
}

CGifReader::CGifReader(const QByteArray &data) : m_data(data)
{
    if (!m_data.startsWith("GIF87a") && !m_data.startsWith("GIF89a"))
        return;
    if (m_data.size() < kScreenEnd)
        return;
    const int packed = ReadByte(kScreenPacked);
    m_nGlobalTableSize = GifColourTableSize(packed);
    m_nDataStart = kScreenEnd + m_nGlobalTableSize;
    // m_bIsGif is still FALSE on this return although the table size and data start are already
    // set, so IsGif must be asked before they are used.
    if (m_data.size() < m_nDataStart)
        return;
    m_screen = QSize(ReadWord(kHeaderSize), ReadWord(kHeaderSize + 2));
    if (m_nGlobalTableSize) {
        const int entry = kScreenEnd + 3 * ReadByte(kScreenBkIndex);
        // The background index may point beyond a short table; the colour then stays white rather
        // than being read from the blocks that follow.
        if (entry + 3 <= m_nDataStart)
            m_bkColor = qRgb(ReadByte(entry), ReadByte(entry + 1), ReadByte(entry + 2));
    }
    m_bIsGif = TRUE;
}

int CGifReader::ReadByte(int offset) const
{
    return (offset >= 0 && offset < m_data.size()) ? int(quint8(m_data[offset])) : -1;
}

int CGifReader::ReadWord(int offset) const
{
    const int low = ReadByte(offset);
    const int high = ReadByte(offset + 1);
    // GIF words are stored low byte first: 0x40 0x01 reads as 0x0140, 320.
    return (low < 0 || high < 0) ? -1 : low | (high << 8);
}

GIFBlockTypes CGifReader::GetBlockType(int offset) const
{
    switch (ReadByte(offset)) {
    case 0x21:
        switch (ReadByte(offset + 1)) {
        case 0x01:
            return BLOCK_PLAINTEXT;
        case 0xF9:
            return BLOCK_CONTROLEXT;
        case 0xFE:
            return BLOCK_COMMEXT;
        case 0xFF:
            return BLOCK_APPEXT;
        default:
            return BLOCK_UNKNOWN;
        }
    case 0x2C:
        return BLOCK_IMAGE;
    case 0x3B:
        return BLOCK_TRAILER;
    default:
        return BLOCK_UNKNOWN;
    }
}

// Each sub-block is its length byte plus that many bytes, up to and with
// the zero-length terminator; -1 when the walk leaves the data.
int CGifReader::SubBlocksLength(int offset) const
{
    int pos = offset;
    for (;;) {
        const int length = ReadByte(pos);
        if (length < 0)
            return -1;
        // Moves on by at least one byte each round, so the loop ends. For the bytes 3, a, b, c, 0
        // the position goes 0, 4, 5 and the result is 5.
        pos += length + 1;
        if (length == 0)
            return pos - offset;
    }
}

int CGifReader::GetBlockLength(int offset) const
{
    int fixed = 0;
    bool subBlocks = true;
    switch (GetBlockType(offset)) {
    case BLOCK_PLAINTEXT:
        fixed = kPlainTextFixed;
        break;
    case BLOCK_CONTROLEXT:
        fixed = kControlLength;
        subBlocks = false;
        break;
    case BLOCK_COMMEXT:
        fixed = kCommentFixed;
        break;
    case BLOCK_APPEXT:
        fixed = kApplicationFixed;
        break;
    case BLOCK_IMAGE: {
        const int packed = ReadByte(offset + kImagePacked);
        // Without this test the -1 of a failed read would have bit 7 set and count as a 768-byte
        // table.
        if (packed < 0)
            return 0;
        fixed = kImageFixed + GifColourTableSize(packed);
        break;
    }
    case BLOCK_TRAILER:
        fixed = 1;
        subBlocks = false;
        break;
    default:
        return 0;
    }
    int length = fixed;
    if (subBlocks) {
        const int rest = SubBlocksLength(offset + fixed);
        if (rest < 0)
            return 0;
        length += rest;
    }
    // The sum is made in 64 bits so that it cannot overflow an int. This check is what catches a
    // control block cut short, as it has no sub-block walk to notice the end.
    return qint64(offset) + length <= m_data.size() ? length : 0;
}

// Passes over comment and application blocks (and, after a control block,
// anything but an image or plain text) up to the next block that counts.
BOOL CGifReader::SkipWhile(int *offset, bool passControl) const
{
    for (;;) {
        const GIFBlockTypes type = GetBlockType(*offset);
        const bool pass = type == BLOCK_COMMEXT || type == BLOCK_APPEXT || (passControl && type == BLOCK_CONTROLEXT);
        // An image, a plain-text block or, unless passControl is set, a control block ends the
        // walk with TRUE, leaving *offset on it.
        if (!pass)
            return type != BLOCK_UNKNOWN && type != BLOCK_TRAILER;
        const int length = GetBlockLength(*offset);
        if (length <= 0)
            return FALSE;
        *offset += length;
    }
}

// Works on a copy, so *offset is unchanged on FALSE. With a control block of 8 bytes at 13 and an
// image of 15 bytes after it, *offset goes from 13 to 36. A control block with no image or plain
// text behind it is no frame.
BOOL CGifReader::SkipNextGraphicBlock(int *offset) const
{
    int pos = *offset;
    if (!SkipWhile(&pos, false))
        return FALSE;
    if (GetBlockType(pos) == BLOCK_CONTROLEXT) {
        const int length = GetBlockLength(pos);
        if (length <= 0)
            return FALSE;
        pos += length;
        if (!SkipWhile(&pos, true))
            return FALSE;
    }
    const int length = GetBlockLength(pos);
    if (length <= 0)
        return FALSE;
    *offset = pos + length;
    return TRUE;
}

int CGifReader::CountFrames() const
{
    if (!m_bIsGif)
        return 0;
    int offset = m_nDataStart;
    int frames = 0;
    // The offset grows with each frame found, so the count ends at the trailer or at the first
    // block that cannot be read.
    while (SkipNextGraphicBlock(&offset))
        ++frames;
    return frames;
}

BOOL CGifReader::GetNextGraphicBlock(int *offset, CGifFrameBlock *frame) const
{
    int start = *offset;
    // Comment and application blocks before the frame are passed here and so stay out of the cut;
    // those between the control block and the image are kept.
    if (!SkipWhile(&start, false))
        return FALSE;
    int end = start;
    // Must succeed before anything is written to *frame or *offset; it also proves that the blocks
    // read below are whole.
    if (!SkipNextGraphicBlock(&end))
        return FALSE;
    // The control block, if any, is where the frame starts; the image or
    // plain text is its last block.
    *frame = CGifFrameBlock();
    int image = start;
    if (GetBlockType(start) == BLOCK_CONTROLEXT) {
        frame->delay = ReadWord(start + kControlDelay);
        // The disposal method sits in bits 2 to 4: a packed byte of 0x09 gives 2.
        frame->disposal = (ReadByte(start + kControlPacked) >> kDisposalShift) & kDisposalMask;
        image = start + GetBlockLength(start);
        // The result needs no test, because SkipNextGraphicBlock has already passed the same
        // blocks.
        SkipWhile(&image, true);
    }
    frame->left = ReadWord(image + 1);
    frame->top = ReadWord(image + 3);
    frame->width = ReadWord(image + 5);
    frame->height = ReadWord(image + 7);
    // The copied start of the file brings the global colour table along, which an image without a
    // table of its own needs for decoding; the trailer closes the new file.
    frame->data = m_data.left(m_nDataStart) + m_data.mid(start, end - start) + kTrailer;
    *offset = end;
    return TRUE;
}

} // namespace COM_CONTROL
