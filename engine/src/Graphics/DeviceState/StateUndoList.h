#pragma once

#include <array>
#include <cstddef>

// The old values of the states changed at one nesting level, in the order of
// first change. Its room is fixed at construction; a record beyond that room
// is refused, never written past the end.
template <typename Record, std::size_t Capacity>
class StateUndoList
{
public:
    static constexpr std::size_t kCapacity = Capacity;

    // False when the list is full; the record is then dropped.
    bool Append(const Record& record)
    {
        if (m_count >= Capacity)
            return false;
        m_records[m_count++] = record;
        return true;
    }

    void Reset() { m_count = 0; }
    std::size_t Size() const { return m_count; }
    bool IsFull() const { return m_count >= Capacity; }

    const Record* begin() const { return m_records.data(); }
    const Record* end() const { return m_records.data() + m_count; }

private:
    std::array<Record, Capacity> m_records{};
    std::size_t m_count = 0;
};
