// The transcript's items in display order, each with its place and what its
// height was found from, in one block of memory with room at both ends:
// history pages grow at the top, live messages at the bottom, and a pass over
// the whole transcript reads one small record per item side by side instead of
// visiting every item's own memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace COM_CONTROL {

class CHATITEM;

// One item's place. top, height and page are the model's copies of the item's
// mTop, m_nHeight and mPage, written together with them.
struct ITEMSLOT
{
    // What the height stands on (the flags).
    static constexpr std::uint8_t FIXED = 1;     // a kind whose box does not depend on the width
    static constexpr std::uint8_t MEASURED = 2;  // the text box holds a measurement of the text
    static constexpr std::uint8_t WRAPPED = 4;   // a line was broken for lack of room
    static constexpr std::uint8_t ESTIMATED = 8; // the height is an estimate until measured
    static constexpr std::uint8_t PREVIEW = 16;  // drawn as a link-preview box, whatever the width

    CHATITEM *item = nullptr;
    int top = 0;
    int height = 0;
    int page = -1;
    int width = 0;    // layout width the height was found for
    int fitWidth = 0; // the measured text box's width, rounded up
    std::uint8_t flags = 0;
};

class CItemSlots
{
public:
    std::size_t size() const { return m_end - m_begin; }
    bool empty() const { return m_end == m_begin; }
    ITEMSLOT &operator[](std::size_t index) { return m_store[m_begin + index]; }
    const ITEMSLOT &operator[](std::size_t index) const { return m_store[m_begin + index]; }
    ITEMSLOT *begin() { return m_store.data() + m_begin; }
    ITEMSLOT *end() { return m_store.data() + m_end; }
    const ITEMSLOT *begin() const { return m_store.data() + m_begin; }
    const ITEMSLOT *end() const { return m_store.data() + m_end; }
    const ITEMSLOT &back() const { return m_store[m_end - 1]; }

    // Moves the records on the shorter side of index by one, so that adding at
    // either end (or a few records from one) costs the same at any size.
    void insert(std::size_t index, const ITEMSLOT &slot)
    {
        const std::size_t count = size();
        const bool front = index < count / 2;
        if (front ? m_begin == 0 : m_end == m_store.size())
            Grow();
        ITEMSLOT *first = begin();
        if (front) {
            std::copy(first, first + index, first - 1);
            --m_begin;
        } else {
            std::copy_backward(first + index, first + count, first + count + 1);
            ++m_end;
        }
        (*this)[index] = slot;
    }

    void erase(std::size_t index)
    {
        ITEMSLOT *first = begin();
        if (index < size() / 2) {
            std::copy_backward(first, first + index, first + index + 1);
            ++m_begin;
        } else {
            std::copy(first + index + 1, end(), first + index);
            --m_end;
        }
    }

    void clear()
    {
        m_store.clear();
        m_begin = m_end = 0;
    }

private:
    // Twice the room, the records in the middle of it: half as many records
    // again fit at each end before the next growth.
    void Grow()
    {
        const std::size_t count = size();
        std::vector<ITEMSLOT> store(std::max<std::size_t>(kMinCapacity, 2 * count));
        const std::size_t begin = (store.size() - count) / 2;
        std::copy(this->begin(), this->end(), store.begin() + std::ptrdiff_t(begin));
        m_store.swap(store);
        m_begin = begin;
        m_end = begin + count;
    }

    static constexpr std::size_t kMinCapacity = 16; // records the first block holds
    std::vector<ITEMSLOT> m_store;                  // records in [m_begin, m_end), room around them
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

} // namespace COM_CONTROL
