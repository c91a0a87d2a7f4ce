// The transcript's items in display order, each with its place and what its
// height was found from, in blocks of memory with room at both ends: history
// pages grow at the top, live messages at the bottom, and a pass over the whole
// transcript reads a few bytes per item side by side instead of visiting every
// item's own memory.
#pragma once

#include "fast/PairScan.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace COM_CONTROL {

// Fit records NextMisfit compares in one step: two 16-byte loads of four.
inline constexpr std::size_t kFitsPerStep = PairScan::kPairsPerStep;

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

    CHATITEM *item = nullptr; // owned by the model, not by the slot
    int top = 0;
    int height = 0;
    int page = -1;
    std::uint8_t flags = 0;
};

// The layout widths at which an item's height stands as it is: the width it
// was found for, and every width from `from` on. All that a relayout reads of
// an item whose height stands, four bytes, so that the records of a long
// transcript stay in the core's nearer cache. A width that does not fit in 16
// bits is not kept: the item then holds at no such width and its height is
// found again there, as at any width it does not hold at.
struct ITEMFIT
{
    // Widths kept as they are; the extremes are left to the sentinels.
    static constexpr int LOWEST = INT16_MIN + 1;
    static constexpr int HIGHEST = INT16_MAX - 1;
    static constexpr std::int16_t NO_WIDTH = INT16_MAX;  // no layout width is this (Key never gives it)
    static constexpr std::int16_t NEVER = INT16_MAX;     // `from` when only the width itself holds
    static constexpr std::int16_t ANY_WIDTH = INT16_MIN; // `from` when the height stands at every width

    std::int16_t width = NO_WIDTH;
    std::int16_t from = NEVER;

    static bool Kept(int layoutWidth) { return layoutWidth >= LOWEST && layoutWidth <= HIGHEST; }
    // A layout width as the records are compared with: itself where it is
    // kept, else one that only ANY_WIDTH holds at.
    static std::int16_t Key(int layoutWidth) { return Kept(layoutWidth) ? std::int16_t(layoutWidth) : ANY_WIDTH; }

    void SetWidth(int layoutWidth) { width = Kept(layoutWidth) ? std::int16_t(layoutWidth) : NO_WIDTH; }
    void SetFrom(int layoutWidth) { from = Kept(layoutWidth) ? std::int16_t(layoutWidth) : NEVER; }

    bool Holds(std::int16_t key) const { return key == width || from <= key; }
    bool Holds(int) const = delete; // a layout width is compared as its Key
};

static_assert(sizeof(ITEMFIT) == 4 && offsetof(ITEMFIT, width) == 0 && offsetof(ITEMFIT, from) == 2,
              "NextMisfit reads the records as pairs of 16-bit lanes, the width first");

// The first of fits[index, count) that does not hold at key, or count. A step
// compares several records at once: in a long transcript nearly all hold.
inline std::size_t NextMisfit(const ITEMFIT *fits, std::size_t index, std::size_t count, std::int16_t key)
{
    return PairScan::FirstMissing(reinterpret_cast<const std::int16_t *>(fits), index, count, key);
}

class CItemSlots
{
public:
    std::size_t size() const { return m_end - m_begin; }
    bool empty() const { return m_end == m_begin; }
    ITEMSLOT &operator[](std::size_t index) { return m_slots[m_begin + index]; }
    const ITEMSLOT &operator[](std::size_t index) const { return m_slots[m_begin + index]; }
    ITEMSLOT *begin() { return m_slots.data() + m_begin; }
    ITEMSLOT *end() { return m_slots.data() + m_end; }
    const ITEMSLOT *begin() const { return m_slots.data() + m_begin; }
    const ITEMSLOT *end() const { return m_slots.data() + m_end; }
    const ITEMSLOT &back() const { return m_slots[m_end - 1]; }
    // The widths of the items, in the same order.
    ITEMFIT *Fits() { return m_fits.data() + m_begin; }
    ITEMFIT &Fit(std::size_t index) { return m_fits[m_begin + index]; }

    // Moves the records on the shorter side of index by one, so that adding at
    // either end (or a few records from one) costs the same at any size.
    void insert(std::size_t index, const ITEMSLOT &slot)
    {
        const std::size_t count = size();
        const bool front = index < count / 2;
        if (front ? m_begin == 0 : m_end == m_slots.size())
            Grow();
        if (front) {
            Shift(m_slots, index, true);
            Shift(m_fits, index, true);
            --m_begin;
        } else {
            Shift(m_slots, index, false);
            Shift(m_fits, index, false);
            ++m_end;
        }
        (*this)[index] = slot;
        Fit(index) = ITEMFIT();
    }

    void erase(std::size_t index)
    {
        const bool front = index < size() / 2;
        Close(m_slots, index, front);
        Close(m_fits, index, front);
        if (front)
            ++m_begin;
        else
            --m_end;
    }

    void clear()
    {
        m_slots.clear();
        m_fits.clear();
        m_begin = m_end = 0;
    }

private:
    // Opens a gap at index: the records before it move down one, or those
    // from it on move up one.
    template <class T>
    void Shift(std::vector<T> &store, std::size_t index, bool front) const
    {
        T *first = store.data() + m_begin;
        if (front)
            std::copy(first, first + index, first - 1);
        else
            std::copy_backward(first + index, store.data() + m_end, store.data() + m_end + 1);
    }

    // Closes the gap of the record at index from the front or from the back.
    template <class T>
    void Close(std::vector<T> &store, std::size_t index, bool front) const
    {
        T *first = store.data() + m_begin;
        if (front)
            std::copy_backward(first, first + index, first + index + 1);
        else
            std::copy(first + index + 1, store.data() + m_end, first + index);
    }

    // Twice the room, the records in the middle of it: half as many records
    // again fit at each end before the next growth.
    void Grow()
    {
        const std::size_t count = size();
        const std::size_t capacity = std::max<std::size_t>(kMinCapacity, 2 * count);
        const std::size_t begin = (capacity - count) / 2;
        Move(m_slots, capacity, begin);
        Move(m_fits, capacity, begin);
        m_begin = begin;
        m_end = begin + count;
    }

    template <class T>
    void Move(std::vector<T> &store, std::size_t capacity, std::size_t begin) const
    {
        std::vector<T> moved(capacity);
        std::copy(store.begin() + std::ptrdiff_t(m_begin), store.begin() + std::ptrdiff_t(m_end),
                  moved.begin() + std::ptrdiff_t(begin));
        store.swap(moved);
    }

    static constexpr std::size_t kMinCapacity = 16; // records the first block holds
    // Records in [m_begin, m_end) of both, room around them.
    std::vector<ITEMSLOT> m_slots;
    std::vector<ITEMFIT> m_fits;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

} // namespace COM_CONTROL
