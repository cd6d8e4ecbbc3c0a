#pragma once

#include <cstring>
#include <type_traits>

// What the device was last given for one slot, or nothing known. Values are
// compared bit for bit: the device cannot tell two equal bit patterns apart,
// and a float that merely compares equal (0 and -0) is worth one more call
// rather than a guess.
template <typename T>
class DeviceShadow
{
    static_assert(std::is_trivially_copyable_v<T>, "a shadow compares raw bytes");

public:
    DeviceShadow() { std::memset(&m_value, 0, sizeof m_value); }

    bool Holds(const T& value) const { return m_known && std::memcmp(&m_value, &value, sizeof m_value) == 0; }
    // What a send of the value leaves known. A refused call may have left the
    // slot as it was or not: trust neither.
    void Record(const T& value, bool accepted)
    {
        std::memcpy(&m_value, &value, sizeof m_value);
        m_known = accepted;
    }
    void Forget() { m_known = false; }

private:
    T m_value;
    bool m_known = false;
};
