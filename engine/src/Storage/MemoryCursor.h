#pragma once

#include <cstdint>

namespace Storage
{
// Reading state over bytes held in memory, shared by resource and pack files.
// Every access is kept inside the bytes: a read past the end copies what
// remains and zero-fills the rest of the caller's buffer, a seek past the end
// stops at the end, and a view longer than what remains is refused.
class CMemoryCursor
{
public:
    CMemoryCursor(const uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}

    uint32_t GetSize() const { return m_size; }
    uint32_t Tell() const { return m_position; }
    void Seek(uint32_t position);
    void Read(void* buffer, uint32_t count);
    // The bytes at the current position, or null when fewer than count remain.
    const void* Map(uint32_t count) const;

private:
    uint32_t Remaining() const { return m_size - m_position; }

    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_position = 0;
};
}
