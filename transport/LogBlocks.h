// The blocks a connection keeps received frames' bytes in for the file log.
// A block that every frame read from it has let go comes back here for the
// next frames rather than to the allocator: a large document's block, fresh
// each time, was fresh pages each time, written while the frame was read.
// One block is kept, the largest that came back, of at most KEPT_BYTES; a size
// readied for a document that is on its way has its pages written on a worker.
#pragma once

#include <QtGlobal>

#include <memory>

namespace COM_SOCKET {

class CLogBlocks
{
public:
    // The largest block kept: a 100,000-user organisation's keep-alive answer.
    static constexpr qsizetype KEPT_BYTES = 2 * 1024 * 1024;

    CLogBlocks();
    // The kept block goes; blocks still held go to the allocator when let go.
    ~CLogBlocks();
    CLogBlocks(const CLogBlocks &) = delete;
    CLogBlocks &operator=(const CLogBlocks &) = delete;

    // A block of at least nBytes, the kept one where it is that large; its
    // size in nSize. Any thread may let it go.
    std::shared_ptr<char[]> Take(qsizetype nBytes, qsizetype &nSize);
    // Keeps a block of nBytes (at most KEPT_BYTES) from now on: a worker makes
    // it and writes its pages, unless the kept one is that large already.
    void Ready(qsizetype nBytes);
    // Gives the kept block back, and those still held once they are let go,
    // until the next Take or Ready (the log is off).
    void Release();
    // The size of the kept block, 0 when none is kept.
    qsizetype KeptBytes() const;

private:
    struct CShelf;
    std::shared_ptr<CShelf> m_pShelf;
};

} // namespace COM_SOCKET
