// A byte buffer reused from one frame to the next, so that frames of usual sizes
// cost no allocation; one that grew for a very large frame is given back after it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace COM_SOCKET {

class CScratchBuffer
{
public:
    // Capacity above which Trim gives the memory back.
    static constexpr size_t KEPT_CAPACITY = 1024 * 1024;

    // At least nSize bytes; earlier contents are not kept when it grows.
    char *Get(size_t nSize)
    {
        if (nSize > m_nCapacity) {
            m_pBytes.reset(new char[nSize]);
            m_nCapacity = nSize;
        }
        return m_pBytes.get();
    }
    char *Data() const { return m_pBytes.get(); }

    // At least nSize bytes, keeping the first nKeep; grows by doubling, never past
    // nLimit, so that a size announced but never sent costs little.
    char *Reserve(size_t nSize, size_t nKeep, size_t nLimit)
    {
        if (nSize <= m_nCapacity)
            return m_pBytes.get();
        const size_t nCapacity = std::min(std::max(nSize, 2 * m_nCapacity), std::max(nLimit, nSize));
        std::unique_ptr<char[]> pBytes(new char[nCapacity]);
        if (nKeep)
            std::memcpy(pBytes.get(), m_pBytes.get(), nKeep);
        m_pBytes = std::move(pBytes);
        m_nCapacity = nCapacity;
        return m_pBytes.get();
    }

    void Trim()
    {
        if (m_nCapacity > KEPT_CAPACITY) {
            m_pBytes.reset();
            m_nCapacity = 0;
        }
    }

private:
    std::unique_ptr<char[]> m_pBytes;
    size_t m_nCapacity = 0;
};

} // namespace COM_SOCKET
