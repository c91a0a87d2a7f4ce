#include "transport/LogBlocks.h"

#include "fast/MemoryHints.h"

#include <QThreadPool>

#include <algorithm>
#include <mutex>
#include <utility>

namespace COM_SOCKET {

// What the connection and the blocks it handed out share: the blocks come
// back here from whichever thread lets them go last, and live on after the
// connection while a reader holds one.
struct CLogBlocks::CShelf
{
    std::mutex lock;
    std::unique_ptr<char[]> pKept;
    qsizetype nKept = 0;
    bool bOpen = true; // blocks that come back are kept

    // A block let go, or one readied: kept if it is larger than the kept one
    // and not too large; any other goes to the allocator, outside the lock.
    void Return(char *pBlock, qsizetype nSize)
    {
        std::unique_ptr<char[]> block(pBlock);
        std::unique_ptr<char[]> gone;
        const std::lock_guard<std::mutex> guard(lock);
        if (bOpen && nSize <= KEPT_BYTES && nSize > nKept) {
            gone = std::move(pKept);
            pKept = std::move(block);
            nKept = nSize;
        }
    }
};

CLogBlocks::CLogBlocks() : m_pShelf(std::make_shared<CShelf>())
{}

CLogBlocks::~CLogBlocks()
{
    Release();
}

std::shared_ptr<char[]> CLogBlocks::Take(qsizetype nBytes, qsizetype &nSize)
{
    std::unique_ptr<char[]> block;
    {
        const std::lock_guard<std::mutex> guard(m_pShelf->lock);
        m_pShelf->bOpen = true;
        if (m_pShelf->pKept && m_pShelf->nKept >= nBytes) {
            block = std::move(m_pShelf->pKept);
            nSize = std::exchange(m_pShelf->nKept, 0);
        }
    }
    if (!block) {
        block = std::make_unique_for_overwrite<char[]>(size_t(std::max<qsizetype>(nBytes, 1)));
        nSize = nBytes;
    }
    const qsizetype size = nSize;
    return std::shared_ptr<char[]>(block.release(),
                                   [shelf = m_pShelf, size](char *pBlock) { shelf->Return(pBlock, size); });
}

void CLogBlocks::Ready(qsizetype nBytes)
{
    const qsizetype size = std::min(nBytes, KEPT_BYTES);
    if (size <= 0)
        return;
    {
        const std::lock_guard<std::mutex> guard(m_pShelf->lock);
        m_pShelf->bOpen = true;
        if (m_pShelf->nKept >= size)
            return;
    }
    // The pages are written where only the worker holds the block; the shelf's
    // lock hands it over.
    QThreadPool::globalInstance()->start([shelf = m_pShelf, size] {
        auto block = std::make_unique_for_overwrite<char[]>(size_t(size));
        MemoryHints::WritePagesAhead(block.get(), size_t(size));
        shelf->Return(block.release(), size);
    });
}

void CLogBlocks::Release()
{
    std::unique_ptr<char[]> gone;
    const std::lock_guard<std::mutex> guard(m_pShelf->lock);
    m_pShelf->bOpen = false;
    gone = std::move(m_pShelf->pKept);
    m_pShelf->nKept = 0;
}

qsizetype CLogBlocks::KeptBytes() const
{
    const std::lock_guard<std::mutex> guard(m_pShelf->lock);
    return m_pShelf->nKept;
}

} // namespace COM_SOCKET
