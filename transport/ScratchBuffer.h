// A byte buffer reused from one frame to the next, so that frames of usual sizes
// cost no allocation. One that grew for very large frames is kept while such
// frames keep coming (a burst of pictures or large documents is gathered in the
// same memory, not in fresh pages each time) and given back once a run of
// frames has not needed it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace COM_SOCKET {

class CScratchBuffer
{
public:
    // Capacity up to which the buffer is always kept.
    static constexpr size_t KEPT_CAPACITY = 1024 * 1024;
    // Frames in a row that needed no more than KEPT_CAPACITY after which a
    // larger buffer is given back.
    static constexpr int KEPT_FRAMES = 16;

    // At least nSize bytes; earlier contents are not kept when it grows.
    char *Get(size_t nSize)
    {
        m_nLargestUse = std::max(m_nLargestUse, nSize);
        if (nSize > m_nCapacity) {
            m_pBytes.reset();
            m_pBytes.reset(new char[nSize]);
            m_nCapacity = nSize;
        }
        return m_pBytes.get();
    }
    char *Data() const { return m_pBytes.get(); }

    // At least nSize bytes, keeping the first nKeep. A limit (the size announced)
    // within KEPT_CAPACITY is taken at once: a buffer that size would be kept
    // anyway, and growing by steps copies what arrived and takes fresh pages at
    // every step. Past it the buffer grows by doubling, never past nLimit, so
    // that a large size announced but never sent costs little.
    char *Reserve(size_t nSize, size_t nKeep, size_t nLimit)
    {
        m_nLargestUse = std::max(m_nLargestUse, nSize);
        if (nSize <= m_nCapacity)
            return m_pBytes.get();
        const size_t nStep = nLimit <= KEPT_CAPACITY ? nLimit : 2 * m_nCapacity;
        const size_t nCapacity = std::min(std::max(nSize, nStep), std::max(nLimit, nSize));
        std::unique_ptr<char[]> pBytes(new char[nCapacity]);
        if (nKeep)
            std::memcpy(pBytes.get(), m_pBytes.get(), nKeep);
        m_pBytes = std::move(pBytes);
        m_nCapacity = nCapacity;
        return m_pBytes.get();
    }

    // Called once a frame is done with the buffer.
    void Trim()
    {
        const bool bLargeUse = m_nLargestUse > KEPT_CAPACITY;
        m_nLargestUse = 0;
        if (m_nCapacity <= KEPT_CAPACITY || bLargeUse) {
            m_nSmallFrames = 0;
            return;
        }
        if (++m_nSmallFrames < KEPT_FRAMES)
            return;
        m_pBytes.reset();
        m_nCapacity = 0;
        m_nSmallFrames = 0;
    }

private:
    std::unique_ptr<char[]> m_pBytes;
    size_t m_nCapacity = 0;
    size_t m_nLargestUse = 0; // the most asked of the buffer since the last Trim
    int m_nSmallFrames = 0;   // frames in a row that needed no large buffer
};

} // namespace COM_SOCKET
