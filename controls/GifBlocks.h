// The block structure of a GIF file as the animated picture reads it: the
// header and logical screen, the length of every block, and each frame cut
// out as a GIF of its own. Every read is checked against the data's end.
#pragma once

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QRgb>
#include <QSize>

namespace COM_CONTROL {

enum GIFBlockTypes {
    BLOCK_UNKNOWN,
    BLOCK_APPEXT,     // 0x21 0xFF
    BLOCK_COMMEXT,    // 0x21 0xFE
    BLOCK_CONTROLEXT, // 0x21 0xF9
    BLOCK_PLAINTEXT,  // 0x21 0x01
    BLOCK_IMAGE,      // 0x2C
    BLOCK_TRAILER     // 0x3B
};

// One frame cut out of an animated GIF, not yet decoded.
struct CGifFrameBlock
{
    QByteArray data; // the file's header, screen and table, the frame's blocks, a trailer
    int left = 0;    // position and size from the image descriptor
    int top = 0;
    int width = 0;
    int height = 0;
    int delay = -1;   // hundredths of a second; -1 without a graphic control block
    int disposal = 0; // 0..7; 0 without a graphic control block
};

class CGifReader
{
public:
    explicit CGifReader(const QByteArray &data);

    // "GIF87a" or "GIF89a" with a whole logical screen descriptor and table.
    BOOL IsGif() const { return m_bIsGif; }
    QSize GetScreenSize() const { return m_screen; }
    int GetGlobalTableSize() const { return m_nGlobalTableSize; }
    // The table entry at the background index; white without a table.
    QRgb GetBkColor() const { return m_bkColor; }
    // Where the blocks start: after header, screen descriptor and table.
    int GetDataStart() const { return m_nDataStart; }

    GIFBlockTypes GetBlockType(int offset) const;
    // The whole length of the block at offset; 0 when it is unknown or ends
    // beyond the data.
    int GetBlockLength(int offset) const;

    // Passes over one frame (its control block, the comment and application
    // blocks around it, its image or plain-text block) from *offset; FALSE
    // at a trailer, an unknown block or a block that runs past the end.
    BOOL SkipNextGraphicBlock(int *offset) const;
    // The frames SkipNextGraphicBlock finds from the start.
    int CountFrames() const;
    // As SkipNextGraphicBlock, and cuts the frame out.
    BOOL GetNextGraphicBlock(int *offset, CGifFrameBlock *frame) const;

private:
    int ReadByte(int offset) const;
    int ReadWord(int offset) const;
    int SubBlocksLength(int offset) const;
    BOOL SkipWhile(int *offset, bool passControl) const;

    QByteArray m_data;
    BOOL m_bIsGif = FALSE;
    QSize m_screen;
    int m_nGlobalTableSize = 0;
    int m_nDataStart = 0;
    QRgb m_bkColor = 0xFFFFFFFF;
};

// 3 x 2^(n + 1) bytes when bit 7 of the packed byte is set, else none.
int GifColourTableSize(int packed);

} // namespace COM_CONTROL
