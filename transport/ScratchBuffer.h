// A byte buffer reused from one frame to the next, so that frames of usual sizes
// cost no allocation. One that grew for very large frames is kept while such
// frames keep coming (a burst of pictures or large documents is gathered in the
// same memory, not in fresh pages each time) and given back once a run of
// frames has not needed it. A size readied for a frame that is expected (the
// answer that lists every user) stays, its pages written ahead.
#pragma once

#include "fast/MemoryHints.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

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
            m_pBytes.reset(Allocate(nSize));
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
        Bytes pBytes(Allocate(nCapacity));
        if (nKeep)
            std::memcpy(pBytes.get(), m_pBytes.get(), nKeep);
        m_pBytes = std::move(pBytes);
        m_nCapacity = nCapacity;
        return m_pBytes.get();
    }

    // Keeps at least nSize bytes (up to KEPT_CAPACITY) from now on, the first
    // nKeep kept and the rest's pages taken now where they are new: a frame of
    // that size expected later is then gathered in memory that is ready, not in
    // fresh pages taken while it is read. A larger buffer given back keeps this
    // much of it.
    void Ready(size_t nSize, size_t nKeep)
    {
        m_nReady = std::min(nSize, KEPT_CAPACITY);
        if (m_nReady <= m_nCapacity)
            return;
        Bytes pBytes(Allocate(m_nReady));
        if (nKeep)
            std::memcpy(pBytes.get(), m_pBytes.get(), nKeep);
        MemoryHints::WritePagesAhead(pBytes.get() + nKeep, m_nReady - nKeep);
        m_pBytes = std::move(pBytes);
        m_nCapacity = m_nReady;
    }
    size_t Capacity() const { return m_nCapacity; }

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
        m_nSmallFrames = 0;
        if (m_nReady == 0) {
            m_pBytes.reset();
            m_nCapacity = 0;
            return;
        }
        // Shrunk in place: the pages kept are the ones the large frames wrote.
        if (void *pKept = std::realloc(m_pBytes.get(), m_nReady)) {
            static_cast<void>(m_pBytes.release());
            m_pBytes.reset(static_cast<char *>(pKept));
            m_nCapacity = m_nReady;
        }
    }

private:
    struct CFree
    {
        void operator()(char *pBytes) const { std::free(pBytes); }
    };
    using Bytes = std::unique_ptr<char, CFree>;

    static char *Allocate(size_t nSize)
    {
        void *pBytes = std::malloc(std::max<size_t>(nSize, 1));
        if (!pBytes)
            throw std::bad_alloc();
        return static_cast<char *>(pBytes);
    }

    Bytes m_pBytes;
    size_t m_nCapacity = 0;
    size_t m_nReady = 0;      // kept whatever the frames, see Ready
    size_t m_nLargestUse = 0; // the most asked of the buffer since the last Trim
    int m_nSmallFrames = 0;   // frames in a row that needed no large buffer
};

} // namespace COM_SOCKET
