// The other work a signed-in client does between two keep-alive answers,
// which come seconds apart: this much memory written takes the last answer's
// data out of the processor's caches, so that an answer timed after it reads
// as the running client's rather than as one at once after another.
#pragma once

#include <cstddef>
#include <vector>

namespace benchwork {

inline constexpr std::size_t kOtherWorkBytes = 24 * 1024 * 1024;

class COtherWork
{
public:
    // Writes every cache line of the memory, each time other values.
    void Do()
    {
        m_memory.resize(kOtherWorkBytes);
        ++m_nRound;
        for (std::size_t at = 0; at < m_memory.size(); at += sizeof(std::size_t))
            m_memory[at] = char(at + m_nRound);
    }

private:
    std::vector<char> m_memory;
    std::size_t m_nRound = 0;
};

} // namespace benchwork
